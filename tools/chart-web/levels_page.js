// The page of several levels of one security: one chart per level, the
// coarsest on top, drawn with the inlined charting library from the data
// the tool wrote into TARVEL_LEVELS (levels finest first; every bar carries
// the span of file bars it is made of, `first` and `last`, which is how a
// moment is found on every level). The charts share one time axis: the
// crosshair on one is shown at the same moment on the others, and zooming
// or panning the chart under the pointer moves the others to the same span.
// The stroke or segment under the pointer on a coarser level lights up the
// finer level's records nested in it (the nesting table), and a switch lays
// the coarser levels' strokes, segments and zones over the finest candles.
// What the page drew and where its crosshairs stand is left on
// document.body.dataset for tests; the address can move the pointer
// (#crosshair=LEVEL:BAR, #hover=LEVEL:KIND:INDEX), zoom (#zoom=LEVEL:FROM:TO)
// and switch the overlay on (#overlay=1), as a reader would.
(function () {
  "use strict";
  const data = window.TARVEL_LEVELS;
  const LWC = window.LightweightCharts;
  const body = document.body;
  const colors = data.colors;
  const levels = data.levels;  // finest first
  const count = levels.length;
  const pad = (v) => String(v).padStart(2, "0");
  const MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];
  const highlightColor = "#ff7f00";
  // The coarser levels' colours when laid over the finest candles.
  const overlayColors = ["#c51b7d", "#01665e", "#8c510a", "#4d4d4d"];  // none of a pane's own

  function tickText(time, type) {
    const t = new Date(time * 1000);
    switch (type) {
      case LWC.TickMarkType.Year: return String(t.getUTCFullYear());
      case LWC.TickMarkType.Month: return MONTHS[t.getUTCMonth()];
      case LWC.TickMarkType.DayOfMonth: return t.getUTCDate() + " " + MONTHS[t.getUTCMonth()];
      default: return pad(t.getUTCHours()) + ":" + pad(t.getUTCMinutes());
    }
  }

  // The bar of a level that holds file bar `input`: the first one closing at
  // or after it (the last bar for a moment after the newest).
  function barHolding(level, input) {
    const last = level.bars.last;
    let lo = 0, hi = last.length - 1;
    if (hi < 0) return -1;
    if (input > last[hi]) return hi;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (last[mid] < input) lo = mid + 1; else hi = mid;
    }
    return lo;
  }

  const noAutoscale = () => null;
  const lineOptions = { lastValueVisible: false, priceLineVisible: false, crosshairMarkerVisible: false,
                        pointMarkersVisible: false, autoscaleInfoProvider: noAutoscale };

  // Pivot zones as boxes between zd and zg; a zone whose upper edge lies
  // below its lower one (no overlap) as a dashed outline only.
  const overlaps = (z) => z.zg >= z.zd;
  class ZoneBoxes {
    constructor(zones, timeOf, outline) {
      this.zones = zones; this.timeOf = timeOf; this.outline = outline; this.visible = true; this._views = [this];
    }
    attached(param) { this._chart = param.chart; this._series = param.series; this._update = param.requestUpdate; }
    update() { if (this._update) this._update(); }
    updateAllViews() {}
    paneViews() { return this._views; }
    zOrder() { return "bottom"; }
    renderer() { return this; }
    draw() {}
    drawBackground(target) {
      if (!this.visible || !this._chart) return;
      const scale = this._chart.timeScale();
      const spacing = scale.options().barSpacing;
      target.useBitmapCoordinateSpace((scope) => {
        const ctx = scope.context;
        ctx.save();
        for (const z of this.zones) {
          const x0 = scale.timeToCoordinate(this.timeOf(z.first_bar));
          const x1 = scale.timeToCoordinate(this.timeOf(z.last_bar));
          const y0 = this._series.priceToCoordinate(Math.max(z.zg, z.zd));
          const y1 = this._series.priceToCoordinate(Math.min(z.zg, z.zd));
          if (x0 === null || x1 === null || y0 === null || y1 === null) continue;
          const left = (x0 - spacing / 2) * scope.horizontalPixelRatio;
          const width = Math.max(1, (x1 - x0 + spacing) * scope.horizontalPixelRatio);
          const top = y0 * scope.verticalPixelRatio;
          const height = Math.max(1, (y1 - y0) * scope.verticalPixelRatio);
          ctx.lineWidth = (this.outline ? 2 : 1) * scope.horizontalPixelRatio;
          ctx.setLineDash(overlaps(z) ? [] : [4 * scope.horizontalPixelRatio, 3 * scope.horizontalPixelRatio]);
          if (this.outline) {
            ctx.strokeStyle = this.outline;
          } else if (overlaps(z)) {
            ctx.fillStyle = "rgba(240, 163, 10, 0.18)";
            ctx.fillRect(left, top, width, height);
            ctx.strokeStyle = "rgba(208, 138, 0, 0.7)";
          } else {
            ctx.strokeStyle = "rgba(120, 120, 120, 0.8)";
          }
          ctx.strokeRect(left, top, width, height);
        }
        ctx.restore();
      });
    }
  }

  // A line through the ends of consecutive records first..last (a stroke or
  // segment starts where the one before it ends).
  function movePoints(moves, timeOf, first, last) {
    if (first > last || first < 0 || last >= moves.length) return [];
    const points = [{ time: timeOf(moves[first].start_bar), value: moves[first].start_price }];
    for (let k = first; k <= last; ++k) points.push({ time: timeOf(moves[k].end_bar), value: moves[k].end_price });
    return points;
  }

  // One pane per level, the coarsest on top.
  const container = document.getElementById("levels");
  const panes = [];  // by level, finest first
  for (let i = count - 1; i >= 0; --i) {
    const level = levels[i];
    const box = document.createElement("div");
    box.className = "level-pane";
    box.dataset.timeframe = level.timeframe;
    const label = document.createElement("div");
    label.className = "pane-label";
    label.textContent = level.timeframe;
    const inner = document.createElement("div");
    inner.className = "pane-chart";
    box.append(label, inner);
    container.append(box);
    panes[i] = { level, box, inner, index: i };
  }

  const layers = { candles: [], volume: [], fractals: [], strokes: [], segments: [], zones: [] };
  for (const pane of panes) {
    const level = pane.level;
    const bars = level.bars;
    const n = bars.time.length;
    const timeOf = (bar) => bars.time[bar];
    pane.n = n;
    pane.timeOf = timeOf;
    pane.indexOfTime = new Map();
    for (let k = 0; k < n; ++k) pane.indexOfTime.set(timeOf(k), k);
    const chart = LWC.createChart(pane.inner, {
      autoSize: true,
      layout: { background: { color: "#ffffff" }, textColor: "#333",
                fontFamily: "DejaVu Sans, WenQuanYi Zen Hei, Noto Sans CJK SC, Helvetica, Arial, sans-serif" },
      grid: { vertLines: { color: "#f0f0f0" }, horzLines: { color: "#f0f0f0" } },
      crosshair: { mode: LWC.CrosshairMode.Normal },
      rightPriceScale: { borderColor: "#ccc", minimumWidth: 64 },
      timeScale: { borderColor: "#ccc", timeVisible: level.intraday, secondsVisible: false, rightOffset: 3,
                   tickMarkFormatter: tickText },
      localization: { locale: "en-GB" },
    });
    pane.chart = chart;
    const candles = chart.addSeries(LWC.CandlestickSeries, {
      upColor: colors.up, downColor: colors.down, borderUpColor: colors.up, borderDownColor: colors.down,
      wickUpColor: colors.up, wickDownColor: colors.down, lastValueVisible: false, priceLineVisible: true,
    });
    candles.priceScale().applyOptions({ scaleMargins: { top: 0.08, bottom: 0.06 } });
    const candleData = [];
    for (let k = 0; k < n; ++k)
      candleData.push({ time: timeOf(k), open: bars.open[k], high: bars.high[k], low: bars.low[k], close: bars.close[k] });
    candles.setData(candleData);
    pane.candles = candles;
    layers.candles.push((on) => candles.applyOptions({ visible: on }));

    // Volume in a strip of its own under the candles.
    const volume = chart.addSeries(LWC.HistogramSeries, { priceFormat: { type: "volume" }, lastValueVisible: false,
                                                          priceLineVisible: false }, 1);
    volume.priceScale().applyOptions({ scaleMargins: { top: 0.12, bottom: 0 } });
    chart.panes().forEach((strip, k) => strip.setStretchFactor(k === 0 ? 0.8 : 0.2));
    volume.setData(bars.volume.map((v, k) => ({ time: timeOf(k), value: v,
                                               color: bars.close[k] >= bars.open[k] ? colors.upFaint : colors.downFaint })));
    layers.volume.push((on) => volume.applyOptions({ visible: on }));

    const fractalMarkers = level.fractals.map((f) => ({
      time: timeOf(f.bar), position: f.top ? "aboveBar" : "belowBar", shape: f.top ? "arrowDown" : "arrowUp",
      color: f.top ? "#e66101" : "#5e3c99", size: 0.6,
    }));
    const markers = LWC.createSeriesMarkers(candles, fractalMarkers);
    layers.fractals.push((on) => markers.setMarkers(on ? fractalMarkers : []));

    const zoneBoxes = new ZoneBoxes(level.zones, timeOf, null);
    candles.attachPrimitive(zoneBoxes);
    layers.zones.push((on) => { zoneBoxes.visible = on; zoneBoxes.update(); });

    pane.strokes = chart.addSeries(LWC.LineSeries, { ...lineOptions, color: "#2166ac", lineWidth: 1 });
    pane.strokes.setData(movePoints(level.strokes, timeOf, 0, level.strokes.length - 1));
    pane.segments = chart.addSeries(LWC.LineSeries, { ...lineOptions, color: "#7b3294", lineWidth: 3 });
    pane.segments.setData(movePoints(level.segments, timeOf, 0, level.segments.length - 1));
    layers.strokes.push((on) => pane.strokes.applyOptions({ visible: on }));
    layers.segments.push((on) => pane.segments.applyOptions({ visible: on }));

    // The record under the pointer (on a coarser level) and the finer
    // records nested in the one under the pointer on the level above.
    pane.hovered = chart.addSeries(LWC.LineSeries, { ...lineOptions, color: highlightColor, lineWidth: 4 });
    pane.nestedStrokes = chart.addSeries(LWC.LineSeries, { ...lineOptions, color: highlightColor, lineWidth: 3 });
    pane.nestedSegments = chart.addSeries(LWC.LineSeries, { ...lineOptions, color: highlightColor, lineWidth: 5,
                                                            lineStyle: LWC.LineStyle.Dashed });
  }

  // --- One time axis -------------------------------------------------------
  // The pane under the pointer leads: its zoom and pan move the others; the
  // others' own range events (the echo of being moved) are not passed on.
  let leader = 0;
  for (const pane of panes)
    for (const type of ["mouseenter", "pointerdown", "wheel", "touchstart"])
      pane.box.addEventListener(type, () => { leader = pane.index; }, { passive: true });

  // The file bars a pane shows: from the first bar in view to the last.
  function spanShown(pane, range) {
    if (!range || pane.n === 0) return null;
    const first = Math.min(pane.n - 1, Math.max(0, Math.ceil(range.from)));
    const last = Math.min(pane.n - 1, Math.max(0, Math.floor(range.to)));
    if (last < first) return null;
    return [pane.level.bars.first[first], pane.level.bars.last[last]];
  }

  function follow(from, range) {
    const span = spanShown(from, range);
    if (!span) return;
    const afterNewest = range.to > from.n - 1 ? 3 : 0;
    for (const pane of panes) {
      if (pane === from || pane.n === 0) continue;
      const first = barHolding(pane.level, span[0]), last = barHolding(pane.level, span[1]);
      pane.chart.timeScale().setVisibleLogicalRange({ from: first - 0.5, to: last + 0.5 + afterNewest });
    }
  }

  const info = document.getElementById("bar-info");
  function barText(pane, k) {
    const b = pane.level.bars;
    return pane.level.timeframe + " " + b.label[k] + "  O " + b.open[k] + " H " + b.high[k] + " L " + b.low[k] +
           " C " + b.close[k];
  }
  function showBars(bars) {
    info.textContent = "";
    for (let i = count - 1; i >= 0; --i) {
      if (bars[i] < 0) continue;
      const item = document.createElement("span");
      item.className = "level-bar";
      item.textContent = barText(panes[i], bars[i]);
      info.append(item);
    }
  }
  const newestBars = () => panes.map((p) => p.n - 1);

  // --- Nested records under the pointer ------------------------------------
  const nestingOf = new Map();
  for (const row of data.nesting) nestingOf.set(row.level + ":" + row.kind + ":" + row.index, row);

  // The stroke and the segment of a level that hold bar k, the one nearer
  // the pointer's height; null on the finest level or where none does.
  function recordAt(pane, k, y) {
    if (pane.index === 0) return null;
    let best = null;
    for (const kind of ["stroke", "segment"]) {
      const moves = kind === "stroke" ? pane.level.strokes : pane.level.segments;
      const index = moves.findIndex((m) => m.start_bar <= k && k <= m.end_bar);
      if (index < 0) continue;
      const m = moves[index];
      const along = m.end_bar === m.start_bar ? 0 : (k - m.start_bar) / (m.end_bar - m.start_bar);
      const lineY = pane.candles.priceToCoordinate(m.start_price + (m.end_price - m.start_price) * along);
      const distance = lineY === null || y === undefined ? Infinity : Math.abs(lineY - y);
      if (!best || distance < best.distance) best = { kind, index, distance };
    }
    return best;
  }

  let hovered = null;
  const nestedInfo = document.createElement("div");
  nestedInfo.id = "nested-info";
  info.after(nestedInfo);
  function showHover(pane, record) {
    const key = record ? pane.index + ":" + record.kind + ":" + record.index : "";
    if (hovered && hovered.key === key) return;
    for (const p of panes) for (const s of [p.hovered, p.nestedStrokes, p.nestedSegments]) s.setData([]);
    hovered = null;
    if (!record) {
      nestedInfo.textContent = "";
      body.dataset.hover = "";
      body.dataset.nested = "";
      return;
    }
    const moves = record.kind === "stroke" ? pane.level.strokes : pane.level.segments;
    pane.hovered.setData(movePoints(moves, pane.timeOf, record.index, record.index));
    const row = nestingOf.get(key);
    const finer = panes[pane.index - 1];
    const nested = { timeframe: finer.level.timeframe, strokes: row ? row.strokes : null,
                     segments: row ? row.segments : null };
    if (nested.strokes) finer.nestedStrokes.setData(movePoints(finer.level.strokes, finer.timeOf, ...nested.strokes));
    if (nested.segments) finer.nestedSegments.setData(movePoints(finer.level.segments, finer.timeOf, ...nested.segments));
    hovered = { key };
    const names = (range, kind) => (range ? kind + "s " + range[0] + "\u2013" + range[1] : "no " + kind);
    nestedInfo.textContent = pane.level.timeframe + " " + record.kind + " " + record.index + " holds " +
      finer.level.timeframe + " " + names(nested.strokes, "stroke") + ", " + names(nested.segments, "segment");
    body.dataset.hover = JSON.stringify({ timeframe: pane.level.timeframe, kind: record.kind, index: record.index });
    // What the finer pane lights up: the records, and the points drawn.
    nested.strokePoints = finer.nestedStrokes.data().length;
    nested.segmentPoints = finer.nestedSegments.data().length;
    body.dataset.nested = JSON.stringify(nested);
  }

  // --- The crosshair on every pane -----------------------------------------
  let crosshairBars = null;
  for (const pane of panes) {
    pane.chart.subscribeCrosshairMove((param) => {
      // The library also reports the crosshair again when a pane redraws
      // (the highlights below change its data): only the pointer moves it.
      if (param.point && !param.sourceEvent) return;
      const k = param.time === undefined ? undefined : pane.indexOfTime.get(param.time);
      if (k === undefined || !param.point) {
        for (const other of panes) if (other !== pane) other.chart.clearCrosshairPosition();
        crosshairBars = null;
        body.dataset.crosshair = "";
        showBars(newestBars());
        showHover(pane, null);
        return;
      }
      // The moment the bar closes, on every level: the bar holding it.
      const moment = pane.level.bars.last[k];
      crosshairBars = panes.map((other) => (other === pane ? k : barHolding(other.level, moment)));
      for (const other of panes) {
        if (other === pane || other.n === 0) continue;
        const b = crosshairBars[other.index];
        other.chart.setCrosshairPosition(other.level.bars.close[b], other.timeOf(b), other.candles);
      }
      body.dataset.crosshair = JSON.stringify({ from: pane.level.timeframe, bars: crosshairBars });
      showBars(crosshairBars);
      showHover(pane, recordAt(pane, k, param.point.y));
    });
  }

  // --- Coarser levels over the finest candles ------------------------------
  const finest = panes[0];
  const overlay = [];
  for (let i = 1; i < count; ++i) {
    const o = levels[i].overlay;
    const color = overlayColors[(i - 1) % overlayColors.length];
    const strokes = finest.chart.addSeries(LWC.LineSeries, { ...lineOptions, color, lineWidth: 2,
                                                             lineStyle: LWC.LineStyle.Dashed, visible: false });
    const segments = finest.chart.addSeries(LWC.LineSeries, { ...lineOptions, color, lineWidth: 4, visible: false });
    const zones = new ZoneBoxes(o.zones, finest.timeOf, color);
    zones.visible = false;
    finest.candles.attachPrimitive(zones);
    overlay.push({ level: levels[i], o, strokes, segments, zones });
  }
  function showOverlay(on) {
    for (const layer of overlay) {
      layer.strokes.setData(on ? movePoints(layer.o.strokes, finest.timeOf, 0, layer.o.strokes.length - 1) : []);
      layer.segments.setData(on ? movePoints(layer.o.segments, finest.timeOf, 0, layer.o.segments.length - 1) : []);
      layer.strokes.applyOptions({ visible: on });
      layer.segments.applyOptions({ visible: on });
      layer.zones.visible = on;
      layer.zones.update();
    }
    body.dataset.overlay = JSON.stringify(on ? overlay.map((layer) => ({
      timeframe: layer.level.timeframe,
      strokes: Math.max(0, layer.strokes.data().length - 1),
      segments: Math.max(0, layer.segments.data().length - 1),
      zones: layer.zones.zones.length,
    })) : []);
  }
  showOverlay(false);

  // --- The legend: each layer on every pane, and the overlay switch ---------
  const legend = document.getElementById("legend");
  function toggle(name, label, color, show, checked, className) {
    const item = document.createElement("label");
    item.className = "layer" + (className ? " " + className : "");
    item.dataset.layer = name;
    const box = document.createElement("input");
    box.type = "checkbox";
    box.checked = checked;
    box.addEventListener("change", () => show(box.checked));
    const swatch = document.createElement("span");
    swatch.className = "swatch";
    swatch.style.background = color;
    item.append(box, swatch, document.createTextNode(label));
    legend.append(item);
    return box;
  }
  const layerLegend = [["candles", "bars", colors.up], ["volume", "volume", "#9e9e9e"],
                       ["fractals", "fractals", "#e66101"], ["strokes", "strokes", "#2166ac"],
                       ["segments", "segments", "#7b3294"], ["zones", data.zoneLevel + " pivot zones", "#f0a30a"]];
  const anyZones = levels.some((level) => level.zones.length > 0);
  for (const [name, label, color] of layerLegend)
    if (name !== "zones" || anyZones) toggle(name, label, color, (on) => layers[name].forEach((show) => show(on)), true);
  const overlaySwitch = count > 1
    ? toggle("overlay", "coarser levels on the " + finest.level.timeframe + " candles", overlayColors[0], showOverlay,
             false, "overlay-switch")
    : null;

  // --- The first view: the newest bars of the finest level, the same span on every pane
  if (finest.n > 0) {
    const range = { from: Math.max(0, finest.n - finest.level.show) - 0.5, to: finest.n - 1 + 3 };
    finest.chart.timeScale().setVisibleLogicalRange(range);
    follow(finest, range);
  }
  for (const pane of panes) {
    pane.chart.timeScale().subscribeVisibleLogicalRangeChange((range) => {
      if (pane.index === leader) follow(pane, range);
    });
  }
  showBars(newestBars());
  const title = document.getElementById("title");
  title.textContent = data.title;

  // --- What tests read ------------------------------------------------------
  // Each pane's records as its lines hold them, with the bars' own times.
  function drawnMoves(pane, series) {
    const points = series.data();
    const moves = [];
    for (let k = 1; k < points.length; ++k)
      moves.push({ start_time: pane.level.bars.text[pane.indexOfTime.get(points[k - 1].time)],
                   start_price: points[k - 1].value,
                   end_time: pane.level.bars.text[pane.indexOfTime.get(points[k].time)], end_price: points[k].value });
    return moves;
  }
  body.dataset.panes = count;
  body.dataset.paneRecords = JSON.stringify(panes.map((pane) => ({
    timeframe: pane.level.timeframe, bars: pane.candles.data().length,
    strokes: drawnMoves(pane, pane.strokes), segments: drawnMoves(pane, pane.segments),
    zones: pane.level.zones.map((z) => ({ first_time: pane.level.bars.text[z.first_bar],
                                          last_time: pane.level.bars.text[z.last_bar], zg: z.zg, zd: z.zd })),
    fractals: pane.level.fractals.length,
  })));

  // The column of the top canvas where a pane's crosshair draws its
  // vertical line (in CSS pixels), or null: what a reader sees.
  // The canvas the library draws a pane's crosshair on, and takes the
  // pointer's events from: the upper one over the plot (not the axes').
  function topCanvas(pane) {
    let best = null;
    for (const canvas of pane.chart.panes()[0].getHTMLElement().querySelectorAll("canvas"))
      if (canvas.style.zIndex === "2" && (!best || canvas.clientWidth > best.clientWidth)) best = canvas;
    return best;
  }
  function crosshairColumn(pane) {
    const top = topCanvas(pane);
    const ctx = top && top.getContext("2d");
    if (!ctx || top.width === 0 || top.height === 0) return null;
    const pixels = ctx.getImageData(0, 0, top.width, top.height).data;
    const filled = new Array(top.width).fill(0);
    for (let y = 0; y < top.height; ++y)
      for (let x = 0; x < top.width; ++x)
        if (pixels[(y * top.width + x) * 4 + 3] !== 0) ++filled[x];
    let best = 0;
    for (let x = 1; x < top.width; ++x) if (filled[x] > filled[best]) best = x;
    return filled[best] > top.height / 4 ? best * top.clientWidth / top.width : null;
  }

  // Headless browsers give a page few frames: the library paints what is
  // pending now (taking a screenshot paints first), and a zoom it applies
  // moves the other panes, which then paint too.
  function paintNow() {
    for (let round = 0; round < 2; ++round) for (const pane of panes) pane.chart.takeScreenshot(true, true);
  }
  function measure() {
    paintNow();
    let drawn = 0;
    for (const canvas of container.querySelectorAll("canvas")) {
      const ctx = canvas.getContext("2d");
      if (!ctx || canvas.width === 0 || canvas.height === 0) continue;
      const pixels = ctx.getImageData(0, 0, canvas.width, canvas.height).data;
      for (let i = 0; i < pixels.length; i += 4)
        if (pixels[i + 3] !== 0 && (pixels[i] < 250 || pixels[i + 1] < 250 || pixels[i + 2] < 250)) ++drawn;
    }
    body.dataset.drawn = drawn;
    body.dataset.paneHeights = JSON.stringify(panes.map((p) => p.box.getBoundingClientRect().height));
    // Each pane's span in view, in file bars; and its crosshair: where the
    // line is drawn, and where the bar it should mark stands.
    body.dataset.spans = JSON.stringify(panes.map((p) => spanShown(p, p.chart.timeScale().getVisibleLogicalRange())));
    body.dataset.crosshairLines = JSON.stringify(panes.map((p) => {
      const k = crosshairBars ? crosshairBars[p.index] : -1;
      const at = k >= 0 ? p.chart.timeScale().timeToCoordinate(p.timeOf(k)) : null;
      return { drawn: crosshairColumn(p), bar: k, expected: at };
    }));
  }

  // A pointer over a pane, as a reader moves it: the library's own mouse
  // handling, on the pane's top canvas.
  function pointAt(pane, bar, price) {
    const target = topCanvas(pane);
    const rect = target.getBoundingClientRect();
    const x = pane.chart.timeScale().timeToCoordinate(pane.timeOf(bar));
    const y = pane.candles.priceToCoordinate(price);
    if (x === null || y === null) return;
    const at = { clientX: rect.left + x, clientY: rect.top + y, bubbles: true, view: window };
    leader = pane.index;
    target.dispatchEvent(new MouseEvent("mouseenter", at));
    target.dispatchEvent(new MouseEvent("mousemove", at));
  }

  function fromAddress() {
    const hash = location.hash.replace(/^#/, "");
    const ask = new Map(hash.split("&").filter(Boolean).map((kv) => kv.split("=")));
    const paneOf = (text) => panes[Math.min(count - 1, Math.max(0, Number(text) || 0))];
    paintNow();  // the pointer is placed on the panes as they stand
    if (ask.get("overlay") === "1" && overlaySwitch && !overlaySwitch.checked) overlaySwitch.click();
    if (ask.has("zoom")) {
      const [p, from, to] = ask.get("zoom").split(":");
      const pane = paneOf(p);
      leader = pane.index;
      pane.chart.timeScale().setVisibleLogicalRange({ from: Number(from) - 0.5, to: Number(to) + 0.5 });
      paintNow();
    }
    if (ask.has("crosshair")) {
      const [p, bar] = ask.get("crosshair").split(":");
      const pane = paneOf(p);
      const k = Math.min(pane.n - 1, Math.max(0, Number(bar) || 0));
      pointAt(pane, k, pane.level.bars.close[k]);
    }
    if (ask.has("hover")) {
      const [p, kind, index] = ask.get("hover").split(":");
      const pane = paneOf(p);
      const m = (kind === "segment" ? pane.level.segments : pane.level.strokes)[Number(index)];
      if (m) {
        const k = Math.round((m.start_bar + m.end_bar) / 2);
        const along = m.end_bar === m.start_bar ? 0 : (k - m.start_bar) / (m.end_bar - m.start_bar);
        pointAt(pane, k, m.start_price + (m.end_price - m.start_price) * along);
      }
    }
  }
  // The address acts once the panes are drawn and the library takes mouse
  // events for a mouse's (it takes those of the first half second for a
  // touch screen's); what was drawn is read once the panes drew it.
  const settle = (then) => setTimeout(then, 600);
  settle(() => {
    fromAddress();
    settle(measure);
  });
  window.addEventListener("hashchange", () => { fromAddress(); settle(measure); });
})();
