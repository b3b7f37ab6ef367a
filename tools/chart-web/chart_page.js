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

  const container = document.getElementById("chart");
  const chart = LWC.createChart(container, {
    autoSize: true,
    layout: { background: { color: "#ffffff" }, textColor: "#333", fontFamily: "DejaVu Sans, Helvetica, Arial, sans-serif",
              panes: { separatorColor: "#ccc" } },
    grid: { vertLines: { color: "#f0f0f0" }, horzLines: { color: "#f0f0f0" } },
    crosshair: { mode: LWC.CrosshairMode.Normal },
    rightPriceScale: { borderColor: "#ccc" },
    timeScale: { borderColor: "#ccc", timeVisible: data.intraday, secondsVisible: false, rightOffset: 3 },
    localization: { locale: "en-GB" },
  });

  const layers = [];  // {name, swatch, show(on)}

  // Candles, with the last price tagged on the price axis.
  const candles = chart.addSeries(LWC.CandlestickSeries, {
    upColor: colors.up, downColor: colors.down, borderUpColor: colors.up, borderDownColor: colors.down,
    wickUpColor: colors.up, wickDownColor: colors.down, lastValueVisible: true, priceLineVisible: true,
  }, 0);
  const candleData = [];
  for (let k = 0; k < n; ++k)
    candleData.push({ time: timeOf(k), open: bars.open[k], high: bars.high[k], low: bars.low[k], close: bars.close[k] });
  candles.setData(candleData);
  layers.push({ name: "candles", label: "bars", color: colors.up, show: (on) => candles.applyOptions({ visible: on }) });

  // Volume in a panel of its own.
  const volume = chart.addSeries(LWC.HistogramSeries, { priceFormat: { type: "volume" }, lastValueVisible: false,
                                                        priceLineVisible: false }, 1);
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
                                                   pointMarkersVisible: false }, 0);
    line.setData(points);
    layers.push({ name, label, color, show: (on) => line.applyOptions({ visible: on }) });
    return points.length - 1;
  }
  body.dataset.strokes = addMoves(data.strokes, "strokes", "strokes", "#2166ac", 1);
  body.dataset.segments = addMoves(data.segments, "segments", "segments", "#7b3294", 3);

  // Pivot zones: boxes from the first to the last bar, between zd and zg.
  class ZoneBoxes {
    constructor(zones) { this.zones = zones; this.visible = true; this._views = [this]; }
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
          ctx.fillStyle = "rgba(240, 163, 10, 0.18)";
          ctx.fillRect(left, top, width, height);
          ctx.strokeStyle = "rgba(208, 138, 0, 0.7)";
          ctx.lineWidth = scope.horizontalPixelRatio;
          ctx.strokeRect(left, top, width, height);
        }
        ctx.restore();
      });
    }
  }
  const zoneBoxes = new ZoneBoxes(data.zones);
  candles.attachPrimitive(zoneBoxes);
  body.dataset.zones = data.zones.length;
  if (data.zones.length)
    layers.push({ name: "zones", label: data.zoneLevel + " pivot zones", color: "#f0a30a",
                  show: (on) => { zoneBoxes.visible = on; zoneBoxes._update(); } });

  // MACD panel: the histogram handed to macds and the area of each run.
  if (data.macd) {
    const histogram = chart.addSeries(LWC.HistogramSeries, { lastValueVisible: false, priceLineVisible: false }, 2);
    histogram.setData(data.macd.histogram.map((v, k) => ({ time: timeOf(k), value: v, color: v >= 0 ? colors.up : colors.down })));
    const area = chart.addSeries(LWC.LineSeries, { color: "#7b3294", lineWidth: 1, priceScaleId: "left",
                                                   lastValueVisible: false, priceLineVisible: false }, 2);
    area.setData(data.macd.area.map((v, k) => ({ time: timeOf(k), value: v })));
    chart.applyOptions({ leftPriceScale: { visible: true, borderColor: "#ccc" } });
    layers.push({ name: "macd", label: "MACD 12/26/9", color: colors.up, show: (on) => histogram.applyOptions({ visible: on }) });
    layers.push({ name: "macd-area", label: "MACD area (macds)", color: "#7b3294", show: (on) => area.applyOptions({ visible: on }) });
  }
  const panes = chart.panes();
  if (panes.length > 1) panes[1].setHeight(Math.round(container.clientHeight * 0.16));
  if (panes.length > 2) panes[2].setHeight(Math.round(container.clientHeight * 0.22));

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
    info.textContent = bars.text[k] + "   O " + bars.open[k] + "  H " + bars.high[k] + "  L " + bars.low[k] +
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
    const text = data.title + "  " + bars.text[first] + " .. " + bars.text[last];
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
  }));
})();
