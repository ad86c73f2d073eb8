// End-to-end runs of the varnelo binary on bad inputs: every one gets its own clear
// message and exit status, and none touches the out.wav an earlier run left behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <chrono>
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

// Only the first four bytes look like a WAV file. The text matches nothing the program writes, so
// any rewrite of out.wav shows.
const std::string EARLIER_WAV = "RIFF an earlier run's out.wav, which no failed run may touch";

// ---- Scores ------------------------------------------------------------------------

// One part, one measure, one element a line: both readers take it.
std::string score(const std::string& music, const std::string& attributes = "<divisions>1</divisions>\n",
                  const std::string& measure = "1") {
    // The arguments go in as they are, without escaping, so a test can place markup, stray bytes
    // or invalid numbers. With the default of 1 division, a duration counts quarter notes.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<score-partwise version=\"3.1\">\n<part-list>\n"
           "<score-part id=\"P1\">\n<part-name>Voice</part-name>\n</score-part>\n</part-list>\n<part id=\"P1\">\n"
           "<measure number=\"" + measure + "\">\n<attributes>\n" + attributes + "</attributes>\n" + music +
           "</measure>\n</part>\n</score-partwise>\n";
}

// Builds one pitched note. The lyric is inserted unescaped, so a character reference such as
// &#x1b; reaches the parser as one, and a duration or octave may be any text, valid or not.
std::string note(const std::string& lyric, const std::string& duration = "1", const std::string& octave = "4",
                 const std::string& step = "C", const std::string& syllabic = "single") {
    std::string text = "<note>\n<pitch>\n<step>" + step + "</step>\n<octave>" + octave + "</octave>\n</pitch>\n" +
                       "<duration>" + duration + "</duration>\n";
    // An empty lyric leaves the whole element out, which makes a note that carries no syllable of
    // its own.
    if (!lyric.empty()) text += "<lyric>\n<syllabic>" + syllabic + "</syllabic>\n<text>" + lyric + "</text>\n</lyric>\n";
    return text + "</note>\n";
}

std::string repeated(const std::string& text, size_t times) {
    std::string out;
    // Reserves the final size at once, since some scores repeat an element a million times.
    out.reserve(text.size() * times);
    for (size_t i = 0; i < times; ++i) out += text;
    return out;
}

// Two notes of two quarters each. Without a tempo mark they last 44100 samples apiece, as the
// notes table expected in UtfSixteenWithoutAByteOrderMarkIsRead shows.
const std::string GOOD = score(note("la", "2") + note("love", "2"));

// Turns each byte into one 16-bit unit, which is right for ASCII text; a multi-byte UTF-8
// character would come out as several wrong ones. It adds no byte order mark: a test that wants
// one puts it in front itself.
std::string utf16(const std::string& text, bool bigEndian) {
    std::string out;
    for (const char c : text) {
        // The braces build a string of exactly two chars. A zero-terminated literal would lose the
        // zero byte.
        out += bigEndian ? std::string{'\0', c} : std::string{c, '\0'};
    }
    return out;
}

// ---- Archives ----------------------------------------------------------------------

using Entries = std::vector<std::pair<std::string, std::string>>;

// Packs the entries into an archive in a temporary folder and returns the archive's bytes, which
// the table then cuts short or stores under the name it needs.
std::string zipOf(const Entries& entries) {
    TempDir dir;
    const std::string path = dir.file("a.zip");
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    EXPECT_NE(archive, nullptr);
    for (const auto& [name, bytes] : entries) {
        // The last argument 0 leaves the buffer with the caller: libzip neither copies nor frees
        // it, and reads it when the archive is closed. The strings in entries must live until
        // then, which is why the loop binds references and not copies.
        zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
        EXPECT_GE(zip_file_add(archive, name.c_str(), source, ZIP_FL_OVERWRITE), 0);
    }
    // The archive is written out only here, so reading the file any earlier would miss its
    // contents.
    EXPECT_EQ(zip_close(archive), 0);
    return readFile(path);
}

// Gives the text for META-INF/container.xml, the file in a compressed MusicXML archive that names
// its score. The path need not exist in the archive; one row relies on that.
std::string container(const std::string& path) {
    return "<?xml version=\"1.0\"?>\n<container><rootfiles><rootfile full-path=\"" + path +
           "\" media-type=\"application/vnd.recordare.musicxml+xml\"/></rootfiles></container>\n";
}

// ---- Files -------------------------------------------------------------------------

// Every entry under a folder by its relative name: a file's bytes, a link's target, a
// folder's mark.
using Snapshot = std::map<std::string, std::string>;

// Records a folder so that two snapshots can be compared with ==. The map is ordered by name, so
// the order in which the file system lists entries has no effect, and a leftover, missing or
// changed file each makes a difference.
Snapshot snapshot(const fs::path& dir) {
    Snapshot entries;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir)) {
        const std::string name = fs::relative(entry.path(), dir).string();
        // Links have to be tested first, because is_directory follows them and would record a link
        // to a folder as a folder. Storing the target text also works for a link that points
        // nowhere.
        if (entry.is_symlink()) {
            entries[name] = "link to " + fs::read_symlink(entry.path()).string();
        } else if (entry.is_directory()) {
            entries[name] = "folder";
        } else {
            entries[name] = readFile(entry.path());
        }
    }
    return entries;
}

// ---- The table ---------------------------------------------------------------------

using Setup = std::function<void(const fs::path&)>;

// Returns an action instead of writing at once: the table is built before any folder exists, and
// each row's files are made later in its own fresh folder. The lambda owns the names and contents
// for that reason.
Setup files(std::vector<std::pair<std::string, std::string>> named) {
    return [named = std::move(named)](const fs::path& dir) {
        for (const auto& [name, content] : named) {
            // A name such as songs/a.xml needs its folder first; a plain name goes straight into
            // dir.
            if (name.find('/') != std::string::npos) fs::create_directories((dir / name).parent_path());
            writeFile(dir / name, content);
        }
    };
}

// Sound.XML is the score the program takes when the arguments name none, so rows that use this can
// leave the arguments empty.
Setup soundXml(const std::string& text) { return files({{"Sound.XML", text}}); }

// Runs the actions in the order given. That matters for hard links: the file has to exist before a
// second name can be made for it. The lambda holds copies of both actions.
Setup both(Setup first, Setup second) {
    return [=](const fs::path& dir) {
        first(dir);
        second(dir);
    };
}

// A file of zeros, made without writing them.
Setup sparse(const std::string& name, uintmax_t bytes) {
    return [=](const fs::path& dir) {
        // resize_file works on an existing file, so an empty one is made first.
        writeFile(dir / name, "");
        fs::resize_file(dir / name, bytes);
    };
}

