// The chart as SVG: a price panel with zones, candles, strokes, segments,
// fractal marks and the last price; a volume panel; an optional MACD panel;
// date axis, title and legend. Each panel is drawn by its own procedure
// through a small element writer.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <utility>

#include "chart_model.h"
#include "output.h"
#include "markup_escape.h"

namespace tarvel::tool {
namespace {

// Turns a chart model and its options into one SVG text. RenderSvg has LayOut fix the panel frames
// and the bar and price scales first; the drawing procedures then read that Layout and the model,
// and append to one shared SvgWriter. SVG paints later elements over earlier ones, so the order of
// calls is also the order of layers, from the grid up to the last price tag. Prologue must come
// first: it opens the root element and writes the style classes and clip paths that the later
// procedures refer to by name. Coordinates pass through Num, which keeps at most two decimals.
std::string Num(double v) {
    char buf[32];
    // Two decimals are always printed, so the trimming below stops at the point: 100.00 becomes
    // "100." and then "100", never "1".
    std::snprintf(buf, sizeof buf, "%.2f", v);
    std::string s = buf;
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    // A tiny negative such as -0.001 prints as "-0.00" and is trimmed to "-0"; the sign is dropped
    // here.
    return s == "-0" ? "0" : s;
}

// A step of 1, 2, 2.5 or 5 times a power of ten giving about `count` ticks.
double NiceStep(double range, int count) {
    // The range must be above zero, because the logarithm below has no finite value at zero. A
    // count under 1 is taken as 1.
    const double raw = range / std::max(count, 1);
    // The power of ten at or below raw. For range 7 and count 5, raw is 1.4 and power is 1, so 1
    // is too small and the step becomes 2.
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 2.5, 5.0, 10.0})
        if (raw <= m * power) return m * power;
    // Normally the multiplier 10 has already matched; this return covers a rounding slip in the
    // logarithm.
    return 10.0 * power;
}

std::string PriceLabel(double value, double step) {
    int decimals = 0;
    // Finds the fewest decimals at which the step is a whole number, so that neighbouring ticks
    // get different labels. A step of 0.25 fails at 0.25 and 2.5 and passes at 25, giving two
    // decimals. The tolerance is needed because most decimal fractions are not exact in binary;
    // the search ends at six decimals.
    while (decimals < 6 && std::fabs(step * std::pow(10.0, decimals) - std::round(step * std::pow(10.0, decimals))) > 1e-6)
        ++decimals;
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    return buf;
}

// 1234567 -> "1.23M": volumes on the volume panel's scale.
std::string VolumeLabel(double v) {
    // Largest unit first, since the first match wins. The unit is chosen before rounding, so
    // 999999 comes out as "1000K" and not as "1M".
    static const std::pair<double, const char*> kUnits[] = {{1e9, "B"}, {1e6, "M"}, {1e3, "K"}};
    for (const auto& [size, suffix] : kUnits)
        if (std::fabs(v) >= size) return Num(v / size) + suffix;
    return Num(v);
}

// Writes elements with their attributes in the order given; attribute
// values and texts are escaped.
class SvgWriter {
public:
    using Attributes = std::initializer_list<std::pair<const char*, std::string>>;

    // Leaves the element open. Nesting is not tracked, so the caller must Close the same tags in
    // reverse order.
    void Open(const char* tag, Attributes attributes) {
        Start(tag, attributes);
        out_ += ">\n";
    }
    void Close(const char* tag) { out_ += std::string("</") + tag + ">\n"; }
    // <tag .../> on a line of its own.
    void Empty(const char* tag, Attributes attributes) {
        Start(tag, attributes);
        out_ += "/>\n";
    }
    // <tag ...>text</tag> on a line of its own.
    void Text(const char* tag, Attributes attributes, const std::string& text) {
        Start(tag, attributes);
        out_ += '>';
        out_ += MarkupEscape(text);
        out_ += "</";
        out_ += tag;
        out_ += ">\n";
    }
    // Markup written as it is (the writer's own fragments).
    void Raw(const std::string& markup) { out_ += markup; }
    // An element as a fragment, for groups on one line.
    static std::string Fragment(const char* tag, Attributes attributes) {
        // A writer of its own collects the fragment, so nothing reaches the document until the
        // caller passes the result to Raw.
        SvgWriter w;
        w.Start(tag, attributes);
        return w.out_ + "/>";
    }
    // Gives the buffer itself, not a copy: RenderSvg reserves room in it and finally moves it out.
    std::string& str() { return out_; }

private:
    void Start(const char* tag, Attributes attributes) {
        out_ += std::string("<") + tag;
        // Only the value is escaped; tags and attribute names go out as they are and have to be
        // valid markup already.
        for (const auto& [name, value] : attributes) out_ += std::string(" ") + name + "=\"" + MarkupEscape(value) + "\"";
    }
    std::string out_;
};

