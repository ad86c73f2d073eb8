#pragma once
// Lyric texts as score editors write them, made ready for the pronouncer: verse numbers
// taken off, the elision marks of each editor read as elisions, syllable hyphens written
// into the text read as syllabic; and the language each lyric is sung in.
#include <cstdint>
#include <string>
#include <string_view>

#include <pugixml.hpp>

#include "score/note_builder.h"

namespace varnelo {

struct LyricText {
    std::string letters;  // the text as written (UTF-8), blanks between the words it joins
    int32_t syllabic = SYLLABIC_SINGLE;
    bool elision = false;  // several words sung on the one note
};

// Cleans one lyric's text (its texts already joined by blanks), given the syllabic and the
// elision read from its elements:
// - a verse number at its start ("1.", "2. ", "3)") is not sung;
// - tildes and underscores (Sibelius, Dolet) and every kind of blank join words: an
//   elision; so does a text that holds several words; empty pieces are left out;
// - a hyphen at its end or its start (Dolet's "dis-") is the syllable's hyphen: the note
//   goes on into the next syllable, or comes from the one before.
LyricText lyricTextClean(std::string_view text, int32_t syllabic, bool elision);

// The language a <lyric> element is sung in, as the score writes it: xml:lang on its
// <text>, on itself or on an element around it (note, measure, part, score), else the
// score's <lyric-language> for its number or for every lyric. Empty when none is written.
std::string lyricTextLanguage(pugi::xml_node lyric);

// The language of the script the letters are written in, where English letters cannot
// spell them ("ja" for kana, "ru" for Cyrillic, ...); empty for Latin letters and others.
std::string lyricTextScriptLanguage(std::string_view letters);

// Gives every note with a lyric its language where the score wrote none: fallback (the
// command line's --language) or English. A lyric in a script English cannot spell (kana)
// is sung in that script's language unless the score names another than English.
void lyricTextResolveLanguages(ScoreParser& parser, std::string_view fallback);

}  // namespace varnelo