// One row of the table: how the folder is filled, how the program is called and what must come
// out. EveryBadInputGetsItsMessageAndLeavesTheEarlierWav runs all rows in the same way.
struct BadInput {
    const char* what;
    Setup setup;
    std::vector<std::string> args;  // -q, --no-pause and --strict are added
    // 1 for an error met while running, 2 for a command line that was refused. The status also
    // decides how message is compared.
    int status;
    std::string message;  // the fatal message, or (status 2) the whole of standard error
    bool nothingWritten = false;  // an output clash: not even the error file or the log
};

// Two names of one file.
Setup hardLink(const std::string& existing, const std::string& name) {
    // Gives one file two names with no link to follow, so a comparison of the paths alone cannot
    // tell that they are the same file.
    return [=](const fs::path& dir) { fs::create_hard_link(dir / existing, dir / name); };
}
// The target is stored as written and resolved from the folder of the link. That keeps the rows
// free of absolute paths, and gone/song.wav can be a target without existing.
Setup symlink(const std::string& target, const std::string& name) {
    return [=](const fs::path& dir) { fs::create_symlink(target, dir / name); };
}

// Contains the name d.txt, so each row that expects it has to use that name for its dictionary.
const std::string NO_USABLE_ENTRY =
    "The dictionary 'd.txt' has no usable entry (a line is a word in capitals, a blank and its phonemes)";

