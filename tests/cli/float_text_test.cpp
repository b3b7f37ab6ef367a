// Every float the tool prints is the shortest text that reads back as the
// same 32-bit float: what a person sees is the price in the file.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>

#include "output.h"
#include "tool_runner.h"

namespace tarvel::tool {
namespace {

// Checks how floats become text: exact spellings from a table, a round trip over random bit
// patterns, and the cells the tool itself prints for one sample file. FormatFloat and JsonNumber
// agree on finite values and part ways on nan and the infinities, for which JSON has no number, so
// null is written. The last test goes through RunTool and sees only the printed csv.
TEST(FloatText, ShortestTextThatReadsBack) {
    struct Case {
        float value;
        const char* text;
        const char* json;
    } cases[] = {
        {46.1f, "46.1", "46.1"},
        {0.732f, "0.732", "0.732"},
        {4.5777054f, "4.5777054", "4.5777054"},
        {1e-7f, "1e-07", "1e-07"},
        {16777216.0f, "16777216", "16777216"},
        {3.4028235e38f, "3.4028235e+38", "3.4028235e+38"},
        {1e-45f, "1e-45", "1e-45"},  // the smallest denormal
        {-0.0f, "-0", "-0"},
        {-12.5f, "-12.5", "-12.5"},
        {std::numeric_limits<float>::quiet_NaN(), "nan", "null"},
        {std::numeric_limits<float>::infinity(), "inf", "null"},
        {-std::numeric_limits<float>::infinity(), "-inf", "null"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatFloat(c.value), c.text);
        EXPECT_EQ(JsonNumber(c.value), c.json);
    }
}

TEST(FloatText, EveryFiniteFloatReadsBackBitForBit) {
    std::mt19937 random(25);
    for (int k = 0; k < 200000; ++k) {
        // Drawing raw bits instead of a value reaches denormals, both signs and extreme exponents
        // alike.
        const float value = std::bit_cast<float>(static_cast<uint32_t>(random()));
        if (!std::isfinite(value)) continue;
        const std::string text = FormatFloat(value);
        // Bits are compared because -0 and 0 are equal as values, so a lost minus sign would go
        // unnoticed.
        EXPECT_EQ(std::bit_cast<uint32_t>(std::strtof(text.c_str(), nullptr)), std::bit_cast<uint32_t>(value)) << text;
    }
}

// The bundled samples hold prices with two decimals: no record shows more.
TEST(FloatText, StructureRecordsShowThePricesOfTheFile) {
    const std::string bars = std::string(TARVEL_SOURCE_DIR) + "/data/daily/SMP004.csv";
    for (const char* kind : {"fractals", "strokes", "zones"}) {
        const auto run = cli_test::RunTool({"structure", "--bars", bars, "--format", "csv", "--only", kind});
        ASSERT_EQ(run.status, 0) << run.err;
        for (const std::string& line : cli_test::Lines(run.out)) {
            size_t start = 0;
            // The <= admits an empty cell after a trailing comma; without a further comma, end is
            // the line's size and start passes it, which ends the loop.
            while (start <= line.size()) {
                const size_t end = std::min(line.find(',', start), line.size());
                const std::string cell = line.substr(start, end - start);
                const size_t dot = cell.find('.');
                if (dot != std::string::npos && cell.find_first_not_of("0123456789.-") == std::string::npos) {
                    EXPECT_LE(cell.size() - dot - 1, 2u) << kind << ": " << line;
                }
                start = end + 1;
            }
        }
    }
}

}  // namespace
}  // namespace tarvel::tool