// A panel's rectangle in pixels. SVG's y grows downwards, so bottom() is the larger y.
struct Frame {
    double left, top, width, height;
    double bottom() const { return top + height; }
    double right() const { return left + width; }
};

// Where everything goes: the panels and the bar and price scales.
struct Layout {
    double width, height;
    Frame price, volume, macd;
    bool has_macd;
    int first_bar;
    double step;  // pixels per bar
    // The prices at the lower and upper edge of the price panel. They must differ, since Y divides
    // by their distance.
    double low, high;
    // The middle of the bar's slot. With first_bar 100 and a step of 8, bar 100 lies 4 pixels from
    // the left edge and bar 101 lies 12; half a step to either side gives the slot's edges.
    double X(double bar) const { return price.left + (bar - first_bar + 0.5) * step; }
    // Turns the scale over: high maps to the panel's top and low to its bottom. Prices beyond the
    // two land outside the frame, which is why the price drawings carry a clip path.
    double Y(double p) const { return price.top + (high - p) / (high - low) * price.height; }
    // Without a MACD panel its frame still has a position, one gap below the volume panel, so its
    // bottom must not be used then.
    double lowest() const { return has_macd ? macd.bottom() : volume.bottom(); }
};

Layout LayOut(const ChartModel& m, const ChartOptions& o) {
    Layout l{};
    // Sizes below the minimum are raised here, so the drawing can be larger than the options ask
    // for.
    l.width = std::max(o.width, kChartMinWidth);
    l.height = std::max(o.height, kChartMinHeight);
    l.has_macd = m.has_macd;
    const double plot_h = l.height - kChartTopPx - kChartBottomPx;
    // The lower panels take a share of the plot height but never less than a fixed floor. For a
    // plot height of 700 the MACD panel gets 154 and the volume panel 98; for 300 both fall to
    // their floors, 90 and 48.
    const double macd_h = m.has_macd ? std::max(90.0, plot_h * 0.22) : 0.0;
    const double volume_h = std::max(48.0, plot_h * 0.14);
    // The price panel takes what remains after the other panels and one gap for each, so the
    // frames together fill the plot height exactly.
    const double price_h = plot_h - volume_h - kChartPanelGapPx - (m.has_macd ? macd_h + kChartPanelGapPx : 0.0);
    const double w = ChartPlotWidth(o);
    l.price = {kChartLeftPx, kChartTopPx, w, price_h};
    l.volume = {kChartLeftPx, l.price.bottom() + kChartPanelGapPx, w, volume_h};
    l.macd = {kChartLeftPx, l.volume.bottom() + kChartPanelGapPx, w, macd_h};
    // At least one bar, so that an empty range still gives a usable step.
    const int count = std::max(1, m.last_bar - m.first_bar + 1);
    l.first_bar = m.first_bar;
    // The padding counts as extra bar slots, which leaves free space to the right of the newest
    // bar.
    l.step = w / (count + kChartRightPadBars);
    l.low = m.price_low;
    l.high = m.price_high;
    return l;
}

