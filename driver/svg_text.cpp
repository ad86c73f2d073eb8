#include "driver/svg_text.h"

#include <cmath>
#include <cstdint>

#include "driver/utf8.h"

namespace varnelo {

std::string svgEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t at = 0;
    while (at < text.size()) {
        uint32_t code = 0;
        const size_t length = utf8Decode(text, at, code);
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            ++at;
            continue;
        }
        switch (code) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default:
                // XML 1.0 holds no C0 control but tab and the line breaks, no DEL-range
                // C1 controls, and neither U+FFFE nor U+FFFF.
                if (code < 0x20 || (code >= 0x7F && code < 0xA0) || code == 0xFFFE || code == 0xFFFF) {
                    out += ' ';
                } else {
                    out.append(text.substr(at, length));
                }
        }
        at += length;
    }
    return out;
}

std::string svgNumber(double value, int decimals) {
    decimals = decimals < 0 ? 0 : decimals > 6 ? 6 : decimals;
    int64_t scale = 1;
    for (int i = 0; i < decimals; ++i) scale *= 10;
    // As a whole number of the last place; beyond what a picture can need, the limit stands in.
    if (!std::isfinite(value)) return "0";
    const double scaled = std::round(std::fabs(value) * static_cast<double>(scale));
    const auto whole = static_cast<int64_t>(std::fmin(scaled, 1e15));
    if (whole == 0) return "0";
    std::string text = value < 0 ? "-" : "";
    text += std::to_string(whole / scale);
    std::string fraction = std::to_string(whole % scale + scale).substr(1);
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    if (!fraction.empty()) text += "." + fraction;
    return text;
}

}  // namespace varnelo
