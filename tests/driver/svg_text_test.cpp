// Text and numbers of an SVG file: what XML must not see raw is escaped, what it cannot
// hold replaced, and numbers rounded as written.
#include "driver/svg_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace varnelo {
namespace {

TEST(SvgText, EscapesMarkupAndReplacesWhatXmlCannotHold) {
    const struct {
        std::string text;
        std::string escaped;
    } rows[] = {
        {"la", "la"},
        {"R&B <b>", "R&amp;B &lt;b&gt;"},
        {"\"a\" 'b'", "&quot;a&quot; &apos;b&apos;"},
        {"grüß 歌", "grüß 歌"},
        {"a\x01" "b\tc\x7F", "a b c "},
        {"\xC3", "\xEF\xBF\xBD"},              // a cut sequence
        {"x\xFFy", "x\xEF\xBF\xBDy"},          // a byte that starts nothing
        {"\xEF\xBF\xBE", " "},                 // U+FFFE
    };
    for (const auto& row : rows) EXPECT_EQ(svgEscape(row.text), row.escaped) << row.text;
}

TEST(SvgText, NumbersAreRoundedWithoutTrailingZeros) {
    const struct {
        double value;
        int decimals;
        const char* text;
    } rows[] = {
        {3.0, 1, "3"},       {12.46, 1, "12.5"},   {-0.04, 1, "0"},         {-7.25, 1, "-7.3"},
        {100.0, 4, "100"},   {3.33333, 4, "3.3333"}, {0.5, 0, "1"},         {1e300, 1, "100000000000000"},
        {std::nan(""), 1, "0"},
    };
    for (const auto& row : rows) EXPECT_EQ(svgNumber(row.value, row.decimals), row.text) << row.value;
}

}  // namespace
}  // namespace varnelo
