// End-to-end runs of the varnelo binary on bad inputs: every one gets its own clear
// message and exit status, and none touches the out.wav an earlier run left behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/test_support.h"

namespace varnelo {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::runVarnelo;
using test::TempDir;
using test::writeFile;

const std::string EARLIER_WAV = "RIFF an earlier run's out.wav, which no failed run may touch";

// ---- Scores ------------------------------------------------------------------------

// One part, one measure, one element a line: both readers take it.
std::string score(const std::string& music, const std::string& attributes = "<divisions>1</divisions>\n",
                  const std::string& measure = "1") {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<score-partwise version=\"3.1\">\n<part-list>\n"
           "<score-part id=\"P1\">\n<part-name>Voice</part-name>\n</score-part>\n</part-list>\n<part id=\"P1\">\n"
           "<measure number=\"" + measure + "\">\n<attributes>\n" + attributes + "</attributes>\n" + music +
           "</measure>\n</part>\n</score-partwise>\n";
}

std::string note(const std::string& lyric, const std::string& duration = "1", const std::string& octave = "4",
                 const std::string& step = "C", const std::string& syllabic = "single") {
    std::string text = "<note>\n<pitch>\n<step>" + step + "</step>\n<octave>" + octave + "</octave>\n</pitch>\n" +
                       "<duration>" + duration + "</duration>\n";
    if (!lyric.empty()) text += "<lyric>\n<syllabic>" + syllabic + "</syllabic>\n<text>" + lyric + "</text>\n</lyric>\n";
    return text + "</note>\n";
}

std::string repeated(const std::string& text, size_t times) {
    std::string out;
    out.reserve(text.size() * times);
    for (size_t i = 0; i < times; ++i) out += text;
    return out;
}

const std::string GOOD = score(note("la", "2") + note("love", "2"));

std::string utf16(const std::string& text, bool bigEndian) {
    std::string out;
    for (const char c : text) {
        out += bigEndian ? std::string{'\0', c} : std::string{c, '\0'};
    }
    return out;
}

// ---- Archives ----------------------------------------------------------------------

using Entries = std::vector<std::pair<std::string, std::string>>;

std::string zipOf(const Entries& entries) {
    TempDir dir;
    const std::string path = dir.file("a.zip");
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    EXPECT_NE(archive, nullptr);
    for (const auto& [name, bytes] : entries) {
        zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
        EXPECT_GE(zip_file_add(archive, name.c_str(), source, ZIP_FL_OVERWRITE), 0);
    }
    EXPECT_EQ(zip_close(archive), 0);
    return readFile(path);
}

std::string container(const std::string& path) {
    return "<?xml version=\"1.0\"?>\n<container><rootfiles><rootfile full-path=\"" + path +
           "\" media-type=\"application/vnd.recordare.musicxml+xml\"/></rootfiles></container>\n";
}

// ---- The table ---------------------------------------------------------------------

using Setup = std::function<void(const fs::path&)>;

Setup files(std::vector<std::pair<std::string, std::string>> named) {
    return [named = std::move(named)](const fs::path& dir) {
        for (const auto& [name, content] : named) {
            if (name.find('/') != std::string::npos) fs::create_directories((dir / name).parent_path());
            writeFile(dir / name, content);
        }
    };
}

Setup soundXml(const std::string& text) { return files({{"Sound.XML", text}}); }

Setup both(Setup first, Setup second) {
    return [=](const fs::path& dir) {
        first(dir);
        second(dir);
    };
}

// A file of zeros, made without writing them.
Setup sparse(const std::string& name, uintmax_t bytes) {
    return [=](const fs::path& dir) {
        writeFile(dir / name, "");
        fs::resize_file(dir / name, bytes);
    };
}

struct BadInput {
    const char* what;
    Setup setup;
    std::vector<std::string> args;  // -q, --no-pause and --strict are added
    int status;
    std::string message;  // the fatal message, or (status 2) the whole of standard error
};

std::vector<BadInput> badInputs() {
    const std::string dictionaryScore = score(note("Hel", "1", "4", "C", "begin") + note("lo", "1", "4", "C", "end"));
    std::string garbage;
    for (int i = 0; i < 300; ++i) garbage += static_cast<char>((i * 37 + 11) % 256);
    const std::string longForward = "<forward>\n<duration>2147483647</duration>\n</forward>\n";

    return {
        // The score file itself.
        {"no score file", files({}), {}, 1, "Unable to open 'Sound.XML'"},
        {"a folder as the score", files({{"songs/a.xml", GOOD}}), {"songs"}, 1, "Unable to open 'songs'"},
        {"a folder as the score, line scanner", files({{"songs/a.xml", GOOD}}), {"songs", "--reader", "lines"}, 1,
         "Unable to open 'songs'"},
        {"empty file", soundXml(""), {}, 1, "Invalid XML in 'Sound.XML' at byte 0: No document element found"},
        {"empty file, line scanner", soundXml(""), {"--reader", "lines"}, 1, "Unable to find any notes in 'Sound.XML'"},
        {"blanks only", soundXml("  \n\n"), {}, 1, "Invalid XML in 'Sound.XML' at byte 4: No document element found"},
        {"binary garbage", soundXml(garbage), {}, 1,
         "Invalid XML in 'Sound.XML' at byte 36: Error parsing start element tag"},
        {"binary garbage, line scanner", soundXml(garbage), {"--reader", "lines"}, 1,
         "Unable to find any notes in 'Sound.XML'"},
        {"truncated XML", soundXml(GOOD.substr(0, 400)), {}, 1,
         "Invalid XML in 'Sound.XML' at byte 399: Error parsing start element tag"},
        {"XML without a score", soundXml("<?xml version=\"1.0\"?>\n<html><body/></html>\n"), {}, 1,
         "'Sound.XML' is not a MusicXML score: its root element is <html>"},
        {"a score without parts", soundXml("<score-partwise version=\"3.1\"/>\n"), {}, 1,
         "Unable to find any notes in 'Sound.XML'"},
        {"a million nested elements",
         soundXml("<score-partwise>" + repeated("<a>", 1000000) + repeated("</a>", 1000000) + "</score-partwise>"), {},
         1, "Unable to find any notes in 'Sound.XML'"},
        {"UTF-16 without a byte order mark, truncated", soundXml(utf16("\n" + GOOD.substr(0, 300), false)), {}, 1,
         "Invalid XML in 'Sound.XML' at byte 299: Start-end tags mismatch"},
        {"UTF-16 big-endian without a byte order mark, not a score", soundXml(utf16("\r\n<song/>", true)), {}, 1,
         "'Sound.XML' is not a MusicXML score: its root element is <song>"},
        {"Latin-1 lyric in a file declared UTF-8", soundXml(score(note("w\xF6rld"))), {}, 1,
         "Vowel missing in syllable 0 of 'wrld' (phonemes='RLD'). Cannot create file."},
        {"a score over 64 MiB", sparse("Sound.XML", (uintmax_t{64} << 20) + 1), {}, 1,
         "The score in 'Sound.XML' is too large (more than 64 MiB)"},
        {"a score over 64 MiB, line scanner", sparse("Sound.XML", (uintmax_t{64} << 20) + 1), {"--reader", "lines"}, 1,
         "The score in 'Sound.XML' is too large (more than 64 MiB)"},

        // Archives.
        {"a zip without a container or a score", files({{"song.mxl", zipOf({{"readme.txt", "hello"}})}}), {"song.mxl"},
         1, "No MusicXML score in the archive 'song.mxl'"},
        {"a zip whose container names a missing file",
         files({{"song.mxl", zipOf({{"META-INF/container.xml", container("music/gone.xml")}, {"song.xml", GOOD}})}}),
         {"song.mxl"}, 1,
         "The archive 'song.mxl' has no file 'music/gone.xml', the score its META-INF/container.xml names"},
        {"a zip whose score is not XML", files({{"song.mxl", zipOf({{"song.xml", garbage}})}}), {"song.mxl"}, 1,
         "Invalid XML in 'song.mxl (song.xml)' at byte 36: Error parsing start element tag"},
        {"a zip cut short", files({{"song.mxl", zipOf({{"song.xml", GOOD}}).substr(0, 120)}}), {"song.mxl"}, 1,
         "Unable to read the archive 'song.mxl': Not a zip archive"},
        {"a zip bomb", files({{"bomb.mxl", zipOf({{"song.xml", std::string((size_t{64} << 20) + 1, ' ')}})}}),
         {"bomb.mxl"}, 1, "The score in 'bomb.mxl' is too large (more than 64 MiB)"},

        // Numbers, wherever one is read.
        {"a note of 2^31 divisions", soundXml(score(note("la", "2147483648"))), {}, 1,
         "Invalid duration '2147483648' in 'Sound.XML'"},
        {"a note of 2^31 - 1 divisions", soundXml(score(note("la", "2147483647"))), {}, 1,
         "Invalid duration '2147483647' in 'Sound.XML'"},
        {"a note of 2^31 - 1 divisions, line scanner", soundXml(score(note("la", "2147483647"))), {"--reader", "lines"},
         1, "Invalid duration '2147483647' in 'Sound.XML'"},
        {"a huge measure", soundXml(score(repeated(longForward, 600) + note("la"))), {}, 1,
         "Measure '1' of part 'P1' is too long in 'Sound.XML'"},
        {"more than an hour of notes", soundXml(score("<sound tempo=\"1\"/>\n" + note("la", "40") + note("la", "40"))),
         {}, 1, "Song too long in 'Sound.XML': more than an hour of notes"},
        {"more than an hour of notes, line scanner",
         soundXml(score("<sound tempo=\"1\"/>\n" + note("la", "40") + note("la", "40"))), {"--reader", "lines"}, 1,
         "Song too long in 'Sound.XML': more than an hour of notes"},
        {"a negative duration", soundXml(score(note("la", "-1"))), {}, 1, "Invalid duration '-1' in 'Sound.XML'"},
        {"a negative duration, line scanner", soundXml(score(note("la", "-1"))), {"--reader", "lines"}, 1,
         "Invalid duration '-1' in 'Sound.XML'"},
        {"zero divisions", soundXml(score(note("la"), "<divisions>0</divisions>\n")), {}, 1,
         "Invalid divisions '0' in 'Sound.XML'"},
        {"negative divisions, line scanner", soundXml(score(note("la"), "<divisions>-4</divisions>\n")),
         {"--reader", "lines"}, 1, "Invalid divisions '-4' in 'Sound.XML'"},
        {"a tempo of 0", soundXml(score("<sound tempo=\"0\"/>\n" + note("la"))), {}, 1,
         "Invalid tempo '0' in 'Sound.XML'"},
        {"a negative tempo, line scanner", soundXml(score("<sound tempo=\"-120\"/>\n" + note("la"))),
         {"--reader", "lines"}, 1, "Invalid tempo '-120' in 'Sound.XML'"},
        {"a tempo past 32 bits", soundXml(score("<sound tempo=\"99999999999\"/>\n" + note("la"))), {}, 1,
         "Invalid tempo '99999999999' in 'Sound.XML'"},
        {"a metronome mark of 0 a minute",
         soundXml(score("<direction>\n<direction-type>\n<metronome>\n<beat-unit>quarter</beat-unit>\n"
                        "<per-minute>0</per-minute>\n</metronome>\n</direction-type>\n</direction>\n" + note("la"))),
         {}, 1, "Invalid tempo '0' in 'Sound.XML'"},
        {"a negative octave", soundXml(score(note("la", "1", "-1"))), {}, 1, "Invalid octave '-1' in 'Sound.XML'"},
        {"octave 10, line scanner", soundXml(score(note("la", "1", "10"))), {"--reader", "lines"}, 1,
         "Invalid octave '10' in 'Sound.XML'"},
        {"an alteration of 13 semitones down",
         soundXml(score("<note>\n<pitch>\n<step>C</step>\n<alter>-13</alter>\n<octave>4</octave>\n</pitch>\n"
                        "<duration>1</duration>\n</note>\n")),
         {}, 1, "Invalid alter '-13' in 'Sound.XML'"},
        {"a step that is no note name", soundXml(score(note("la", "1", "4", "H"))), {}, 1,
         "Invalid step 'H' in 'Sound.XML'"},
        {"negative beats", soundXml(score(note("la"), "<divisions>1</divisions>\n<time>\n<beats>-3</beats>\n</time>\n")),
         {}, 1, "Invalid beats '-3' in 'Sound.XML'"},
        {"a measure number past 32 bits", soundXml(score(note("la"), "<divisions>1</divisions>\n", "99999999999")), {},
         1, "Invalid measure '99999999999' in 'Sound.XML'"},
        {"a sound offset past 32 bits",
         soundXml(score("<direction>\n<direction-type>\n<words>a</words>\n</direction-type>\n"
                        "<offset sound=\"yes\">99999999999</offset>\n<sound tempo=\"60\"/>\n</direction>\n" + note("la"))),
         {}, 1, "Invalid offset '99999999999' in 'Sound.XML'"},

        // Counts and lengths.
        {"more than 100000 notes, line scanner", soundXml(repeated("<note>\n</note>\n", 100001)), {"--reader", "lines"},
         1, "Too many notes in 'Sound.XML': more than 100000"},
        {"more than a million lyrics", soundXml(score("<note>\n<rest/>\n" + repeated("<lyric/>", 1000001) + "</note>\n")),
         {}, 1, "Too many lyrics in 'Sound.XML': more than 1000000 in all its parts"},
        {"a word of 1024 letters", soundXml(score(note(std::string(1024, 'a')))), {}, 1,
         "Word too long in 'Sound.XML': more than 1023 characters in measure 1"},
        {"more than 50000 phonemes", soundXml(score(repeated(note("@" + std::string(999, 'S') + "AH"), 51))), {}, 1,
         "Too many phonemes in 'Sound.XML': more than 50000"},

        // Words and phonemes.
        {"an unknown phoneme", soundXml(score(note("@XYZ1"))), {}, 1,
         "Unknown phoneme 'XYZ1' in word '@XYZ1' (phonemes='XYZ1'). Cannot create file."},
        {"a stress digit too many", soundXml(score(note("@AH12"))), {}, 1,
         "Unknown phoneme '2' in word '@AH12' (phonemes='AH12'). Cannot create file."},
        {"a phoneme name that runs on", soundXml(score(note("@AXLX0"))), {}, 1,
         "Unknown phoneme 'X0' in word '@AXLX0' (phonemes='AXLX0'). Cannot create file."},
        {"a blank among explicit phonemes", soundXml(score(note("@AH1 M"))), {"--reader", "lines"}, 1,
         "Unknown phoneme ' M' in word '@AH1 M' (phonemes='AH1 M'). Cannot create file."},
        {"a syllable without a vowel", soundXml(score(note("@HAH0-ST"))), {}, 1,
         "Vowel missing in syllable 1 of '@HAH0-ST' (phonemes='HAH0-ST'). Cannot create file."},
        {"a percent sign in a word", soundXml(score(note("100%"))), {}, 1,
         "Vowel missing in syllable 0 of '100%' (phonemes=''). Cannot create file."},
        {"a format in explicit phonemes", soundXml(score(note("@%s%n"))), {}, 1,
         "Unknown phoneme '%s%n' in word '@%s%n' (phonemes='%s%n'). Cannot create file."},
        {"control characters in a word, line scanner", soundXml(score(note("\x01\x02\x7F"))), {"--reader", "lines"}, 1,
         "Vowel missing in syllable 0 of '\x01\x02\x7F' (phonemes=''). Cannot create file."},

        // The dictionary.
        {"a dictionary line of 100 kB",
         files({{"Sound.XML", GOOD}, {"dict.txt", "LA  L AA1\nLOVE  L AH1 " + std::string(100000, 'V') + "\n"}}),
         {"-d", "dict.txt"}, 1, "Line 2 of the dictionary 'dict.txt' is too long (more than 4096 characters)"},
        {"a dictionary with unsorted lines",
         files({{"Sound.XML", GOOD}, {"dict.txt", "ZEBRA  Z IY1 - B R AX0\n;;; fruit\nAPPLE  AE1 - P AX0 L\n"}}),
         {"-d", "dict.txt"}, 1, "The dictionary 'dict.txt' is not sorted: line 3, 'APPLE', comes after 'ZEBRA'"},
        {"a dictionary over 64 MiB", both(soundXml(GOOD), sparse("big.txt", (uintmax_t{64} << 20) + 1)),
         {"-d", "big.txt"}, 1, "The dictionary 'big.txt' is too large (more than 64 MiB)"},
        {"a dictionary entry with an unknown phoneme",
         files({{"Sound.XML", GOOD}, {"dict.txt", "LA  L AA1\nLOVE  L AH1 V XX\n"}}), {"-d", "dict.txt"}, 1,
         "Unknown phoneme 'XX' in word 'love' (phonemes='LAH1VXX'). Cannot create file."},
        {"a dictionary syllable without a vowel",
         files({{"Sound.XML", dictionaryScore}, {"dict.txt", "HELLO  HH - L OW1\n"}}), {"-d", "dict.txt"}, 1,
         "Vowel missing in syllable 0 of 'Hel-lo' (phonemes='H-LOW1'). Cannot create file."},

        // Output files.
        {"an output folder that is a file", files({{"Sound.XML", GOOD}, {"folder", "a file"}}),
         {"-o", "folder/song.wav"}, 1, "Unable to write 'folder/song.wav'"},
        {"an output folder that does not exist", soundXml(GOOD), {"-o", "missing/song.wav"}, 1,
         "Unable to write 'missing/song.wav'"},
        {"an output path that is a folder", files({{"Sound.XML", GOOD}, {"songs/a.txt", "a"}}), {"-o", "songs"}, 1,
         "Unable to write 'songs'"},
        {"an empty output path", soundXml(GOOD), {"-o", ""}, 1, "Unable to write ''"},
        {"a notes table that cannot be written", files({{"Sound.XML", GOOD}, {"notes/a.txt", "a"}}),
         {"--notes", "notes"}, 1, "Unable to write 'notes'"},
        {"a frame table that cannot be written", files({{"Sound.XML", GOOD}, {"frames/a.txt", "a"}}),
         {"--frames", "frames"}, 1, "Unable to write 'frames'"},

        // The command line.
        {"zero threads", soundXml(GOOD), {"--threads", "0"}, 2,
         "varnelo: --threads: Value 0 not in range 1 to 64 (see varnelo --help)\n"},
        {"negative threads", soundXml(GOOD), {"--threads", "-1"}, 2,
         "varnelo: --threads: Value -1 not in range 1 to 64 (see varnelo --help)\n"},
        {"a transposition that is no number", soundXml(GOOD), {"--transpose", "abc"}, 2,
         "varnelo: Could not convert: --transpose = abc (see varnelo --help)\n"},
        {"a transposition past 32 bits", soundXml(GOOD), {"--transpose", "99999999999"}, 2,
         "varnelo: Could not convert: --transpose = 99999999999 (see varnelo --help)\n"},
        {"a transposition out of the octaves", soundXml(GOOD), {"--transpose", "-100"}, 1,
         "Transposing by -100 semitones takes the note of measure 1 out of the octaves 0 to 9 in 'Sound.XML'"},
        {"an unknown reader", soundXml(GOOD), {"--reader", "sax"}, 2,
         "varnelo: --reader: sax not in {xml,lines} (see varnelo --help)\n"},
        {"an unknown renderer", soundXml(GOOD), {"--renderer", "turbo"}, 2,
         "varnelo: --renderer: turbo not in {fast,plain} (see varnelo --help)\n"},
        {"an unknown option", soundXml(GOOD), {"--loud"}, 2,
         "varnelo: The following argument was not expected: --loud (see varnelo --help)\n"},
        {"two scores", soundXml(GOOD), {"a.xml", "b.xml"}, 2,
         "varnelo: The following argument was not expected: b.xml (see varnelo --help)\n"},
        {"a part with the line scanner", soundXml(GOOD), {"--reader", "lines", "--part", "1"}, 2,
         "varnelo: --part, --voice and --verse need --reader xml (see varnelo --help)\n"},
        {"part 0", soundXml(GOOD), {"--part", "0"}, 1, "No part '0' in 'Sound.XML'; its parts are: 1 P1 \"Voice\""},
        {"voice 0", soundXml(GOOD), {"--voice", "0"}, 1,
         "No voice '0' in part 'P1' of 'Sound.XML'; its voices are: 1"},
        {"verse 0", soundXml(GOOD), {"--verse", "0"}, 1,
         "No verse '0' in voice 1 of part 'P1' of 'Sound.XML'; its verses are: 1"},
    };
}

TEST(EndToEnd, EveryBadInputGetsItsMessageAndLeavesTheEarlierWav) {
    const std::vector<BadInput> rows = badInputs();
    ASSERT_GE(rows.size(), 40u);
    for (const BadInput& row : rows) {
        SCOPED_TRACE(row.what);
        TempDir dir;
        row.setup(dir.path());
        writeFile(dir.path() / "out.wav", EARLIER_WAV);
        std::vector<std::string> args = row.args;
        // The design's checks, as they always were.
        args.insert(args.end(), {"-q", "--no-pause", "--strict"});
        const test::RunResult run = runVarnelo(dir.path(), args);
        EXPECT_EQ(run.status, row.status);
        if (row.status == 1) {
            EXPECT_EQ(run.err, "VarneloError: " + row.message + "\n");
            EXPECT_EQ(readFile(dir.path() / "Varnelo Error.txt"), row.message);
        } else {
            EXPECT_EQ(run.err, row.message);
        }
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(readFile(dir.path() / "out.wav"), EARLIER_WAV);
        // No half-written file is left beside it either.
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir.path())) {
            EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << entry.path();
        }
    }
}

