#pragma once
// Text and numbers for an SVG file: XML text escaped for content and attributes alike
// (&, <, >, both quotes), with what XML cannot hold replaced (control characters by a
// blank, bytes that are not UTF-8 by U+FFFD); numbers written with a point whatever the
// locale, so that the same song gives the same bytes everywhere.
#include <string>
#include <string_view>

namespace varnelo {

// text made safe inside an element or a quoted attribute value.
std::string svgEscape(std::string_view text);
// value rounded to decimals places (0 to 6), trailing zeros dropped: "-12.5", "3", and "0"
// for anything not finite.
std::string svgNumber(double value, int decimals = 1);

}  // namespace varnelo
