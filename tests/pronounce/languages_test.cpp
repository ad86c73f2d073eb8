// Lyrics in other languages, through espeak-ng: a row per word, letters to phonemes, and
// the fallbacks that keep an English word that the dictionary and the rules cannot sing
// from ending the run.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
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
        {"en", "42", "FAO1TIY0TUW1"},
        {"en", "2000", "TUW1THAW1ZAX0ND"},
        {"en", "1st", "FAX1ST"},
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

TEST(Languages, EspeakReadsNoLongText) {
    // A word longer than WORD_SPOKEN_MAX is read syllable by syllable.
    std::string word = "la";
    for (int i = 1; i < 200; ++i) word += "-la";
    bool cut = true;
    const std::optional<std::string> sung = wordFromEspeak("it", word, &cut);
    ASSERT_TRUE(sung.has_value());
    EXPECT_FALSE(cut);
    std::string each = "LAA1";
    for (int i = 1; i < 200; ++i) each += "-LAA1";
    EXPECT_EQ(*sung, each);
    // A syllable longer than that is read from its start, cut at a character, and the
    // warning says so.
    const std::string accents(2 * 200, 'x');
    std::string letters;
    for (int i = 0; i < 200; ++i) letters += "\xC3\xA0";  // a grave: two bytes, none cut in half
    EXPECT_EQ(wordFromEspeak("it", letters, &cut).has_value(), true);
    EXPECT_TRUE(cut);
    WordRequest request;
    request.text = accents;
    request.letters = letters;
    request.language = "it";
    const WordPronunciation cutShort = wordPronounceIn(Dictionary{}, request);
    EXPECT_EQ(cutShort.fallback.substr(0, 59), "syllables longer than 48 bytes are read from their first 48");
    EXPECT_EQ(pronunciationProblem(cutShort.phonemes, accents), std::nullopt);
    // A long run of digits is read digit by digit, whatever its length.
    const std::string sevens(130, '7');
    request.text = sevens;
    request.letters = sevens;
    request.language = "en";
    const WordPronunciation digits = wordPronounceIn(Dictionary{}, request);
    EXPECT_EQ(digits.phonemes.substr(0, 18), "SEH1VAX0NSEH1VAX0N");
    EXPECT_EQ(pronunciationProblem(digits.phonemes, request.text), std::nullopt);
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

TEST(Languages, ContractionsThatBeginWithAnApostropheSingTheirDictionaryPronunciations) {
    const struct {
        const char* lyric;
        const char* dictionary;  // by default, from the bundled dictionary
        const char* rules;       // --strict: the design's loader passes the line over
    } rows[] = {
        {"'Tis", "TIH1Z", "TIH1S"},
        {"\xE2\x80\x99twas", "TWAH1Z", "TWAA1S"},  // the typographic apostrophe
        {"'em", "AX0M", "EHM"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.lyric);
        TempDir dir;
        writeFile(dir.path() / "Sound.XML", songOf(row.lyric));
        const test::RunResult sung = runVarnelo(dir.path(), {"--no-pause", "-q"});
        ASSERT_EQ(sung.status, 0) << sung.err;
        EXPECT_EQ(sungPhonemes(readFile(dir.path() / "debug.txt")), std::vector<std::string>{row.dictionary});
        const test::RunResult strict = runVarnelo(dir.path(), {"--no-pause", "-q", "--strict"});
        ASSERT_EQ(strict.status, 0) << strict.err;
        EXPECT_EQ(sungPhonemes(readFile(dir.path() / "debug.txt")), std::vector<std::string>{row.rules});
    }
}

TEST(Languages, TheCommandLineLanguage) {
    TempDir dir;
    writeFile(dir.path() / "Sound.XML", songOf("amo-re"));
    writeFile(dir.path() / "lang.xml", songOf("Liebe", " xml:lang=\"de\""));
    const test::RunResult run = runVarnelo(dir.path(), {"--language", "it", "--notes", "n.tsv", "--no-pause", "-q"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(readFile(dir.path() / "n.tsv").find("\tamo-re\t89\tit\n"), std::string::npos);
    // The score's own language comes first.
    const test::RunResult own = runVarnelo(dir.path(), {"lang.xml", "--language", "it", "--notes", "n.tsv", "--no-pause", "-q"});
    EXPECT_EQ(own.status, 0) << own.err;
    EXPECT_NE(readFile(dir.path() / "n.tsv").find("\tLiebe\t89\tde\n"), std::string::npos);
    const test::RunResult bad = runVarnelo(dir.path(), {"--language", "zz9", "--no-pause", "-q"});
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.err, "VarneloError: Unknown language 'zz9': espeak-ng has no voice for it\n");
}

// MD5 (RFC 1321) of bytes, in hexadecimal: the fingerprint `md5sum` prints.
std::string md5Hex(const std::string& bytes) {
    static constexpr std::array<uint32_t, 64> K = {
        0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
        0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
        0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
        0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
        0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
        0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
        0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
        0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
    static constexpr std::array<uint32_t, 16> R = {7, 12, 17, 22, 5, 9, 14, 20, 4, 11, 16, 23, 6, 10, 15, 21};
    std::string message = bytes;
    const uint64_t bits = uint64_t{bytes.size()} * 8;
    message.push_back('\x80');
    while (message.size() % 64 != 56) message.push_back('\0');
    for (int i = 0; i < 8; ++i) message.push_back(static_cast<char>((bits >> (8 * i)) & 0xFF));
    uint32_t h[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    for (size_t block = 0; block < message.size(); block += 64) {
        uint32_t m[16];
        for (size_t i = 0; i < 16; ++i) {
            m[i] = 0;
            for (size_t b = 0; b < 4; ++b) {
                m[i] |= uint32_t{static_cast<unsigned char>(message[block + 4 * i + b])} << (8 * b);
            }
        }
        uint32_t a = h[0], b = h[1], c = h[2], d = h[3];
        for (uint32_t i = 0; i < 64; ++i) {
            uint32_t f = 0;
            uint32_t g = 0;
            if (i < 16) {
                f = (b & c) | (~b & d);
                g = i;
            } else if (i < 32) {
                f = (d & b) | (~d & c);
                g = (5 * i + 1) % 16;
            } else if (i < 48) {
                f = b ^ c ^ d;
                g = (3 * i + 5) % 16;
            } else {
                f = c ^ (b | ~d);
                g = (7 * i) % 16;
            }
            const uint32_t shift = R[(i / 16) * 4 + i % 4];
            const uint32_t sum = a + f + K[i] + m[g];
            a = d;
            d = c;
            c = b;
            b = b + ((sum << shift) | (sum >> (32 - shift)));
        }
        h[0] += a;
        h[1] += b;
        h[2] += c;
        h[3] += d;
    }
    std::string hex;
    for (const uint32_t word : h) {
        for (int i = 0; i < 4; ++i) {
            char digits[3];
            std::snprintf(digits, sizeof digits, "%02x", static_cast<unsigned>((word >> (8 * i)) & 0xFF));
            hex += digits;
        }
    }
    return hex;
}

TEST(Languages, StrictSingsTheDemoAsTheDesignDoes) {
    EXPECT_EQ(md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(md5Hex("The quick brown fox jumps over the lazy dog"), "9e107d9d372bb6826bd81d3542a419d6");
    const std::string demo = sourcePath("examples/demo.musicxml");
    TempDir dir;
    // --strict: the demo's bytes as they always were, from either renderer.
    const test::RunResult strict =
        runVarnelo(dir.path(), {demo, "-o", "strict.wav", "--log", "strict.txt", "--no-pause", "-q", "--strict"});
    ASSERT_EQ(strict.status, 0) << strict.err;
    const std::string strictWav = readFile(dir.path() / "strict.wav");
    EXPECT_EQ(md5Hex(strictWav), "a0c20bdc93d13654f00ce36d86d0d97e");
    const test::RunResult plain = runVarnelo(
        dir.path(), {demo, "-o", "plain.wav", "--log", "plain.txt", "--no-pause", "-q", "--strict", "--renderer", "plain"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_TRUE(readFile(dir.path() / "plain.wav") == strictWav);
    EXPECT_EQ(readFile(dir.path() / "plain.txt"), readFile(dir.path() / "strict.txt"));

    // By default the diphthong of "high", held over a melisma of two notes, glides once, on
    // its last note; strict, each note glides through it.
    const test::RunResult defaults =
        runVarnelo(dir.path(), {demo, "-o", "default.wav", "--log", "default.txt", "--no-pause", "-q"});
    ASSERT_EQ(defaults.status, 0) << defaults.err;
    const std::string strictLog = readFile(dir.path() / "strict.txt");
    const std::string defaultLog = readFile(dir.path() / "default.txt");
    EXPECT_NE(strictLog.find("*H*AY*AY(2)*AY*AY(2)*L*"), std::string::npos);
    EXPECT_EQ(defaultLog.find("*H*AY*AY(2)*AY*AY(2)*L*"), std::string::npos);
    EXPECT_NE(defaultLog.find("*H*AY*AY*AY(2)*L*"), std::string::npos);
    EXPECT_FALSE(readFile(dir.path() / "default.wav") == strictWav);
}

TEST(Languages, StrictTakesLyricTextsAsTheirElementsGiveThem) {
    // Finale's "don't & won't" on one note: by default the & is a word of its own ("and");
    // strict, it is not sung, as the design reads the text.
    TempDir dir;
    const std::string song = sourcePath("tests/fixtures/scores/finale_song.musicxml");
    ASSERT_EQ(runVarnelo(dir.path(), {song, "-o", "s.wav", "--log", "strict.txt", "--no-pause", "-q", "--strict"}).status, 0);
    ASSERT_EQ(runVarnelo(dir.path(), {song, "-o", "d.wav", "--log", "default.txt", "--no-pause", "-q"}).status, 0);
    EXPECT_NE(readFile(dir.path() / "strict.txt").find("\nphonemes=DOW1NTWOW1NT\n"), std::string::npos);
    EXPECT_NE(readFile(dir.path() / "default.txt").find("\nphonemes=DOW1NTAA1NDWOW1NT\n"), std::string::npos);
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
