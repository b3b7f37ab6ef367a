// The study report's page: the plots (uPlot) and the occurrence table from
// the data the tool wrote into #study-data. The table draws only the rows
// in view, so that a hundred thousand occurrences open at once; sorting
// reorders an index of the rows, never the columns themselves.
// #sort=COLUMN in the address opens it sorted.
// Left on body.dataset for tests: occurrences, plots, drawnPlots, sortedBy,
// readyMs (milliseconds from the start of the page's load to its first
// full drawing).
(function () {
  "use strict";
  const data = JSON.parse(document.getElementById("study-data").textContent);
  const body = document.body;
  const colors = { shown: "#2166ac", hindsight: "#d6604d", baseline: "#7f7f7f" };
  const percent = (v) => (v == null ? null : v * 100);
  const width = () => Math.max(320, Math.min(1100, document.body.clientWidth - 24));
  const plots = [];

  // The years of the aggregates fold under the all-years rows.
  const years = document.getElementById("show-years");
  years.addEventListener("change", () => document.getElementById("aggregates").classList.toggle("years", years.checked));

  const bars = uPlot.paths && uPlot.paths.bars ? uPlot.paths.bars({ size: [0.8, 40] }) : null;
  const stepped = uPlot.paths && uPlot.paths.stepped ? uPlot.paths.stepped({ align: 0 }) : null;

  function addPlot(target, options, columns) {
    const plot = new uPlot(options, columns, target);
    plots.push({ plot, target });
    return plot;
  }

  // Per horizon: the share of each set's returns in each bin.
  const distributions = document.getElementById("distributions");
  for (const h of data.histograms) {
    const box = document.createElement("div");
    box.className = "plot";
    box.id = "dist-r" + h.horizon;
    distributions.append(box);
    const set = (name, label) => ({ label: label + " (" + h[name + "_count"] + ")", stroke: colors[name], width: 2,
                                    paths: stepped || undefined, value: (u, v) => (v == null ? "" : v.toFixed(1) + "%") });
    addPlot(box, {
      title: "Return over " + h.horizon + " bars",
      width: Math.min(540, width()), height: 240,
      scales: { x: { time: false } },
      axes: [{ label: "return, %" }, { label: "share, %" }],
      series: [{ label: "return", value: (u, v) => (v == null ? "" : v.toFixed(2) + "%") },
               set("shown", "as shown"), set("hindsight", "with hindsight"), set("baseline", "baseline")],
    }, [h.centers.map(percent), h.shown.map(percent), h.hindsight.map(percent), h.baseline.map(percent)]);
  }

  // The mean return path with the quartile band, as shown and with hindsight.
  {
    const s = data.path.shown, t = data.path.hindsight;
    const n = Math.max(s.mean.length, t.mean.length);
    const x = Array.from({ length: n }, (_, k) => k + 1);
    const at = (values) => x.map((_, k) => (k < values.length ? percent(values[k]) : null));
    const line = (label, color, width, dash) => ({ label, stroke: color, width, dash,
                                                   value: (u, v) => (v == null ? "" : v.toFixed(2) + "%") });
    addPlot(document.getElementById("path"), {
      title: "Mean return after the entry (quartile band)",
      width: width(), height: 280,
      scales: { x: { time: false } },
      axes: [{ label: "bars after the entry" }, { label: "return, %" }],
      series: [{ label: "bars" },
               line("as shown, mean", colors.shown, 2), line("as shown, q1", colors.shown, 1, [4, 4]),
               line("as shown, q3", colors.shown, 1, [4, 4]),
               line("with hindsight, mean", colors.hindsight, 2), line("with hindsight, q1", colors.hindsight, 1, [4, 4]),
               line("with hindsight, q3", colors.hindsight, 1, [4, 4])],
      bands: [{ series: [3, 2], fill: "rgba(33,102,172,0.12)" }, { series: [6, 5], fill: "rgba(214,96,77,0.12)" }],
    }, [x, at(s.mean), at(s.q1), at(s.q3), at(t.mean), at(t.q1), at(t.q3)]);
  }

  // Occurrences per year of entry.
  addPlot(document.getElementById("years"), {
    title: "Occurrences per year",
    width: width(), height: 240,
    scales: { x: { time: false } },
    axes: [{ label: "year", values: (u, ticks) => ticks.map((v) => (Number.isInteger(v) ? String(v) : "")) },
           { label: "occurrences" }],
    series: [{ label: "year" },
             { label: "as shown", stroke: colors.shown, fill: "rgba(33,102,172,0.35)", paths: bars || undefined },
             { label: "with hindsight", stroke: colors.hindsight, fill: "rgba(214,96,77,0.35)", paths: bars || undefined }],
  }, [data.years.year, data.years.shown, data.years.hindsight]);

  // The occurrence table, drawn rows in view only.
  const occ = data.occurrences;
  const columns = occ.columns, cells = occ.cells;
  const rows = cells.length ? cells[0].length : 0;
  const codeColumn = columns.indexOf("code");
  const isReturn = columns.map((c) => /^(shown|hindsight)_(r\d+|max_rise_\d+|max_fall_\d+)$/.test(c));
  const isText = columns.map((c, k) => cells[k].some((v) => typeof v === "string"));
  let order = Int32Array.from({ length: rows }, (_, k) => k);
  const rowHeight = 22, overscan = 10;
  const escape = (text) => String(text).replace(/[&<>"]/g, (c) => ({ "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;" }[c]));

  const holder = document.getElementById("occurrences");
  const scroller = document.createElement("div");
  scroller.className = "scroller";
  const table = document.createElement("table");
  table.id = "occurrence-table";
  const head = document.createElement("thead");
  head.innerHTML = "<tr>" + columns.map((c, k) => "<th data-column=\"" + k + "\">" + escape(c) + "</th>").join("") + "</tr>";
  const rowsBody = document.createElement("tbody");
  table.append(head, rowsBody);
  scroller.append(table);
  holder.append(scroller);

  function cellHtml(r, c) {
    const v = cells[c][r];
    if (c === codeColumn) {
      const link = occ.links[occ.security[r]];
      return link ? "<a href=\"" + escape(link) + "#replay=" + occ.day[r] + "\">" + escape(v) + "</a>" : escape(v);
    }
    if (v == null) return "";
    if (isReturn[c]) return (v * 100).toFixed(2) + "%";
    return escape(v);
  }

  function draw() {
    const first = Math.max(0, Math.floor(scroller.scrollTop / rowHeight) - overscan);
    const last = Math.min(rows, first + Math.ceil(scroller.clientHeight / rowHeight) + 2 * overscan);
    let html = "<tr style=\"height:" + first * rowHeight + "px\"></tr>";
    for (let i = first; i < last; ++i) {
      const r = order[i];
      html += "<tr data-row=\"" + r + "\">";
      for (let c = 0; c < columns.length; ++c)
        html += (isText[c] ? "<td>" : "<td class=\"num\">") + cellHtml(r, c) + "</td>";
      html += "</tr>";
    }
    html += "<tr style=\"height:" + (rows - last) * rowHeight + "px\"></tr>";
    rowsBody.innerHTML = html;
  }
  scroller.addEventListener("scroll", () => requestAnimationFrame(draw));

  // Sorting: empty cells last either way; ties keep the order before.
  let sortedBy = -1, ascending = true;
  head.addEventListener("click", (e) => {
    const th = e.target.closest("th");
    if (!th) return;
    const c = Number(th.dataset.column);
    ascending = sortedBy === c ? !ascending : true;
    sortedBy = c;
    const values = cells[c], sign = ascending ? 1 : -1;
    const sorted = Array.from(order);
    sorted.sort((a, b) => {
      const x = values[a], y = values[b];
      if (x == null || y == null) return x == null ? (y == null ? 0 : 1) : -1;
      return x < y ? -sign : x > y ? sign : 0;
    });
    order = Int32Array.from(sorted);
    for (const other of head.querySelectorAll("th")) other.className = "";
    th.className = ascending ? "sorted-up" : "sorted-down";
    body.dataset.sortedBy = columns[c] + (ascending ? " ascending" : " descending");
    scroller.scrollTop = 0;
    draw();
  });
  draw();
  // #sort=COLUMN (or #sort=-COLUMN, descending) in the address sorts as
  // clicks on the column head would: a sorted view can be linked.
  const sortInAddress = /(?:^#|&)sort=(-?)([A-Za-z0-9_]+)/.exec(location.hash);
  if (sortInAddress && columns.includes(sortInAddress[2])) {
    const th = head.querySelector("th[data-column=\"" + columns.indexOf(sortInAddress[2]) + "\"]");
    th.click();
    if (sortInAddress[1] === "-") th.click();
  }
  body.dataset.occurrences = rows;
  body.dataset.plots = plots.length;

  // Tests read whether each plot's canvas holds the series' colours,
  // and how long the page took to draw.
  requestAnimationFrame(() => requestAnimationFrame(() => {
    let drawn = 0;
    for (const { target } of plots) {
      const canvas = target.querySelector("canvas");
      if (!canvas || canvas.width === 0 || canvas.height === 0) continue;
      const pixels = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
      // Axes and grid are grey: count the coloured pixels of the series.
      let ink = 0;
      for (let i = 0; i < pixels.length; i += 4) {
        const r = pixels[i], g = pixels[i + 1], b = pixels[i + 2];
        if (pixels[i + 3] > 0 && Math.max(r, g, b) - Math.min(r, g, b) > 40) ++ink;
      }
      if (ink > 50) ++drawn;
    }
    body.dataset.drawnPlots = drawn;
    body.dataset.readyMs = Math.round(performance.now());
  }));
})();
