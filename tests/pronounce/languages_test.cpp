// Lyrics in other languages, through espeak-ng: a row per word, letters to phonemes, and
// the fallbacks that keep an English word that the dictionary and the rules cannot sing
// from ending the run.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "pronounce/espeak.h"
#include "pronounce/word.h"
#include "tests/support/test_support.h"

namespace varnelo {
namespace {

using test::readFile;
using test::runVarnelo;
using test::sourcePath;
using test::TempDir;
using test::writeFile;

struct Row {
    const char* language;
    const char* letters;   // syllables between hyphens, one a note
    const char* phonemes;  // one syllable a note
};

TEST(Languages, EachLanguageSingsItsVowels) {
    const Row rows[] = {
        {"de", "Lie-be", "LIY1-BAX0"},
        {"de", "blau-e", "BLAW1-AX0"},          // vowels on both sides of the hyphen stay apart
        {"de", "Wie-se", "VIY1-ZAX0"},
        {"de", "ha-ben", "HAA1-BAX0N"},
        {"de", "schö-ne", "SHIH1-NAX0"},        // ø, lacking, as the nearest vowel
        {"de", "Freu-de", "FROY1-DAX0"},
        {"de", "Zeit", "TSAY1T"},
        {"it", "al-le", "AA1L-LIH0"},           // the final e is sung
        {"it", "mo-bi-le", "MAO1-BIY0-LIH0"},
        {"it", "a-mo-re", "AA0-MAO1-RIH0"},
        {"it", "mi-o", "MIY1-AO0"},
        {"la", "A-ve", "AA1-WEH0"},
        {"la", "Ma-ri-a", "MAA1-RIH0-AA0"},
        {"la", "gra-ti-a", "GRAA1-TIH0-AA0"},
        {"la", "Do-mi-nus", "DAO1-MIH0-NUH0S"},
        {"fr", "al-le", "AA1L-LAX1"},           // two notes: each syllable read on its own
        {"fr", "bon-jour", "BAO0-ZHUW1R"},      // nasal vowels as their oral ones
        {"fr", "lu-ne", "LIH1-NAX0"},
        {"fr", "vin", "VEH1"},
        {"es", "co-ra-zón", "KAO2-RAA0-THAO1N"},
        {"es", "ma-ña-na", "MAA0-NYAA1-NAA0"},
        {"es", "bai-la", "BAY1-LAA0"},
        {"ja", "さ-く-ら", "SAA0-KUW1-RAA0"},
        {"ja", "カ-タ-カ-ナ", "KAA2-TAA0-KAA1-NAA0"},
        {"ja", "こ-ん-に-ち-は", "KAO1-AX0N-NIY1-CHIY1-HAA1"},  // the moraic n on a schwa
        {"en", "war-bled", "WAO1-BAX0LD"},
        {"en", "&", "AA1ND"},
        {"it", "3", "TRIH1"},                   // digits read as numbers in the language
        {"pt", "co-ra-ção", "KUW2-RAH0-SAW1"},
        {"sv", "kär-lek", "SHEH1R-LAX0K"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(wordFromEspeak(row.language, row.letters).value_or("(no language)"), row.phonemes)
            << row.language << " " << row.letters;
    }
    EXPECT_EQ(wordFromEspeak("xx-nowhere", "la"), std::nullopt);
    EXPECT_EQ(wordFromEspeak("../de", "la"), std::nullopt);  // a path is no language
}

TEST(Languages, WordsWithoutAVowelAreGivenOneFromTheirLetters) {
    const Row rows[] = {
        {"", "wrld", "RAX0LD"},
        {"", "st-ra", "SAX0T-RAA1"},
        {"", "kst", "KAX0ST"},   // no vowel letter: a schwa, after the first consonant
        {"", "n", "AX0N"},       // a nasal alone: a schwa before it
        {"", "pst", "PAX0ST"},
    };
    const std::string phonemes[] = {"RLD", "ST-RAA1", "KST", "N", "PST"};
    for (size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_EQ(wordGiveVowels(phonemes[i], rows[i].letters), rows[i].phonemes) << rows[i].letters;
    }
    EXPECT_EQ(wordGiveVowels("BRAA1-ST", "bra-sit"), "BRAA1-SIY0T");  // a syllable with a vowel stays
}

TEST(Languages, TheEnglishSourcesFallBackOutsideStrict) {
    const Dictionary none;
    WordRequest request;
    request.text = "wrld";
    request.where = " in measure 4 of part 'P1'";
    // Strict: the design's check, its message unchanged.
    request.strict = true;
    EXPECT_FATAL(wordPronounceIn(none, request), "Vowel missing in syllable 0 of 'wrld' (phonemes='RLD'). Cannot create file.");
    // Otherwise espeak-ng reads it, and the fallback says so.
    request.strict = false;
    WordPronunciation sung = wordPronounceIn(none, request);
    EXPECT_EQ(sung.fallback.substr(0, 57), "Vowel missing in syllable 0 of 'wrld' (phonemes='RLD'); s");
    EXPECT_NE(sung.fallback.find("from espeak-ng (en)"), std::string::npos);
    EXPECT_EQ(pronunciationProblem(sung.phonemes, "wrld"), std::nullopt);

    // A word the English sources sing has no fallback.
    request.text = "love";
    EXPECT_EQ(wordPronounceIn(none, request).fallback, "");
    EXPECT_EQ(wordPronounceIn(none, request).phonemes, wordPronounce(none, "love"));

    // An unknown phoneme the user wrote stays fatal, naming where it stands.
    request.text = "@XYZ1";
    EXPECT_FATAL(wordPronounceIn(none, request),
                 "Unknown phoneme 'XYZ1' in word '@XYZ1' (phonemes='XYZ1'). Cannot create file. (in measure 4 of part 'P1')");
    // Also where an earlier syllable lacks a vowel (found by the fuzzer).
    request.text = "@-XASNT";
    EXPECT_FATAL(wordPronounceIn(none, request),
                 "Unknown phoneme 'XASN' in word '@-XASNT' (phonemes='-XASNT'). Cannot create file. (in measure 4 of part 'P1')");
    // A syllable without a vowel among them is given a schwa.
    request.text = "@HAH0-ST";
    sung = wordPronounceIn(none, request);
    EXPECT_EQ(sung.phonemes, "HAH0-SAX0T");
    EXPECT_NE(sung.fallback, "");

    // A language espeak-ng does not know: the English sources; strict, the end.
    request.text = "love";
    request.language = "xx";
    sung = wordPronounceIn(none, request);
    EXPECT_EQ(sung.phonemes, wordPronounce(none, "love"));
    EXPECT_NE(sung.fallback.find("espeak-ng has no language 'xx'"), std::string::npos);
    request.strict = true;
    EXPECT_FATAL(wordPronounceIn(none, request), "espeak-ng has no language 'xx' for the word 'love' in measure 4 of part 'P1'");

    // A dictionary's phoneme that names nothing, and no espeak-ng to turn to: the vowels alone.
    const Dictionary bad = [] {
        Dictionary made;
        dictLoadText(made, "LOVE  L AH1 V XX\n");
        return made;
    }();
    request.strict = false;
    request.text = "love";
    request.language = "en-xx-none";
    sung = wordPronounceIn(bad, request);
    EXPECT_EQ(pronunciationProblem(sung.phonemes, "love"), std::nullopt) << sung.phonemes;
}

TEST(Languages, PlaceholdersAreSchwaAndTheirConsonant) {
    EXPECT_EQ(wordExpandPlaceholders("WAO1R-BAXLD"), "WAO1R-BAX0LD");
    EXPECT_EQ(wordExpandPlaceholders("JIH1NG-GAXL"), "JIH1NG-GAX0L");
    EXPECT_EQ(wordExpandPlaceholders("AXMAXN"), "AX0MAX0N");
    EXPECT_EQ(wordExpandPlaceholders("AXL1"), "AXL1");  // 1 is no token: left for the check
    EXPECT_EQ(wordExpandPlaceholders("AXLX0"), "AXLX0");  // an unknown token: left for the check
    const Dictionary none;
    EXPECT_EQ(wordPronounce(none, "@AXN"), "AX0N");
}

// ---- Whole songs ----------------------------------------------------------------------

// The phonemes of every note, as the listing shows them.
std::vector<std::string> sungPhonemes(const std::string& log) {
    std::vector<std::string> phonemes;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("phonemes=", 0) == 0) phonemes.push_back(line.substr(9));
    }
    return phonemes;
}

TEST(Languages, FixturesSingTheirLanguagesSyllableBySyllable) {
    struct Song {
        const char* file;
        const char* language;  // as the notes file shows it
        std::vector<std::string> phonemes;
    } songs[] = {
        {"german.musicxml", "de", {"LIY1", "BAX0", "BLAW1", "AX0", "SHIH1", "NAX0"}},
        {"italian.musicxml", "it", {"AA1L", "LIH0", "MAO1", "BIY0", "LIH0", "AA0", "MAO1", "RIH0"}},
        {"latin.musicxml", "la", {"AA1", "WEH0", "MAA1", "RIH0", "AA0", "GRAA1", "TIH0", "AA0", "PLEH1", "NAA0"}},
        {"french.musicxml", "fr", {"AA1L", "LAX1", "LIH1", "NAX0", "BAO0", "ZHUW1R"}},
        {"spanish.musicxml", "es", {"KAO2", "RAA0", "THAO1N", "MAA0", "NYAA1", "NAA0"}},
        {"japanese.musicxml", "ja", {"SAA0", "KUW1", "RAA0", "KAO1", "AX0N", "NIY1", "CHIY1", "HAA1"}},
    };
    for (const Song& song : songs) {
        SCOPED_TRACE(song.file);
        TempDir dir;
        const test::RunResult run = runVarnelo(
            dir.path(), {sourcePath(std::string("tests/fixtures/languages/") + song.file), "--notes", "notes.tsv", "--no-pause"});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err.find("Warning"), std::string::npos) << run.err;
        EXPECT_EQ(sungPhonemes(readFile(dir.path() / "debug.txt")), song.phonemes);
        const std::string notes = readFile(dir.path() / "notes.tsv");
        EXPECT_NE(notes.find(std::string("\t") + song.language + "\n"), std::string::npos) << notes;
        EXPECT_EQ(readFile(dir.path() / "out.wav").substr(0, 4), "RIFF");
    }
}