std::vector<BadInput> badInputs() {
    // One word over two notes: the parts are joined to Hel-lo and looked up as HELLO, which lets a
    // row test a dictionary entry with two syllables.
    const std::string dictionaryScore = score(note("Hel", "1", "4", "C", "begin") + note("lo", "1", "4", "C", "end"));
    std::string garbage;
    // As 37 is odd, the first 256 bytes take every value once, zero and control bytes included.
    // The sequence is fixed, so the expected error position is too: the first '<', code 60, is
    // byte 29, since 29 * 37 + 11 = 1084 = 4 * 256 + 60, and the XML reader gives up a little
    // later, at byte 36.
    for (int i = 0; i < 300; ++i) garbage += static_cast<char>((i * 37 + 11) % 256);
    // One such duration still fits a signed 32-bit number. The row for a huge measure repeats it
    // 600 times, about 1.29e12 divisions, so it is the sum that has to be refused.
    const std::string longForward = "<forward>\n<duration>2147483647</duration>\n</forward>\n";

    // Many rows sit just past a limit. The 64 MiB files are one byte too long. At tempo 1 a
    // quarter lasts a minute, so two notes of 40 quarters make 80 minutes, past the hour. 1001
    // words of 999 S and one AH give 1001000 phonemes, above the million. Rows marked "line
    // scanner" repeat a case with --reader lines, whose message may differ, as for the empty file.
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
        {"more than 1000000 phonemes", soundXml(score(repeated(note("@" + std::string(999, 'S') + "AH"), 1001))), {}, 1,
         "Too many phonemes in 'Sound.XML': more than 1000000"},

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
         "Vowel missing in syllable 0 of '\\x01\\x02\\x7f' (phonemes=''). Cannot create file."},
        {"escape sequences in the score's name", files({}), {"\x1b]0;title\x07\x1b[2J.xml"}, 1,
         "Unable to open '\\x1b]0;title\\x07\\x1b[2J.xml'"},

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
         {"-o", "folder/song.wav"}, 1, "Unable to write 'folder/song.wav': Not a directory"},
        {"an output folder that does not exist", soundXml(GOOD), {"-o", "missing/song.wav"}, 1,
         "Unable to write 'missing/song.wav': No such file or directory"},
        {"an output path that is a folder", files({{"Sound.XML", GOOD}, {"songs/a.txt", "a"}}), {"-o", "songs"}, 1,
         "Unable to write 'songs': Is a directory"},
        {"an output link to a folder", both(files({{"Sound.XML", GOOD}, {"songs/a.txt", "a"}}), symlink("songs", "link.wav")),
         {"-o", "link.wav"}, 1, "Unable to write 'link.wav': it is a link to a folder"},
        {"an output link that points nowhere", both(soundXml(GOOD), symlink("gone/song.wav", "link.wav")),
         {"-o", "link.wav"}, 1, "Unable to write 'link.wav': it is a link that points nowhere"},
        {"a notes table that cannot be written", files({{"Sound.XML", GOOD}, {"notes/a.txt", "a"}}),
         {"--notes", "notes"}, 1, "Unable to write 'notes': Is a directory"},
        {"a frame table that cannot be written", files({{"Sound.XML", GOOD}, {"frames/a.txt", "a"}}),
         {"--frames", "frames"}, 1, "Unable to write 'frames': Is a directory"},
        {"a picture that cannot be written", files({{"Sound.XML", GOOD}, {"plots/a.svg", "a"}}),
         {"--plot", "plots"}, 1, "Unable to write 'plots': Is a directory"},
        {"a picture in a folder that does not exist", soundXml(GOOD), {"--plot", "missing/a.svg"}, 1,
         "Unable to write 'missing/a.svg': No such file or directory"},

        // Outputs that are inputs or other outputs: refused before anything is written.
        {"the log is the score", files({{"song.xml", GOOD}}), {"song.xml", "--log", "song.xml"}, 1,
         "The log 'song.xml' is the same file as the score 'song.xml': nothing was written", true},
        {"the log is the dictionary", files({{"Sound.XML", GOOD}, {"d.txt", "LA  L AA1\n"}}),
         {"--log", "d.txt", "-d", "d.txt"}, 1,
         "The log 'd.txt' is the same file as the dictionary 'd.txt': nothing was written", true},
        {"the WAV file is the score", files({{"song.xml", GOOD}}), {"song.xml", "-o", "song.xml"}, 1,
         "The WAV file 'song.xml' is the same file as the score 'song.xml': nothing was written", true},
        {"the notes table is the score", files({{"song.xml", GOOD}}), {"song.xml", "--notes", "./song.xml"}, 1,
         "The notes table './song.xml' is the same file as the score 'song.xml': nothing was written", true},
        {"the notes table is the dictionary", files({{"Sound.XML", GOOD}, {"d.txt", "LA  L AA1\n"}}),
         {"--notes", "d.txt", "-d", "d.txt"}, 1,
         "The notes table 'd.txt' is the same file as the dictionary 'd.txt': nothing was written", true},
        {"the frame table is the dictionary", files({{"Sound.XML", GOOD}, {"d.txt", "LA  L AA1\n"}}),
         {"--frames", "d.txt", "-d", "d.txt"}, 1,
         "The frame table 'd.txt' is the same file as the dictionary 'd.txt': nothing was written", true},
        {"the log is the working folder's dictionary", files({{"Sound.XML", GOOD}, {"CMU_DICTIONARY.txt", "LA  L AA1\n"}}),
         {"--log", "CMU_DICTIONARY.txt"}, 1,
         "The log 'CMU_DICTIONARY.txt' is the same file as the dictionary 'CMU_DICTIONARY.txt': nothing was written",
         true},
        {"the log is a hard link to the score", both(soundXml(GOOD), hardLink("Sound.XML", "log.txt")),
         {"--log", "log.txt"}, 1, "The log 'log.txt' is the same file as the score 'Sound.XML': nothing was written",
         true},
        {"the WAV file is a link to the score", both(soundXml(GOOD), symlink("Sound.XML", "song.wav")),
         {"-o", "song.wav"}, 1,
         "The WAV file 'song.wav' is the same file as the score 'Sound.XML': nothing was written", true},
        {"a score named as the default log", files({{"debug.txt", GOOD}}), {"debug.txt"}, 1,
         "The log 'debug.txt' is the same file as the score 'debug.txt': nothing was written", true},
        {"the log is the earlier WAV file", soundXml(GOOD), {"--log", "out.wav"}, 1,
         "The log 'out.wav' is the same file as the WAV file 'out.wav': nothing was written", true},
        {"the notes table is the earlier WAV file", soundXml(GOOD), {"--notes", "./out.wav"}, 1,
         "The notes table './out.wav' is the same file as the WAV file 'out.wav': nothing was written", true},
        {"the WAV file and the log, both new", soundXml(GOOD), {"-o", "new.wav", "--log", "sub/../new.wav"}, 1,
         "The log 'sub/../new.wav' is the same file as the WAV file 'new.wav': nothing was written", true},
        {"the WAV file is the error file", soundXml(GOOD), {"-o", "Varnelo Error.txt"}, 1,
         "The error file 'Varnelo Error.txt' is the same file as the WAV file 'Varnelo Error.txt': nothing was written",
         true},
        {"the notes and the frames in one file", soundXml(GOOD), {"--notes", "t.tsv", "--frames", "t.tsv"}, 1,
         "The frame table 't.tsv' is the same file as the notes table 't.tsv': nothing was written", true},
        {"the picture is the score", files({{"song.xml", GOOD}}), {"song.xml", "--plot", "song.xml"}, 1,
         "The picture 'song.xml' is the same file as the score 'song.xml': nothing was written", true},
        {"the picture is the WAV file", soundXml(GOOD), {"-o", "a.svg", "--plot", "./a.svg"}, 1,
         "The picture './a.svg' is the same file as the WAV file 'a.svg': nothing was written", true},
        {"the picture of a mix is the WAV file", soundXml(GOOD), {"--part", "all", "--plot", "out.wav"}, 1,
         "The picture 'out.wav' is the same file as the WAV file 'out.wav': nothing was written", true},

        // Dictionaries named with -d must be there and usable.
        {"a dictionary that is not there", soundXml(GOOD), {"-d", "dcit.txt"}, 1,
         "Unable to open the dictionary 'dcit.txt': No such file or directory"},
        {"a folder as the dictionary", files({{"Sound.XML", GOOD}, {"words/a.txt", "LA  L AA1\n"}}), {"-d", "words"}, 1,
         "Unable to open the dictionary 'words': Is a directory"},
        {"an empty dictionary", files({{"Sound.XML", GOOD}, {"d.txt", ""}}), {"-d", "d.txt"}, 1, NO_USABLE_ENTRY},
        {"a dictionary in lower case", files({{"Sound.XML", GOOD}, {"d.txt", "la  l aa1\nlove  l ah1 v\n"}}),
         {"-d", "d.txt"}, 1, NO_USABLE_ENTRY},
        {"a dictionary with tabs", files({{"Sound.XML", GOOD}, {"d.txt", "LA\tL AA1\nLOVE\tL AH1 V\n"}}),
         {"-d", "d.txt"}, 1, NO_USABLE_ENTRY},
        {"a dictionary in UTF-16",
         files({{"Sound.XML", GOOD}, {"d.txt", "\xFF\xFE" + utf16("LA  L AA1\nLOVE  L AH1 V\n", false)}}),
         {"-d", "d.txt"}, 1, NO_USABLE_ENTRY},
        {"a dictionary that is no text", files({{"Sound.XML", GOOD}, {"d.txt", garbage}}), {"-d", "d.txt"}, 1,
         NO_USABLE_ENTRY},
        {"a dictionary and no dictionary", soundXml(GOOD), {"-d", "d.txt", "--no-dictionary"}, 2,
         "varnelo: --dictionary excludes --no-dictionary (see varnelo --help)\n"},

        // The command line.
        {"an empty output path", soundXml(GOOD), {"-o", ""}, 2,
         "varnelo: --output: may not be empty (see varnelo --help)\n"},
        {"an empty score path", soundXml(GOOD), {""}, 2, "varnelo: SCORE: may not be empty (see varnelo --help)\n"},
        {"an empty log path", soundXml(GOOD), {"--log", ""}, 2, "varnelo: --log: may not be empty (see varnelo --help)\n"},
        {"an empty dictionary path", soundXml(GOOD), {"-d", ""}, 2,
         "varnelo: --dictionary: may not be empty (see varnelo --help)\n"},
        {"an output option with an empty value", files({{"song.xml", GOOD}}), {"--output=", "song.xml"}, 2,
         "varnelo: --output=: the value may not be empty (see varnelo --help)\n"},
        {"a notes option with an empty value", soundXml(GOOD), {"--notes=", "--log", "x.txt"}, 2,
         "varnelo: --notes=: the value may not be empty (see varnelo --help)\n"},
        {"a plot option with an empty value", soundXml(GOOD), {"--plot=", "--log", "x.txt"}, 2,
         "varnelo: --plot=: the value may not be empty (see varnelo --help)\n"},
        {"an empty plot path", soundXml(GOOD), {"--plot", ""}, 2,
         "varnelo: --plot: may not be empty (see varnelo --help)\n"},
        {"escape sequences in an option's value", soundXml(GOOD), {"--reader", "\x1b[2J"}, 2,
         "varnelo: --reader: \\x1b[2J not in {xml,lines} (see varnelo --help)\n"},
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

