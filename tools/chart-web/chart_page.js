// The interactive chart page: candles, volume, the price structure and an
// optional MACD panel, drawn with the inlined charting library from the
// data the tool wrote into TARVEL_CHART. What the page drew is left on
// document.body.dataset (strokes, segments, zones, drawn) for tests.
(function () {
  "use strict";
  const data = window.TARVEL_CHART;
  const LWC = window.LightweightCharts;
  const body = document.body;
  const colors = data.colors;

  // Bar index -> the chart's time (local seconds shown as UTC).
  const timeOf = (bar) => data.bars.time[bar];
  const bars = data.bars;
  const n = bars.time.length;
  const MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];
  const pad = (v) => String(v).padStart(2, "0");
  // A bar's local date (and clock for intraday bars), whatever form the file wrote it in.
  function dateText(bar) {
    const t = new Date(timeOf(bar) * 1000);
    const day = t.getUTCFullYear() + "-" + pad(t.getUTCMonth() + 1) + "-" + pad(t.getUTCDate());
    return data.intraday ? day + " " + pad(t.getUTCHours()) + ":" + pad(t.getUTCMinutes()) : day;
  }
  // Date ticks name the month wherever it changes: "2024", "Mar", "16 Dec", "09:45".
  function tickText(time, type) {
    const t = new Date(time * 1000);
    switch (type) {
      case LWC.TickMarkType.Year: return String(t.getUTCFullYear());
      case LWC.TickMarkType.Month: return MONTHS[t.getUTCMonth()];
      case LWC.TickMarkType.DayOfMonth: return t.getUTCDate() + " " + MONTHS[t.getUTCMonth()];
      default: return pad(t.getUTCHours()) + ":" + pad(t.getUTCMinutes());
    }
  }

  const container = document.getElementById("chart");
  const chart = LWC.createChart(container, {
    autoSize: true,
    layout: { background: { color: "#ffffff" }, textColor: "#333", fontFamily: "DejaVu Sans, WenQuanYi Zen Hei, Noto Sans CJK SC, Helvetica, Arial, sans-serif",
              panes: { separatorColor: "#ccc" } },
    grid: { vertLines: { color: "#f0f0f0" }, horzLines: { color: "#f0f0f0" } },
    crosshair: { mode: LWC.CrosshairMode.Normal },
    rightPriceScale: { borderColor: "#ccc", minimumWidth: 64 },
    timeScale: { borderColor: "#ccc", timeVisible: data.intraday, secondsVisible: false, rightOffset: 3,
                 tickMarkFormatter: tickText },
    localization: { locale: "en-GB" },
  });

  const layers = [];  // {name, swatch, show(on)}

  // Candles, with the last price as a line (its value is in the bar line
  // above the chart: a tag on the axis would cover a scale label). The price
  // scale fits the visible candles alone.
  const candles = chart.addSeries(LWC.CandlestickSeries, {
    upColor: colors.up, downColor: colors.down, borderUpColor: colors.up, borderDownColor: colors.down,
    wickUpColor: colors.up, wickDownColor: colors.down, lastValueVisible: false, priceLineVisible: true,
  }, 0);
  candles.priceScale().applyOptions({ scaleMargins: { top: 0.08, bottom: 0.06 } });
  const noAutoscale = () => null;
  const candleData = [];
  for (let k = 0; k < n; ++k)
    candleData.push({ time: timeOf(k), open: bars.open[k], high: bars.high[k], low: bars.low[k], close: bars.close[k] });
  candles.setData(candleData);
  layers.push({ name: "candles", label: "bars", color: colors.up, show: (on) => candles.applyOptions({ visible: on }) });

  // Volume in a panel of its own, with its own scale.
  const volume = chart.addSeries(LWC.HistogramSeries, { priceFormat: { type: "volume" }, lastValueVisible: false,
                                                        priceLineVisible: false }, 1);
  volume.priceScale().applyOptions({ scaleMargins: { top: 0.12, bottom: 0 } });
  const volumeData = [];
  for (let k = 0; k < n; ++k)
    volumeData.push({ time: timeOf(k), value: bars.volume[k],
                      color: bars.close[k] >= bars.open[k] ? colors.upFaint : colors.downFaint });
  volume.setData(volumeData);
  layers.push({ name: "volume", label: "volume", color: "#9e9e9e", show: (on) => volume.applyOptions({ visible: on }) });

  // Fractal marks: a top above its bar, a bottom below it.
  const fractalMarkers = data.fractals.map((f) => ({
    time: timeOf(f.bar), position: f.top ? "aboveBar" : "belowBar", shape: f.top ? "arrowDown" : "arrowUp",
    color: f.top ? "#e66101" : "#5e3c99", size: 0.6,
  }));
  const markers = LWC.createSeriesMarkers(candles, fractalMarkers);
  if (fractalMarkers.length)
    layers.push({ name: "fractals", label: "fractals", color: "#e66101", show: (on) => markers.setMarkers(on ? fractalMarkers : []) });

  // Strokes and segments: lines through their ends.
  function addMoves(moves, name, label, color, width) {
    if (!moves.length) return 0;
    const points = [{ time: timeOf(moves[0].start_bar), value: moves[0].start_price }];
    for (const m of moves) points.push({ time: timeOf(m.end_bar), value: m.end_price });
    const line = chart.addSeries(LWC.LineSeries, { color, lineWidth: width, lastValueVisible: false,
                                                   priceLineVisible: false, crosshairMarkerVisible: false,
                                                   pointMarkersVisible: false, autoscaleInfoProvider: noAutoscale }, 0);
    line.setData(points);
    layers.push({ name, label, color, line, show: (on) => line.applyOptions({ visible: on }) });
    return points.length - 1;
  }
  body.dataset.strokes = addMoves(data.strokes, "strokes", "strokes", "#2166ac", 1);
  body.dataset.segments = addMoves(data.segments, "segments", "segments", "#7b3294", 3);

  // Pivot zones: boxes from the first to the last bar, between zd and zg.
  // A zone whose upper edge lies below its lower edge (three strokes that do
  // not overlap) is drawn as a dashed outline only, never as a filled box.
  const overlaps = (z) => z.zg >= z.zd;
  class ZoneBoxes {
    constructor(zones) { this.zones = zones; this.visible = true; this.alpha = 1; this._views = [this]; }
    attached(param) { this._chart = param.chart; this._series = param.series; this._update = param.requestUpdate; }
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
        ctx.globalAlpha = this.alpha;
        for (const z of this.zones) {
          const x0 = scale.timeToCoordinate(timeOf(z.first_bar));
          const x1 = scale.timeToCoordinate(timeOf(z.last_bar));
          const y0 = this._series.priceToCoordinate(Math.max(z.zg, z.zd));
          const y1 = this._series.priceToCoordinate(Math.min(z.zg, z.zd));
          if (x0 === null || x1 === null || y0 === null || y1 === null) continue;
          const left = (x0 - spacing / 2) * scope.horizontalPixelRatio;
          const width = Math.max(1, (x1 - x0 + spacing) * scope.horizontalPixelRatio);
          const top = y0 * scope.verticalPixelRatio;
          const height = Math.max(1, (y1 - y0) * scope.verticalPixelRatio);
          ctx.lineWidth = scope.horizontalPixelRatio;
          if (overlaps(z)) {
            ctx.fillStyle = "rgba(240, 163, 10, 0.18)";
            ctx.fillRect(left, top, width, height);
            ctx.setLineDash([]);
            ctx.strokeStyle = "rgba(208, 138, 0, 0.7)";
          } else {
            ctx.setLineDash([4 * scope.horizontalPixelRatio, 3 * scope.horizontalPixelRatio]);
            ctx.strokeStyle = "rgba(120, 120, 120, 0.8)";
          }
          ctx.strokeRect(left, top, width, height);
        }
        ctx.restore();
      });
    }
  }
  const zoneBoxes = new ZoneBoxes(data.zones);
  candles.attachPrimitive(zoneBoxes);
  body.dataset.zones = data.zones.length;
  body.dataset.zonesWithoutOverlap = data.zones.filter((z) => !overlaps(z)).length;
  if (data.zones.length)
    layers.push({ name: "zones", label: data.zoneLevel + " pivot zones" +
                    (data.zones.some((z) => !overlaps(z)) ? " (dashed: upper edge below lower, no overlap)" : ""),
                  color: "#f0a30a", show: (on) => { zoneBoxes.visible = on; zoneBoxes._update(); } });

  // MACD panel: the histogram handed to macds (right scale) and the area of
  // each run (left scale), each scale named by its series' tag.
  if (data.macd) {
    const histogram = chart.addSeries(LWC.HistogramSeries, { lastValueVisible: true, priceLineVisible: false,
                                                             title: "MACD" }, 2);
    histogram.setData(data.macd.histogram.map((v, k) => ({ time: timeOf(k), value: v, color: v >= 0 ? colors.up : colors.down })));
    const area = chart.addSeries(LWC.LineSeries, { color: "#7b3294", lineWidth: 1, priceScaleId: "left",
                                                   lastValueVisible: true, priceLineVisible: false, title: "area" }, 2);
    area.setData(data.macd.area.map((v, k) => ({ time: timeOf(k), value: v })));
    chart.applyOptions({ leftPriceScale: { visible: true, borderColor: "#ccc" } });
    layers.push({ name: "macd", label: "MACD 12/26/9", color: colors.up, show: (on) => histogram.applyOptions({ visible: on }) });
    layers.push({ name: "macd-area", label: "MACD area (macds)", color: "#7b3294", show: (on) => area.applyOptions({ visible: on }) });
  }
  // Shares of the height, kept as the window is resized: volume at least a sixth.
  const panes = chart.panes();
  const shares = panes.length > 2 ? [0.6, 0.17, 0.23] : [0.8, 0.2];
  panes.forEach((pane, k) => pane.setStretchFactor(shares[k]));

  showReplay(data.replay);

  // The legend: one toggle per layer that is drawn.
  const legend = document.getElementById("legend");
  for (const layer of layers) {
    const item = document.createElement("label");
    item.className = "layer";
    item.dataset.layer = layer.name;
    const box = document.createElement("input");
    box.type = "checkbox";
    box.checked = true;
    box.addEventListener("change", () => layer.show(box.checked));
    const swatch = document.createElement("span");
    swatch.className = "swatch";
    swatch.style.background = layer.color;
    item.append(box, swatch, document.createTextNode(layer.label));
    legend.append(item);
  }

  // The crosshair's bar: date, open, high, low, close and volume.
  const info = document.getElementById("bar-info");
  const indexOfTime = new Map();
  for (let k = 0; k < n; ++k) indexOfTime.set(timeOf(k), k);
  function showBar(k) {
    if (k === undefined) return;
    info.textContent = dateText(k) + "   O " + bars.open[k] + "  H " + bars.high[k] + "  L " + bars.low[k] +
                       "  C " + bars.close[k] + "  V " + bars.volume[k];
  }
  chart.subscribeCrosshairMove((param) => showBar(param.time === undefined ? n - 1 : indexOfTime.get(param.time)));
  showBar(n - 1);

  // The title (the security and period, or the user's) names the visible range.
  const title = document.getElementById("title");
  function showRange(range) {
    if (!range || n === 0) return;
    const first = Math.max(0, Math.ceil(range.from)), last = Math.min(n - 1, Math.floor(range.to));
    if (last < first) return;
    const text = data.title + "  " + dateText(first) + " .. " + dateText(last);
    title.textContent = text;
    document.title = text;
  }
  chart.timeScale().subscribeVisibleLogicalRangeChange(showRange);
  if (n > 0) chart.timeScale().setVisibleLogicalRange({ from: Math.max(0, n - data.show) - 0.5, to: n - 1 + 3 });
  showRange(chart.timeScale().getVisibleLogicalRange());

  // The bar a screen passed at, when the page names one (a screen report's
  // chart): a band behind its candle and a labelled arrow above it, kept in
  // view. Left on body.dataset (passBar, passTime, passDrawn) for tests.
  function markPassBar(pass) {
    if (!pass || !(pass.bar >= 0 && pass.bar < n)) return;
    const time = timeOf(pass.bar);
    LWC.createSeriesMarkers(candles, [{ time, position: "aboveBar", shape: "arrowDown", color: "#0050b3",
                                        text: pass.label, size: 1.5 }]);
    const band = {
      attached(param) { this.scale = param.chart.timeScale(); },
      updateAllViews() {},
      paneViews() { return [this]; },
      zOrder() { return "bottom"; },
      renderer() { return this; },
      draw() {},
      drawBackground(target) {
        const x = this.scale.timeToCoordinate(time);
        if (x === null) return;
        const spacing = this.scale.options().barSpacing;
        target.useBitmapCoordinateSpace((scope) => {
          const left = (x - spacing / 2) * scope.horizontalPixelRatio;
          const width = Math.max(2, spacing * scope.horizontalPixelRatio);
          if (left + width < 0 || left > scope.bitmapSize.width) return;  // scrolled out of view
          const ctx = scope.context;
          ctx.save();
          ctx.fillStyle = "rgba(0, 80, 179, 0.14)";
          ctx.fillRect(left, 0, width, scope.bitmapSize.height);
          ctx.restore();
          body.dataset.passDrawn = "1";
        });
      },
    };
    candles.attachPrimitive(band);
    const range = chart.timeScale().getVisibleLogicalRange();
    if (range && pass.bar < range.from + 5)
      chart.timeScale().setVisibleLogicalRange({ from: Math.max(0, pass.bar - 20) - 0.5, to: range.to });
    body.dataset.passBar = pass.bar;
    body.dataset.passTime = bars.text[pass.bar];
  }
  markPassBar(data.pass);

  // The structure as it was shown on a past day (pages written with
  // --replay): a slider and the left/right keys pick the day t; the rows of
  // the replay log with shown <= t < ended are what the host showed when t
  // was the newest bar. The bars after t are greyed, today's structure stays
  // as a faint layer, and records shown on t that changed later are circled
  // where they stood. #replay=BAR in the address picks the day at load.
  // Left on body.dataset (replayDay, replayStrokes, replaySegments,
  // replayZones, replayFractals, replayChanged) for tests.
  function showReplay(replay) {
    if (!replay || n === 0) return;
    const first = Math.min(Math.max(0, replay.first), n - 1);
    const ended = (row) => row[row.length - 1];
    const shownOn = (row, t) => row[row.length - 2] <= t && (ended(row) < 0 || t < ended(row));
    const faint = (hex) => "rgba(" + [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16)).join(",") + ",0.28)";
    const grey = "#c4c4c4", greyFaint = "rgba(160,160,160,0.35)", changedColor = "#e7298a";

    // Today's structure, faint.
    for (const layer of layers)
      if (layer.line) layer.line.applyOptions({ color: faint(layer.color) });
    for (const m of fractalMarkers) m.color = faint(m.color);
    markers.setMarkers(fractalMarkers);
    zoneBoxes.alpha = 0.35;

    const lineOptions = { lastValueVisible: false, priceLineVisible: false, crosshairMarkerVisible: false,
                          pointMarkersVisible: false, autoscaleInfoProvider: noAutoscale };
    const strokesThen = chart.addSeries(LWC.LineSeries, { ...lineOptions, color: "#2166ac", lineWidth: 2 }, 0);
    const segmentsThen = chart.addSeries(LWC.LineSeries, { ...lineOptions, color: "#7b3294", lineWidth: 3 }, 0);
    const zonesThen = new ZoneBoxes([]);
    candles.attachPrimitive(zonesThen);
    const marksThen = LWC.createSeriesMarkers(candles, []);
    let marksShown = [], replayVisible = true;

    // A line through the ends shown on day t; the count of strokes it draws.
    function endsOn(rows, t, series) {
      const ends = rows.filter((r) => shownOn(r, t)).sort((a, b) => a[0] - b[0]);
      series.setData(ends.map((r) => ({ time: timeOf(r[0]), value: r[1] })));
      return ends;
    }
    // A zone is a run of bars where both edges stood still: where a run of
    // zg and a run of zd shown on day t overlap.
    function zonesOn(t) {
      const lows = replay.zoneLow.filter((r) => shownOn(r, t));
      const zones = [];
      for (const h of replay.zoneHigh) {
        if (!shownOn(h, t)) continue;
        for (const l of lows) {
          const from = Math.max(h[0], l[0]), to = Math.min(h[1], l[1]);
          if (from <= to) zones.push({ first_bar: from, last_bar: to, zg: h[2], zd: l[2] });
        }
      }
      return replay.overlappingZonesOnly ? zones.filter(overlaps) : zones;
    }

    const slider = document.createElement("input");
    slider.type = "range";
    slider.id = "replay-day";
    slider.min = first;
    slider.max = n - 1;
    const label = document.createElement("span");
    label.id = "replay-label";
    const box = document.createElement("div");
    box.id = "replay";
    box.append(document.createTextNode("as shown on "), slider, label);
    document.getElementById("legend").after(box);

    function showDay(t) {
      t = Math.min(n - 1, Math.max(first, Math.round(t)));
      if (!Number.isFinite(t)) t = n - 1;
      slider.value = t;
      const strokeEnds = endsOn(replay.strokeEnds, t, strokesThen);
      const segmentEnds = endsOn(replay.segmentEnds, t, segmentsThen);
      const zones = zonesOn(t);
      zonesThen.zones = zones;
      if (zonesThen._update) zonesThen._update();
      const marks = [];
      let changed = 0;
      for (const f of replay.fractals) {
        if (!shownOn(f, t)) continue;
        const top = f[1] === 1;
        marks.push({ time: timeOf(f[0]), position: top ? "aboveBar" : "belowBar", shape: top ? "arrowDown" : "arrowUp",
                     color: top ? "#e66101" : "#5e3c99", size: 0.8 });
        if (ended(f) >= 0) {
          marks.push({ time: timeOf(f[0]), position: top ? "aboveBar" : "belowBar", shape: "circle", color: changedColor, size: 0.6 });
          ++changed;
        }
      }
      for (const e of strokeEnds.concat(segmentEnds))
        if (ended(e) >= 0) {
          marks.push({ time: timeOf(e[0]), position: "atPriceMiddle", price: e[1], shape: "circle", color: changedColor, size: 0.8 });
          ++changed;
        }
      marks.sort((a, b) => a.time - b.time);
      marksShown = marks;
      marksThen.setMarkers(replayVisible ? marks : []);
      // The bars after day t did not exist yet.
      candles.setData(candleData.map((c, k) => (k > t ? { ...c, color: grey, borderColor: grey, wickColor: grey } : c)));
      volume.setData(volumeData.map((v, k) => (k > t ? { ...v, color: greyFaint } : v)));
      label.textContent = " " + dateText(t) + " (bar " + t + ")  ←/→ a bar;  strokes " + Math.max(0, strokeEnds.length - 1) +
                          " then, " + body.dataset.strokes + " now; circled: changed later";
      // Keep the day in view when the reader has scrolled away from it.
      const range = chart.timeScale().getVisibleLogicalRange();
      if (range && (t < range.from || t > range.to)) {
        const half = (range.to - range.from) / 2;
        chart.timeScale().setVisibleLogicalRange({ from: t - half, to: t + half });
      }
      body.dataset.replayDay = t;
      body.dataset.replayStrokes = Math.max(0, strokeEnds.length - 1);
      body.dataset.replaySegments = Math.max(0, segmentEnds.length - 1);
      body.dataset.replayZones = zones.length;
      body.dataset.replayFractals = replay.fractals.filter((f) => shownOn(f, t)).length;
      body.dataset.replayChanged = changed;
    }
    slider.addEventListener("input", () => showDay(Number(slider.value)));
    document.addEventListener("keydown", (e) => {
      if (e.target === slider || (e.key !== "ArrowLeft" && e.key !== "ArrowRight")) return;  // the slider steps itself
      e.preventDefault();
      showDay(Number(slider.value) + (e.key === "ArrowLeft" ? -1 : 1));
    });
    const dayInAddress = () => {
      const m = /(?:^#|&)replay=(\d+)/.exec(location.hash);
      return m ? Number(m[1]) : n - 1;
    };
    // The day in the address moves the slider, as a reader would.
    const moveSlider = () => {
      slider.value = dayInAddress();
      slider.dispatchEvent(new Event("input"));
    };
    window.addEventListener("hashchange", moveSlider);
    body.dataset.replayFirst = first;
    moveSlider();
    layers.push({ name: "replay", label: "as shown on the day", color: "#2166ac", show: (on) => {
      strokesThen.applyOptions({ visible: on });
      segmentsThen.applyOptions({ visible: on });
      zonesThen.visible = on;
      zonesThen._update();
      replayVisible = on;
      marksThen.setMarkers(on ? marksShown : []);
    } });
  }

  // Tests read whether the canvases hold anything but the background.
  requestAnimationFrame(() => requestAnimationFrame(() => {
    let drawn = 0;
    for (const canvas of container.querySelectorAll("canvas")) {
      const ctx = canvas.getContext("2d");
      if (!ctx || canvas.width === 0 || canvas.height === 0) continue;
      const pixels = ctx.getImageData(0, 0, canvas.width, canvas.height).data;
      for (let i = 0; i < pixels.length; i += 4)
        if (pixels[i + 3] !== 0 && (pixels[i] < 250 || pixels[i + 1] < 250 || pixels[i + 2] < 250)) ++drawn;
    }
    body.dataset.drawn = drawn;
    // What a reader sees of each pane and of the price scale.
    body.dataset.paneHeights = JSON.stringify(chart.panes().map((pane) => pane.getHeight()));
    const range = candles.priceScale().getVisibleRange();
    const logical = chart.timeScale().getVisibleLogicalRange();
    let low = Infinity, high = -Infinity;
    for (let k = Math.max(0, Math.ceil(logical.from)); k <= Math.min(n - 1, Math.floor(logical.to)); ++k) {
      low = Math.min(low, bars.low[k]);
      high = Math.max(high, bars.high[k]);
    }
    body.dataset.priceScale = JSON.stringify({ from: range.from, to: range.to, low, high });
  }));
})();
