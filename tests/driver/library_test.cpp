// The library face, varnelo::sing and varnelo::encodeWav, against the varnelo binary: the
// same bytes, the same messages, nothing printed or written, and safe on two threads.
#include "varnelo/varnelo.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_support.h"

namespace varnelo {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::runVarnelo;
using test::TempDir;
using test::writeFile;

// The lyrics are finished XML and go in unescaped. With two divisions to a quarter, the duration
// of 2 makes each note one quarter long.
std::string note(const std::string& step, const std::string& lyrics) {
    return "<note><pitch><step>" + step + "</step><octave>4</octave></pitch><duration>2</duration>" + lyrics +
           "</note>";
}

// Several results can be joined for one note, which is how TWO_PARTS gives its second part two
// verses.
std::string lyric(const std::string& number, const std::string& syllabic, const std::string& text) {
    return "<lyric number=\"" + number + "\"><syllabic>" + syllabic + "</syllabic><text>" + text + "</text></lyric>";
}

// Two parts with lyrics, the second with two verses.
const std::string TWO_PARTS =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><score-partwise version=\"3.1\"><part-list>"
    "<score-part id=\"P1\"><part-name>Alto</part-name></score-part>"
    "<score-part id=\"P2\"><part-name>Tenor</part-name></score-part></part-list>"
    "<part id=\"P1\"><measure number=\"1\"><attributes><divisions>2</divisions></attributes>"
    "<sound tempo=\"100\"/>" +
    note("C", lyric("1", "single", "la")) + note("D", lyric("1", "single", "me")) +
    "</measure></part><part id=\"P2\"><measure number=\"1\"><attributes><divisions>2</divisions></attributes>" +
    note("E", lyric("1", "begin", "hel") + lyric("2", "begin", "good")) +
    note("G", lyric("1", "end", "lo") + lyric("2", "end", "bye")) + "</measure></part></score-partwise>\n";

// What the varnelo binary writes for the score file name in dir, with args after it.
std::string commandLineWav(const TempDir& dir, const std::string& name, const std::vector<std::string>& args) {
    // The binary runs inside dir, so the relative names for the score and cli.wav both refer to
    // files there.
    std::vector<std::string> all{name, "-o", "cli.wav", "--no-pause", "-q"};
    all.insert(all.end(), args.begin(), args.end());
    const test::RunResult run = runVarnelo(dir.path(), all);
    // An ASSERT would return without a value, which a function returning a string can't do. A
    // failure is therefore only recorded, with the binary's error text, and the file is read
    // anyway.
    EXPECT_EQ(run.status, 0) << run.err;
    return readFile(dir.path() / "cli.wav");
}

// readFile gives a string, so the encoded bytes become one too before they are compared.
std::string bytesOf(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Makes the test's working directory a fresh one, and standard output and error files,
// for as long as it lives.
class Sandbox {
public:
    // The old directory has to be read before the change to the new one. Flushing before dup2
    // sends text that is already buffered to the real output; otherwise it would land in the
    // console file and look as if the tested call had printed it.
    Sandbox() : previous_(fs::current_path()) {
        fs::current_path(dir_.path());
        std::fflush(stdout);
        std::fflush(stderr);
        saved_[0] = dup(STDOUT_FILENO);
        saved_[1] = dup(STDERR_FILENO);
        // The console file lies in outside_, not in the working directory, so files() doesn't list
        // it.
        const int console = open((outside_.path() / "console").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(console, STDOUT_FILENO);
        dup2(console, STDERR_FILENO);
        // Descriptors 1 and 2 keep the file open, so this extra one can go.
        close(console);
    }
    // Undoes the constructor while both folders still exist, as members are destroyed after this
    // body. What is buffered must be flushed before dup2 brings the old outputs back, or captured
    // text would appear on the real console. The working directory is left before dir_ is
    // destroyed.
    ~Sandbox() {
        std::fflush(stdout);
        std::fflush(stderr);
        dup2(saved_[0], STDOUT_FILENO);
        dup2(saved_[1], STDERR_FILENO);
        close(saved_[0]);
        close(saved_[1]);
        fs::current_path(previous_);
    }
    // A copy would restore and close the same saved descriptors a second time.
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    // The iteration order is unspecified and the names aren't sorted, which is enough for
    // comparing with an empty list.
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(dir_.path())) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }
    // Text may still sit in the stdio buffers, so both streams are flushed before the file is
    // read; otherwise printed output could go unnoticed.
    std::string console() const {
        std::fflush(stdout);
        std::fflush(stderr);
        return readFile(outside_.path() / "console");
    }

private:
    // Both folders are declared ahead of previous_, so they exist by the time the constructor body
    // uses them.
    TempDir dir_;
    TempDir outside_;
    fs::path previous_;
    int saved_[2] = {-1, -1};
};

// Gives the library the choices that a case's args give the binary as --part, --verse and
// --transpose. The remaining fields keep their defaults.
Options options(const std::string& part, const std::string& verse, int transpose) {
    Options chosen;
    chosen.part = part;
    chosen.verse = verse;
    chosen.transpose = transpose;
    return chosen;
}

Options natural(const std::string& singer) {
    Options chosen;
    chosen.sound = "natural";
    chosen.singer = singer;
    return chosen;
}

// Each case describes one request twice, as args for the binary and as options for sing. The two
// have to be changed together, or the bytes differ although both sides work.
TEST(Library, SingsTheBytesTheCommandLineWrites) {
    const struct Case {
        const char* what;
        std::string score;
        std::vector<std::string> args;
        Options options;
    } cases[] = {
        {"an inline score, one part, verse and transposition chosen",
         TWO_PARTS,
         {"--part", "2", "--verse", "2", "--transpose", "-3"},
         options("2", "2", -3)},
        {"an inline score, defaults", TWO_PARTS, {}, {}},
        {"a MuseScore archive", readFile(test::sourcePath("tests/fixtures/scores/musescore_song.mxl")), {}, {}},
        {"the natural sound", TWO_PARTS, {"--sound", "natural"}, natural("")},
        {"the natural sound, a singer chosen", readFile(test::sourcePath("examples/demo.musicxml")),
         {"--sound", "natural", "--singer", "alto"}, natural("alto")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        // XML text and archives are both stored under a name without an extension, so the name
        // doesn't tell the binary which of them it gets.
        writeFile(dir.path() / "song", c.score);
        const std::string expected = commandLineWav(dir, "song", c.args);
        // A WAV header alone takes 44 bytes. Without this check two songs with no samples would
        // count as equal.
        ASSERT_GT(expected.size(), 44u);
        const Song song = sing(c.score, c.options);
        EXPECT_EQ(song.sampleRate, 44100);
        EXPECT_EQ(bytesOf(encodeWav(song)), expected);
    }
}

// The binary runs first and its standard error supplies the expected message, so the wording isn't
// repeated here. sing must then throw the same text without printing it or leaving a file.
TEST(Library, ABadScoreThrowsTheCommandLinesMessageAndLeavesNoFile) {
    const struct Case {
        const char* what;
        std::string score;
        std::vector<std::string> args;
        Options options;
    } cases[] = {
        {"not XML", "<score-partwise><part", {}, {}},
        {"a damaged archive", std::string("PK\x03\x04", 4) + std::string(40, 'x'), {}, {}},
        {"no such part", TWO_PARTS, {"--part", "Bass"}, options("Bass", "", 0)},
        {"transposed out of the octaves", TWO_PARTS, {"--transpose", "-60"}, options("", "", -60)},
        {"a dictionary that is not there", TWO_PARTS, {"-d", "/nonexistent/words.txt"},
         [] {
             // The options helper sets no dictionary, so this case builds its own value in a
             // lambda that is called at once.
             Options named;
             named.dictionary = "/nonexistent/words.txt";
             return named;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        writeFile(dir.path() / "bad.musicxml", c.score);
        std::vector<std::string> args{"bad.musicxml", "--no-pause", "-q"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const test::RunResult run = runVarnelo(dir.path(), args);
        ASSERT_EQ(run.status, 1);
        const std::string prefix = "VarneloError: ";
        ASSERT_EQ(run.err.substr(0, prefix.size()), prefix);
        // Takes off the prefix and the final character, the line end. The prefix has 14
        // characters, so an output of 20 leaves 20 - 14 - 1 = 5 for the message.
        const std::string message = run.err.substr(prefix.size(), run.err.size() - prefix.size() - 1);

        Options options = c.options;
        // sing receives the text and not a file, so it has to be told the name that the binary got
        // as its argument.
        options.scoreName = "bad.musicxml";
        // Made after the binary has run and anew for each case, so the folder and the console hold
        // only what this call to sing leaves.
        Sandbox sandbox;
        try {
            sing(c.score, options);
            ADD_FAILURE() << "expected an error: " << message;
        } catch (const Error& error) {
            EXPECT_EQ(std::string(error.what()), message);
        }
        EXPECT_EQ(sandbox.files(), std::vector<std::string>{});
        EXPECT_EQ(sandbox.console(), "");
    }
}

// One song is made alone as the reference, then two at the same time from the same text. The
// sandbox ends before the threads start, because the working directory and the output descriptors
// belong to the whole process.
TEST(Library, SingsSilentlyAndTheSameOnTwoThreadsAtOnce) {
    const std::string demo = readFile(test::sourcePath("examples/demo.musicxml"));
    Song alone;
    {
        Sandbox sandbox;
        alone = sing(demo);
        EXPECT_EQ(sandbox.files(), std::vector<std::string>{});
        EXPECT_EQ(sandbox.console(), "");
    }
    ASSERT_FALSE(alone.samples.empty());
    Song first;
    Song second;
    // Each thread fills its own Song and only reads demo, so the test itself shares nothing that
    // is written. Both are joined before the results are read.
    std::thread one([&] { first = sing(demo); });
    std::thread two([&] { second = sing(demo); });
    one.join();
    two.join();
    EXPECT_TRUE(first.samples == alone.samples);
    EXPECT_TRUE(second.samples == alone.samples);
}

TEST(Library, ThePictureIsTheOneTheCommandLineDraws) {
    const struct Case {
        const char* what;
        std::vector<std::string> args;
        Options options;
    } cases[] = {
        {"one part", {"--part", "2"}, options("2", "", 0)},
        {"a mix: its first sung part", {"--part", "all"}, [] {
             Options mix;
             mix.parts = {"all"};
             return mix;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        writeFile(dir.path() / "song", TWO_PARTS);
        std::vector<std::string> args = c.args;
        // A relative name again, so the picture lands in dir beside cli.wav.
        args.insert(args.end(), {"--plot", "song.svg"});
        // The returned WAV isn't needed here. The call draws the picture and checks the exit
        // status.
        commandLineWav(dir, "song", args);
        Options asked = c.options;
        // The picture's text names the score, so it can match the binary's only under the same
        // file name.
        asked.scoreName = "song";
        // The same options are used twice, which shows that the plot flag alone decides whether a
        // picture is returned.
        EXPECT_EQ(sing(TWO_PARTS, asked).plot, "");
        asked.plot = true;
        const std::string picture = sing(TWO_PARTS, asked).plot;
        EXPECT_NE(picture.find("<svg "), std::string::npos);
        EXPECT_EQ(picture, readFile(dir.path() / "song.svg"));
    }
}

TEST(Library, ListsThePartsWithTheVersesOfEach) {
    const std::vector<PartInfo> parts = listParts(TWO_PARTS);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].id, "P1");
    EXPECT_EQ(parts[0].name, "Alto");
    EXPECT_TRUE(parts[0].lyrics);
    EXPECT_EQ(parts[0].verses, std::vector<std::string>{"1"});
    EXPECT_EQ(parts[1].name, "Tenor");
    EXPECT_EQ(parts[1].verses, (std::vector<std::string>{"1", "2"}));

    // An instrument's part has neither lyrics nor verses; verses sort as numbers.
    const std::string withPiano =
        "<score-partwise><part-list><score-part id=\"S\"/><score-part id=\"Pno\"><part-name>Piano</part-name>"
        "</score-part></part-list><part id=\"S\"><measure number=\"1\"><attributes><divisions>2</divisions>"
        "</attributes>" +
        note("C", lyric("10", "single", "a") + lyric("2", "single", "b")) + note("D", lyric("1", "single", "c")) +
        "</measure></part><part id=\"Pno\"><measure number=\"1\">" + note("C", "") +
        "</measure></part></score-partwise>";
    // The instrument's part has a note but no lyric, so it must still be listed, with an empty
    // list of verses.
    const std::vector<PartInfo> listed = listParts(withPiano);
    ASSERT_EQ(listed.size(), 2u);
    // The score gives the verses as 10, 2, 1 over two notes. Sorted as text they would be 1, 10,
    // 2.
    EXPECT_EQ(listed[0].verses, (std::vector<std::string>{"1", "2", "10"}));
    EXPECT_FALSE(listed[1].lyrics);
    EXPECT_EQ(listed[1].verses, std::vector<std::string>{});

    try {
        listParts("<score-partwise><part", "broken.xml");
        ADD_FAILURE() << "expected an error";
    } catch (const Error& error) {
        // rfind with position 0 asks whether the message starts with this text. The byte number
        // that follows is left open.
        EXPECT_EQ(std::string(error.what()).rfind("Invalid XML in 'broken.xml' at byte ", 0), 0u) << error.what();
    }
}

TEST(Library, EncodesTheWavHeader) {
    Song song;
    // The values show sign and byte order: -2 becomes FE FF, 32767 becomes FF 7F and -32768
    // becomes 00 80, low byte first.
    song.samples = {1, -2, 32767, -32768};
    const std::string wav = bytesOf(encodeWav(song));
    // The explicit length 44 is needed because the literal contains zero bytes, where a plain C
    // string would end. Four samples take 8 bytes, so the RIFF size is 36 + 8 = 44, or 2C. The
    // rate is AC44, 44100, and the bytes per second are 88200, or 15888 in hexadecimal.
    const std::string header = std::string(
        "RIFF\x2C\0\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0\x44\xAC\0\0\x88\x58\x01\0\x02\0\x10\0data\x08\0\0\0", 44);
    EXPECT_EQ(wav, header + std::string("\x01\0\xFE\xFF\xFF\x7F\0\x80", 8));

    // A sung song: the RIFF and data sizes follow its length.
    const Song sung = sing(TWO_PARTS);
    const std::vector<uint8_t> bytes = encodeWav(sung);
    // Reads four bytes, lowest first. Each is widened to uint32_t before its shift, since a byte
    // of 128 or more shifted by 24 wouldn't fit a signed int.
    const auto field = [&](size_t at) {
        return uint32_t{bytes[at]} | uint32_t{bytes[at + 1]} << 8 | uint32_t{bytes[at + 2]} << 16 |
               uint32_t{bytes[at + 3]} << 24;
    };
    // Confirms the length before field and the header comparison read at fixed offsets. Each
    // sample takes two bytes.
    ASSERT_EQ(bytes.size(), 44 + 2 * sung.samples.size());
    EXPECT_EQ(field(4), 36 + 2 * sung.samples.size());
    EXPECT_EQ(field(40), 2 * sung.samples.size());
    // Bytes 20 to 35 describe the format and don't depend on the length, so they must equal those
    // of the four-sample song.
    EXPECT_EQ(std::string(bytes.begin() + 20, bytes.begin() + 36), header.substr(20, 16));

    // This song was encoded without trouble above, so the rate of zero is the only reason left for
    // the throw.
    song.sampleRate = 0;
    EXPECT_THROW(encodeWav(song), Error);
}

}  // namespace
}  // namespace varnelo