void Prologue(SvgWriter& w, const Layout& l, const ChartOptions& o) {
    // The one place where the colour convention is applied. Everything else only picks the class
    // up or down, so rising is red unless western colours are asked for.
    const std::string up_color = o.western_colors ? "#1a9850" : "#d73027";
    const std::string down_color = o.western_colors ? "#d73027" : "#1a9850";
    w.Raw("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    w.Open("svg", {{"xmlns", "http://www.w3.org/2000/svg"},
                   {"width", Num(l.width)},
                   {"height", Num(l.height)},
                   {"viewBox", "0 0 " + Num(l.width) + " " + Num(l.height)},
                   {"font-family", "DejaVu Sans, WenQuanYi Zen Hei, Noto Sans CJK SC, Helvetica, Arial, sans-serif"},
                   {"font-size", "11"}});
    // Classes combine: a zone without overlap carries both zone and no-overlap, and the more
    // specific rule takes away its fill and dashes its edge. The halo class paints a white outline
    // beneath the letters, which keeps text readable on top of bars.
    w.Raw("<style>\n"
          ".up{fill:" + up_color + ";stroke:" + up_color + "}\n"
          ".down{fill:" + down_color + ";stroke:" + down_color + "}\n"
          ".grid{stroke:#e6e6e6;stroke-width:1}\n"
          ".label{fill:#555}\n"
          ".halo{paint-order:stroke;stroke:#ffffff;stroke-width:3px;stroke-linejoin:round}\n"
          ".zone{fill:#f0a30a;fill-opacity:0.18;stroke:#d08a00;stroke-opacity:0.7;stroke-width:1}\n"
          ".zone.no-overlap{fill:none;stroke:#787878;stroke-opacity:0.8;stroke-dasharray:4 3}\n"
          ".strokes{fill:none;stroke:#2166ac;stroke-width:1.4;stroke-linejoin:round}\n"
          ".segments{fill:none;stroke:#7b3294;stroke-width:3;stroke-opacity:0.85;stroke-linejoin:round}\n"
          ".fractal.top{fill:#e66101}\n.fractal.bottom{fill:#5e3c99}\n"
          ".area{fill:none;stroke:#7b3294;stroke-width:1.2}\n"
          ".volume{fill-opacity:0.55;stroke:none}\n"
          ".frame{fill:none;stroke:#999}\n"
          "</style>\n");
    // An SVG has no background of its own; without this rectangle the chart would be transparent.
    w.Empty("rect", {{"width", "100%"}, {"height", "100%"}, {"fill", "#ffffff"}});
    w.Raw("<defs>");
    // The ids are used again as url(#price-clip) and url(#volume-clip). The MACD panel needs no
    // clip path, since it scales its values to their own maxima.
    for (const auto& [id, f] : {std::pair{"price-clip", l.price}, std::pair{"volume-clip", l.volume}})
        w.Raw("<clipPath id=\"" + std::string(id) + "\">" +
              SvgWriter::Fragment("rect", {{"x", Num(f.left)}, {"y", Num(f.top)}, {"width", Num(f.width)},
                                           {"height", Num(f.height)}}) +
              "</clipPath>");
    w.Raw("</defs>\n");
}

