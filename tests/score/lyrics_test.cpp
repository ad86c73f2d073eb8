#include "score/lyrics.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "phonemes/phonemes.h"
#include "pronounce/word.h"
#include "score/line_scanner.h"
#include "score/musicxml_reader.h"
#include "spans/span.h"
#include "tests/support/test_support.h"

namespace varnelo {
namespace {

using test::readFile;
using test::runVarnelo;
using test::TempDir;
using test::writeFile;

// One sung note: its lyric and syllabic kind ("" for none); "rest" makes a rest.
struct Sung {
    const char* lyric;
    const char* syllabic;
};

std::string scoreOf(const std::vector<Sung>& notes) {
    std::string text =
        "<?xml version=\"1.0\"?>\n<score-partwise>\n<part id=\"P1\">\n<measure number=\"1\">\n<attributes>\n"
        "<divisions>4</divisions>\n<time>\n<beats>4</beats>\n<beat-type>4</beat-type>\n</time>\n</attributes>\n"
        "<sound tempo=\"120\"/>\n";
    for (const Sung& note : notes) {
        if (std::string(note.syllabic) == "rest") {
            text += "<note>\n<rest/>\n<duration>4</duration>\n</note>\n";
            continue;
        }
        text += "<note>\n<pitch>\n<step>G</step>\n<octave>4</octave>\n</pitch>\n<duration>4</duration>\n";
        if (note.lyric) {
            text += "<lyric>\n";
            if (*note.syllabic) text += std::string("<syllabic>") + note.syllabic + "</syllabic>\n";
            text += std::string("<text>") + note.lyric + "</text>\n</lyric>\n";
        }
        text += "</note>\n";
    }
    return text + "</measure>\n</part>\n</score-partwise>\n";
}

// The phonemes of every note after the assembly; rests show as "rest", no phonemes as "-".
std::vector<std::string> assemble(const std::vector<Sung>& notes, const char* dictionaryText = "") {
    Dictionary dictionary;
    dictLoadText(dictionary, dictionaryText);
    auto parser = lineScanText(scoreOf(notes), "song.xml");
    musicXmlAssembleLyrics(*parser, dictionary);
    std::vector<std::string> phonemes;
    for (int32_t i = 0; i < parser->notes->size; ++i) {
        const Note& note = *growGet(*parser->notes, i);
        phonemes.push_back(note.rest ? "rest" : note.phonemes.value_or("-"));
    }
    return phonemes;
}

using Phonemes = std::vector<std::string>;

const char* const HELLO = "BANANA  B AX0 - N AE1 - N AX0\nHELLO  HH AH0 - L OW1\n";

TEST(Lyrics, SyllablesJoinIntoWordsAndComeBackOnePerNote) {
    EXPECT_EQ(assemble({{"Hel", "begin"}, {"lo", "end"}}, HELLO), (Phonemes{"HAH0", "LOW1"}));
    EXPECT_EQ(assemble({{"ba", "begin"}, {"na", "middle"}, {"na", "end"}}, HELLO), (Phonemes{"BAX0", "NAE1", "NAX0"}));
    // A rest inside a word is passed over and keeps no phonemes.
    EXPECT_EQ(assemble({{"Hel", "begin"}, {"", "rest"}, {"lo", "end"}}, HELLO), (Phonemes{"HAH0", "rest", "LOW1"}));
    // No syllabic element: a word of its own.
    EXPECT_EQ(assemble({{"hello", ""}, {"Love", "single"}}, "HELLO  HH AH0 L OW1\n"), (Phonemes{"HAH0LOW1", "LAH1V"}));
    // The rules keep the syllables too.
    EXPECT_EQ(assemble({{"Fin", "begin"}, {"ger", "end"}}), (Phonemes{"FIH1NG", "GER1"}));
    EXPECT_EQ(assemble({{"@HAH0", "begin"}, {"LOW1", "end"}}), (Phonemes{"HAH0", "LOW1"}));
    EXPECT_EQ(assemble({{"@HAH0", "begin"}, {"@LOW1", "end"}}), (Phonemes{"HAH0", "LOW1"}));
}

TEST(Lyrics, NotesWithoutALyricProlongTheSyllableBefore) {
    struct Case {
        std::vector<Sung> notes;
        Phonemes phonemes;
    } cases[] = {
        {{{"@LAH1V", "single"}, {nullptr, ""}, {nullptr, ""}}, {"LAH1", "AH1", "AH1V"}},
        {{{"@LAH1V", "single"}, {nullptr, ""}}, {"LAH1", "AH1V"}},
        {{{"@STRAY1NJ", "single"}, {nullptr, ""}}, {"STRAY1", "AY1NJ"}},
        {{{"@LAH1V", "single"}, {"", "rest"}, {nullptr, ""}}, {"LAH1", "rest", "AH1V"}},
        {{{"Hel", "begin"}, {nullptr, ""}, {"lo", "end"}, {nullptr, ""}}, {"HAH0", "AH0", "LOW1", "OW1"}},
        {{{nullptr, ""}, {nullptr, ""}, {"@LAH1V", "single"}}, {"AH1", "AH1", "LAH1V"}},
        {{{"@.", "single"}, {nullptr, ""}}, {".", "."}},
        // Two syllables run together on one note (AX and L1AH1 read as AXL, 1, AH1): the
        // vowel is still found.
        {{{"@AX-L1AH1", "single"}, {nullptr, ""}}, {"AXL1AH1", "AH1"}},
    };
    for (const Case& c : cases) EXPECT_EQ(assemble(c.notes, HELLO), c.phonemes);
}

TEST(Lyrics, SyllableKindsOutOfOrder) {
    struct Case {
        std::vector<Sung> notes;
        Phonemes phonemes;
    } cases[] = {
        // A begin while a word is open: the open word is sung as it stands.
        {{{"@HAH0", "begin"}, {"@LAH1V", "begin"}, {"@MIY1", "end"}}, {"HAH0", "LAH1V", "MIY1"}},
        // A word still open at the end of the score.
        {{{"@HAH0", "begin"}, {"@LOW1", "middle"}}, {"HAH0", "LOW1"}},
        {{{"Hel", "begin"}}, {"HEHL"}},
        // A middle or end with no word open starts one.
        {{{"@HAH0", "middle"}, {"@LOW1", "end"}}, {"HAH0", "LOW1"}},
        {{{"@LAH1V", "end"}, {"@MIY1", "single"}}, {"LAH1V", "MIY1"}},
        // A single while a word is open.
        {{{"@HAH0", "begin"}, {"@LAH1V", "single"}}, {"HAH0", "LAH1V"}},
    };
    for (const Case& c : cases) EXPECT_EQ(assemble(c.notes, HELLO), c.phonemes);
}

TEST(Lyrics, PieceCountDiffersFromTheNotes) {
    // More pieces than notes: the extra ones join the word's last note.
    EXPECT_EQ(assemble({{"@HAH0-LOW1", "single"}}), (Phonemes{"HAH0LOW1"}));
    EXPECT_EQ(assemble({{"@HAH0-LOW1", "begin"}, {"@MIY1", "end"}, {"@LAH1V", "single"}}),
              (Phonemes{"HAH0", "LOW1MIY1", "LAH1V"}));
    EXPECT_EQ(assemble({{"Hel-lo", "single"}}, HELLO), (Phonemes{"HAH0LOW1"}));

    // Fewer pieces than notes: the notes left over prolong the last piece.
    auto parser = lineScanText(scoreOf({{"a", "begin"}, {"b", "middle"}, {"c", "end"}, {"@MIY1", "single"}}), "s");
    GrowList<Note>& notes = *parser->notes;
    growGet(notes, 0)->phonemes = "stale";
    lyricsHandOut(notes, {0, 1, 2}, "LAH1V");
    EXPECT_EQ(growGet(notes, 0)->phonemes, "LAH1V");
    EXPECT_EQ(growGet(notes, 1)->phonemes, std::nullopt);
    EXPECT_EQ(growGet(notes, 2)->phonemes, std::nullopt);
    lyricsHandOut(notes, {3}, "MIY1");
    lyricsHandOut(notes, {}, "NOBODY");
    lyricsProlongSyllables(notes, true);
    EXPECT_EQ(growGet(notes, 0)->phonemes, "LAH1");
    EXPECT_EQ(growGet(notes, 1)->phonemes, "AH1");
    EXPECT_EQ(growGet(notes, 2)->phonemes, "AH1V");
    EXPECT_EQ(growGet(notes, 3)->phonemes, "MIY1");
}

TEST(Lyrics, ElidedWordsArePronouncedEachOnItsOwn) {
    // "Hel-lo_we" (the elision on the second note) and "we are" on one note, as the MusicXML
    // reader marks them; a lyric with a blank from the line scanner stays one word.
    Dictionary dictionary;
    dictLoadText(dictionary, "ARE  AA1 R\nHELLO  HH AH0 - L OW1\nWE  W IY1\n");
    auto parser = lineScanText(scoreOf({{"Hel", "begin"}, {"lo we", "end"}, {"we are", "single"}, {"we are", "single"}}),
                                    "song.xml");
    growGet(*parser->notes, 1)->elision = 1;
    growGet(*parser->notes, 2)->elision = 1;
    musicXmlAssembleLyrics(*parser, dictionary);
    EXPECT_EQ(growGet(*parser->notes, 0)->phonemes, "HAH0");
    EXPECT_EQ(growGet(*parser->notes, 1)->phonemes, "LOW1WIY1");
    EXPECT_EQ(growGet(*parser->notes, 2)->phonemes, "WIY1AA1R");
    EXPECT_EQ(growGet(*parser->notes, 3)->phonemes, wordPronounce(dictionary, "we are"));

    // The MusicXML reader marks a lyric of several texts as an elision.
    auto read = musicXmlReadBytes(
        "<score-partwise><part-list><score-part id=\"P1\"/></part-list><part id=\"P1\"><measure number=\"1\">"
        "<attributes><divisions>1</divisions></attributes><note><pitch><step>C</step><octave>4</octave></pitch>"
        "<duration>4</duration><lyric><text>we</text><elision/><text>are</text></lyric></note></measure></part>"
        "</score-partwise>",
        "e.xml", XmlReadOptions{}, nullptr);
    musicXmlAssembleLyrics(*read, dictionary);
    EXPECT_EQ(growGet(*read->notes, 0)->phonemes, "WIY1AA1R");
}

TEST(Lyrics, AWordThatFailsItsCheckEndsTheRun) {
    EXPECT_FATAL(assemble({{"@HAH0", "begin"}, {"ST", "end"}}),
                 "Vowel missing in syllable 1 of '@HAH0-ST' (phonemes='HAH0-ST'). Cannot create file.");
    EXPECT_FATAL(assemble({{"1 2 3", "single"}}), "Vowel missing in syllable 0 of '1 2 3' (phonemes=''). Cannot create file.");
}

// The phonemes= lines of the score dump in debug.txt.
std::vector<std::string> dumpedPhonemes(const std::string& log) {
    std::vector<std::string> lines;
    std::istringstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("phonemes=", 0) == 0) lines.push_back(line.substr(9));
        if (line == "spanDump") break;
    }
    return lines;
}

