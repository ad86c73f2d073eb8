/*
 * Runs the converter from Festival's dictionary format to the program's own, first on text in
 * memory and then on files. The text tests pin the output, the count for each reason an entry is
 * dropped, and that the dictionary loader accepts the result. The file tests expect status 0 with
 * a summary, or 1 with a message in the report. After a failure the output must still hold its
 * earlier text, and the folder is listed to show that no temporary file remains.
 */
#include "tools/dictconvert.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "pronounce/dictionary.h"
#include "tests/support/test_support.h"

namespace varnelo {
namespace {

TEST(DictConvert, ConvertsASmallSource) {
    // Each dropped entry here fails for a single reason, so every counter below can be traced to
    // its line. The header line and the blank last line are no entries and are not counted.
    const char* const source =
        "MNCL\n"
        "(\"hello\" nil (((hh ax) 0) ((l ow) 1)))\n"
        "(\"a\" dt (((ax) 0)))\n"
        "(\"a\" n (((ey) 1)))\n"                                    // a later entry of A
        "(\"judge\" nil (((jh ah jh) 1)))\n"
        "(\"Awol\" n (((ey) 1) ((w ao l) 0)))\n"
        "(\"blouin\" nil (((b l) 0) ((w iy n) 1)))\n"              // a syllable without a vowel
        "(\"ogn\" nil (((aa g) 1) ((n) 0)))\n"                     // the same at the end
        "(\"hmmm\" nil (((hh m) 0)))\n"                            // no vowel at all
        "(\"junge\" nil (((jh ah n g) 1)))\n"                      // N G would read back as NG
        "(\"qxz\" nil (((k x z) 1)))\n"                            // X is no phoneme
        "(\"x-ray\" nil (((eh k s) 1) ((r ey) 0)))\n"              // the loader refuses the hyphen
        "(\"broken\" nil (((b r ow) 1)\n"
        "\n";
    // The stress number of a syllable moves onto its vowel, so ((l ow) 1) becomes L OW1, and a
    // dash stands between syllables. One without a vowel cannot carry stress and joins its
    // neighbour: the next one in BLOUIN, the previous one in OGN. The first entry of a word wins,
    // which gives A its AX0 and not EY1.
    const DictConvertResult result = dictConvert(source);
    EXPECT_EQ(result.text,
              "A  AX0\n"
              "AWOL  EY1 - W AO0 L\n"
              "BLOUIN  B L W IY1 N\n"
              "HELLO  HH AX0 - L OW1\n"
              "JUDGE  JH AH1 JH\n"
              "OGN  AA1 G N\n");
    // The counts add up: 6 words written and 6 entries dropped, one for each of the six reasons.
    // Joined syllables are counted apart, since their words are kept.
    EXPECT_EQ(result.sourceEntries, 12);
    EXPECT_EQ(result.words, 6);
    EXPECT_EQ(result.duplicates, 1);
    EXPECT_EQ(result.malformed, 1);
    EXPECT_EQ(result.unusableWords, 1);
    EXPECT_EQ(result.unknownPhonemes, 1);
    EXPECT_EQ(result.noVowel, 1);
    EXPECT_EQ(result.runTogether, 1);
    EXPECT_EQ(result.mergedSyllables, 2);
    EXPECT_EQ(dictConvertSummary(result),
              "12 source entries, 6 words written; dropped: 1 later entries of a word, 1 unreadable, "
              "1 with characters no lyric keeps, 1 with unknown phonemes, 1 without a vowel, "
              "1 whose phonemes run together; 2 syllables without a vowel joined to a neighbour\n");

    // What the converter writes, the loader reads back.
    Dictionary dictionary;
    dictLoadText(dictionary, result.text);
    // The lookup passes over the hyphen in the lyric. The loaded form has no spaces and shorter
    // names, HH as H and JH as J, which is why a separate N and G could not be told from NG.
    EXPECT_EQ(dictLookup(dictionary, "HEL-LO"), "HAX0-LOW1");
    EXPECT_EQ(dictLookup(dictionary, "JUDGE"), "JAH1J");
    EXPECT_EQ(dictLookup(dictionary, "A"), "AX0");
}

TEST(DictConvert, SortsByBytes) {
    // The source is out of order on purpose, and a word that begins another comes first: A, AB,
    // ABC.
    const DictConvertResult result = dictConvert(
        "(\"zoo\" nil (((z uw) 1)))\n(\"ab\" nil (((ae b) 1)))\n(\"abc\" nil (((ae b k) 1)))\n(\"a\" nil (((ax) 0)))\n");
    EXPECT_EQ(result.text, "A  AX0\nAB  AE1 B\nABC  AE1 B K\nZOO  Z UW1\n");
}

const char* const SOURCE = "(\"hello\" nil (((hh ax) 0) ((l ow) 1)))\n(\"a\" dt (((ax) 0)))\n";
const char* const EARLIER = "EARLIER  ER1 L IY0 ER0\n";

// Every refusal leaves the output as it was, and no temporary beside it.
TEST(DictConvert, RefusesWhatItCannotConvertAndKeepsTheOutput) {
    struct Case {
        const char* what;
        std::string source;  // in the folder, or absolute
        std::string message;
    };
    test::TempDir dir;
    const std::string folder = dir.file("folder");
    std::filesystem::create_directory(folder);
    test::writeFile(dir.path() / "empty.txt", "");
    test::writeFile(dir.path() / "festival.txt", SOURCE);
    const std::string output = dir.file("out.txt");
    const std::vector<Case> cases = {
        {"a folder", folder, "Unable to read '" + folder + "': Is a directory"},
        {"a device without end", "/dev/zero", "Unable to read '/dev/zero': it is not a file (a device or a pipe)"},
        {"no such file", dir.file("none.txt"), "Unable to read '" + dir.file("none.txt") + "': No such file or directory"},
        {"an empty source", dir.file("empty.txt"),
         "No entry of Festival's dictionary in '" + dir.file("empty.txt") + "' (0 entry lines, none usable): nothing was "
                                                                            "written"},
        {"the arguments swapped: a converted dictionary as the source", output,
         "The output '" + output + "' is the same file as the source '" + output + "': nothing was written"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Written anew for each case, so that damage done by one cannot hide in the next. It also
        // makes the output exist when it is given as its own source.
        test::writeFile(output, EARLIER);
        std::string report;
        EXPECT_EQ(dictConvertFiles(c.source, output, report), 1);
        EXPECT_EQ(report, c.message);
        EXPECT_EQ(test::readFile(output), EARLIER);
    }
    // A converted dictionary given as the source of another output has no Festival entry.
    std::string report;
    test::writeFile(dir.path() / "converted.txt", EARLIER);
    // The output still holds the earlier text from the last round, and this call must leave it
    // alone as well.
    EXPECT_EQ(dictConvertFiles(dir.file("converted.txt"), output, report), 1);
    EXPECT_EQ(report, "No entry of Festival's dictionary in '" + dir.file("converted.txt") +
                          "' (0 entry lines, none usable): nothing was written");
    // An output that cannot be written is named with the reason.
    EXPECT_EQ(dictConvertFiles(dir.file("festival.txt"), folder, report), 1);
    EXPECT_EQ(report, "Unable to write '" + folder + "': Is a directory");

    // The successful run comes last and replaces the earlier text, which shows that the refusals
    // above were not caused by the folder or the output path.
    EXPECT_EQ(dictConvertFiles(dir.file("festival.txt"), output, report), 0);
    EXPECT_EQ(test::readFile(output), "A  AX0\nHELLO  HH AX0 - L OW1\n");
    // The first 34 characters end at the semicolon, just before the list of dropped entries.
    EXPECT_EQ(report.substr(0, 34), "2 source entries, 2 words written;");
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    // The list is exact, so a temporary file left by any of the runs above would fail it.
    EXPECT_EQ(names, (std::vector<std::string>{"converted.txt", "empty.txt", "festival.txt", "folder", "out.txt"}));
}

// A disk that fills up halfway: the file size limit makes the write fail, the earlier
// output stays whole.
TEST(DictConvert, AWriteThatFailsHalfwayKeepsTheEarlierOutput) {
    test::TempDir dir;
    std::string source;
    for (int i = 0; i < 2000; ++i) {
        // Counts in base 26 with three letters, so the words differ: 0 gives waaa, 1 gives waab
        // and 1999 gives wcyx. A converted line takes 20 bytes, about 40000 in all, which is far
        // beyond the limit set below.
        const std::string word{'w', static_cast<char>('a' + i / 676), static_cast<char>('a' + i / 26 % 26),
                               static_cast<char>('a' + i % 26)};
        source += "(\"" + word + "\" nil (((w ax) 0) ((l ow) 1)))\n";
    }
    // Both files are written before the limit is lowered; the source is itself longer than 4096
    // bytes and would otherwise be cut off.
    test::writeFile(dir.path() / "festival.txt", source);
    test::writeFile(dir.path() / "out.txt", EARLIER);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = 4096;
    // Without this the signal sent at the limit would end the test program before the converter
    // could report the error.
    auto previous = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string report;
    const int status = dictConvertFiles(dir.file("festival.txt"), dir.file("out.txt"), report);
    // The converter reports through its status and not by an exception, so the limit and the
    // signal handler are put back here before anything is checked.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, previous);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(report, "Unable to write '" + dir.file("out.txt") + "': File too large");
    EXPECT_EQ(test::readFile(dir.path() / "out.txt"), EARLIER);
}

}  // namespace
}  // namespace varnelo