// The title, a summary of the whole series and a legend of what is drawn.
void TitleAndLegend(SvgWriter& w, const Layout& l, const ChartModel& m, const ChartOptions& o) {
    w.Text("text", {{"class", "title"}, {"x", Num(kChartLeftPx)}, {"y", "20"}, {"font-size", "15"},
                    {"font-weight", "bold"}, {"fill", "#222"}},
           o.title);
    // snprintf cuts a summary that is too long for the buffer. The bytes C2 B7 are the middle dot
    // in UTF-8.
    char summary[160];
    std::snprintf(summary, sizeof summary,
                  "fractals %d \xC2\xB7 stroke ends %d \xC2\xB7 segment ends %d \xC2\xB7 %s zones %d", m.fractal_count,
                  m.stroke_end_count, m.segment_end_count, ZoneLevelName(o.zones), m.zone_count);
    w.Text("text", {{"class", "summary label"}, {"x", Num(l.width - kChartRightPx)}, {"y", "20"}, {"text-anchor", "end"}},
           summary);

    w.Open("g", {{"class", "legend"}, {"transform", "translate(" + Num(kChartLeftPx) + ",40)"}});
    // The left edge of the next legend item, moved on by each call of item; the calls therefore
    // set the order from left to right.
    double x = 0;
    auto item = [&](const std::string& swatch, const std::string& text) {
        // The swatch goes in unescaped and must be finished markup; only the text is escaped.
        w.Raw("<g transform=\"translate(" + Num(x) + ",0)\">" + swatch + "<text class=\"label\" x=\"18\" y=\"4\">" +
              MarkupEscape(text) + "</text></g>\n");
        // The width is estimated, as no font is measured: "up bar" takes 26 + 6 * 6.4 = 64.4
        // pixels. The size counts bytes, so a text outside ASCII would get more room than it
        // needs.
        x += 26 + 6.4 * static_cast<double>(text.size());
    };
    bool tops = false, bottoms = false;
    // The conditional yields one of the two flags itself, so each mark sets the flag of its own
    // kind. Kinds that are not drawn get no legend entry.
    for (const FractalMark& f : m.fractals) (f.top ? tops : bottoms) = true;
    item("<rect class=\"up\" x=\"2\" y=\"-6\" width=\"8\" height=\"10\"/>", "up bar");
    item("<rect class=\"down\" x=\"2\" y=\"-6\" width=\"8\" height=\"10\"/>", "down bar");
    if (tops) item("<path class=\"fractal top\" d=\"M1,-4 H11 L6,3 Z\"/>", "top fractal");
    if (bottoms) item("<path class=\"fractal bottom\" d=\"M1,4 H11 L6,-3 Z\"/>", "bottom fractal");
    // A single vertex draws no line, so the entry appears from two vertices on.
    if (m.strokes.size() >= 2) item("<line class=\"strokes\" x1=\"0\" y1=\"0\" x2=\"14\" y2=\"0\"/>", "stroke");
    if (m.segments.size() >= 2) item("<line class=\"segments\" x1=\"0\" y1=\"0\" x2=\"14\" y2=\"0\"/>", "segment");
    bool overlapping = false, apart = false;
    for (const ZoneBand& z : m.zones) (ZoneOverlaps(z) ? overlapping : apart) = true;
    if (overlapping)
        item("<rect class=\"zone\" x=\"0\" y=\"-6\" width=\"14\" height=\"11\"/>",
             std::string(ZoneLevelName(o.zones)) + " pivot zone");
    if (apart)
        item("<rect class=\"zone no-overlap\" x=\"0\" y=\"-6\" width=\"14\" height=\"11\"/>",
             "upper edge below lower: no overlap");
    item("<rect class=\"up volume\" x=\"3\" y=\"-3\" width=\"3\" height=\"7\"/><rect class=\"down volume\" x=\"8\" "
         "y=\"-6\" width=\"3\" height=\"10\"/>",
         "volume");
    if (m.has_macd) {
        item("<rect class=\"up\" x=\"3\" y=\"-6\" width=\"3\" height=\"10\"/><rect class=\"down\" x=\"8\" y=\"-1\" "
             "width=\"3\" height=\"5\"/>",
             "MACD 12/26/9");
        item("<line class=\"area\" x1=\"0\" y1=\"0\" x2=\"14\" y2=\"0\"/>", "MACD area (macds)");
    }
    w.Close("g");
}

void PriceAxis(SvgWriter& w, const Layout& l) {
    // About one tick for every 60 pixels, and no fewer than three asked for: a panel 420 pixels
    // high asks for seven.
    const double step = NiceStep(l.high - l.low, std::max(3, static_cast<int>(l.price.height / 60)));
    w.Open("g", {{"class", "price-axis"}});
    // Starts at the first multiple of the step that is not below low: with low 10.3 and step 0.5,
    // at 10.5.
    for (double p = std::ceil(l.low / step) * step; p <= l.high; p += step) {
        const double y = l.Y(p);
        w.Empty("line", {{"class", "grid"}, {"x1", Num(l.price.left)}, {"y1", Num(y)}, {"x2", Num(l.price.right())},
                         {"y2", Num(y)}});
        // Text is placed by its baseline, so 4 pixels down centres the figures on the grid line.
        w.Text("text", {{"class", "label"}, {"x", Num(l.price.right() + 6)}, {"y", Num(y + 4)}}, PriceLabel(p, step));
    }
    w.Close("g");
}

