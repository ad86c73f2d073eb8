/*
 * Prepares lyric texts and their languages for pronunciation. lyricTextClean splits a text into
 * words, strips verse numbers and hyphens from them and joins them again, adjusting the syllabic
 * to the hyphens it took off. lyricTextLanguage searches the XML for a written language, and
 * lyricTextResolveLanguages later fills the gaps in the parser's notes, using
 * lyricTextScriptLanguage where the letters rule out English. The languages must be resolved
 * before the lyrics are assembled, because a word takes its language from its first note.
 */
#include "score/lyric_text.h"

#include <algorithm>
#include <cstdint>

#include "driver/utf8.h"
#include "driver/grow.h"
#include "pronounce/word.h"

namespace varnelo {

namespace {


// What joins two words on one note: blanks of every width, the undertie of an elision,
// and the tildes and underscores some editors write for it.
bool joinsWords(uint32_t code) {
    return code == ' ' || code == '\t' || code == '\n' || code == '\r' || code == '~' || code == '_' ||
           code == 0x00A0 || (code >= 0x2000 && code <= 0x200A) || code == 0x202F || code == 0x205F ||
           code == 0x3000 || code == 0x203F || code == 0x2040;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

LyricText lyricTextClean(std::string_view text, int32_t syllabic, bool elision) {
    LyricText cleaned;
    cleaned.syllabic = syllabic;
    cleaned.elision = elision;
    // Explicit phonemes are the user's own: taken as written.
    const size_t first = text.find_first_not_of(" \t\r\n");
    // Blanks before the "@" are skipped for this test only; the text is kept whole, and the
    // syllabic and elision passed in stand.
    if (first != std::string_view::npos && text[first] == '@') {
        cleaned.letters = std::string(text);
        return cleaned;
    }
    // The words, each cut at whatever joins words; bytes that are not UTF-8 stay for the
    // folding to report.
    std::vector<std::string> words(1);
    for (size_t at = 0; at < text.size();) {
        uint32_t code = 0;
        const size_t length = utf8Decode(text, at, code);
        if (length > 0 && joinsWords(code)) {
            // A new word is begun only if the current one has letters, so a run of joining
            // characters leaves no empty words between. "a~ b" gives "a" and "b".
            if (!words.back().empty()) words.emplace_back();
        } else {
            words.back().append(text.substr(at, length > 0 ? length : 1));
        }
        at += length > 0 ? length : 1;
    }
    // Only the last word can be empty, after a joining character at the end or in a text without
    // words. The list itself may then be empty, which the checks below allow for.
    if (words.back().empty()) words.pop_back();
    // A verse number before the first word: "1." on its own, or "1.lorem".
    if (!words.empty()) {
        std::string& lead = words.front();
        size_t digits = 0;
        while (digits < lead.size() && isDigit(lead[digits])) ++digits;
        // A number counts as a verse number only with a point or bracket right after it: "1.lorem"
        // becomes "lorem", while "3" and "3x" stay. A word that was nothing but the number is
        // removed.
        if (digits > 0 && digits < lead.size() && (lead[digits] == '.' || lead[digits] == ')')) {
            lead.erase(0, digits + 1);
            if (lead.empty()) words.erase(words.begin());
        }
    }
    // Hyphens before the first word and after the last belong to the syllables around it.
    if (!words.empty()) {
        std::string& last = words.back();
        // A word made only of hyphens is left alone, which also means the loop below stops at a
        // letter.
        if (last.size() > 1 && last.back() == '-' && last.find_first_not_of('-') != std::string::npos) {
            while (last.back() == '-') last.pop_back();
            cleaned.syllabic = cleaned.syllabic == SYLLABIC_END ? SYLLABIC_MIDDLE
                             : cleaned.syllabic == SYLLABIC_SINGLE ? SYLLABIC_BEGIN : cleaned.syllabic;
        }
        // With a single word this is the same string as last, already stripped at its end. A
        // single "-a-" first becomes "-a" and begin, then "a" and middle.
        std::string& lead = words.front();
        if (lead.size() > 1 && lead.front() == '-' && lead.find_first_not_of('-') != std::string::npos) {
            lead.erase(0, lead.find_first_not_of('-'));
            cleaned.syllabic = cleaned.syllabic == SYLLABIC_BEGIN ? SYLLABIC_MIDDLE
                             : cleaned.syllabic == SYLLABIC_SINGLE ? SYLLABIC_END : cleaned.syllabic;
        }
    }
    for (const std::string& word : words) {
        if (!cleaned.letters.empty()) cleaned.letters.push_back(' ');
        cleaned.letters += word;
    }
    // The words left decide, not the elision passed in, so "1. lorem" is no elision once its
    // number is gone.
    cleaned.elision = words.size() > 1;
    return cleaned;
}

// The nearest language wins: the text elements, then the lyric and the elements around it, then
// the score's defaults. pugixml gives an empty string for a missing attribute, so missing and
// empty are passed over alike.
std::string lyricTextLanguage(pugi::xml_node lyric) {
    for (pugi::xml_node text : lyric.children("text")) {
        if (const char* language = text.attribute("xml:lang").value(); *language) return language;
    }
    for (pugi::xml_node node = lyric; node; node = node.parent()) {
        if (const char* language = node.attribute("xml:lang").value(); *language) return language;
    }
    // The document may hold a declaration, a doctype or comments beside the score, so the first
    // real element is taken.
    pugi::xml_node score;
    for (pugi::xml_node child : lyric.root().children()) {
        if (child.type() == pugi::node_element) {
            score = child;
            break;
        }
    }
    const std::string_view number = lyric.attribute("number").value();
    std::string every;
    for (pugi::xml_node language : score.child("defaults").children("lyric-language")) {
        const std::string_view code = language.attribute("xml:lang").value();
        if (code.empty()) continue;
        const pugi::xml_attribute wanted = language.attribute("number");
        if (wanted && number == wanted.value()) return std::string(code);
        // An entry without a number is only remembered, since one with the lyric's own number may
        // still follow and takes precedence. Of several without a number the first is kept.
        if (!wanted && every.empty()) every = code;
    }
    return every;
}

// The first character within one of these ranges decides; Latin letters, digits and punctuation
// before it are passed over.
std::string lyricTextScriptLanguage(std::string_view letters) {
    for (size_t at = 0; at < letters.size();) {
        uint32_t c = 0;
        const size_t length = utf8Decode(letters, at, c);
        at += length > 0 ? length : 1;
        if ((c >= 0x3040 && c <= 0x30FF) || (c >= 0x31F0 && c <= 0x31FF) || (c >= 0xFF66 && c <= 0xFF9D)) return "ja";
        if ((c >= 0xAC00 && c <= 0xD7AF) || (c >= 0x1100 && c <= 0x11FF) || (c >= 0x3130 && c <= 0x318F)) return "ko";
        if (c >= 0x4E00 && c <= 0x9FFF) return "cmn";
        if (c >= 0x0400 && c <= 0x04FF) return "ru";
        if (c >= 0x0370 && c <= 0x03FF) return "el";
        if (c >= 0x0590 && c <= 0x05FF) return "he";
        if (c >= 0x0600 && c <= 0x06FF) return "ar";
        if (c >= 0x0900 && c <= 0x097F) return "hi";
    }
    return {};
}

void lyricTextResolveLanguages(ScoreParser& parser, std::string_view fallback) {
    for (int32_t i = 0; i < parser.notes->size; ++i) {
        Note& note = *growGet(*parser.notes, i);
        if (!note.lyric) continue;
        if (note.language.empty()) note.language = fallback.empty() ? std::string("en") : std::string(fallback);
        // Tested after the gap is filled, so English from the score, the fallback or the default
        // all yield to the script. Kana with a fallback of "de" stays "de".
        if (wordLanguageIsEnglish(note.language)) {
            std::string script = lyricTextScriptLanguage(note.letters.empty() ? *note.lyric : note.letters);
            if (!script.empty()) note.language = std::move(script);
        }
    }
}

}  // namespace varnelo