TEST(Lyrics, EndToEndPhonemesInTheScoreDump) {
    TempDir dir;
    writeFile(dir.path() / "Sound.XML", scoreOf({{"Fin", "begin"}, {"ger", "end"}, {"love", "single"}, {nullptr, ""},
                                                 {nullptr, ""}, {"", "rest"}, {"@HAH0", "begin"}, {"@LOW1", "end"}}));
    writeFile(dir.path() / "words.txt", "LOVE  L AH1 V\n");
    test::RunResult run = runVarnelo(dir.path(), {"-d", "words.txt", "--no-pause"});
    const std::string log = readFile(dir.path() / "debug.txt");
    EXPECT_EQ(dumpedPhonemes(log), (Phonemes{"FIH1NG", "GER1", "LAH1", "AH1", "AH1V", "HAH0", "LOW1"})) << run.err;
    EXPECT_NE(log.find("lyric=Fin\nphonemes=FIH1NG\n"), std::string::npos);
    EXPECT_NE(log.find("lyric=(null)\nphonemes=AH1V\n"), std::string::npos);
    EXPECT_NE(log.find("lyric=@LOW1\nphonemes=LOW1\n"), std::string::npos);
}

TEST(Lyrics, EndToEndTheBundledDictionaryIsFoundFromAnyFolder) {
    TempDir dir;
    writeFile(dir.path() / "Sound.XML", scoreOf({{"Hel", "begin"}, {"lo", "end"}, {"world", "single"}}));
    test::RunResult run = runVarnelo(dir.path(), {"--no-pause"});
    // The dictionary says HH AX0 - L OW1; the rules would give HEHL-OW0.
    EXPECT_EQ(dumpedPhonemes(readFile(dir.path() / "debug.txt")), (Phonemes{"HAX0", "LOW1", "WER1LD"})) << run.err;

    // Without a dictionary the rules alone speak.
    run = runVarnelo(dir.path(), {"--no-dictionary", "--no-pause"});
    EXPECT_EQ(dumpedPhonemes(readFile(dir.path() / "debug.txt")), (Phonemes{"HEHL", "OW0", "WER1LD"})) << run.err;
}

