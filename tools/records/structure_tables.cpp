/*
 * Lays the structure records out as column tables, one block per kind, in the order the kinds
 * array names them. A local TableBuilder first gets its columns, then BeginRow and a chain of
 * appends per record, and Done hands the table over. The appends go by position and check no type,
 * so a row must follow the column order exactly and fill it to the end, or the columns get
 * different lengths.
 */
#include "structure_tables.h"

namespace tarvel::tool {

// Must stay in step with the order of the push_back calls in StructureTables. The extern
// declaration in the header gives this const array external linkage.
const char* const kStructureKinds[6] = {"fractals", "strokes", "segments", "zones", "macd_areas", "signals"};

namespace {

using Type = TableColumn::Type;

// Builds one table row by row: each Add* call fills the next column.
class TableBuilder {
public:
    explicit TableBuilder(const char* kind) { table_.kind = kind; }

    TableBuilder& Column(const char* name, Type type) {
        table_.columns.push_back({.name = name, .type = type, .ints = {}, .floats = {}, .texts = {}});
        return *this;
    }
    // Sends the next append back to the first column. rows is counted here and not from the column
    // lengths, so a record without BeginRow would write past the last column.
    void BeginRow() {
        next_ = 0;
        ++table_.rows;
    }
    // Serves bar-time columns as well, which hold the bar index and not a time.
    TableBuilder& Int(int64_t v) {
        table_.columns[next_++].ints.push_back(v);
        return *this;
    }
    TableBuilder& Float(float v) {
        table_.columns[next_++].floats.push_back(v);
        return *this;
    }
    TableBuilder& Bool(bool v) {
        table_.columns[next_++].ints.push_back(v ? 1 : 0);
        return *this;
    }
    TableBuilder& Text(std::string v) {
        table_.columns[next_++].texts.push_back(std::move(v));
        return *this;
    }
    // Moves the table out, so the builder is finished after this.
    StructureTable Done() { return std::move(table_); }

private:
    StructureTable table_;
    size_t next_ = 0;
};

const char* Direction(bool up) { return up ? "up" : "down"; }

// Eight columns in the order MoveRow fills them; a change here needs the same change there.
void MoveColumns(TableBuilder& t) {
    t.Column("start_time", Type::kBarTime).Column("start_bar", Type::kInt).Column("start_price", Type::kFloat);
    t.Column("end_time", Type::kBarTime).Column("end_bar", Type::kInt).Column("end_price", Type::kFloat);
    t.Column("direction", Type::kText).Column("bars", Type::kInt);
}

void MoveRow(TableBuilder& t, const MoveRecord& m) {
    // The index goes in twice, once for the time column and once for the bar column.
    t.Int(m.start_bar).Int(m.start_bar).Float(m.start_price);
    t.Int(m.end_bar).Int(m.end_bar).Float(m.end_price);
    t.Text(Direction(m.up)).Int(m.bars);
}

}  // namespace

// A kind without records still gives its table, with the columns and no rows.
std::vector<StructureTable> StructureTables(const StructureRecords& r) {
    std::vector<StructureTable> tables;
    {
        TableBuilder t("fractals");
        t.Column("time", Type::kBarTime).Column("bar", Type::kInt).Column("kind", Type::kText).Column("price", Type::kFloat);
        for (const FractalRecord& f : r.fractals) {
            t.BeginRow();
            t.Int(f.bar).Int(f.bar).Text(f.top ? "top" : "bottom").Float(f.price);
        }
        tables.push_back(t.Done());
    }
    {
        TableBuilder t("strokes");
        MoveColumns(t);
        for (const MoveRecord& m : r.strokes) {
            t.BeginRow();
            MoveRow(t, m);
        }
        tables.push_back(t.Done());
    }
    {
        TableBuilder t("segments");
        t.Column("level", Type::kInt);
        MoveColumns(t);
        for (const MoveRecord& m : r.segments) {
            t.BeginRow();
            // The level column comes before the shared move columns, so it is filled before
            // MoveRow.
            t.Int(m.level);
            MoveRow(t, m);
        }
        tables.push_back(t.Done());
    }
    {
        TableBuilder t("zones");
        t.Column("level", Type::kText).Column("first_time", Type::kBarTime).Column("first_bar", Type::kInt);
        t.Column("last_time", Type::kBarTime).Column("last_bar", Type::kInt);
        t.Column("zg", Type::kFloat).Column("zd", Type::kFloat).Column("overlapping", Type::kBool);
        for (const ZoneRecord& z : r.zones) {
            t.BeginRow();
            t.Text(ZoneLevelName(z.level)).Int(z.first_bar).Int(z.first_bar).Int(z.last_bar).Int(z.last_bar);
            t.Float(z.zg).Float(z.zd).Bool(z.overlapping);
        }
        tables.push_back(t.Done());
    }
    {
        TableBuilder t("macd_areas");
        t.Column("start_time", Type::kBarTime).Column("start_bar", Type::kInt);
        t.Column("end_time", Type::kBarTime).Column("end_bar", Type::kInt).Column("direction", Type::kText);
        t.Column("area", Type::kFloat).Column("ratio", Type::kFloat).Column("percent", Type::kFloat);
        for (const MacdAreaRecord& a : r.macd_areas) {
            t.BeginRow();
            t.Int(a.start_bar).Int(a.start_bar).Int(a.end_bar).Int(a.end_bar).Text(Direction(a.up));
            t.Float(a.area).Float(a.ratio).Float(a.percent);
        }
        tables.push_back(t.Done());
    }
    {
        TableBuilder t("signals");
        t.Column("export", Type::kText).Column("time", Type::kBarTime).Column("bar", Type::kInt);
        t.Column("value", Type::kFloat).Column("price", Type::kFloat);
        for (const SignalRecord& s : r.signals) {
            t.BeginRow();
            t.Text(s.export_name).Int(s.bar).Int(s.bar).Float(s.value).Float(s.price);
        }
        tables.push_back(t.Done());
    }
    return tables;
}

}  // namespace tarvel::tool
