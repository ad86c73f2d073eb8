// End-to-end runs of the varnelo binary: stage texts, the fatal-error path and options.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_support.h"

namespace varnelo {
namespace {

using test::readFile;
using test::runVarnelo;
using test::TempDir;
using test::writeFile;

// One quarter note and one quarter rest: at 120 a minute and 4 divisions, a duration of 4 lasts
// 0.5 s, the 500.000000 in the dump below. The @ marks a lyric given as phonemes, which the dump
// shows without it.
const char* const SMALL_SCORE =
    "<?xml version=\"1.0\"?>\n<score-partwise>\n<part id=\"P1\">\n<measure number=\"1\">\n<attributes>\n"
    "<divisions>4</divisions>\n<time>\n<beats>4</beats>\n<beat-type>4</beat-type>\n</time>\n</attributes>\n"
    "<sound tempo=\"120\"/>\n<note>\n<pitch>\n<step>G</step>\n<octave>4</octave>\n</pitch>\n<duration>4</duration>\n"
    "<lyric>\n<syllabic>single</syllabic>\n<text>@LAH1V</text>\n</lyric>\n</note>\n<note>\n<rest/>\n"
    "<duration>4</duration>\n</note>\n</measure>\n</part>\n</score-partwise>\n";

TEST(Driver, MissingScore) {
    TempDir dir;
    test::RunResult run = runVarnelo(dir.path(), {});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    // With no score named, Sound.XML is tried, and the stages reached so far are listed before the
    // error. The same message then goes to the error file without a prefix and to the log behind a
    // line break and FATAL ERROR.
    EXPECT_EQ(run.err, "phoneInit\nLoading Dictionary\nmusicXmlParse\nVarneloError: Unable to open 'Sound.XML'\n");
    EXPECT_EQ(readFile(dir.path() / "Varnelo Error.txt"), "Unable to open 'Sound.XML'");
    EXPECT_EQ(readFile(dir.path() / "debug.txt"), "\nFATAL ERROR: Unable to open 'Sound.XML'");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "out.wav"));
}

TEST(Driver, ScoreNamedOnTheCommandLineIsNamedInMessages) {
    TempDir dir;
    test::RunResult run = runVarnelo(dir.path(), {"songs/none.musicxml", "-q"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    // -q silences the stage names but not the error itself.
    EXPECT_EQ(run.err, "VarneloError: Unable to open 'songs/none.musicxml'\n");
}

TEST(Driver, SmallScoreRunsEveryStage) {
    TempDir dir;
    writeFile(dir.path() / "Sound.XML", SMALL_SCORE);
    test::RunResult run = runVarnelo(dir.path(), {});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "phoneInit\nLoading Dictionary\nmusicXmlParse\nspanBuildFromNotes\n");
    const std::string dump =
        "musicXmlDump\nPARSER VALUES\nbpm=120\ndivisions=4\nbeats=4\ncurrentMeasure=1\n"
        "NOTE 0 --------------- \nstep=G\noctave=4\nalter=0\nduration=500.000000\nlyric=@LAH1V\nphonemes=LAH1V\n"
        "NOTE 1 --------------- \nRestduration=500.000000\nspanDump\nPHONEME\tMS\tFREQUENCY\n";
    std::string log = readFile(dir.path() / "debug.txt");
    // Just the start of the log is compared, up to the heading of the phoneme table; the rows
    // below it are left open.
    EXPECT_EQ(log.substr(0, dump.size()), dump);
    EXPECT_NE(log.find("Building the framesCreating the synthesizerRendering..."), std::string::npos);
    EXPECT_NE(run.out.find("Building the framesCreating the synthesizerRendering..."), std::string::npos);
    const std::string closing = "Created the file out.wav\n";
    // Without this check a shorter output would make the unsigned subtraction below wrap, and
    // substr would throw.
    ASSERT_GE(run.out.size(), closing.size());
    EXPECT_EQ(run.out.substr(run.out.size() - closing.size()), closing);
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "out.wav"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "Varnelo Error.txt"));
    // The log ends with the last phoneme name the render loop wrote, no line break.
    EXPECT_EQ(log.back(), '.');

    // A second run replaces the log rather than appending to it.
    ASSERT_EQ(runVarnelo(dir.path(), {}).status, 0);
    EXPECT_EQ(readFile(dir.path() / "debug.txt"), log);
}

TEST(Driver, QuietRunPrintsNothing) {
    TempDir dir;
    writeFile(dir.path() / "song.xml", SMALL_SCORE);
    test::RunResult run = runVarnelo(dir.path(), {"song.xml", "-q", "-o", "song.wav", "--log", "song.txt"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "song.wav"));
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "song.txt"));
}

TEST(Driver, PercentSignInAMessageStaysUnchanged) {
    TempDir dir;
    std::string song = SMALL_SCORE;
    // 6 is the length of @LAH1V, the text being replaced.
    song.replace(song.find("@LAH1V"), 6, "@100%d%s");
    writeFile(dir.path() / "Sound.XML", song);
    test::RunResult run = runVarnelo(dir.path(), {"--strict"});
    // The reported phoneme, 100%, is the first four characters of the word. The %d and %s must
    // come through as they stand: formatting the finished message a second time would read
    // arguments that do not exist.
    const std::string message =
        "Unknown phoneme '100%' in word '@100%d%s' (phonemes='100%d%s'). Cannot create file.";
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(readFile(dir.path() / "Varnelo Error.txt"), message);
    EXPECT_NE(run.err.find("VarneloError: " + message + "\n"), std::string::npos);
    std::string log = readFile(dir.path() / "debug.txt");
    // 14 is the length of the line break and "FATAL ERROR: " together, so the message must be the
    // very end of the log.
    EXPECT_EQ(log.substr(log.size() - message.size() - 14), "\nFATAL ERROR: " + message);
}

TEST(Driver, UnwritableLogDoesNotStopTheRun) {
    TempDir dir;
    writeFile(dir.path() / "Sound.XML", SMALL_SCORE);
    // The folders do not exist, so the log cannot be opened; the song must be written all the
    // same.
    test::RunResult run = runVarnelo(dir.path(), {"--log", "no/such/dir/debug.txt"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "out.wav"));
}

TEST(Driver, CommandLine) {
    TempDir dir;
    test::RunResult help = runVarnelo(dir.path(), {"--help"});
    EXPECT_EQ(help.status, 0);
    for (const char* option : {"--output", "--dictionary", "--log", "--no-pause", "--quiet", "--frames", "--version",
                               "--language", "--strict"}) {
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    }
    EXPECT_EQ(runVarnelo(dir.path(), {"--version"}).out, "varnelo 0.1.0\n");

    // An unknown option, an option without its value and a second score. The first vector is
    // spelled out because bare braces give the list no type to deduce.
    for (std::vector<std::string> bad : {std::vector<std::string>{"--bogus"}, {"-o"}, {"a.xml", "b.xml"}}) {
        test::RunResult run = runVarnelo(dir.path(), bad);
        // Status 2 tells a wrong command line from a run that failed, which ends with 1.
        EXPECT_EQ(run.status, 2) << bad[0];
        EXPECT_EQ(run.out, "");
        // One line break means a one-line message, not the whole help text.
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
}

}  // namespace
}  // namespace varnelo