TEST(EndToEnd, AFolderThatCannotBeWrittenIsRefused) {
    TempDir dir;
    writeFile(dir.path() / "Sound.XML", GOOD);
    fs::create_directory(dir.path() / "locked");
    writeFile(dir.path() / "locked" / "out.wav", EARLIER_WAV);
    fs::permissions(dir.path() / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    const test::RunResult run = runVarnelo(dir.path(), {"-o", "locked/out.wav", "-q", "--no-pause"});
    fs::permissions(dir.path() / "locked", fs::perms::owner_all);
    if (geteuid() == 0) {
        // Permissions do not hold back the superuser: the song is written.
        EXPECT_EQ(run.status, 0) << run.err;
        return;
    }
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "VarneloError: Unable to write 'locked/out.wav'\n");
    EXPECT_EQ(readFile(dir.path() / "locked" / "out.wav"), EARLIER_WAV);
}

TEST(EndToEnd, AnUnreadableScoreIsNamed) {
    // Not for the superuser, whom permissions do not stop.
    if (geteuid() == 0) GTEST_SKIP() << "permissions do not apply to the superuser";
    TempDir dir;
    writeFile(dir.path() / "Sound.XML", GOOD);
    fs::permissions(dir.path() / "Sound.XML", fs::perms::none);
    const test::RunResult run = runVarnelo(dir.path(), {"-q", "--no-pause"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "VarneloError: Unable to open 'Sound.XML'\n");
}

TEST(EndToEnd, APipeOrALinkAsTheOutputIsWrittenThrough) {
    // Once renamed over, a pipe became a plain file that no reader ever saw, and a link
    // stopped being one.
    TempDir dir;
    writeFile(dir.path() / "Sound.XML", GOOD);
    ASSERT_EQ(runVarnelo(dir.path(), {"-q", "--no-pause", "-o", "plain.wav"}).status, 0);
    const std::string wav = readFile(dir.path() / "plain.wav");
    ASSERT_EQ(wav.substr(0, 4), "RIFF");

    fs::create_directory(dir.path() / "songs");
    writeFile(dir.path() / "songs" / "song.wav", EARLIER_WAV);
    fs::create_symlink(dir.path() / "songs" / "song.wav", dir.path() / "link.wav");
    EXPECT_EQ(runVarnelo(dir.path(), {"-q", "--no-pause", "-o", "link.wav"}).status, 0);
    EXPECT_TRUE(fs::is_symlink(dir.path() / "link.wav"));
    EXPECT_EQ(readFile(dir.path() / "songs" / "song.wav"), wav);

    const fs::path pipe = dir.path() / "pipe.wav";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    int status = -1;
    std::thread run([&] {
        status = runVarnelo(dir.path(), {"-q", "--no-pause", "-o", "pipe.wav"}).status;
        // Should the run end without opening the pipe, this lets the reader below go on.
        const int writer = open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) close(writer);
    });
    std::string received;
    const int reader = open(pipe.c_str(), O_RDONLY);
    EXPECT_GE(reader, 0);
    std::vector<char> buffer(65536);
    for (ssize_t got; reader >= 0 && (got = read(reader, buffer.data(), buffer.size())) > 0;) {
        received.append(buffer.data(), static_cast<size_t>(got));
    }
    if (reader >= 0) close(reader);
    run.join();
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(received == wav) << received.size() << " bytes received, " << wav.size() << " expected";
    EXPECT_EQ(fs::status(pipe).type(), fs::file_type::fifo);
}

TEST(EndToEnd, UtfSixteenWithoutAByteOrderMarkIsRead) {
    // Found by its zero bytes even when a blank line comes before the first '<'.
    for (const bool bigEndian : {false, true}) {
        TempDir dir;
        writeFile(dir.path() / "Sound.XML", utf16("\r\n" + GOOD, bigEndian));
        const test::RunResult run = runVarnelo(dir.path(), {"-q", "--no-pause", "--notes", "notes.tsv"});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(readFile(dir.path() / "notes.tsv"),
                  "i\tmeasure\trest\tstep\toctave\talter\tduration\tsyllabic\tlyric\tlanguage\n"
                  "0\t1\t0\tC\t4\t0\t44100\tsingle\tla\ten\n1\t1\t0\tC\t4\t0\t44100\tsingle\tlove\ten\n");
    }
}

}  // namespace
}  // namespace varnelo