// Gives each row a folder of its own and takes a snapshot around the run. The comparison of the
// two snapshots catches any side effect, whatever the row's message says.
TEST(EndToEnd, EveryBadInputGetsItsMessageAndLeavesTheEarlierWav) {
    const std::vector<BadInput> rows = badInputs();
    // Keeps the test from passing on an empty or badly shortened table, since the loop below would
    // then check little or nothing.
    ASSERT_GE(rows.size(), 40u);
    for (const BadInput& row : rows) {
        SCOPED_TRACE(row.what);
        TempDir dir;
        // The setup and the earlier WAV file both come before the snapshot, so that everything the
        // run finds is part of it. Some rows name out.wav as a log or table and need it to be
        // there.
        row.setup(dir.path());
        writeFile(dir.path() / "out.wav", EARLIER_WAV);
        const Snapshot before = snapshot(dir.path());
        std::vector<std::string> args = row.args;
        // The design's checks, as they always were.
        args.insert(args.end(), {"-q", "--no-pause", "--strict"});
        const test::RunResult run = runVarnelo(dir.path(), args);
        EXPECT_EQ(run.status, row.status);
        // A run-time error is prefixed on standard error and stored without prefix or line end in
        // the error file. For a refused command line the row holds the full text of standard
        // error, final line break included.
        if (row.status == 1) {
            EXPECT_EQ(run.err, "VarneloError: " + row.message + "\n");
            // An output clash has to be refused before the error file is written as well, since
            // that file can be one of the two that clash.
            if (!row.nothingWritten) {
                EXPECT_EQ(readFile(dir.path() / "Varnelo Error.txt"), row.message);
            }
        } else {
            EXPECT_EQ(run.err, row.message);
        }
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(readFile(dir.path() / "out.wav"), EARLIER_WAV);
        // Every input and earlier file is as it was, and no half-written file is left; only
        // the error file and the log may be new, and not even they after an output clash.
        Snapshot after = snapshot(dir.path());
        // For status 2 nothing is taken out of the snapshot, so a refused command line may not
        // leave even an error file or a log.
        if (!row.nothingWritten && row.status == 1) {
            after.erase("Varnelo Error.txt");
            // Only a log this run created is ignored. A debug.txt that was there before stays in
            // the comparison and has to be unchanged.
            if (!before.count("debug.txt")) after.erase("debug.txt");
        }
        EXPECT_EQ(after, before);
    }
}

