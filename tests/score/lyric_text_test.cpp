/*
 * Checks how the lyrics that score editors write become plain syllables, each with a language.
 * Cleaning takes away verse numbers, extenders and joining signs and corrects the syllabic where a
 * hyphen says more than the score does. The language comes from the score if it names one, else
 * from the script of the letters, else from a default that the caller may give. The tests go
 * through these steps one at a time and finish with the pass that fills in a whole list of notes.
 */
#include "score/lyric_text.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "score/musicxml_reader.h"

namespace varnelo {
namespace {

// A number goes only when a dot or bracket follows it; a bare 1 is sung. A hyphen at the end says
// that the word goes on, so single becomes begin and end becomes middle. One at the start says
// that it began earlier, so single becomes end and begin becomes middle. An elision is reported
// when two words remain, not when blanks merely surround one. A text with @ is left alone, blanks
// and hyphens included.
TEST(LyricText, EditorsTextsAreCleaned) {
    struct Case {
        const char* text;
        int32_t syllabic;
        const char* letters;
        int32_t cleanedSyllabic;
        bool elision;
    } cases[] = {
        {"la", SYLLABIC_SINGLE, "la", SYLLABIC_SINGLE, false},
        {"1.", SYLLABIC_SINGLE, "", SYLLABIC_SINGLE, false},               // a verse number alone
        {"1. lorem", SYLLABIC_BEGIN, "lorem", SYLLABIC_BEGIN, false},      // before the first syllable
        {"2.Ipsum", SYLLABIC_SINGLE, "Ipsum", SYLLABIC_SINGLE, false},
        {"12) la", SYLLABIC_SINGLE, "la", SYLLABIC_SINGLE, false},
        {"1", SYLLABIC_SINGLE, "1", SYLLABIC_SINGLE, false},               // a number, sung
        {"Per~~fi", SYLLABIC_SINGLE, "Per fi", SYLLABIC_SINGLE, true},     // Sibelius' elision
        {"we_are", SYLLABIC_SINGLE, "we are", SYLLABIC_SINGLE, true},
        {"we\u203Fare", SYLLABIC_SINGLE, "we are", SYLLABIC_SINGLE, true},  // the undertie
        {"b c", SYLLABIC_SINGLE, "b c", SYLLABIC_SINGLE, true},           // two words in one text
        {" la  ", SYLLABIC_END, "la", SYLLABIC_END, false},
        {"_", SYLLABIC_SINGLE, "", SYLLABIC_SINGLE, false},                // an extender: nothing sung
        {"dis-", SYLLABIC_SINGLE, "dis", SYLLABIC_BEGIN, false},           // Dolet's hyphen
        {"fi-", SYLLABIC_END, "fi", SYLLABIC_MIDDLE, false},
        {"-ta", SYLLABIC_SINGLE, "ta", SYLLABIC_END, false},
        {"-ta", SYLLABIC_BEGIN, "ta", SYLLABIC_MIDDLE, false},
        {"Hel-lo", SYLLABIC_SINGLE, "Hel-lo", SYLLABIC_SINGLE, false},     // a hyphen inside stays
        {"-", SYLLABIC_SINGLE, "-", SYLLABIC_SINGLE, false},
        {"@HAH0 -LOW1", SYLLABIC_SINGLE, "@HAH0 -LOW1", SYLLABIC_SINGLE, false},  // explicit: as written
        {"Schön", SYLLABIC_SINGLE, "Schön", SYLLABIC_SINGLE, false},       // real letters kept
    };
    for (const Case& c : cases) {
        const LyricText cleaned = lyricTextClean(c.text, c.syllabic, false);
        EXPECT_EQ(cleaned.letters, c.letters) << c.text;
        EXPECT_EQ(cleaned.syllabic, c.cleanedSyllabic) << c.text;
        EXPECT_EQ(cleaned.elision, c.elision) << c.text;
    }
    // An elision whose other text is empty (Finale) is one word.
    EXPECT_FALSE(lyricTextClean("lo ", SYLLABIC_SINGLE, true).elision);
}

// The language may stand on the lyric, its text, the part, the whole score or in the defaults.
// There an entry with the lyric's number wins over the general one, and the general one serves a
// lyric whose number has no entry. If nothing is found the result is empty, not English.
TEST(LyricText, LanguageAsTheScoreWritesIt) {
    struct Case {
        const char* score;
        const char* language;
    } cases[] = {
        {"<score-partwise><part><measure><note><lyric xml:lang=\"de\"><text>a</text></lyric></note></measure></part>"
         "</score-partwise>", "de"},
        {"<score-partwise><part><measure><note><lyric><text xml:lang=\"fr\">a</text></lyric></note></measure></part>"
         "</score-partwise>", "fr"},
        {"<score-partwise><part xml:lang=\"it\"><measure><note><lyric><text>a</text></lyric></note></measure></part>"
         "</score-partwise>", "it"},
        {"<score-partwise xml:lang=\"es\"><part><measure><note><lyric><text>a</text></lyric></note></measure></part>"
         "</score-partwise>", "es"},
        {"<score-partwise><defaults><lyric-language xml:lang=\"la\"/></defaults><part><measure><note><lyric number=\"2\">"
         "<text>a</text></lyric></note></measure></part></score-partwise>", "la"},
        {"<score-partwise><defaults><lyric-language xml:lang=\"la\"/><lyric-language number=\"2\" xml:lang=\"de\"/>"
         "</defaults><part><measure><note><lyric number=\"2\"><text>a</text></lyric></note></measure></part>"
         "</score-partwise>", "de"},
        {"<score-partwise><part><measure><note><lyric><text>a</text></lyric></note></measure></part></score-partwise>", ""},
    };
    for (const Case& c : cases) {
        pugi::xml_document document;
        ASSERT_TRUE(document.load_string(c.score));
        // The node only points into the document, which must live until the language has been
        // read.
        const pugi::xml_node lyric = document.select_node("//lyric").node();
        EXPECT_EQ(lyricTextLanguage(lyric), c.language) << c.score;
    }
}

// Kana, Cyrillic and Greek letters each point to one language. Latin letters give none, even with
// an umlaut, since many languages share them.
TEST(LyricText, ScriptsEnglishCannotSpell) {
    EXPECT_EQ(lyricTextScriptLanguage("さくら"), "ja");
    EXPECT_EQ(lyricTextScriptLanguage("カタカナ"), "ja");
    EXPECT_EQ(lyricTextScriptLanguage("любовь"), "ru");
    EXPECT_EQ(lyricTextScriptLanguage("αγάπη"), "el");
    EXPECT_EQ(lyricTextScriptLanguage("Schön"), "");
    EXPECT_EQ(lyricTextScriptLanguage("love"), "");
}

// A language that the score gave is kept, so sakura stays Japanese in Latin letters. The script
// decides next, and love, with neither, falls to English because the default passed is empty.
TEST(LyricText, EveryLyricGetsALanguage) {
    ScoreParser parser;
    const char* lyrics[][2] = {{"love", ""}, {"Liebe", "de"}, {"", ""}, {"さくら", ""}, {"sakura", "ja"}};
    for (const auto& [text, language] : lyrics) {
        auto note = std::make_unique<Note>();
        // An empty text leaves the lyric unset, as on a rest, and such a note gets no language.
        if (*text) note->lyric = std::string(text);
        note->language = language;
        growAppend(*parser.notes, std::move(note));
    }
    lyricTextResolveLanguages(parser, "");
    const char* english[] = {"en", "de", "", "ja", "ja"};
    for (int32_t i = 0; i < parser.notes->size; ++i) EXPECT_EQ(growGet(*parser.notes, i)->language, english[i]) << i;
    lyricTextResolveLanguages(parser, "it");  // only where none is known yet
    EXPECT_EQ(growGet(*parser.notes, 0)->language, "en");
    // A new parser, because the first call already settled every sung note above. Here no language
    // is known yet, so the caller's it is taken in place of English.
    ScoreParser other;
    auto note = std::make_unique<Note>();
    note->lyric = std::string("amore");
    growAppend(*other.notes, std::move(note));
    lyricTextResolveLanguages(other, "it");
    EXPECT_EQ(growGet(*other.notes, 0)->language, "it");
}

}  // namespace
}  // namespace varnelo
