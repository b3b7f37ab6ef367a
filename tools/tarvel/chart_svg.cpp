// The chart as SVG: price panel with candles, zones, strokes, segments and
// fractal marks; optional MACD panel; date axis and legend.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "chart_model.h"

namespace tarvel::tool {
namespace {

std::string Num(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    std::string s = buf;
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s == "-0" ? "0" : s;
}

std::string Escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out.push_back(c);
        }
    }
    return out;
}

// A step of 1, 2, 2.5 or 5 times a power of ten giving about `count` ticks.
double NiceStep(double range, int count) {
    const double raw = range / std::max(count, 1);
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 2.5, 5.0, 10.0})
        if (raw <= m * power) return m * power;
    return 10.0 * power;
}

std::string PriceLabel(double value, double step) {
    int decimals = 0;
    while (decimals < 6 && std::fabs(step * std::pow(10.0, decimals) - std::round(step * std::pow(10.0, decimals))) > 1e-6)
        ++decimals;
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    return buf;
}

std::string FloatText(float v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(v));
    return buf;
}

struct Frame {
    double left, top, width, height;
};

}  // namespace

std::string RenderSvg(const ChartModel& m, const ChartOptions& o) {
    const std::string up_color = o.western_colors ? "#1a9850" : "#d73027";
    const std::string down_color = o.western_colors ? "#d73027" : "#1a9850";
    const double W = std::max(o.width, 320), H = std::max(o.height, 240);
    const double left = 12, right = 72, top = 58, bottom = 30, gap = 14;
    const double macd_h = m.has_macd ? std::max(90.0, (H - top - bottom) * 0.24) : 0.0;
    const Frame price{left, top, W - left - right, H - top - bottom - (m.has_macd ? macd_h + gap : 0.0)};
    const Frame macd{left, price.top + price.height + gap, price.width, macd_h};
    const int count = std::max(1, m.last_bar - m.first_bar + 1);
    const double step = price.width / count;
    auto X = [&](double bar) { return price.left + (bar - m.first_bar + 0.5) * step; };
    const double lo = m.price_low, hi = m.price_high;
    auto Y = [&](double p) { return price.top + (hi - p) / (hi - lo) * price.height; };

    std::string s;
    s.reserve(64 * 1024 + static_cast<size_t>(count) * 160);
    s += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    s += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + Num(W) + "\" height=\"" + Num(H) + "\" viewBox=\"0 0 " +
         Num(W) + " " + Num(H) + "\" font-family=\"DejaVu Sans, Helvetica, Arial, sans-serif\" font-size=\"11\">\n";
    s += "<style>\n"
         ".up{fill:" + up_color + ";stroke:" + up_color + "}\n"
         ".down{fill:" + down_color + ";stroke:" + down_color + "}\n"
         ".grid{stroke:#e6e6e6;stroke-width:1}\n"
         ".label{fill:#555}\n"
         ".zone{fill:#f0a30a;fill-opacity:0.18;stroke:#d08a00;stroke-opacity:0.7;stroke-width:1}\n"
         ".strokes{fill:none;stroke:#2166ac;stroke-width:1.4;stroke-linejoin:round}\n"
         ".segments{fill:none;stroke:#7b3294;stroke-width:3;stroke-opacity:0.85;stroke-linejoin:round}\n"
         ".fractal.top{fill:#e66101}\n.fractal.bottom{fill:#5e3c99}\n"
         ".area{fill:none;stroke:#7b3294;stroke-width:1.2}\n"
         "</style>\n";
    s += "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
    s += "<defs><clipPath id=\"price-clip\"><rect x=\"" + Num(price.left) + "\" y=\"" + Num(price.top) + "\" width=\"" +
         Num(price.width) + "\" height=\"" + Num(price.height) + "\"/></clipPath></defs>\n";

    // Title and legend.
    char summary[160];
    std::snprintf(summary, sizeof summary, "fractals %d \xC2\xB7 stroke ends %d \xC2\xB7 segment ends %d \xC2\xB7 %s zones %d",
                  m.fractal_count, m.stroke_end_count, m.segment_end_count, ZoneLevelName(o.zones), m.zone_count);
    s += "<text class=\"title\" x=\"" + Num(left) + "\" y=\"20\" font-size=\"15\" font-weight=\"bold\" fill=\"#222\">" +
         Escape(o.title) + "</text>\n";
    s += "<text class=\"summary label\" x=\"" + Num(W - right) + "\" y=\"20\" text-anchor=\"end\">" + summary + "</text>\n";
    {
        s += "<g class=\"legend\" transform=\"translate(" + Num(left) + ",40)\">\n";
        double x = 0;
        auto item = [&](const std::string& swatch, const std::string& text) {
            s += "<g transform=\"translate(" + Num(x) + ",0)\">" + swatch + "<text class=\"label\" x=\"18\" y=\"4\">" +
                 text + "</text></g>\n";
            x += 26 + 6.4 * static_cast<double>(text.size());
        };
        item("<rect class=\"up\" x=\"2\" y=\"-6\" width=\"8\" height=\"10\"/>", "up bar");
        item("<rect class=\"down\" x=\"2\" y=\"-6\" width=\"8\" height=\"10\"/>", "down bar");
        item("<path class=\"fractal top\" d=\"M1,-4 H11 L6,3 Z\"/>", "top fractal");
        item("<path class=\"fractal bottom\" d=\"M1,4 H11 L6,-3 Z\"/>", "bottom fractal");
        item("<line class=\"strokes\" x1=\"0\" y1=\"0\" x2=\"14\" y2=\"0\"/>", "stroke");
        item("<line class=\"segments\" x1=\"0\" y1=\"0\" x2=\"14\" y2=\"0\"/>", "segment");
        item("<rect class=\"zone\" x=\"0\" y=\"-6\" width=\"14\" height=\"11\"/>", std::string(ZoneLevelName(o.zones)) + " pivot zone");
        if (m.has_macd) {
            item("<rect class=\"up\" x=\"3\" y=\"-6\" width=\"3\" height=\"10\"/><rect class=\"down\" x=\"8\" y=\"-1\" width=\"3\" height=\"5\"/>",
                 "MACD 12/26/9");
            item("<line class=\"area\" x1=\"0\" y1=\"0\" x2=\"14\" y2=\"0\"/>", "MACD area (macds)");
        }
        s += "</g>\n";
    }

    // Price grid and labels.
    {
        const double pstep = NiceStep(hi - lo, std::max(3, static_cast<int>(price.height / 60)));
        s += "<g class=\"price-axis\">\n";
        for (double p = std::ceil(lo / pstep) * pstep; p <= hi; p += pstep) {
            const double y = Y(p);
            s += "<line class=\"grid\" x1=\"" + Num(price.left) + "\" y1=\"" + Num(y) + "\" x2=\"" +
                 Num(price.left + price.width) + "\" y2=\"" + Num(y) + "\"/>";
            s += "<text class=\"label\" x=\"" + Num(price.left + price.width + 6) + "\" y=\"" + Num(y + 4) + "\">" +
                 PriceLabel(p, pstep) + "</text>\n";
        }
        s += "</g>\n";
    }
    // Date axis: a grid line and a label at each tick, under the lowest panel.
    {
        const double axis_y = m.has_macd ? macd.top + macd.height : price.top + price.height;
        s += "<g class=\"date-axis\">\n";
        for (const AxisTick& t : m.ticks) {
            const double x = X(t.bar) - step / 2;
            s += "<line class=\"grid\" x1=\"" + Num(x) + "\" y1=\"" + Num(price.top) + "\" x2=\"" + Num(x) + "\" y2=\"" +
                 Num(axis_y) + "\"/>";
            // Keep the label inside the chart at both ends.
            const double half_label = 3.3 * static_cast<double>(t.label.size());
            const double label_x = std::clamp(x, price.left + half_label, W - half_label - 2);
            s += "<text class=\"tick label\" data-bar=\"" + std::to_string(t.bar) + "\" x=\"" + Num(label_x) + "\" y=\"" +
                 Num(axis_y + 16) + "\" text-anchor=\"middle\">" + Escape(t.label) + "</text>\n";
        }
        s += "</g>\n";
    }

    // Zones under everything else.
    s += "<g class=\"zones\" clip-path=\"url(#price-clip)\">\n";
    for (const ZoneBand& z : m.zones) {
        const double x0 = X(z.first_bar) - step / 2, x1 = X(z.last_bar) + step / 2;
        const double y0 = Y(std::max(z.upper, z.lower)), y1 = Y(std::min(z.upper, z.lower));
        s += "<rect class=\"zone\" data-start=\"" + std::to_string(z.first_bar) + "\" data-end=\"" +
             std::to_string(z.last_bar) + "\" data-zg=\"" + FloatText(z.upper) + "\" data-zd=\"" + FloatText(z.lower) +
             "\" x=\"" + Num(x0) + "\" y=\"" + Num(y0) + "\" width=\"" + Num(x1 - x0) + "\" height=\"" +
             Num(std::max(1.0, y1 - y0)) + "\"/>\n";
    }
    s += "</g>\n";

    // Candles: a wick and a body each.
    s += "<g class=\"candles\" clip-path=\"url(#price-clip)\">\n";
    const double body = std::max(1.0, step * 0.7);
    for (const Candle& c : m.candles) {
        const bool up = c.close >= c.open;
        const double x = X(c.bar);
        const double top_y = Y(std::max(c.open, c.close)), bottom_y = Y(std::min(c.open, c.close));
        s += "<g class=\"candle " + std::string(up ? "up" : "down") + "\" data-bar=\"" + std::to_string(c.bar) +
             "\"><line x1=\"" + Num(x) + "\" y1=\"" + Num(Y(c.high)) + "\" x2=\"" + Num(x) + "\" y2=\"" + Num(Y(c.low)) +
             "\" stroke-width=\"1\"/>";
        if (step >= 2.5)
            s += "<rect x=\"" + Num(x - body / 2) + "\" y=\"" + Num(top_y) + "\" width=\"" + Num(body) + "\" height=\"" +
                 Num(std::max(1.0, bottom_y - top_y)) + "\"/>";
        s += "</g>\n";
    }
    s += "</g>\n";

    auto polyline = [&](const char* cls, const std::vector<Vertex>& vertices) {
        std::string points, bars;
        for (const Vertex& v : vertices) {
            points += (points.empty() ? "" : " ") + Num(X(v.bar)) + "," + Num(Y(v.price));
            bars += (bars.empty() ? "" : " ") + std::to_string(v.bar);
        }
        s += "<polyline class=\"" + std::string(cls) + "\" clip-path=\"url(#price-clip)\" data-bars=\"" + bars +
             "\" points=\"" + points + "\"/>\n";
    };
    polyline("strokes", m.strokes);
    polyline("segments", m.segments);

    // Fractal marks: a triangle above a top's high, below a bottom's low.
    s += "<g class=\"fractals\" clip-path=\"url(#price-clip)\">\n";
    const double tri = std::clamp(step * 0.45, 2.5, 5.0);
    for (const FractalMark& f : m.fractals) {
        const double x = X(f.bar), y = Y(f.price);
        if (f.top)
            s += "<path class=\"fractal top\" data-bar=\"" + std::to_string(f.bar) + "\" d=\"M" + Num(x - tri) + "," +
                 Num(y - 3 - 2 * tri) + " H" + Num(x + tri) + " L" + Num(x) + "," + Num(y - 3) + " Z\"/>\n";
        else
            s += "<path class=\"fractal bottom\" data-bar=\"" + std::to_string(f.bar) + "\" d=\"M" + Num(x - tri) + "," +
                 Num(y + 3 + 2 * tri) + " H" + Num(x + tri) + " L" + Num(x) + "," + Num(y + 3) + " Z\"/>\n";
    }
    s += "</g>\n";
    s += "<rect x=\"" + Num(price.left) + "\" y=\"" + Num(price.top) + "\" width=\"" + Num(price.width) + "\" height=\"" +
         Num(price.height) + "\" fill=\"none\" stroke=\"#999\"/>\n";

    if (m.has_macd) {
        s += "<g class=\"macd\">\n";
        double hist_max = 0, area_max = 0;
        for (float v : m.macd) hist_max = std::max(hist_max, std::fabs(static_cast<double>(v)));
        for (float v : m.macd_area)
            if (std::isfinite(v)) area_max = std::max(area_max, std::fabs(static_cast<double>(v)));
        if (hist_max == 0) hist_max = 1;
        if (area_max == 0) area_max = 1;
        const double mid = macd.top + macd.height / 2, half = macd.height / 2 - 4;
        s += "<line class=\"grid\" x1=\"" + Num(macd.left) + "\" y1=\"" + Num(mid) + "\" x2=\"" +
             Num(macd.left + macd.width) + "\" y2=\"" + Num(mid) + "\"/>\n";
        s += "<text class=\"label\" x=\"" + Num(macd.left + 4) + "\" y=\"" + Num(macd.top + 12) + "\">MACD 12/26/9 \xC2\xB1" +
             PriceLabel(hist_max, NiceStep(hist_max, 10)) + "</text>\n";
        s += "<text class=\"label\" x=\"" + Num(macd.left + macd.width + 6) + "\" y=\"" + Num(macd.top + 12) +
             "\" fill=\"#7b3294\">area</text>\n";
        s += "<text class=\"label\" x=\"" + Num(macd.left + macd.width + 6) + "\" y=\"" + Num(macd.top + 26) + "\">\xC2\xB1" +
             PriceLabel(area_max, NiceStep(area_max, 10)) + "</text>\n";
        const double bar_w = std::max(1.0, step * 0.6);
        for (size_t k = 0; k < m.macd.size(); ++k) {
            const double v = m.macd[k];
            const double h = std::fabs(v) / hist_max * half;
            const double x = X(m.first_bar + static_cast<int>(k));
            s += "<rect class=\"" + std::string(v >= 0 ? "up" : "down") + "\" x=\"" + Num(x - bar_w / 2) + "\" y=\"" +
                 Num(v >= 0 ? mid - h : mid) + "\" width=\"" + Num(bar_w) + "\" height=\"" + Num(std::max(0.5, h)) +
                 "\" stroke=\"none\"/>\n";
        }
        std::string points;
        for (size_t k = 0; k < m.macd_area.size(); ++k) {
            const double v = std::isfinite(m.macd_area[k]) ? m.macd_area[k] : 0.0;
            points += (points.empty() ? "" : " ") + Num(X(m.first_bar + static_cast<int>(k))) + "," +
                      Num(mid - v / area_max * half);
        }
        s += "<polyline class=\"area\" points=\"" + points + "\"/>\n";
        // Totals of the runs that matter, never crowded.
        double last_label_x = -1e9;
        for (const AreaLabel& a : m.area_labels) {
            if (std::fabs(a.area) < 0.15 * area_max || X(a.bar) - last_label_x < 36) continue;
            last_label_x = X(a.bar);
            const double y = mid - a.area / area_max * half;
            s += "<text class=\"area-total label\" data-bar=\"" + std::to_string(a.bar) + "\" x=\"" + Num(X(a.bar)) +
                 "\" y=\"" + Num(a.area >= 0 ? y - 3 : y + 10) + "\" text-anchor=\"middle\" font-size=\"9\">" +
                 PriceLabel(a.area, NiceStep(area_max, 20)) + "</text>\n";
        }
        s += "<rect x=\"" + Num(macd.left) + "\" y=\"" + Num(macd.top) + "\" width=\"" + Num(macd.width) + "\" height=\"" +
             Num(macd.height) + "\" fill=\"none\" stroke=\"#999\"/>\n";
        s += "</g>\n";
    }
    s += "</svg>\n";
    return s;
}

}  // namespace tarvel::tool