TEST(EndToEnd, AFolderThatCannotBeWrittenIsRefused) {
    TempDir dir;
    writeFile(dir.path() / "Sound.XML", GOOD);
    fs::create_directory(dir.path() / "locked");
    writeFile(dir.path() / "locked" / "out.wav", EARLIER_WAV);
    // Reading and entering stay allowed but creating a name does not. The WAV file inside keeps
    // its own permissions, so it is the folder that stops the run.
    fs::permissions(dir.path() / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    const test::RunResult run = runVarnelo(dir.path(), {"-o", "locked/out.wav", "-q", "--no-pause"});
    // Restored before any check, so that the test can read the folder and clean it up whatever the
    // outcome.
    fs::permissions(dir.path() / "locked", fs::perms::owner_all);
    if (geteuid() == 0) {
        // Permissions do not hold back the superuser: the song is written.
        EXPECT_EQ(run.status, 0) << run.err;
        return;
    }
    EXPECT_EQ(run.status, 1);
    // Unlike the rows of the table for missing folders, this message gives no reason after the
    // path.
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

// Makes the song once as a plain file, then sends it through a link and through a named pipe, and
// expects the same bytes each time and the link and the pipe still in place.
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
    // Written by the thread and read only after join, so it needs no lock. It stays -1 if the run
    // never reports.
    int status = -1;
    // The run needs a thread of its own: opening a named pipe waits for the other end, so running
    // the program and then reading from the same thread would never finish.
    std::thread run([&] {
        status = runVarnelo(dir.path(), {"-q", "--no-pause", "-o", "pipe.wav"}).status;
        // Should the run end without opening the pipe, this lets the reader below go on.
        const int writer = open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
        // Without blocking, the open fails when no reader is there, and then nothing is left to
        // do. When the reader is still waiting, the open releases it and this close gives it an
        // immediate end of file.
        if (writer >= 0) close(writer);
    });
    std::string received;
    // Waits until some process opens the pipe for writing.
    const int reader = open(pipe.c_str(), O_RDONLY);
    EXPECT_GE(reader, 0);
    std::vector<char> buffer(65536);
    // read returns 0 once the last writer has closed the pipe, which ends the song. A pipe hands
    // over data in pieces, so one read would not be enough.
    for (ssize_t got; reader >= 0 && (got = read(reader, buffer.data(), buffer.size())) > 0;) {
        received.append(buffer.data(), static_cast<size_t>(got));
    }
    if (reader >= 0) close(reader);
    run.join();
    EXPECT_EQ(status, 0);
    // Compares with == inside EXPECT_TRUE so that a failure prints the two sizes and not the whole
    // sound.
    EXPECT_TRUE(received == wav) << received.size() << " bytes received, " << wav.size() << " expected";
    EXPECT_EQ(fs::status(pipe).type(), fs::file_type::fifo);
}

// The rows of a notes table that sing a syllable: no rest, a lyric.
size_t sungSyllables(const std::string& table) {
    // Splits each row at its tabs. By the table's header, column 2 is the rest mark and column 8
    // the lyric, so a change in the order of the columns has to be followed here.
    size_t count = 0;
    std::istringstream lines(table);
    std::string line;
    std::getline(lines, line);  // the header
    while (std::getline(lines, line)) {
        std::vector<std::string> cells;
        std::istringstream row(line);
        for (std::string cell; std::getline(row, cell, '\t');) cells.push_back(cell);
        // The size is checked first, so a short row is passed over and not read beyond its end.
        if (cells.size() > 8 && cells[2] == "0" && !cells[8].empty()) ++count;
    }
    return count;
}

// The search goes on one character after each hit, so overlapping matches count too: "aa" occurs
// twice in "aaa".
size_t occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

TEST(EndToEnd, ThePictureShowsEverySungSyllableOfTheNotesTable) {
    // Soprano sings "Hal" over two notes, the second without a lyric, and then "le"; Alto has one
    // note for each syllable. A count of notes and a count of syllables therefore differ in the
    // first part.
    const std::string twoParts =
        "<?xml version=\"1.0\"?><score-partwise><part-list><score-part id=\"S\"><part-name>Soprano</part-name>"
        "</score-part><score-part id=\"A\"><part-name>Alto</part-name></score-part></part-list>"
        "<part id=\"S\"><measure number=\"1\"><attributes><divisions>1</divisions></attributes>" +
        note("Hal", "1", "5", "C", "begin") + note("", "1", "5", "D") + note("le", "2", "5", "E", "end") +
        "</measure></part><part id=\"A\"><measure number=\"1\"><attributes><divisions>1</divisions></attributes>" +
        note("Hal", "2", "4", "A", "begin") + note("le", "2", "4", "G", "end") + "</measure></part></score-partwise>\n";
    const struct {
        const char* what;
        std::string score;
        std::vector<std::string> args;
        std::string notes;  // the table of the part drawn
    } rows[] = {
        {"the demo", readFile(test::sourcePath("examples/demo.musicxml")), {}, "notes.tsv"},
        {"repeats with verses, natural sound",
         readFile(test::sourcePath("tests/fixtures/scores/musescore_repeat_verses.musicxml")), {"--sound", "natural"},
         "notes.tsv"},
        {"a mix: its first part, a syllable held over two notes", twoParts, {"--part", "all"}, "notes-Soprano.tsv"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        TempDir dir;
        writeFile(dir.path() / "song.xml", row.score);
        // The positions matter further down: items 3 to 6 are --notes, its file, --plot and its
        // file, and the row's own arguments have to follow them.
        std::vector<std::string> args{"song.xml", "-q", "--no-pause", "--notes", "notes.tsv", "--plot", "song.svg"};
        args.insert(args.end(), row.args.begin(), row.args.end());
        ASSERT_EQ(runVarnelo(dir.path(), args).status, 0);
        const std::string svg = readFile(dir.path() / "song.svg");
        const size_t syllables = sungSyllables(readFile(dir.path() / row.notes));
        // Without this, a picture without lyrics and a table without syllables would agree at 0
        // and pass.
        EXPECT_GT(syllables, 1u);
        EXPECT_EQ(occurrences(svg, "<text class=\"lyric\""), syllables);
        EXPECT_EQ(occurrences(svg, "<path class=\"pitch\""), 1u);
        EXPECT_EQ(occurrences(svg, "<line class=\"playhead\""), 1u);
        // "</svg>" and its line break are 7 characters, so this checks that the picture was
        // written to its end.
        EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");
        // The song is the one a run without the picture sings.
        const std::string wav = readFile(dir.path() / "out.wav");
        // Takes out exactly the two options and their files, leaving the score, the switches and
        // the row's arguments. The second run overwrites out.wav, so the first WAV file is read
        // before it.
        args.erase(args.begin() + 3, args.begin() + 7);
        ASSERT_EQ(runVarnelo(dir.path(), args).status, 0);
        EXPECT_TRUE(readFile(dir.path() / "out.wav") == wav);
    }
}

TEST(EndToEnd, UtfSixteenWithoutAByteOrderMarkIsRead) {
    // Found by its zero bytes even when a blank line comes before the first '<'.
    for (const bool bigEndian : {false, true}) {
        TempDir dir;
        writeFile(dir.path() / "Sound.XML", utf16("\r\n" + GOOD, bigEndian));
        const test::RunResult run = runVarnelo(dir.path(), {"-q", "--no-pause", "--notes", "notes.tsv"});
        EXPECT_EQ(run.status, 0) << run.err;
        // The table is compared as a whole: it shows that both lyrics came through without stray
        // zero bytes and that the durations were read as numbers.
        EXPECT_EQ(readFile(dir.path() / "notes.tsv"),
                  "i\tmeasure\trest\tstep\toctave\talter\tduration\tsyllabic\tlyric\tdynamics\tlanguage\n"
                  "0\t1\t0\tC\t4\t0\t44100\tsingle\tla\t89\ten\n1\t1\t0\tC\t4\t0\t44100\tsingle\tlove\t89\ten\n");
    }
}

// ---- Runs under the process's own conditions ----------------------------------------

// How a run's process is started: its standard output, its limits, its binary.
struct Child {
    // First on purpose: the tests start runs with brace lists such as {{"--no-pause"},
    // Child::Out::readerGone}, which fill the members in this order. A new member belongs after
    // these two.
    std::vector<std::string> args;
    enum class Out { captured, closed, readerGone } out = Out::captured;
    // In bytes, applied to each file the run writes, the captured standard error included.
    rlim_t fileSizeLimit = RLIM_INFINITY;
    // In bytes of address space, not of memory in use.
    rlim_t memoryLimit = RLIM_INFINITY;
    std::string binary = VARNELO_BINARY;
};

// Starts the run in dir; standard input is /dev/null, standard error (and output when
// captured) go to files that finish() reads.
pid_t start(const fs::path& dir, const Child& child) {
    // -1 marks ends that were never opened, so the close after the fork applies only to a run with
    // a pipe.
    int pipeEnds[2] = {-1, -1};
    if (child.out == Child::Out::readerGone) {
        EXPECT_EQ(pipe(pipeEnds), 0);
        close(pipeEnds[0]);  // the reader is gone before the run begins
    }
    // The strings in all own the text that argv points to, so all must not change or grow once
    // argv is filled. Both are made before the fork, which leaves the child little more than
    // system calls to do.
    std::vector<std::string> all{child.binary};
    all.insert(all.end(), child.args.begin(), child.args.end());
    std::vector<char*> argv;
    for (std::string& arg : all) argv.push_back(arg.data());
    // execv finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    const std::string out = (dir / ".stdout.capture").string();
    const std::string err = (dir / ".stderr.capture").string();
    const pid_t pid = fork();
    if (pid == 0) {
        // The child changes folder before execv, so a relative path in child.binary would be
        // looked up from dir.
        if (chdir(dir.c_str()) != 0) _exit(126);
        const int in = open("/dev/null", O_RDONLY);
        dup2(in, 0);
        if (child.out == Child::Out::captured) {
            dup2(open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
        } else if (child.out == Child::Out::readerGone) {
            dup2(pipeEnds[1], 1);
        } else {
            close(1);
        }
        dup2(open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
        // Sets the soft and the hard limit to the same value, so the program cannot raise it
        // again. The limits are set in the child alone and carry over through execv; the test
        // process keeps its own.
        const rlimit files{child.fileSizeLimit, child.fileSizeLimit};
        setrlimit(RLIMIT_FSIZE, &files);
        const rlimit memory{child.memoryLimit, child.memoryLimit};
        setrlimit(RLIMIT_AS, &memory);
        execv(argv[0], argv.data());
        // Reached only when execv failed. _exit ends the child without flushing buffers copied
        // from the test process, which would print its output twice.
        _exit(127);
    }
    // The child has its own copy of the writing end, so the parent can give up its one.
    if (pipeEnds[1] >= 0) close(pipeEnds[1]);
    return pid;
}

// Waits for the run: its exit status, or 128 and the signal that ended it.
test::RunResult finish(const fs::path& dir, pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    test::RunResult result;
    // Follows the convention of shells: a run ended by SIGINT, signal 2, gives 130. A program that
    // exits with 130 by itself gives the same number.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // Each pair joins a capture file to the field it fills. The output file is missing unless
    // output was captured, and then the field stays empty. The files are removed so that the
    // folder can be used for another run.
    for (const auto& [name, text] : {std::pair{".stdout.capture", &result.out}, std::pair{".stderr.capture", &result.err}}) {
        if (fs::exists(dir / name)) *text = readFile(dir / name);
        fs::remove(dir / name);
    }
    return result;
}

// For the tests that have nothing to do between start and finish.
test::RunResult run(const fs::path& dir, const Child& child) { return finish(dir, start(dir, child)); }

// A fresh folder holding the good score, and the WAV file and log one run makes of it.
struct Reference {
    TempDir dir;
    std::string wav;
    std::string log;
    // Uses EXPECT because ASSERT returns from its function, which a constructor does not allow. A
    // failed reference run is reported, and the test that uses it goes on with whatever was read.
    Reference() {
        writeFile(dir.path() / "Sound.XML", GOOD);
        EXPECT_EQ(runVarnelo(dir.path(), {"-q", "--no-pause"}).status, 0);
        // The log is compared with those of runs in other folders, so those runs use the same
        // score under the same name, Sound.XML.
        wav = readFile(dir.path() / "out.wav");
        log = readFile(dir.path() / "debug.txt");
        EXPECT_EQ(wav.substr(0, 4), "RIFF");
    }
};

// Looks for ".tmp" in the whole path of each entry, the folder's own path included, so the result
// means something only for a folder whose path does not contain it.
bool hasTemporary(const fs::path& dir) {
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir)) {
        if (entry.path().string().find(".tmp") != std::string::npos) return true;
    }
    return false;
}

TEST(EndToEnd, AReaderThatLeavesEarlyCancelsNothing) {
    if (test::runsUnderEmulator()) GTEST_SKIP() << "starts the program through a shell of its own";
    // varnelo | head: the console can no longer be written, the song and its log still are.
    Reference reference;
    TempDir dir;
    writeFile(dir.path() / "Sound.XML", GOOD);
    // Runs without -q, because the case needs console text: the program has to write to the broken
    // pipe for the failure to occur.
    const test::RunResult gone = run(dir.path(), {{"--no-pause"}, Child::Out::readerGone});
    EXPECT_EQ(gone.status, 0) << gone.err;
    EXPECT_EQ(readFile(dir.path() / "out.wav"), reference.wav);
    EXPECT_EQ(readFile(dir.path() / "debug.txt"), reference.log);

    // The WAV file on standard output to a reader that is gone: a write error, named.
    writeFile(dir.path() / "out.wav", EARLIER_WAV);
    // Here the song itself goes to the pipe, so the same broken pipe that was ignored above has to
    // be an error.
    const test::RunResult piped = run(dir.path(), {{"-o", "-", "-q", "--no-pause"}, Child::Out::readerGone});
    EXPECT_EQ(piped.status, 1);
    EXPECT_EQ(piped.err, "VarneloError: Unable to write 'standard output': Broken pipe\n");
    EXPECT_EQ(readFile(dir.path() / "out.wav"), EARLIER_WAV);
}

TEST(EndToEnd, AClosedStandardOutputTakesNoFile) {
    if (test::runsUnderEmulator()) GTEST_SKIP() << "starts the program through a shell of its own";
    // Descriptor 1 closed: the log must not open as standard output and get the console.
    Reference reference;
    TempDir dir;
    writeFile(dir.path() / "Sound.XML", GOOD);
    const test::RunResult closed = run(dir.path(), {{"--no-pause"}, Child::Out::closed});
    EXPECT_EQ(closed.status, 0) << closed.err;
    EXPECT_EQ(readFile(dir.path() / "debug.txt"), reference.log);
    EXPECT_EQ(readFile(dir.path() / "out.wav"), reference.wav);
}

TEST(EndToEnd, AFileSizeLimitIsAWriteError) {
    if (test::runsUnderEmulator()) GTEST_SKIP() << "starts the program through a shell of its own";
    TempDir dir;
    writeFile(dir.path() / "Sound.XML", GOOD);
    writeFile(dir.path() / "out.wav", EARLIER_WAV);
    Child child{{"-q", "--no-pause"}};
    // The song has at least two notes of 44100 samples, so even at one byte a sample it would pass
    // 65536 bytes.
    child.fileSizeLimit = 65536;
    const test::RunResult limited = run(dir.path(), child);
    // Writing past the limit raises SIGXFSZ, which by default ends a process. Status 1 with a
    // message shows that the program got the failed write instead and had the chance to clean up.
    EXPECT_EQ(limited.status, 1);
    EXPECT_EQ(limited.err, "VarneloError: Unable to write 'out.wav': File too large\n");
    EXPECT_EQ(readFile(dir.path() / "out.wav"), EARLIER_WAV);
    // The half-written song has to be gone as well, as the folder would otherwise collect one with
    // each failed run.
    EXPECT_FALSE(hasTemporary(dir.path()));
}

TEST(EndToEnd, TheWavFileOnStandardOutputIsAloneThere) {
    Reference reference;
    // "-", and a path that is standard output: the console texts go to standard error.
    for (const std::string& target : {std::string("-"), std::string("/dev/stdout")}) {
        SCOPED_TRACE(target);
        TempDir dir;
        writeFile(dir.path() / "Sound.XML", GOOD);
        // Runs without -q, since the point is that the console texts exist and go elsewhere: one
        // stray character on standard output would damage the WAV file.
        const test::RunResult out = runVarnelo(dir.path(), {"-o", target, "--no-pause"});
        EXPECT_EQ(out.status, 0) << out.err;
        EXPECT_TRUE(out.out == reference.wav) << out.out.size() << " bytes, " << reference.wav.size() << " expected";
        // The steps are printed one after another without line breaks, so they are found as one
        // piece.
        EXPECT_NE(out.err.find("Building the framesCreating the synthesizerRendering..."), std::string::npos);
        EXPECT_NE(out.err.find("Created the file " + target + "\n"), std::string::npos);
        EXPECT_EQ(readFile(dir.path() / "debug.txt"), reference.log);
        // Standard output replaces the default file and does not come in addition to it.
        EXPECT_FALSE(fs::exists(dir.path() / "out.wav"));
    }
}

TEST(EndToEnd, AnInterruptRemovesTheTemporaryFiles) {
    if (test::runsUnderEmulator()) GTEST_SKIP() << "starts the program through a shell of its own";
    // The run waits at a notes table that is a pipe no one reads, with its log open under a
    // temporary name; the signal ends it, the temporary goes, the earlier files stay.
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        TempDir dir;
        writeFile(dir.path() / "Sound.XML", GOOD);
        writeFile(dir.path() / "out.wav", EARLIER_WAV);
        writeFile(dir.path() / "debug.txt", "an earlier log");
        ASSERT_EQ(mkfifo((dir.path() / "notes.tsv").c_str(), 0600), 0);
        // Uses start and not run, because the test has to act while the program is waiting at the
        // pipe.
        const pid_t pid = start(dir.path(), {{"--notes", "notes.tsv", "-q", "--no-pause"}});
        // Waits up to 1000 times 10 ms, 10 seconds, and stops as soon as the temporary file shows.
        // A signal sent before that would end a run with nothing to remove, and the test would
        // prove nothing.
        for (int wait = 0; wait < 1000 && !hasTemporary(dir.path()); ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(hasTemporary(dir.path()));
        kill(pid, signal);
        // By the rule in finish, both dying of the signal and exiting with 128 plus its number
        // pass.
        EXPECT_EQ(finish(dir.path(), pid).status, 128 + signal);
        EXPECT_FALSE(hasTemporary(dir.path()));
        EXPECT_EQ(readFile(dir.path() / "out.wav"), EARLIER_WAV);
        EXPECT_EQ(readFile(dir.path() / "debug.txt"), "an earlier log");
    }
}

TEST(EndToEnd, ADictionaryChangedDuringTheRunIsNotFelt) {
    if (test::runsUnderEmulator()) GTEST_SKIP() << "starts the program through a shell of its own";
    // Read whole at the start: shrinking the file while the run goes on changes nothing.
    TempDir dir;
    writeFile(dir.path() / "Sound.XML", GOOD);
    // LOVE has the wrong phonemes on purpose: finding BIY1 in the log proves that the word came
    // from this file and not from another dictionary or the rules.
    std::string words = "LA  L AA1\nLOVE  B IY1\n";
    // Adds 20000 lines of 16 bytes, 320000 bytes in all, so the file is well above what one small
    // read would take in. The numbers all have six digits, which keeps the lines in the sorted
    // order a dictionary needs.
    for (int i = 0; i < 20000; ++i) words += "ZZ" + std::to_string(100000 + i) + "  Z IY1\n";
    writeFile(dir.path() / "d.txt", words);
    ASSERT_EQ(mkfifo((dir.path() / "notes.tsv").c_str(), 0600), 0);
    const pid_t pid = start(dir.path(), {{"-d", "d.txt", "--notes", "notes.tsv", "-q", "--no-pause"}});
    // Opening the pipe's reading end waits for the run, which has loaded the dictionary.
    const int reader = open((dir.path() / "notes.tsv").c_str(), O_RDONLY);
    // The run is held at its notes table at this moment. Had it left any of the dictionary to be
    // read later, the words would now be missing.
    fs::resize_file(dir.path() / "d.txt", 0);
    std::vector<char> buffer(65536);
    // Empties the pipe until the run closes it. A pipe holds a limited amount, and a full one
    // would stop the run in the middle of its table.
    while (reader >= 0 && read(reader, buffer.data(), buffer.size()) > 0) {
    }
    if (reader >= 0) close(reader);
    const test::RunResult changed = finish(dir.path(), pid);
    EXPECT_EQ(changed.status, 0) << changed.err;
    EXPECT_NE(readFile(dir.path() / "debug.txt").find("lyric=love\nphonemes=BIY1\n"), std::string::npos);
}

TEST(EndToEnd, TwoRunsInOneFolderEachWriteAWholeLog) {
    if (test::runsUnderEmulator()) GTEST_SKIP() << "starts the program through a shell of its own";
    Reference reference;
    TempDir dir;
    writeFile(dir.path() / "Sound.XML", GOOD);
    // Whether two runs meet at the same file depends on timing, so three rounds give them more
    // chances.
    for (int round = 0; round < 3; ++round) {
        const pid_t first = start(dir.path(), {{"-q", "--no-pause"}, Child::Out::closed});
        // Started before the first is waited for, so that both work in the folder at once under
        // the same output names.
        const pid_t second = start(dir.path(), {{"-q", "--no-pause"}, Child::Out::closed});
        int status = 0;
        // Waits directly and not through finish, which would also collect and remove the capture
        // file that both runs share. A raw status of 0 means a normal exit with code 0.
        waitpid(first, &status, 0);
        EXPECT_EQ(status, 0);
        waitpid(second, &status, 0);
        EXPECT_EQ(status, 0);
        // Both runs make the same song, so whichever finishes last, each file must equal the
        // reference. A mixture of the two would differ.
        EXPECT_EQ(readFile(dir.path() / "debug.txt"), reference.log);
        EXPECT_EQ(readFile(dir.path() / "out.wav"), reference.wav);
    }
    EXPECT_FALSE(hasTemporary(dir.path()));
}

TEST(EndToEnd, AReplacedFileKeepsItsModeAndALongNameIsWritten) {
    Reference reference;
    TempDir dir;
    writeFile(dir.path() / "Sound.XML", GOOD);
    // The log adds 4 more and reaches 254 bytes. A temporary name formed by adding a few
    // characters to either name would go over the system's limit and fail to open.
    const std::string longName = std::string(246, 'w') + ".wav";  // 250 bytes, the system allows 255
    writeFile(dir.path() / longName, EARLIER_WAV);
    // Readable and writable by the owner alone, a mode a newly created file does not normally
    // have, so keeping it takes deliberate work.
    fs::permissions(dir.path() / longName, fs::perms::owner_read | fs::perms::owner_write);
    const test::RunResult written = runVarnelo(dir.path(), {"-o", longName, "--log", longName + ".txt", "-q", "--no-pause"});
    EXPECT_EQ(written.status, 0) << written.err;
    EXPECT_EQ(readFile(dir.path() / longName), reference.wav);
    EXPECT_EQ(readFile(dir.path() / (longName + ".txt")), reference.log);
    // The mask keeps the permission bits for owner, group and others and ignores the rest.
    EXPECT_EQ(fs::status(dir.path() / longName).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_FALSE(hasTemporary(dir.path()));
}

TEST(EndToEnd, ASuccessfulRunRemovesAStaleErrorFile) {
    TempDir dir;
    // Makes the first run fail and leave the error file, which the second run, in the same folder,
    // has to remove. Checking that the file is there in between keeps the last line from passing
    // for nothing.
    writeFile(dir.path() / "Sound.XML", "not a score");
    EXPECT_EQ(runVarnelo(dir.path(), {"-q", "--no-pause"}).status, 1);
    EXPECT_TRUE(fs::exists(dir.path() / "Varnelo Error.txt"));
    writeFile(dir.path() / "Sound.XML", GOOD);
    EXPECT_EQ(runVarnelo(dir.path(), {"-q", "--no-pause"}).status, 0);
    EXPECT_FALSE(fs::exists(dir.path() / "Varnelo Error.txt"));
}

TEST(EndToEnd, WarningsForALogThatCannotBeWrittenAndAnUnusableDictionaryHere) {
    TempDir dir;
    writeFile(dir.path() / "Sound.XML", GOOD);
    // Runs without -q so that the warning is printed. A log in a missing folder costs only the
    // log, whereas the table above makes a WAV file in a missing folder a fatal error.
    const test::RunResult noLog = runVarnelo(dir.path(), {"--log", "missing/debug.txt", "--no-pause"});
    EXPECT_EQ(noLog.status, 0) << noLog.err;
    EXPECT_NE(noLog.err.find("Warning: unable to write the log 'missing/debug.txt': No such file or directory; the "
                             "song is sung without it\n"),
              std::string::npos)
        << noLog.err;
    EXPECT_TRUE(fs::exists(dir.path() / "out.wav"));

    // The working folder's dictionary may be absent; present but unusable, it is named.
    writeFile(dir.path() / "CMU_DICTIONARY.txt", "la  l aa1\n");
    const test::RunResult unusable = runVarnelo(dir.path(), {"--no-pause"});
    EXPECT_EQ(unusable.status, 0) << unusable.err;
    // Compares all of standard error, so it also fixes where the warning stands: after the
    // dictionary is loaded and before the score is read. The second run uses the default log, so
    // nothing of the first warning remains.
    EXPECT_EQ(unusable.err, "phoneInit\nLoading Dictionary\nWarning: the dictionary 'CMU_DICTIONARY.txt' has no "
                            "usable entry; every word is sung by the rules\nmusicXmlParse\nspanBuildFromNotes\n");
}

TEST(EndToEnd, ControlCharactersOfALyricReachTheConsoleEscaped) {
    TempDir dir;
    // The lyric holds an escape character followed by a code that clears a terminal. Printed raw,
    // the warning about it would do just that.
    writeFile(dir.path() / "Sound.XML", score(note("la&#x1b;[2J", "2") + note("love", "2")));
    const test::RunResult run = runVarnelo(dir.path(), {"--no-pause"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("musicXmlParse\nWarning: dropped characters that cannot be sung from the lyric "
                           "'la\\x1b[2J' in measure 1 of 'Sound.XML'\nspanBuildFromNotes\n"),
              std::string::npos)
        << run.err;
    // Looks through all of standard error, not just the warning, for the raw byte.
    EXPECT_EQ(run.err.find('\x1b'), std::string::npos);
}

TEST(EndToEnd, NotesThatRoundToNoSamplesAreNamed) {
    TempDir dir;
    // With 100000 divisions to a quarter of 22050 samples, one division is about 0.22 samples.
    // Notes of 1 and 2 divisions, 0.22 and 0.44 samples, round to 0, while 200000 divisions are
    // two quarters or 44100 samples.
    writeFile(dir.path() / "Sound.XML", score(note("la", "1") + note("la", "2") + note("love", "200000"),
                                              "<divisions>100000</divisions>\n"));
    const test::RunResult run = runVarnelo(dir.path(), {"--no-pause"});
    EXPECT_EQ(run.status, 0) << run.err;
    // Expects a single warning for both notes, with their number and the first measure, not one
    // line for each.
    EXPECT_EQ(run.err, "phoneInit\nLoading Dictionary\nmusicXmlParse\nWarning: 2 notes of 'Sound.XML' round to no "
                       "samples and are not heard, the first in measure 1\nspanBuildFromNotes\n");
}

TEST(EndToEnd, NoDictionarySingsAsARunWithoutADictionaryFile) {
    if (test::runsUnderEmulator()) GTEST_SKIP() << "starts the program through a shell of its own";
    // The program copied to a folder without the bundled dictionary, against --no-dictionary.
    TempDir bare;
    // The copy gets a bin folder of its own, so a search that starts from the program's place does
    // not reach the files beside the original.
    fs::create_directory(bare.path() / "bin");
    fs::copy_file(VARNELO_BINARY, bare.path() / "bin" / "varnelo");
    if (fs::exists(fs::path("/usr/local/share/varnelo/varnelo-dictionary.txt"))) {
        GTEST_SKIP() << "a dictionary is installed where the copy would find it";
    }
    writeFile(bare.path() / "Sound.XML", score(note("Hel", "1", "4", "C", "begin") + note("lo", "1", "4", "C", "end")));
    Child copy{{"--no-pause"}};
    // Replaces the default binary path, which start passes to execv.
    copy.binary = (bare.path() / "bin" / "varnelo").string();
    const test::RunResult without = run(bare.path(), copy);
    ASSERT_EQ(without.status, 0) << without.err;

    TempDir dir;
    // Takes the very bytes of the first folder, under the same name, because messages and log can
    // contain the name of the score.
    writeFile(dir.path() / "Sound.XML", readFile(bare.path() / "Sound.XML"));
    const test::RunResult none = runVarnelo(dir.path(), {"--no-dictionary", "--no-pause"});
    ASSERT_EQ(none.status, 0) << none.err;
    // Compares everything a run leaves: both console streams, the log and the song. A difference
    // in how a missing dictionary is announced would show even if the sound were the same.
    EXPECT_EQ(none.out, without.out);
    EXPECT_EQ(none.err, without.err);
    EXPECT_EQ(readFile(dir.path() / "debug.txt"), readFile(bare.path() / "debug.txt"));
    EXPECT_EQ(readFile(dir.path() / "out.wav"), readFile(bare.path() / "out.wav"));
}

TEST(EndToEnd, ADictionaryWithAByteOrderMarkIsRead) {
    TempDir dir;
    writeFile(dir.path() / "Sound.XML", GOOD);
    // EF BB BF is the UTF-8 byte order mark. The hexadecimal escape ends at L, which is no
    // hexadecimal digit; a first word that began with A to F would be taken into the escape.
    writeFile(dir.path() / "d.txt", "\xEF\xBB\xBFLA  B IY1\nLOVE  L AH1 V\n");
    const test::RunResult marked = runVarnelo(dir.path(), {"-d", "d.txt", "-q", "--no-pause"});
    EXPECT_EQ(marked.status, 0) << marked.err;
    // LA stands right behind the mark, so finding its unusual phonemes shows that the mark was not
    // read as part of the word.
    EXPECT_NE(readFile(dir.path() / "debug.txt").find("lyric=la\nphonemes=BIY1\n"), std::string::npos);
}

#if !defined(__SANITIZE_ADDRESS__)
// Left out under AddressSanitizer, which reserves far more address space than the limit set here
// and could not start.
TEST(EndToEnd, OutOfMemoryNamesTheSongsSize) {
    if (test::runsUnderEmulator()) GTEST_SKIP() << "starts the program through a shell of its own";
    // An hour of notes needs some 635 MB of samples; the run may take 300 MB.
    TempDir dir;
    // At tempo 1 the 59 quarters last 59 minutes, or 156114000 samples, just inside the limit of
    // an hour. The run therefore gets past the length check and fails on memory.
    writeFile(dir.path() / "Sound.XML", score("<sound tempo=\"1\"/>\n" + note("la", "59")));
    writeFile(dir.path() / "out.wav", EARLIER_WAV);
    Child child{{"-q", "--no-pause"}};
    // The shift turns MiB into bytes: 300 << 20 is 314572800.
    child.memoryLimit = rlim_t{300} << 20;
    const test::RunResult out = run(dir.path(), child);
    // Running out of memory has to end in an ordinary error with status 1. A crash would show as
    // 128 plus a signal number.
    EXPECT_EQ(out.status, 1);
    EXPECT_EQ(out.err,
              "VarneloError: Out of memory while singing 'Sound.XML' (a score of 454 bytes, 1 notes, 156148106 samples)\n");
    EXPECT_EQ(readFile(dir.path() / "out.wav"), EARLIER_WAV);
}
#endif

}  // namespace
}  // namespace varnelo