TEST(Lyrics, DemoSongWordsComeFromTheDictionary) {
    Dictionary dictionary;
    dictLoad(dictionary, test::sourcePath("data/varnelo-dictionary.txt"));
    auto parser = lineScanFile(test::sourcePath("examples/demo.musicxml"));
    std::vector<std::string> words;
    std::string word;
    for (int32_t i = 0; i < parser->notes->size; ++i) {
        const Note& note = *growGet(*parser->notes, i);
        if (note.rest || !note.lyric) continue;
        const bool opens = note.syllabic == SYLLABIC_SINGLE || note.syllabic == SYLLABIC_BEGIN;
        word = opens ? *note.lyric : word + "-" + *note.lyric;
        if (note.syllabic == SYLLABIC_SINGLE || note.syllabic == SYLLABIC_END) words.push_back(word);
    }
    ASSERT_FALSE(words.empty());
    for (const std::string& w : words) {
        if (w[0] == '@') continue;
        EXPECT_NE(dictLookup(dictionary, wordNormalize(w)), std::nullopt) << w;
    }
}

TEST(Lyrics, EndToEndPercentSignInAFailingWord) {
    TempDir dir;
    writeFile(dir.path() / "Sound.XML", scoreOf({{"@AH0", "begin"}, {"@%d%s", "end"}}));
    test::RunResult run = runVarnelo(dir.path(), {"--no-pause", "--strict"});
    const std::string message = "Unknown phoneme '%d%s' in word '@AH0-@%d%s' (phonemes='AH0-%d%s'). Cannot create file.";
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(readFile(dir.path() / "Varnelo Error.txt"), message);
    EXPECT_NE(run.err.find("VarneloError: " + message + "\n"), std::string::npos);
    const std::string log = readFile(dir.path() / "debug.txt");
    EXPECT_EQ(log.substr(log.size() - message.size() - 14), "\nFATAL ERROR: " + message);
}

}  // namespace
}  // namespace varnelo

