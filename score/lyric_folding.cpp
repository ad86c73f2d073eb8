/*
 * Rewrites UTF-8 lyrics in ASCII, one character at a time. musicXmlFoldLyric copies printable
 * ASCII itself and decodes the rest, and asciiForm looks each code point up in LATIN_BASE or in
 * its switch. An empty form and no form at all differ: the first removes a character silently, the
 * second also reports it through dropped.
 */
#include "score/lyric_folding.h"
#include "driver/utf8.h"

#include <cstdint>

namespace varnelo {

namespace {

// Base letters of U+00C0 to U+017F, sixteen code points a row; "" where there is none.
constexpr const char* LATIN_BASE[] = {
    "A", "A", "A", "A", "A", "A", "AE", "C", "E", "E", "E", "E", "I", "I", "I", "I",      // U+00C0
    "D", "N", "O", "O", "O", "O", "O", "", "O", "U", "U", "U", "U", "Y", "TH", "ss",      // U+00D0
    "a", "a", "a", "a", "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i", "i",      // U+00E0
    "d", "n", "o", "o", "o", "o", "o", "", "o", "u", "u", "u", "u", "y", "th", "y",       // U+00F0
    "A", "a", "A", "a", "A", "a", "C", "c", "C", "c", "C", "c", "C", "c", "D", "d",       // U+0100
    "D", "d", "E", "e", "E", "e", "E", "e", "E", "e", "E", "e", "G", "g", "G", "g",       // U+0110
    "G", "g", "G", "g", "H", "h", "H", "h", "I", "i", "I", "i", "I", "i", "I", "i",       // U+0120
    "I", "i", "IJ", "ij", "J", "j", "K", "k", "k", "L", "l", "L", "l", "L", "l", "L",     // U+0130
    "l", "L", "l", "N", "n", "N", "n", "N", "n", "n", "N", "n", "O", "o", "O", "o",       // U+0140
    "O", "o", "OE", "oe", "R", "r", "R", "r", "R", "r", "S", "s", "S", "s", "S", "s",     // U+0150
    "S", "s", "T", "t", "T", "t", "T", "t", "U", "u", "U", "u", "U", "u", "U", "u",       // U+0160
    "U", "u", "U", "u", "W", "w", "Y", "y", "Y", "Z", "z", "Z", "z", "Z", "z", "s",       // U+0170
};
// asciiForm indexes the table by code point minus 0xC0, so a missing or extra entry would shift
// the letters after it. Twelve rows of sixteen make the 192 entries needed.
static_assert(sizeof(LATIN_BASE) / sizeof(LATIN_BASE[0]) == 0x180 - 0xC0);

// Other code points with an ASCII form; nullptr: none (the character is dropped).
const char* asciiForm(uint32_t c) {
    // U+00E9 gives index 41, the tenth entry of the third row, "e". The multiplication and
    // division signs have empty entries, which become nullptr here so that they are reported as
    // dropped.
    if (c >= 0xC0 && c < 0x180) return *LATIN_BASE[c - 0xC0] ? LATIN_BASE[c - 0xC0] : nullptr;
    if (c >= 0x300 && c <= 0x36F) return "";  // combining accents of decomposed letters
    switch (c) {
        case 0x00A0: case 0x2002: case 0x2003: case 0x2004: case 0x2005: case 0x2006: case 0x2007:
        case 0x2008: case 0x2009: case 0x200A: case 0x202F: case 0x205F: case 0x3000: case 0x2000:
        case 0x2001: case 0x203F: case 0x2040:  // blanks, and the undertie that marks an elision
            return " ";
        case 0x00AD: case 0x200B: case 0x200C: case 0x200D: case 0x2060: case 0xFEFF:  // invisible
            return "";
        case 0x2018: case 0x2019: case 0x201A: case 0x201B: case 0x2032: case 0x02BC: case 0x00B4:
            return "'";
        case 0x201C: case 0x201D: case 0x201E: case 0x201F: case 0x2033: case 0x00AB: case 0x00BB:
            return "\"";
        case 0x2026: return "...";
        case 0x00A1: return "!";
        case 0x00BF: return "?";
        case 0x0218: return "S";
        case 0x0219: return "s";
        case 0x021A: return "T";
        case 0x021B: return "t";
        case 0xFB00: return "ff";
        case 0xFB01: return "fi";
        case 0xFB02: return "fl";
        case 0xFB03: return "ffi";
        case 0xFB04: return "ffl";
        case 0xFB05: case 0xFB06: return "st";
        default: return nullptr;
    }
}


}  // namespace

// The flag is only ever set, never cleared: the caller must start it at false, and can pass the
// same one through several calls to learn whether any of them dropped something.
std::string musicXmlFoldLyric(std::string_view text, bool& dropped) {
    std::string folded;
    // No form is longer than the UTF-8 bytes it replaces, so this one reservation is enough.
    folded.reserve(text.size());
    size_t at = 0;
    while (at < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[at]);
        if (c < 0x80) {
            // Line breaks and tabs become blanks, so the words on either side stay apart; other
            // control characters are left out and reported.
            if (c == '\t' || c == '\n' || c == '\r') folded += ' ';
            else if (c < 0x20 || c == 0x7F) dropped = true;
            else folded += static_cast<char>(c);
            ++at;
            continue;
        }
        uint32_t code = 0;
        size_t length = utf8Decode(text, at, code);
        // Not valid UTF-8 at this position: one byte is skipped and decoding tries again at the
        // next, so the valid text behind it is kept.
        if (length == 0) {
            dropped = true;
            ++at;
            continue;
        }
        if (const char* form = asciiForm(code)) folded += form;
        else dropped = true;
        at += length;
    }
    return folded;
}

}  // namespace varnelo