// A grid line and a label at each tick, under the lowest panel.
void DateAxis(SvgWriter& w, const Layout& l, const ChartModel& m) {
    w.Open("g", {{"class", "date-axis"}});
    for (const AxisTick& t : m.ticks) {
        // The left edge of the bar's slot, so the line runs between two bars and not through a
        // candle.
        const double x = l.X(t.bar) - l.step / 2;
        w.Empty("line", {{"class", "grid"}, {"x1", Num(x)}, {"y1", Num(l.price.top)}, {"x2", Num(x)},
                         {"y2", Num(l.lowest())}});
        // Keep the label inside the chart at both ends.
        const double half_label = 3.3 * static_cast<double>(t.label.size());
        // The label is centred on x, so half its estimated width is kept free on both sides. On
        // the right it may run under the price axis, up to the chart's edge. std::clamp needs its
        // lower bound not above the upper, so labels must stay much shorter than the chart is
        // wide.
        const double label_x = std::clamp(x, l.price.left + half_label, l.width - half_label - 2);
        w.Text("text", {{"class", "tick label"}, {"data-bar", std::to_string(t.bar)}, {"x", Num(label_x)},
                        {"y", Num(l.lowest() + 16)}, {"text-anchor", "middle"}},
               t.label);
    }
    w.Close("g");
}

void Zones(SvgWriter& w, const Layout& l, const ChartModel& m) {
    w.Open("g", {{"class", "zones"}, {"clip-path", "url(#price-clip)"}});
    for (const ZoneBand& z : m.zones) {
        // From the left edge of the first bar's slot to the right edge of the last one's; a zone
        // on a single bar is still one step wide.
        const double x0 = l.X(z.first_bar) - l.step / 2, x1 = l.X(z.last_bar) + l.step / 2;
        // The upper edge of a zone can lie below its lower one. Sorting the two keeps the
        // rectangle's height from turning negative.
        const double y0 = l.Y(std::max(z.upper, z.lower)), y1 = l.Y(std::min(z.upper, z.lower));
        // The data attributes keep the edges as the model has them, unsorted, while the drawn
        // height is at least one pixel so that a flat zone stays visible.
        w.Empty("rect", {{"class", ZoneOverlaps(z) ? "zone" : "zone no-overlap"}, {"data-start", std::to_string(z.first_bar)},
                         {"data-end", std::to_string(z.last_bar)}, {"data-zg", FormatFloat(z.upper)},
                         {"data-zd", FormatFloat(z.lower)}, {"x", Num(x0)}, {"y", Num(y0)}, {"width", Num(x1 - x0)},
                         {"height", Num(std::max(1.0, y1 - y0))}});
    }
    w.Close("g");
}

// A wick and a body each.
void Candles(SvgWriter& w, const Layout& l, const ChartModel& m) {
    w.Open("g", {{"class", "candles"}, {"clip-path", "url(#price-clip)"}});
    const double body = std::max(1.0, l.step * 0.7);
    for (const Candle& c : m.candles) {
        // A close equal to the open counts as up; the volume bars and the last price tag use the
        // same rule and have to agree with it.
        const bool up = c.close >= c.open;
        const double x = l.X(c.bar);
        const double top_y = l.Y(std::max(c.open, c.close)), bottom_y = l.Y(std::min(c.open, c.close));
        std::string g = "<g class=\"candle " + std::string(up ? "up" : "down") + "\" data-bar=\"" +
                        std::to_string(c.bar) + "\">" +
                        SvgWriter::Fragment("line", {{"x1", Num(x)}, {"y1", Num(l.Y(c.high))}, {"x2", Num(x)},
                                                     {"y2", Num(l.Y(c.low))}, {"stroke-width", "1"}});
        // Below 2.5 pixels per bar only the wick is drawn. A body is at least one pixel high, so a
        // bar that closes at its open still shows a dash.
        if (l.step >= 2.5)
            g += SvgWriter::Fragment("rect", {{"x", Num(x - body / 2)}, {"y", Num(top_y)}, {"width", Num(body)},
                                              {"height", Num(std::max(1.0, bottom_y - top_y))}});
        w.Raw(g + "</g>\n");
    }
    w.Close("g");
}