std::string songOf(const std::string& lyric, const std::string& lyricAttributes = "") {
    return "<?xml version=\"1.0\"?>\n<score-partwise>\n<part-list><score-part id=\"P1\"><part-name>V</part-name>"
           "</score-part></part-list>\n<part id=\"P1\">\n<measure number=\"7\">\n<attributes><divisions>1</divisions>"
           "</attributes>\n<note><pitch><step>C</step><octave>4</octave></pitch><duration>1</duration>\n<lyric" +
           lyricAttributes + "><syllabic>single</syllabic><text>" + lyric + "</text></lyric></note>\n"
           "</measure>\n</part>\n</score-partwise>\n";
}

TEST(Languages, NoDeadEndByDefault) {
    TempDir dir;
    writeFile(dir.path() / "Sound.XML", songOf("wrld"));
    const test::RunResult run = runVarnelo(dir.path(), {"--no-pause"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("Warning: the word 'wrld' in measure 7 of part 'P1': Vowel missing in syllable 0 of 'wrld' "
                           "(phonemes='RLD'); sung as '"),
              std::string::npos)
        << run.err;
    // --strict: the design's message, status and files.
    const test::RunResult strict = runVarnelo(dir.path(), {"--no-pause", "-q", "--strict", "-o", "strict.wav"});
    EXPECT_EQ(strict.status, 1);
    const std::string message = "Vowel missing in syllable 0 of 'wrld' (phonemes='RLD'). Cannot create file.";
    EXPECT_EQ(strict.err, "VarneloError: " + message + "\n");
    EXPECT_EQ(readFile(dir.path() / "Varnelo Error.txt"), message);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "strict.wav"));
    // Explicit phonemes that name nothing stay fatal, and say where.
    writeFile(dir.path() / "Sound.XML", songOf("@XYZ1"));
    const test::RunResult unknown = runVarnelo(dir.path(), {"--no-pause", "-q"});
    EXPECT_EQ(unknown.status, 1);
    EXPECT_EQ(unknown.err, "VarneloError: Unknown phoneme 'XYZ1' in word '@XYZ1' (phonemes='XYZ1'). Cannot create "
                           "file. (in measure 7 of part 'P1')\n");
}