namespace varnelo {
namespace {

// The names of a note list's spans, silences left out.
std::string spanNames(const GrowList<Note>& notes) {
    Console silent;
    std::unique_ptr<SpanList> spans = spanBuildFromNotes(notes, silent);
    std::string names;
    for (int32_t i = 0; i < spans->size; ++i) {
        const std::string_view name = phonemeName[static_cast<size_t>(growGet(*spans, i)->phoneme)];
        if (name != "*") names += std::string(name) + " ";
    }
    return names;
}

TEST(Lyrics, ADiphthongHeldOverAMelismaGlidesOnceOnItsLastNote) {
    Dictionary dictionary;
    dictLoadText(dictionary, "HIGH  HH AY1\n");
    const std::string score = scoreOf({{"high", "single"}, {nullptr, ""}, {nullptr, ""}, {"@LAA1", "single"}});
    auto parser = lineScanText(score, "song.xml");
    musicXmlAssembleLyrics(*parser, dictionary, LyricOptions{});
    const int32_t held[] = {1, 1, 0, 0};
    for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(growGet(*parser->notes, i)->holdDiphthong, held[i]) << i;
    // The spans: one AY on each held note, the glide (AY then its second half) on the last.
    EXPECT_EQ(spanNames(*parser->notes), "H AY AY AY AY(2) L AA . ");

    // Strict, as the design sings it: every note glides through the diphthong.
    auto strict = lineScanText(score, "song.xml");
    LyricOptions options;
    options.strict = true;
    musicXmlAssembleLyrics(*strict, dictionary, options);
    for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(growGet(*strict->notes, i)->holdDiphthong, 0) << i;
    EXPECT_EQ(spanNames(*strict->notes), "H AY AY(2) AY AY(2) AY AY(2) L AA . ");
    // The phonemes each note sings are the same in both modes.
    for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(growGet(*strict->notes, i)->phonemes, growGet(*parser->notes, i)->phonemes) << i;
}

}  // namespace
}  // namespace varnelo