void Polyline(SvgWriter& w, const Layout& l, const char* cls, const std::vector<Vertex>& vertices) {
    // Filled side by side: the n-th number in data-bars is the bar of the n-th point. Without
    // vertices an empty polyline is still written.
    std::string points, bars;
    for (const Vertex& v : vertices) {
        if (!points.empty()) points += ' ';
        points += Num(l.X(v.bar));
        points += ',';
        points += Num(l.Y(v.price));
        if (!bars.empty()) bars += ' ';
        bars += std::to_string(v.bar);
    }
    w.Empty("polyline", {{"class", cls}, {"clip-path", "url(#price-clip)"}, {"data-bars", bars}, {"points", points}});
}

// A triangle above a top's high, below a bottom's low.
void Fractals(SvgWriter& w, const Layout& l, const ChartModel& m) {
    w.Open("g", {{"class", "fractals"}, {"clip-path", "url(#price-clip)"}});
    // Half the triangle's width follows the bar step within limits: a step of 8 gives 3.6, a step
    // of 20 stops at 5.
    const double tri = std::clamp(l.step * 0.45, 2.5, 5.0);
    for (const FractalMark& f : m.fractals) {
        const double x = l.X(f.bar), y = l.Y(f.price);
        // The tip points at the price from 3 pixels away. For y 100 and tri 4, a top has its tip
        // at 97 and its base at 89, a bottom has them at 103 and 111.
        const double tip = f.top ? y - 3 : y + 3, base = f.top ? y - 3 - 2 * tri : y + 3 + 2 * tri;
        std::string d = "M";
        for (const std::string& piece : {Num(x - tri), std::string(","), Num(base), std::string(" H"), Num(x + tri),
                                         std::string(" L"), Num(x), std::string(","), Num(tip), std::string(" Z")})
            d += piece;
        w.Empty("path", {{"class", f.top ? "fractal top" : "fractal bottom"}, {"data-bar", std::to_string(f.bar)},
                         {"d", d}});
    }
    w.Close("g");
}

// The newest close: a dashed line over the price panel and a tag on the axis.
void LastPriceTag(SvgWriter& w, const Layout& l, const ChartModel& m) {
    if (m.candles.empty()) return;
    // Takes the last candle for the newest, so the model's candles must be in bar order.
    const Candle& c = m.candles.back();
    // A close outside the price scale is held at the panel's edge, since this group has no clip
    // path.
    const double y = std::clamp(l.Y(c.close), l.price.top, l.price.bottom());
    const char* cls = c.close >= c.open ? "up" : "down";
    w.Open("g", {{"class", "last-price"}, {"data-close", FormatFloat(c.close)}});
    w.Empty("line", {{"class", cls}, {"x1", Num(l.price.left)}, {"y1", Num(y)}, {"x2", Num(l.price.right())},
                     {"y2", Num(y)}, {"stroke-width", "1"}, {"stroke-dasharray", "3 3"}});
    w.Empty("rect", {{"class", cls}, {"x", Num(l.price.right() + 1)}, {"y", Num(y - 8)},
                     {"width", Num(kChartRightPx - 4)}, {"height", "16"}, {"rx", "2"}});
    w.Text("text", {{"x", Num(l.price.right() + 6)}, {"y", Num(y + 4)}, {"fill", "#ffffff"}}, FormatFloat(c.close));
    w.Close("g");
}

void PricePanel(SvgWriter& w, const Layout& l, const ChartModel& m) {
    Zones(w, l, m);  // under everything else
    Candles(w, l, m);
    Polyline(w, l, "strokes", m.strokes);
    Polyline(w, l, "segments", m.segments);
    Fractals(w, l, m);
    // Drawn after the clipped groups, so that the border runs unbroken over zones and candles. The
    // price tag follows and lies on top of it.
    w.Empty("rect", {{"class", "frame"}, {"x", Num(l.price.left)}, {"y", Num(l.price.top)},
                     {"width", Num(l.price.width)}, {"height", Num(l.price.height)}});
    LastPriceTag(w, l, m);
}