TEST(Languages, TheCommandLineLanguage) {
    TempDir dir;
    writeFile(dir.path() / "Sound.XML", songOf("amo-re"));
    writeFile(dir.path() / "lang.xml", songOf("Liebe", " xml:lang=\"de\""));
    const test::RunResult run = runVarnelo(dir.path(), {"--language", "it", "--notes", "n.tsv", "--no-pause", "-q"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(readFile(dir.path() / "n.tsv").find("\tamo-re\tit\n"), std::string::npos);
    // The score's own language comes first.
    const test::RunResult own = runVarnelo(dir.path(), {"lang.xml", "--language", "it", "--notes", "n.tsv", "--no-pause", "-q"});
    EXPECT_EQ(own.status, 0) << own.err;
    EXPECT_NE(readFile(dir.path() / "n.tsv").find("\tLiebe\tde\n"), std::string::npos);
    const test::RunResult bad = runVarnelo(dir.path(), {"--language", "zz9", "--no-pause", "-q"});
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.err, "VarneloError: Unknown language 'zz9': espeak-ng has no voice for it\n");
}

TEST(Languages, AnEnglishSongNeverStartsEspeak) {
    EXPECT_FALSE(espeakStarted());
    const Dictionary none;
    WordRequest request;
    request.text = "Hel-lo";
    (void)wordPronounceIn(none, request);
    EXPECT_FALSE(espeakStarted());
    request.language = "de";
    (void)wordPronounceIn(none, request);
    EXPECT_TRUE(espeakStarted());
}

}  // namespace
}  // namespace varnelo