void VolumePanel(SvgWriter& w, const Layout& l, const ChartModel& m) {
    const Frame& f = l.volume;
    // Volumes that are not finite are left out of the maximum, so they cannot flatten the other
    // bars.
    double most = 0;
    for (const Candle& c : m.candles)
        if (std::isfinite(c.volume)) most = std::max(most, static_cast<double>(c.volume));
    w.Open("g", {{"class", "volume-panel"}, {"clip-path", "url(#volume-clip)"}});
    const double bar_w = std::max(1.0, l.step * 0.7);
    for (const Candle& c : m.candles) {
        // The first test avoids dividing by zero when no bar has volume; a NaN fails the second
        // and gives no height. The tallest bar stays 4 pixels below the frame: in a panel of 98,
        // half the maximum is 47 high.
        const double h = most > 0 && c.volume > 0 ? c.volume / most * (f.height - 4) : 0.0;
        w.Empty("rect", {{"class", std::string(c.close >= c.open ? "up" : "down") + " volume"},
                         {"x", Num(l.X(c.bar) - bar_w / 2)}, {"y", Num(f.bottom() - h)}, {"width", Num(bar_w)},
                         {"height", Num(h)}});
    }
    w.Close("g");
    w.Text("text", {{"class", "label"}, {"x", Num(f.right() + 6)}, {"y", Num(f.top + 10)}}, VolumeLabel(most));
    w.Text("text", {{"class", "label"}, {"x", Num(f.right() + 6)}, {"y", Num(f.bottom())}}, "0");
    w.Empty("rect", {{"class", "frame"}, {"x", Num(f.left)}, {"y", Num(f.top)}, {"width", Num(f.width)},
                     {"height", Num(f.height)}});
}

// The histogram and the area line first, their labels on top of them.
void MacdPanel(SvgWriter& w, const Layout& l, const ChartModel& m) {
    const Frame& f = l.macd;
    w.Open("g", {{"class", "macd"}});
    // The histogram and the area line each get a scale of their own, so their heights cannot be
    // compared with each other; the two ± labels state the scales.
    double hist_max = 0, area_max = 0;
    for (float v : m.macd) hist_max = std::max(hist_max, std::fabs(static_cast<double>(v)));
    for (float v : m.macd_area)
        if (std::isfinite(v)) area_max = std::max(area_max, std::fabs(static_cast<double>(v)));
    // A series of zeros would make the divisions below 0/0; a scale of 1 draws it flat on the
    // middle line.
    if (hist_max == 0) hist_max = 1;
    if (area_max == 0) area_max = 1;
    // Zero lies in the middle, and the largest value on either side ends 4 pixels short of the
    // frame.
    const double mid = f.top + f.height / 2, half = f.height / 2 - 4;
    w.Empty("line", {{"class", "grid"}, {"x1", Num(f.left)}, {"y1", Num(mid)}, {"x2", Num(f.right())}, {"y2", Num(mid)}});
    const double bar_w = std::max(1.0, l.step * 0.6);
    // Entry k belongs to bar first_bar + k, here and for the area line, so both vectors must start
    // at the first drawn bar.
    for (size_t k = 0; k < m.macd.size(); ++k) {
        const double v = m.macd[k];
        const double h = std::fabs(v) / hist_max * half;
        const double x = l.X(m.first_bar + static_cast<int>(k));
        // A rectangle grows downwards from its y: a positive bar starts at its own height, a
        // negative one at the middle line.
        w.Empty("rect", {{"class", v >= 0 ? "up" : "down"}, {"x", Num(x - bar_w / 2)}, {"y", Num(v >= 0 ? mid - h : mid)},
                         {"width", Num(bar_w)}, {"height", Num(std::max(0.5, h))}, {"stroke", "none"}});
    }
    std::string points;
    for (size_t k = 0; k < m.macd_area.size(); ++k) {
        // Values that are not finite are drawn as zero, which keeps the line in one piece.
        const double v = std::isfinite(m.macd_area[k]) ? m.macd_area[k] : 0.0;
        if (!points.empty()) points += ' ';
        points += Num(l.X(m.first_bar + static_cast<int>(k)));
        points += ',';
        points += Num(mid - v / area_max * half);
    }
    w.Empty("polyline", {{"class", "area"}, {"points", points}});
    // Totals of the runs that matter, never crowded, never outside the panel.
    double last_label_x = -1e9;
    for (const AreaLabel& a : m.area_labels) {
        // Leaves out totals under 15% of the largest area and those within 36 pixels of the last
        // label written. Skipped labels do not count: at x 100, 120 and 140 the first and third
        // are written. This relies on the labels coming in bar order.
        if (std::fabs(a.area) < 0.15 * area_max || l.X(a.bar) - last_label_x < 36) continue;
        last_label_x = l.X(a.bar);
        const double half_label = 3.0 * static_cast<double>(PriceLabel(a.area, NiceStep(area_max, 20)).size());
        // Beyond both the area line and every histogram bar of the run's
        // side under the label, so that the text never sits on a bar.
        double reach = std::fabs(a.area) / area_max * half;
        for (size_t k = 0; k < m.macd.size(); ++k) {
            const double v = m.macd[k];
            if (!(a.area >= 0 ? v > 0 : v < 0)) continue;
            // Looks only at bars near enough to touch the label: half its estimated width plus one
            // bar width to either side.
            if (std::fabs(l.X(m.first_bar + static_cast<int>(k)) - l.X(a.bar)) > half_label + bar_w) continue;
            reach = std::max(reach, std::fabs(v) / hist_max * half);
        }
        // The baseline lies 3 pixels above the reach, or 10 below it, where the extra distance
        // makes room for the height of the letters. The clamp keeps the text inside the frame,
        // even if it then meets a bar.
        const double label_y = std::clamp(a.area >= 0 ? mid - reach - 3 : mid + reach + 10, f.top + 9, f.bottom() - 2);
        w.Text("text", {{"class", "area-total label halo"}, {"data-bar", std::to_string(a.bar)},
                        {"x", Num(std::clamp(l.X(a.bar), f.left + half_label, f.right() - half_label))},
                        {"y", Num(label_y)}, {"text-anchor", "middle"}, {"font-size", "9"}},
               PriceLabel(a.area, NiceStep(area_max, 20)));
    }
    w.Text("text", {{"class", "label halo"}, {"x", Num(f.left + 4)}, {"y", Num(f.top + 12)}},
           "MACD 12/26/9 \xC2\xB1" + PriceLabel(hist_max, NiceStep(hist_max, 10)));
    w.Text("text", {{"class", "label"}, {"x", Num(f.right() + 6)}, {"y", Num(f.top + 12)}, {"fill", "#7b3294"}}, "area");
    w.Text("text", {{"class", "label"}, {"x", Num(f.right() + 6)}, {"y", Num(f.top + 26)}},
           "\xC2\xB1" + PriceLabel(area_max, NiceStep(area_max, 10)));
    w.Empty("rect", {{"class", "frame"}, {"x", Num(f.left)}, {"y", Num(f.top)}, {"width", Num(f.width)},
                     {"height", Num(f.height)}});
    w.Close("g");
}

}  // namespace

std::string RenderSvg(const ChartModel& m, const ChartOptions& o) {
    const Layout l = LayOut(m, o);
    SvgWriter w;
    // Room for a typical chart, to save repeated growth: 250 candles reserve about 130 KB. It is
    // no limit.
    w.str().reserve(64 * 1024 + m.candles.size() * 260);
    Prologue(w, l, o);
    TitleAndLegend(w, l, m, o);
    // Both axes come before the panels, so that their grid lines lie beneath the drawings.
    PriceAxis(w, l);
    DateAxis(w, l, m);
    PricePanel(w, l, m);
    VolumePanel(w, l, m);
    if (m.has_macd) MacdPanel(w, l, m);
    w.Close("svg");
    // str() returns a reference, so without the move the whole text would be copied. The writer
    // must not be used afterwards.
    return std::move(w.str());
}

}  // namespace tarvel::tool
