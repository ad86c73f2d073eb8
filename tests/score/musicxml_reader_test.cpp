/*
 * Turns MusicXML scores into note lists and compares them, mostly as tab-separated tables, with
 * expected text worked out by hand. Scores come from fixture files, from small builders that wrap
 * notes in just enough markup, or from a seeded random generator; the friendly and the generated
 * ones also go through the line scanner, so that the two front ends check each other. Durations in
 * the tables are samples at 44100 per second with the fraction cut off, so a quarter note at 120
 * bpm shows as 22050. Later tests check error messages, transposing and the table file, and run
 * the whole program in temporary folders to look at exit status, output and files.
 */
#include "score/musicxml_reader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "score/line_scanner.h"
#include "score/lyric_folding.h"
#include "score/notes_table.h"
#include "tests/support/test_support.h"

namespace varnelo {
namespace {

using test::readFile;
using test::sourcePath;
using test::TempDir;
using test::writeFile;

// Rows follow this order, with i counting from 0 and duration in samples. A rest row still shows
// C, 2 and 0 for step, octave and alter: these are the values of a Note in which nobody has set a
// pitch, as NotesTableAndItsFile shows.
const char* const HEADER = "i\tmeasure\trest\tstep\toctave\talter\tduration\tsyllabic\tlyric\tdynamics\n";
// The file that --notes writes has one column more than the string from notesTable, so the two
// need separate headers. In that file a row without a language still ends with the tab before the
// empty column.
const char* const HEADER_WITH_LANGUAGE =
    "i\tmeasure\trest\tstep\toctave\talter\tduration\tsyllabic\tlyric\tdynamics\tlanguage\n";

// Every score read here is called t.xml, the name that the expected messages quote. Warnings are
// dropped unless a stream is passed. The parser is a temporary that lives to the end of the full
// expression, so the table text is complete before the notes are freed.
std::string notesOf(std::string_view bytes, const XmlReadOptions& options = {}, std::FILE* warnings = nullptr) {
    return notesTable(*musicXmlReadBytes(bytes, "t.xml", options, warnings));
}

// A one-part score around the given measures.
std::string partwise(const std::string& measures, const std::string& partName = "Voice") {
    // The measures go in as raw markup, so callers bring their own measure elements and escape
    // what XML needs escaped. The part id is P1, which the expected error messages name.
    return "<?xml version=\"1.0\"?>\n<score-partwise version=\"3.1\">\n<part-list><score-part id=\"P1\"><part-name>" +
           partName + "</part-name></score-part></part-list>\n<part id=\"P1\">\n" + measures +
           "</part>\n</score-partwise>\n";
}

// With one division to the quarter, a note's duration counts quarter notes directly. No tempo is
// given, so the reader's 120 bpm applies and a duration of 4 fills the bar with 88200 samples.
const std::string ATTRIBUTES_4_4 =
    "<attributes><divisions>1</divisions><time><beats>4</beats><beat-type>4</beat-type></time></attributes>\n";

// The extra markup lands after the duration, where voice, staff, tie and lyric belong. There is no
// room for an alter, a chord or a cue mark, so tests that need these write the note out. The
// attribute on the note tag makes sure that a reader does not depend on a bare opening tag.
std::string pitchNote(const std::string& step, int octave, int duration, const std::string& inside = "") {
    return "<note default-x=\"10\"><pitch><step>" + step + "</step><octave>" + std::to_string(octave) +
           "</octave></pitch><duration>" + std::to_string(duration) + "</duration>" + inside + "</note>\n";
}

// The verse number is a string because MusicXML allows words such as "chorus" there. The text is
// not escaped: an ampersand must come in as an entity.
std::string lyric(const std::string& text, const std::string& number = "1", const std::string& syllabic = "single") {
    return "<lyric number=\"" + number + "\"><syllabic>" + syllabic + "</syllabic><text>" + text + "</text></lyric>";
}

// ---- Editor exports: the table is what a singer reads off the page ---------------------

struct FixtureCase {
    // A name inside tests/fixtures/scores. One file may stand in several rows with different
    // options.
    const char* file;
    // The braces fill part, voice and verse in this order, so {"2", "5", ""} asks for the second
    // part, voice 5 and the default verse. An empty string leaves that choice to the reader.
    XmlReadOptions options;
    const char* table;  // after the header
};

// 96 bpm: a quarter lasts 625 ms, 27562 samples. 80 bpm: 750 ms, 33075. 90 bpm: an eighth
// is 1/3 s, 14700. 100 bpm (half = 50): a quarter is 600 ms, 26460. 75 bpm: 800 ms, 35280.
const FixtureCase FIXTURE_CASES[] = {
    // MuseScore 3.2.3: voice and piano, two verses, a tie, a whole-measure rest, a melisma.
    {"musescore_song.musicxml", {},
     "0\t1\t0\tC\t4\t0\t27562\tbegin\tHel\t89\n"
     "1\t1\t0\tD\t4\t0\t27562\tend\tlo\t89\n"
     "2\t1\t0\tE\t4\t0\t55125\tsingle\tworld\t89\n"
     "3\t2\t0\tF\t4\t1\t27562\tsingle\tcreme\t89\n"
     "4\t2\t0\tG\t4\t0\t27562\tsingle\tand\t89\n"
     "5\t2\t0\tG\t4\t0\t82687\tsingle\tdon't\t89\n"
     "6\t3\t1\tC\t2\t0\t27562\tsingle\t\t89\n"
     "7\t3\t0\tA\t4\t0\t55125\tsingle\tsing\t89\n"
     "8\t4\t1\tC\t2\t0\t110250\tsingle\t\t89\n"
     "9\t5\t0\tB\t4\t-1\t27562\tsingle\tla\t89\n"
     "10\t5\t0\tC\t5\t0\t27562\tsingle\t\t89\n"
     "11\t5\t1\tC\t2\t0\t55125\tsingle\t\t89\n"},
    {"musescore_song.musicxml", {"", "", "2"},
     "0\t1\t0\tC\t4\t0\t27562\tbegin\tFare\t89\n"
     "1\t1\t0\tD\t4\t0\t27562\tend\twell\t89\n"
     "2\t1\t0\tE\t4\t0\t55125\tsingle\tfriends\t89\n"
     "3\t2\t0\tF\t4\t1\t27562\tsingle\twe\t89\n"
     "4\t2\t0\tG\t4\t0\t27562\tsingle\tmeet\t89\n"
     "5\t2\t0\tG\t4\t0\t82687\tsingle\there\t89\n"
     "6\t3\t1\tC\t2\t0\t27562\tsingle\t\t89\n"
     "7\t3\t0\tA\t4\t0\t55125\tsingle\tgo\t89\n"
     "8\t4\t1\tC\t2\t0\t110250\tsingle\t\t89\n"
     "9\t5\t0\tB\t4\t-1\t27562\tsingle\t\t89\n"
     "10\t5\t0\tC\t5\t0\t27562\tsingle\t\t89\n"
     "11\t5\t1\tC\t2\t0\t55125\tsingle\t\t89\n"},
    // The piano's right hand: the top note of every chord.
    {"musescore_song.musicxml", {"Piano", "", ""},
     "0\t1\t0\tG\t4\t0\t110250\tsingle\t\t89\n"
     "1\t2\t0\tA\t4\t0\t110250\tsingle\t\t89\n"
     "2\t3\t0\tG\t4\t0\t110250\tsingle\t\t89\n"
     "3\t4\t0\tE\t4\t0\t110250\tsingle\t\t89\n"
     "4\t5\t0\tG\t4\t0\t110250\tsingle\t\t89\n"},
    // The left hand, on the second staff after a backup, is not shifted by the right.
    {"musescore_song.musicxml", {"2", "5", ""},
     "0\t1\t0\tC\t3\t0\t55125\tsingle\t\t89\n"
     "1\t1\t0\tG\t2\t0\t55125\tsingle\t\t89\n"
     "2\t2\t0\tD\t3\t0\t110250\tsingle\t\t89\n"
     "3\t3\t0\tG\t2\t0\t110250\tsingle\t\t89\n"
     "4\t4\t0\tC\t3\t0\t110250\tsingle\t\t89\n"
     "5\t5\t0\tC\t3\t0\t110250\tsingle\t\t89\n"},
    // The same song as MuseScore packs it.
    {"musescore_song.mxl", {},
     "0\t1\t0\tC\t4\t0\t27562\tbegin\tHel\t89\n"
     "1\t1\t0\tD\t4\t0\t27562\tend\tlo\t89\n"
     "2\t1\t0\tE\t4\t0\t55125\tsingle\tworld\t89\n"
     "3\t2\t0\tF\t4\t1\t27562\tsingle\tcreme\t89\n"
     "4\t2\t0\tG\t4\t0\t27562\tsingle\tand\t89\n"
     "5\t2\t0\tG\t4\t0\t82687\tsingle\tdon't\t89\n"
     "6\t3\t1\tC\t2\t0\t27562\tsingle\t\t89\n"
     "7\t3\t0\tA\t4\t0\t55125\tsingle\tsing\t89\n"
     "8\t4\t1\tC\t2\t0\t110250\tsingle\t\t89\n"
     "9\t5\t0\tB\t4\t-1\t27562\tsingle\tla\t89\n"
     "10\t5\t0\tC\t5\t0\t27562\tsingle\t\t89\n"
     "11\t5\t1\tC\t2\t0\t55125\tsingle\t\t89\n"},
    // MuseScore, two voices on one staff: a grace note, a chord sung by its top note.
    {"musescore_choir.musicxml", {},
     "0\t1\t0\tG\t4\t0\t33075\tbegin\tMa\t89\n"
     "1\t1\t0\tA\t4\t0\t33075\tend\try\t89\n"
     "2\t1\t0\tB\t4\t0\t33075\tsingle\tsang\t89\n"
     "3\t2\t0\tD\t5\t0\t49612\tsingle\tall\t89\n"
     "4\t2\t0\tC\t5\t0\t16537\tsingle\tthe\t89\n"
     "5\t2\t0\tB\t4\t0\t33075\tsingle\tday\t89\n"
     "6\t3\t0\tG\t4\t0\t99225\tsingle\tlong\t89\n"},
    // Voice 2 enters after a quarter and stops before the bar line: both gaps are rests.
    {"musescore_choir.musicxml", {"", "2", ""},
     "0\t1\t1\tC\t2\t0\t33075\tsingle\t\t89\n"
     "1\t1\t0\tF\t4\t1\t66150\tsingle\tOh\t89\n"
     "2\t2\t0\tG\t4\t0\t66150\tsingle\tall\t89\n"
     "3\t2\t1\tC\t2\t0\t33075\tsingle\t\t89\n"
     "4\t3\t0\tD\t4\t0\t99225\tsingle\tday\t89\n"},
    // Finale: 6/8 with a pickup, a tie through three notes, <rest measure="yes"/>, the
    // tempo slowing to 60 in the piano part, an elision, entities, CRLF line ends.
    {"finale_song.musicxml", {},
     "0\t0\t0\tA\t4\t0\t14700\tsingle\tOh\t89\n"
     "1\t1\t0\tD\t5\t0\t29400\tsingle\tsing\t89\n"
     "2\t1\t0\tC\t5\t1\t14700\tsingle\ta\t89\n"
     "3\t1\t0\tB\t4\t0\t44100\tsingle\tsong\t89\n"
     "4\t2\t0\tA\t4\t0\t88200\tsingle\tall\t89\n"
     "5\t3\t1\tC\t2\t0\t132300\tsingle\t\t89\n"
     "6\t4\t0\tG\t4\t0\t44100\tsingle\twe are\t89\n"
     "7\t4\t0\tF\t4\t1\t22050\tbegin\thap\t89\n"
     "8\t4\t0\tE\t4\t0\t66150\tend\tpy\t89\n"
     "9\t5\t0\tD\t4\t0\t132300\tsingle\tdon't & won't\t89\n"},
    // Sibelius: the voice below a piano, a metronome mark without a sound tempo, a rest with
    // a display position, a grace note, a chord whose lower note carries the lyric, a
    // measure rest, cue notes (silence for the singer), a BOM.
    {"sibelius_song.musicxml", {},
     "0\t1\t1\tC\t2\t0\t26460\tsingle\t\t89\n"
     "1\t1\t0\tE\t4\t0\t26460\tsingle\tAh\t89\n"
     "2\t1\t0\tB\t4\t0\t52920\tsingle\tlight\t89\n"
     "3\t2\t1\tC\t2\t0\t105840\tsingle\t\t89\n"
     "4\t3\t1\tC\t2\t0\t52920\tsingle\t\t89\n"
     "5\t3\t0\tC\t5\t0\t52920\tbegin\tshin\t89\n"
     "6\t4\t0\tD\t5\t0\t105840\tend\ting\t89\n"},
    // An archive made with zip: the container lists a PDF before the score.
    {"zipped_song.mxl", {},
     "0\t1\t1\tC\t2\t0\t26460\tsingle\t\t89\n"
     "1\t1\t0\tE\t4\t0\t26460\tsingle\tAh\t89\n"
     "2\t1\t0\tB\t4\t0\t52920\tsingle\tlight\t89\n"
     "3\t2\t1\tC\t2\t0\t105840\tsingle\t\t89\n"
     "4\t3\t1\tC\t2\t0\t52920\tsingle\t\t89\n"
     "5\t3\t0\tC\t5\t0\t52920\tbegin\tshin\t89\n"
     "6\t4\t0\tD\t5\t0\t105840\tend\ting\t89\n"},
    // Timewise, the tempo in the bass part, divisions differing between the parts.
    {"timewise_song.musicxml", {},
     "0\t1\t0\tE\t3\t0\t35280\tsingle\tTime\t89\n"
     "1\t1\t0\tG\t3\t0\t35280\tsingle\twise\t89\n"
     "2\t2\t0\tD\t3\t0\t70560\tsingle\ttoo\t89\n"},
    // UTF-16 with CR line ends; accented letters folded.
    {"utf16_cr_song.musicxml", {},
     "0\t1\t0\tG\t4\t0\t44100\tbegin\tNo\t89\n"
     "1\t1\t0\tE\t4\t0\t44100\tend\tel\t89\n"
     "2\t2\t0\tC\t4\t0\t88200\tsingle\tCa\t89\n"},
};

// These cases go through musicXmlReadFile and not the byte reader, so unpacking the .mxl archives
// and recognising the encodings are covered along with the notes.
TEST(XmlReader, DialectFixturesReadAsSung) {
    for (const FixtureCase& c : FIXTURE_CASES) {
        // The file name alone would not tell which row failed, since musescore_song.musicxml is
        // read with four different sets of options.
        SCOPED_TRACE(std::string(c.file) + " part=" + c.options.part + " voice=" + c.options.voice +
                     " verse=" + c.options.verse);
        std::string path = sourcePath("tests/fixtures/scores/" + std::string(c.file));
        auto parser = musicXmlReadFile(path, c.options, nullptr);
        EXPECT_EQ(notesTable(*parser), std::string(HEADER) + c.table);
    }
}

// ---- Both front ends agree on scores the line scanner reads right ----------------------

std::vector<std::string> friendlyScores() {
    // These scores keep to the layout that the line scanner can follow. A score that is valid
    // MusicXML but laid out differently does not belong in this list, because the two readers may
    // then rightly disagree.
    std::vector<std::string> paths = {sourcePath("tests/fixtures/scores/friendly_song.xml"),
                                      sourcePath("tests/fixtures/scores/friendly_plain.xml")};
    // The demo joins the list just when it is there, so the comparison still runs on the two
    // fixtures without it.
    std::string demo = sourcePath("examples/demo.musicxml");
    if (std::filesystem::exists(demo)) paths.push_back(demo);
    return paths;
}

// The dump can only be written to a C stream, so a temporary file catches it and is deleted when
// closed. The dump is compared besides the table because it also shows parser values, such as the
// tempo and divisions in force at the end.
std::string dumpOf(const ScoreParser& parser) {
    std::FILE* file = std::tmpfile();
    notesDump(parser, file);
    std::string text = test::readCaptured(file);
    std::fclose(file);
    return text;
}

TEST(XmlReader, FrontEndsGiveTheSameNotes) {
    for (const std::string& path : friendlyScores()) {
        SCOPED_TRACE(path);
        std::string text = readFile(path);
        // Both readers get the same text and the same name, so a difference in the table or the
        // dump can come only from the reading itself.
        auto lines = lineScanText(text, path);
        auto xml = musicXmlReadBytes(text, path, {}, nullptr);
        EXPECT_EQ(notesTable(*xml), notesTable(*lines));
        EXPECT_EQ(dumpOf(*xml), dumpOf(*lines));
        // Two empty lists would also be equal; asking for more than three notes keeps the
        // comparison from passing on nothing.
        EXPECT_GT(lines->notes->size, 3);
    }
}

TEST(XmlReader, FrontEndsGiveTheSameFiles) {
    for (const std::string& path : friendlyScores()) {
        SCOPED_TRACE(path);
        // Each reader in a folder of its own, so that every file keeps its default name.
        TempDir linesDir;
        TempDir xmlDir;
        // Sound.XML is the score that the program takes when the command line names none, as in
        // both runs below.
        std::filesystem::copy_file(path, linesDir.file("Sound.XML"));
        std::filesystem::copy_file(path, xmlDir.file("Sound.XML"));
        // Only this run names a reader. Without --reader the program uses the XML reader, which is
        // also why CommandLineOptions can pass --voice without choosing one.
        auto lines = test::runVarnelo(linesDir.path(), {"--reader", "lines", "--no-pause", "--notes", "notes.tsv"});
        auto xml = test::runVarnelo(xmlDir.path(), {"--no-pause", "--notes", "notes.tsv"});
        EXPECT_EQ(xml.status, lines.status);
        // A plain comparison inside EXPECT_TRUE keeps a failure to one short line, where EXPECT_EQ
        // would print both texts in full. The same holds for the files below, one of which is a
        // binary WAV.
        EXPECT_TRUE(xml.out == lines.out) << "standard output differs";
        EXPECT_EQ(xml.err, lines.err);
        for (const char* file : {"notes.tsv", "debug.txt", "out.wav"}) {
            EXPECT_TRUE(readFile(xmlDir.file(file)) == readFile(linesDir.file(file))) << file << " differs";
        }
        // Agreeing is not enough: the song must be sung.
        EXPECT_EQ(xml.status, 0) << xml.err;
        // A plain WAV header takes 44 bytes, so a longer file holds samples as well.
        EXPECT_GT(readFile(xmlDir.file("out.wav")).size(), 44u);
    }
}

// Scores in the line scanner's form, drawn at random: tempo and divisions changes between
// notes, ties, short and long rests, empty measures, syllables.
std::string friendlyScore(std::mt19937& random) {
    // Returns a number from 0 to n - 1; n must be above zero. The remainder is taken from the raw
    // generator because the sequence of mt19937 is fixed by the C++ standard, while the results of
    // uniform_int_distribution may differ between libraries. Each call moves the generator on, so
    // adding or removing one changes all the scores drawn after it.
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const char* steps = "CDEFGAB";
    const char* kinds[] = {"single", "begin", "middle", "end"};
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<score-partwise version=\"3.1\">\n<part-list>\n"
                       "<score-part id=\"P1\">\n<part-name>Voice</part-name>\n</score-part>\n</part-list>\n"
                       "<part id=\"P1\">\n";
    // Tempos are whole numbers from 30 to 229 bpm. The sound element sits on a line of its own,
    // the form that the line scanner reads.
    auto tempo = [&] { text += "<direction>\n<sound tempo=\"" + std::to_string(30 + pick(200)) + "\"/>\n</direction>\n"; };
    const int measures = 1 + pick(6);
    for (int m = 1; m <= measures; ++m) {
        text += "<measure number=\"" + std::to_string(m) + "\">\n";
        // The first measure must set divisions and time before any note needs them. Later measures
        // set them again about one time in four, and otherwise the old values have to carry over.
        if (m == 1 || pick(4) == 0) {
            // Draws 1 to 12 divisions and a time signature from 1/4 or 1/8 up to 7/4 or 7/8, odd
            // metres included.
            text += "<attributes>\n<divisions>" + std::to_string(1 + pick(12)) + "</divisions>\n<time>\n<beats>" +
                    std::to_string(1 + pick(7)) + "</beats>\n<beat-type>" + std::to_string(pick(2) ? 4 : 8) +
                    "</beat-type>\n</time>\n</attributes>\n";
        }
        // A score may get no tempo at all, and then both readers have to fall back to the same
        // default.
        if (pick(3) == 0) tempo();
        // About one measure in five stays empty, which makes the readers fill in a whole-measure
        // rest. The others hold 1 to 6 notes that are not fitted to the time signature, so a
        // measure can be too short or too full and must still read alike.
        const int notes = pick(5) == 0 ? 0 : 1 + pick(6);
        for (int n = 0; n < notes; ++n) {
            if (pick(8) == 0) tempo();
            // New divisions in the middle of a measure change the length of the notes after them
            // but must leave those before alone. No time element comes with them, so the time
            // signature stays.
            if (pick(10) == 0) text += "<attributes>\n<divisions>" + std::to_string(1 + pick(8)) + "</divisions>\n</attributes>\n";
            text += "<note>\n";
            if (pick(5) == 0) {
                text += "<rest/>\n";
            } else {
                text += "<pitch>\n<step>" + std::string(1, steps[pick(7)]) + "</step>\n";
                // Gives -1, 0 or 1. An alter of 0 that is written out must read the same as one
                // left out.
                if (pick(3) == 0) text += "<alter>" + std::to_string(pick(3) - 1) + "</alter>\n";
                text += "<octave>" + std::to_string(2 + pick(4)) + "</octave>\n</pitch>\n";
            }
            text += "<duration>" + std::to_string(1 + pick(16)) + "</duration>\n";
            // The tie is drawn without looking at the note before. It can fall on the first note,
            // on a rest or on a note of another pitch, and the two readers must treat these odd
            // cases alike too.
            if (pick(5) == 0) text += "<tie type=\"stop\"/>\n";
            // Rests can get a lyric as well. About a quarter of the lyrics carry no syllabic, and
            // the kinds are drawn independently, so an end without a begin occurs.
            if (pick(4) != 0) {
                text += "<lyric>\n";
                if (pick(4) != 0) text += "<syllabic>" + std::string(kinds[pick(4)]) + "</syllabic>\n";
                // The texts run from laa to laz. Plain ASCII letters pass through the XML reader's
                // folding unchanged, so folding cannot cause a difference here.
                text += "<text>" + std::string("la") + std::string(1, static_cast<char>('a' + pick(26))) + "</text>\n</lyric>\n";
            }
            text += "</note>\n";
        }
        text += "</measure>\n";
    }
    return text + "</part>\n</score-partwise>\n";
}

TEST(XmlReader, FrontEndsAgreeOnGeneratedScores) {
    // The seed is fixed so that a failure comes back on the next run. The generator is handed on
    // by reference and not seeded again inside the loop; otherwise all 400 turns would test the
    // same score.
    std::mt19937 random(7);
    for (int i = 0; i < 400; ++i) {
        std::string text = friendlyScore(random);
        // A failure prints the whole score, which can then be saved and read on its own.
        SCOPED_TRACE(text);
        auto lines = lineScanText(text, "g.xml");
        auto xml = musicXmlReadBytes(text, "g.xml", {}, nullptr);
        // ASSERT ends the test at the first score that differs, so that one cause does not print
        // hundreds of scores.
        ASSERT_EQ(notesTable(*xml), notesTable(*lines));
        ASSERT_EQ(dumpOf(*xml), dumpOf(*lines));
    }
}

// ---- Choosing part, voice and verse ------------------------------------------------

const std::string TWO_PARTS = R"(<?xml version="1.0"?>
<score-partwise>
<part-list>
<score-part id="P1"><part-name>Piano</part-name></score-part>
<score-part id="P2"><part-name>Alto</part-name></score-part>
<score-part id="P3"><part-name>Tenor</part-name></score-part>
</part-list>
<part id="P1"><measure number="1"><attributes><divisions>1</divisions></attributes>
<note><pitch><step>C</step><octave>3</octave></pitch><duration>4</duration></note></measure></part>
<part id="P2"><measure number="1"><attributes><divisions>1</divisions></attributes>
<note><pitch><step>A</step><octave>4</octave></pitch><duration>4</duration><lyric><text>ah</text></lyric></note></measure></part>
<part id="P3"><measure number="1"><attributes><divisions>1</divisions></attributes>
<note><pitch><step>E</step><octave>3</octave></pitch><duration>4</duration><lyric><text>oh</text></lyric></note></measure></part>
</score-partwise>
)";

// A part can be asked for by its id, its name or its position counted from 1. The piano stands
// first but has no words, so the default passes over it to the alto, while an explicit "1" still
// gets the piano with an empty lyric column.
TEST(XmlReader, ChoosesPartByLyricsIdNameOrNumber) {
    struct Case {
        const char* part;
        const char* row;
    } cases[] = {
        {"", "0\t1\t0\tA\t4\t0\t88200\tsingle\tah\t89\n"},  // the first part with lyrics
        {"P3", "0\t1\t0\tE\t3\t0\t88200\tsingle\toh\t89\n"},
        {"Tenor", "0\t1\t0\tE\t3\t0\t88200\tsingle\toh\t89\n"},
        {"1", "0\t1\t0\tC\t3\t0\t88200\tsingle\t\t89\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.part);
        EXPECT_EQ(notesOf(TWO_PARTS, {c.part, "", ""}), std::string(HEADER) + c.row);
    }
    // Without lyrics anywhere, the first part.
    std::string plain = partwise("<measure number=\"1\">" + ATTRIBUTES_4_4 + pitchNote("D", 4, 4) + "</measure>\n");
    EXPECT_EQ(notesOf(plain), std::string(HEADER) + "0\t1\t0\tD\t4\t0\t88200\tsingle\t\t89\n");
}

// The staff is settled before the voice. Staff 1 is the first with words, and on it voice 1 has
// none, so voice 2 is sung. The backups of 4 return to the start of the measure, so the three
// voices sound together.
TEST(XmlReader, DefaultVoiceIsTheLowestWithLyricsOnTheFirstStaffWithLyrics) {
    // Voice 2 sings on staff 1; voice 1 there has no words; voice 5 on staff 2 has words too.
    std::string score = partwise("<measure number=\"1\">" + ATTRIBUTES_4_4 +
                                 pitchNote("E", 5, 4, "<voice>1</voice><staff>1</staff>") +
                                 "<backup><duration>4</duration></backup>" +
                                 pitchNote("C", 5, 4, "<voice>2</voice><staff>1</staff>" + lyric("two")) +
                                 "<backup><duration>4</duration></backup>" +
                                 pitchNote("C", 3, 4, "<voice>5</voice><staff>2</staff>" + lyric("five")) +
                                 "</measure>\n");
    EXPECT_EQ(notesOf(score), std::string(HEADER) + "0\t1\t0\tC\t5\t0\t88200\tsingle\ttwo\t89\n");
    // A named voice overrides both defaults: voice 5 is taken from the second staff, and voice 1
    // is sung although it has no words.
    EXPECT_EQ(notesOf(score, {"", "5", ""}), std::string(HEADER) + "0\t1\t0\tC\t3\t0\t88200\tsingle\tfive\t89\n");
    EXPECT_EQ(notesOf(score, {"", "1", ""}), std::string(HEADER) + "0\t1\t0\tE\t5\t0\t88200\tsingle\t\t89\n");
}

TEST(XmlReader, VersesStackedOrWrittenOneAfterAnother) {
    // Stacked verses: the lowest number by default, numbers may be words.
    std::string stacked = partwise("<measure number=\"1\">" + ATTRIBUTES_4_4 +
                                   pitchNote("C", 4, 2, lyric("one", "2") + lyric("chor", "chorus") + lyric("uno", "10")) +
                                   pitchNote("D", 4, 2, lyric("two", "2") + lyric("us", "chorus")) + "</measure>\n");
    // Verse numbers are compared as numbers. As text "10" would sort before "2" and the first note
    // would sing "uno". The word "chorus" does not come before a number either.
    EXPECT_EQ(notesOf(stacked), std::string(HEADER) + "0\t1\t0\tC\t4\t0\t44100\tsingle\tone\t89\n"
                                                      "1\t1\t0\tD\t4\t0\t44100\tsingle\ttwo\t89\n");
    EXPECT_EQ(notesOf(stacked, {"", "", "chorus"}), std::string(HEADER) + "0\t1\t0\tC\t4\t0\t44100\tsingle\tchor\t89\n"
                                                                        "1\t1\t0\tD\t4\t0\t44100\tsingle\tus\t89\n");
    // The second note has no verse 10. It stays in the list with its pitch and length and an empty
    // lyric, because leaving it out would shift the notes after it.
    EXPECT_EQ(notesOf(stacked, {"", "", "10"}), std::string(HEADER) + "0\t1\t0\tC\t4\t0\t44100\tsingle\tuno\t89\n"
                                                                    "1\t1\t0\tD\t4\t0\t44100\tsingle\t\t89\n");
    // One lyric per note, numbered by verse as the verses follow one another: each note
    // sings its own; a lyric without a number is verse 1.
    std::string serial = partwise("<measure number=\"1\">" + ATTRIBUTES_4_4 +
                                  pitchNote("C", 4, 2, "<lyric><text>first</text></lyric>") +
                                  pitchNote("D", 4, 2, lyric("second", "2")) + "</measure>\n");
    // No note has two lyrics here, so without an asked-for verse the numbers do not filter
    // anything.
    EXPECT_EQ(notesOf(serial), std::string(HEADER) + "0\t1\t0\tC\t4\t0\t44100\tsingle\tfirst\t89\n"
                                                     "1\t1\t0\tD\t4\t0\t44100\tsingle\tsecond\t89\n");
    // Asking for verse 1 turns the filter on: the note whose one lyric belongs to verse 2 keeps
    // its time and loses its words.
    EXPECT_EQ(notesOf(serial, {"", "", "1"}), std::string(HEADER) + "0\t1\t0\tC\t4\t0\t44100\tsingle\tfirst\t89\n"
                                                                  "1\t1\t0\tD\t4\t0\t44100\tsingle\t\t89\n");
}

// ---- Time: voices, chords, grace and cue notes, rests, ties ----------------------------

TEST(XmlReader, OtherVoicesNeverShiftTheChosenOne) {
    // Voice 2 is written first, then a backup; voice 1 has a hole filled by a forward.
    std::string score = partwise(
        "<measure number=\"1\">" + ATTRIBUTES_4_4 + pitchNote("C", 4, 4, "<voice>2</voice>") +
        "<backup><duration>4</duration></backup>" + pitchNote("E", 5, 1, "<voice>1</voice>" + lyric("a")) +
        "<forward><duration>2</duration><voice>1</voice></forward>" +
        pitchNote("G", 5, 1, "<voice>1</voice>" + lyric("b")) + "</measure>\n<measure number=\"2\">" +
        pitchNote("C", 4, 4, "<voice>2</voice>") + "</measure>\n");
    // Voice 1 is chosen because it has the words. Its forward of 2 becomes a rest of 44100 samples
    // between the two quarters, which puts the G on the fourth beat. In measure 2 it has nothing,
    // so a rest of 88200 holds its place while voice 2 sings.
    EXPECT_EQ(notesOf(score), std::string(HEADER) + "0\t1\t0\tE\t5\t0\t22050\tsingle\ta\t89\n"
                                                    "1\t1\t1\tC\t2\t0\t44100\tsingle\t\t89\n"
                                                    "2\t1\t0\tG\t5\t0\t22050\tsingle\tb\t89\n"
                                                    "3\t2\t1\tC\t2\t0\t88200\tsingle\t\t89\n");
}

TEST(XmlReader, ChordsGraceNotesAndCueNotes) {
    std::string score = partwise(
        "<measure number=\"1\">" + ATTRIBUTES_4_4 +
        // A grace chord before the beat: no time, not sung.
        "<note><grace/><pitch><step>B</step><octave>5</octave></pitch><voice>1</voice>" + lyric("x") + "</note>" +
        "<note><grace/><chord/><pitch><step>D</step><octave>6</octave></pitch><voice>1</voice></note>" +
        pitchNote("C", 4, 2, lyric("low")) +
        "<note><chord/><pitch><step>G</step><alter>1</alter><octave>4</octave></pitch><duration>2</duration></note>" +
        "<note><chord/><pitch><step>E</step><octave>4</octave></pitch><duration>2</duration></note>" +
        "<note><cue/><pitch><step>A</step><octave>4</octave></pitch><duration>1</duration></note>" +
        pitchNote("F", 4, 1) + "</measure>\n");
    // The chord C, G sharp, E is sung on G sharp, its highest note, although the word hangs on the
    // C and the highest note is neither first nor last. The grace notes vanish with their lyric
    // "x". The cue note becomes a quarter rest: without it the F would come one beat early, and 2
    // + 1 + 1 quarters would no longer fill the bar.
    EXPECT_EQ(notesOf(score), std::string(HEADER) + "0\t1\t0\tG\t4\t1\t44100\tsingle\tlow\t89\n"
                                                    "1\t1\t1\tC\t2\t0\t22050\tsingle\t\t89\n"
                                                    "2\t1\t0\tF\t4\t0\t22050\tsingle\t\t89\n");
}

TEST(XmlReader, RestsInAllForms) {
    const char* rests[] = {
        "<rest/>",
        "<rest measure=\"yes\"/>",
        "<rest measure = 'yes' ></rest>",
        "<rest><display-step>B</display-step><display-octave>4</display-octave></rest>",
    };
    // Each spelling must give the same row. The display step and octave in the last one tell where
    // the rest is drawn and must not be taken for a pitch, so the row keeps C and 2.
    for (const char* rest : rests) {
        SCOPED_TRACE(rest);
        // The note is marked as not printed, but a hidden rest takes its time like a visible one.
        std::string score = partwise("<measure number=\"1\">" + ATTRIBUTES_4_4 + "<note print-object=\"no\">" + rest +
                                     "<duration>4</duration><voice>1</voice></note></measure>\n");
        EXPECT_EQ(notesOf(score), std::string(HEADER) + "0\t1\t1\tC\t2\t0\t88200\tsingle\t\t89\n");
    }
    // A measure rest written without its length lasts the measure of the time signature.
    std::string bare = partwise("<measure number=\"1\"><attributes><divisions>2</divisions><time><beats>6</beats>"
                                "<beat-type>8</beat-type></time></attributes><note><rest measure=\"yes\"/></note>"
                                "</measure>\n");
    // Six eighths are three quarters, which is 3 * 22050 = 66150 samples at 120 bpm. Taking the
    // six beats for quarters would give twice that.
    EXPECT_EQ(notesOf(bare), std::string(HEADER) + "0\t1\t1\tC\t2\t0\t66150\tsingle\t\t89\n");
}

TEST(XmlReader, TiesInAnySpelling) {
    // The fourth spelling ends one tie and starts the next on the same note, as in the middle of a
    // chain, and the fifth has only the notation mark without a tie element.
    const char* ties[] = {
        "<tie type=\"stop\"/>",
        "<tie type='stop'></tie>",
        "<tie time-only=\"1\" type=\"stop\" />",
        "<tie type=\"stop\"/><tie type=\"start\"/>",
        "<notations><tied type=\"stop\" orientation=\"under\"/></notations>",
    };
    for (const char* tie : ties) {
        SCOPED_TRACE(tie);
        std::string score = partwise("<measure number=\"1\">" + ATTRIBUTES_4_4 + pitchNote("C", 4, 2, lyric("so")) +
                                     pitchNote("C", 4, 2, tie) + "</measure>\n");
        // Two halves of 44100 samples become one row of 88200 that keeps the first note's word. A
        // second row would make the singer start the note again.
        EXPECT_EQ(notesOf(score), std::string(HEADER) + "0\t1\t0\tC\t4\t0\t88200\tsingle\tso\t89\n");
    }
}

TEST(XmlReader, EmptyMeasuresAndVoicesAbsentFromAMeasure) {
    // An empty measure is the builder's whole-measure rest (beats quarter notes); a tied
    // note after it still joins the note before it.
    std::string empty = partwise("<measure number=\"1\">" + ATTRIBUTES_4_4 + pitchNote("C", 4, 4, lyric("la")) +
                                 "</measure>\n<measure number=\"2\"></measure>\n<measure number=\"3\">" +
                                 pitchNote("C", 4, 4, "<tie type=\"stop\"/>") + "</measure>\n");
    // The empty measure gives 4 * 22050 = 88200 samples of rest. The tied C of measure 3 adds its
    // 88200 to the first note, which grows to 176400, and gets no row of its own; the rest stays
    // behind it at index 1.
    EXPECT_EQ(notesOf(empty), std::string(HEADER) + "0\t1\t0\tC\t4\t0\t176400\tsingle\tla\t89\n"
                                                    "1\t2\t1\tC\t2\t0\t88200\tsingle\t\t89\n");
    // Voice 2 missing from a measure that voice 1 fills: a rest of the measure's length.
    std::string absent = partwise("<measure number=\"1\"><attributes><divisions>2</divisions><time><beats>3</beats>"
                                  "<beat-type>8</beat-type></time></attributes>" +
                                  pitchNote("C", 5, 3, "<voice>1</voice>") + "<backup><duration>3</duration></backup>" +
                                  pitchNote("C", 4, 3, "<voice>2</voice>" + lyric("lo")) +
                                  "</measure>\n<measure number=\"2\">" + pitchNote("D", 5, 3, "<voice>1</voice>") +
                                  "</measure>\n");
    // In 3/8 with two divisions to the quarter, a duration of 3 is one and a half quarters, or
    // 33075 samples. The rest put in for the absent voice has this true length, unlike that of an
    // empty measure, where beats count as quarters.
    EXPECT_EQ(notesOf(absent, {"", "2", ""}), std::string(HEADER) + "0\t1\t0\tC\t4\t0\t33075\tsingle\tlo\t89\n"
                                                                  "1\t2\t1\tC\t2\t0\t33075\tsingle\t\t89\n");
}

// ---- Tempo and divisions ---------------------------------------------------------

std::string direction(const std::string& inside) { return "<direction>" + inside + "</direction>"; }

TEST(XmlReader, TempoMarksAndMetronomes) {
    struct Case {
        const char* what;
        std::string mark;
        // The length of one quarter is 60 * 44100 divided by the tempo, without its fraction. For
        // 96 bpm that is 2646000 / 96 = 27562.5, so 27562; a tempo of 96.7 is cut to 96 first and
        // gives the same number.
        int32_t quarterSamples;
    } cases[] = {
        {"no mark: 120", "", 22050},
        {"sound tempo", direction("<sound tempo=\"96\"/>"), 27562},
        {"fractional sound tempo is read as the line scanner does", direction("<sound tempo=\"96.7\"/>"), 27562},
        {"sound tempo on its own", "<sound tempo=\"60\"/>", 44100},
        {"metronome quarter", direction("<direction-type><metronome><beat-unit>quarter</beat-unit>"
                                        "<per-minute>60</per-minute></metronome></direction-type>"), 44100},
        {"dotted quarter 60 is 90", direction("<direction-type><metronome><beat-unit>quarter</beat-unit><beat-unit-dot/>"
                                              "<per-minute>60</per-minute></metronome></direction-type>"), 29400},
        {"double-dotted half 40 is 140", direction("<direction-type><metronome><beat-unit>half</beat-unit><beat-unit-dot/>"
                                                   "<beat-unit-dot/><per-minute>40</per-minute></metronome>"
                                                   "</direction-type>"), 18900},
        {"eighth 120 is 60", direction("<direction-type><metronome><beat-unit>eighth</beat-unit>"
                                       "<per-minute>120</per-minute></metronome></direction-type>"), 44100},
        {"words around the number", direction("<direction-type><metronome><beat-unit>quarter</beat-unit>"
                                              "<per-minute>ca. 75</per-minute></metronome></direction-type>"), 35280},
        {"sound tempo wins over its metronome", direction("<direction-type><metronome><beat-unit>half</beat-unit>"
                                                          "<per-minute>30</per-minute></metronome></direction-type>"
                                                          "<sound tempo=\"75\"/>"), 35280},
        {"a note equal to a note gives no tempo", direction("<direction-type><metronome><beat-unit>half</beat-unit>"
                                                            "<beat-unit>quarter</beat-unit></metronome>"
                                                            "</direction-type>"), 22050},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The mark stands before a note of one quarter, so the duration column shows the tempo
        // directly. Metronome marks are brought to quarters first: a double-dotted half is 2 + 1 +
        // 0.5 = 3.5 quarters, and 40 of them a minute make 140 bpm, or 18900 samples.
        std::string score = partwise("<measure number=\"1\">" + ATTRIBUTES_4_4 + c.mark + pitchNote("C", 4, 1, lyric("a")) +
                                     "</measure>\n");
        EXPECT_EQ(notesOf(score),
                  std::string(HEADER) + "0\t1\t0\tC\t4\t0\t" + std::to_string(c.quarterSamples) + "\tsingle\ta\t89\n");
    }
}

// Tempo belongs to the whole score and not to the part that carries it, so the reader has to place
// the marks on a common time line measured in quarters before it can give the voice its lengths.
TEST(XmlReader, TempoOfAnyPartAppliesFromItsTimeOnwards) {
    // The accompaniment slows to 60 on the third beat of measure 1, after a backup, and its
    // divisions differ from the voice's.
    std::string score = R"(<score-partwise>
<part-list><score-part id="V"><part-name>Voice</part-name></score-part><score-part id="A"><part-name>Organ</part-name></score-part></part-list>
<part id="V"><measure number="1"><attributes><divisions>1</divisions></attributes>
<note><pitch><step>C</step><octave>4</octave></pitch><duration>2</duration><lyric><text>one</text></lyric></note>
<note><pitch><step>D</step><octave>4</octave></pitch><duration>2</duration><lyric><text>two</text></lyric></note>
</measure><measure number="2">
<note><pitch><step>E</step><octave>4</octave></pitch><duration>4</duration><lyric><text>three</text></lyric></note>
</measure></part>
<part id="A"><measure number="1"><attributes><divisions>480</divisions></attributes>
<note><pitch><step>C</step><octave>3</octave></pitch><duration>1920</duration><voice>1</voice></note>
<backup><duration>960</duration></backup>
<direction><sound tempo="60"/></direction>
<forward><duration>960</duration></forward>
</measure><measure number="2">
<direction><sound tempo="240"/></direction>
<note><pitch><step>C</step><octave>3</octave></pitch><duration>1920</duration></note>
</measure></part>
</score-partwise>)";
    auto parser = musicXmlReadBytes(score, "t.xml", {}, nullptr);
    // In the organ part 1920 - 960 = 960 divisions of 480 to the quarter put the first tempo mark
    // two quarters into the measure. So "one" lasts two quarters at 120 bpm, 44100 samples, "two"
    // lasts two quarters at 60, 88200, and "three" lasts four quarters at 240, 44100 again.
    EXPECT_EQ(notesTable(*parser), std::string(HEADER) + "0\t1\t0\tC\t4\t0\t44100\tsingle\tone\t89\n"
                                                                 "1\t1\t0\tD\t4\t0\t88200\tsingle\ttwo\t89\n"
                                                                 "2\t2\t0\tE\t4\t0\t44100\tsingle\tthree\t89\n");
    // The dump shows the values in force at the end: the voice's divisions, the last tempo.
    EXPECT_EQ(parser->bpm, 240);
    EXPECT_EQ(parser->divisions, 1);
    EXPECT_EQ(parser->currentMeasure, 2);
}

TEST(XmlReader, DivisionsChangingWithinAPart) {
    std::string score = partwise("<measure number=\"1\">" + ATTRIBUTES_4_4 + pitchNote("C", 4, 2, lyric("a")) +
                                 "<attributes><divisions>8</divisions></attributes>" +
                                 "<forward><duration>4</duration></forward>" + pitchNote("D", 4, 4, lyric("b")) +
                                 "</measure>\n<measure number=\"2\">" + pitchNote("E", 4, 32, lyric("c")) +
                                 "</measure>\n");
    // The first note counts in whole quarters, two of them. After the change a quarter has 8
    // divisions, so the forward of 4 and the D of 4 are eighths of 11025 samples. The new value
    // holds into measure 2, where 32 divisions make four quarters.
    EXPECT_EQ(notesOf(score), std::string(HEADER) + "0\t1\t0\tC\t4\t0\t44100\tsingle\ta\t89\n"
                                                    "1\t1\t1\tC\t2\t0\t11025\tsingle\t\t89\n"
                                                    "2\t1\t0\tD\t4\t0\t11025\tsingle\tb\t89\n"
                                                    "3\t2\t0\tE\t4\t0\t88200\tsingle\tc\t89\n");
}

// ---- Lyrics ----------------------------------------------------------------------

TEST(XmlReader, FoldsLyricsForThePronouncer) {
    struct Case {
        // Some literals are split in two because a hex escape in C++ takes in every hex digit
        // after it: without the break, the b and e of "ber" would become part of \x9c. Keep the
        // split when adding a case whose next letter is between a and f.
        const char* text;
        const char* folded;
        // True when a character was lost without a replacement. Turning an accented letter, a
        // ligature or a curly quote into plain letters does not count, so such lyrics bring no
        // warning.
        bool dropped;
    } cases[] = {
        {"caf\xc3\xa9", "cafe", false},                       // é
        {"\xc3\x9c" "ber", "Uber", false},                    // Ü
        {"Stra\xc3\x9f" "e", "Strasse", false},               // ß
        {"\xc5\x93" "uvre", "oeuvre", false},                 // œ
        {"don\xe2\x80\x99t", "don't", false},                 // right single quote
        {"e\xcc\x81t\xc3\xa9", "ete", false},                 // decomposed e and combining acute
        {"\xef\xac\x81ne", "fine", false},                    // the fi ligature
        {"la\xc2\xa0la", "la la", false},                     // no-break space
        {"tab\there", "tab here", false},
        {"\xe6\x97\xa5\xe6\x9c\xac", "", true},               // CJK
        {"a\xe2\x80\x94" "b", "ab", true},                    // em dash
        {"bad\xff" "byte", "badbyte", true},
        {"cut\xc3", "cut", true},                             // a sequence cut short
        {"over\xc0\xaflong", "overlong", true},
        {"bell\x07", "bell", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The function reports through a reference, so the flag starts afresh for each case and an
        // earlier loss cannot show up in a later one.
        bool dropped = false;
        EXPECT_EQ(musicXmlFoldLyric(c.text, dropped), c.folded);
        EXPECT_EQ(dropped, c.dropped);
    }
}

TEST(XmlReader, LyricTextsEntitiesElisionsAndWarnings) {
    std::string score = partwise(
        "<measure number=\"7\">" + ATTRIBUTES_4_4 +
        pitchNote("C", 4, 1, "<lyric><text font-style=\"italic\">rock &amp; roll&#8217;s</text></lyric>") +
        pitchNote("D", 4, 1, "<lyric><syllabic>end</syllabic><text>ty</text><elision>\xe2\x80\xbf</elision>"
                             "<syllabic>begin</syllabic><text>o</text></lyric>") +
        pitchNote("E", 4, 1, "<lyric><text>ni\xe2\x98\x83" "ce</text></lyric>") +
        pitchNote("F", 4, 1, "<lyric><text>\xe2\x99\xaa</text><extend/></lyric>") + "</measure>\n");
    // Warnings go to a temporary file, so their text and order can be compared as well.
    std::FILE* warnings = std::tmpfile();
    // Two texts on one note join with a blank, and their kinds combine: the first ends a word and
    // the last begins one, so the note is tied to words on both sides and reads as middle. A lyric
    // with nothing left after folding becomes empty, and its note is still sung.
    EXPECT_EQ(notesOf(score, {}, warnings), std::string(HEADER) + "0\t7\t0\tC\t4\t0\t22050\tsingle\trock & roll's\t89\n"
                                                                  "1\t7\t0\tD\t4\t0\t22050\tmiddle\tty o\t89\n"
                                                                  "2\t7\t0\tE\t4\t0\t22050\tsingle\tnice\t89\n"
                                                                  "3\t7\t0\tF\t4\t0\t22050\tsingle\t\t89\n");
    // The warnings quote the lyric as it was written, not what is left of it, and take the
    // measure's own number, 7, though it is the first in the file. The curly quote and the sign
    // inside the elision element bring no warning.
    EXPECT_EQ(test::readCaptured(warnings),
              "Warning: dropped characters that cannot be sung from the lyric 'ni\xe2\x98\x83" "ce' in measure 7 of "
              "'t.xml'\n"
              "Warning: dropped characters that cannot be sung from the lyric '\xe2\x99\xaa' in measure 7 of 't.xml'\n");
    std::fclose(warnings);
}

TEST(XmlReader, ElisionsAreJoinedInLinearTime) {
    // A million elided words on one note: refused as too long a word, in about a second
    // (joining them one by one into a new text each time took minutes).
    std::string texts;
    for (int i = 0; i < 1000000; ++i) texts += "<text>a</text><elision/>";
    std::string score = partwise("<measure number=\"1\">" + ATTRIBUTES_4_4 + pitchNote("C", 4, 4, "<lyric>" + texts + "</lyric>") +
                                 "</measure>\n");
    // The clock starts after the score text is built, so just the reading is timed. A steady clock
    // is not moved by changes to the system time.
    const auto start = std::chrono::steady_clock::now();
    auto parser = musicXmlReadBytes(score, "t.xml", {}, nullptr);
    // A million letters and the 999999 blanks between them make 1999999 characters. The elision
    // after the last text has nothing to join and adds no blank.
    EXPECT_EQ(growGet(*parser->notes, 0)->lyric->size(), 1999999u);
    // The limit is far above the second it normally takes, so that a slow or busy machine passes,
    // while joining in quadratic time would still go well past it.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

TEST(XmlReader, EncodingsAndLineEnds) {
    // The word is "été", with its accents as two bytes each in UTF-8. The other encodings are made
    // from this text, and each must end in the same table as the original.
    std::string body = partwise("<measure number=\"1\">" + ATTRIBUTES_4_4 + pitchNote("C", 4, 4, lyric("\xc3\xa9t\xc3\xa9")) +
                                "</measure>\n");
    const std::string expected = std::string(HEADER) + "0\t1\t0\tC\t4\t0\t88200\tsingle\tete\t89\n";
    // Handles one-byte and two-byte UTF-8 sequences, which is enough for this text: such codes
    // stay below 0x800 and need no surrogate pairs. A longer sequence would be converted wrongly,
    // so extend this before adding other characters to the body.
    auto utf16 = [](const std::string& utf8, bool bigEndian) {
        // The byte order mark comes first. It is what tells the two orders apart, since the XML
        // declaration in the text names no encoding.
        std::string out = bigEndian ? "\xfe\xff" : "\xff\xfe";
        for (size_t i = 0; i < utf8.size();) {
            unsigned char c = static_cast<unsigned char>(utf8[i]);
            uint32_t code = c;
            size_t length = 1;
            if (c >= 0xC0) {
                // Five bits come from the first byte and six from the second. For é, C3 A9 gives 3
                // * 64 + 0x29 = 0xE9.
                code = static_cast<uint32_t>(((c & 0x1F) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3F));
                length = 2;
            }
            char high = static_cast<char>(code >> 8);
            char low = static_cast<char>(code & 0xFF);
            // The braces build a string of exactly these two bytes, zero bytes included, which
            // ASCII text has in every pair. Round brackets would mean a repeat count and a
            // character instead.
            out += bigEndian ? std::string{high, low} : std::string{low, high};
            i += length;
        }
        return out;
    };
    // The single character is swapped in place, leaving carriage returns without line feeds. XML
    // counts these as line ends too.
    std::string crOnly = body;
    for (char& c : crOnly) {
        if (c == '\n') c = '\r';
    }
    std::string latin1 = body;
    // The number 21 is the length of the old declaration. The encoding has to be named there
    // because bytes of Latin-1 would otherwise be read as UTF-8 and be invalid.
    latin1.replace(latin1.find("<?xml version=\"1.0\"?>"), 21, "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>");
    // Five bytes become three, as é is the single byte E9 in Latin-1.
    latin1.replace(latin1.find("\xc3\xa9t\xc3\xa9"), 5, "\xe9t\xe9");
    std::string cp1252 = latin1;
    // Windows-1252 has é at the same byte E9, so changing the name in the declaration is enough.
    cp1252.replace(cp1252.find("ISO-8859-1"), 10, "windows-1252");
    const std::pair<const char*, std::string> cases[] = {
        {"UTF-8", body},
        {"UTF-8 with BOM", "\xef\xbb\xbf" + body},
        {"UTF-16LE", utf16(body, false)},
        {"UTF-16BE", utf16(body, true)},
        {"CR line ends", crOnly},
        {"Latin-1", latin1},
        {"Windows-1252", cp1252},
    };
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        EXPECT_EQ(notesOf(bytes), expected);
    }
}

// ---- Errors ----------------------------------------------------------------------

TEST(XmlReader, ClearErrors) {
    // A score that reads without error, with one part, one voice and one verse. The bad scores
    // below differ from it in one place, so each error has a single cause, and the choices listed
    // in the messages stay short.
    std::string oneNote = partwise("<measure number=\"1\">" + ATTRIBUTES_4_4 +
                                   pitchNote("C", 4, 4, "<voice>1</voice>" + lyric("la")) + "</measure>\n");
    std::string noLyrics = partwise("<measure number=\"1\">" + ATTRIBUTES_4_4 + pitchNote("C", 4, 4) + "</measure>\n");
    // Changes the first place where the text occurs, in a copy. If the text is not there, find
    // returns npos and replace throws, so a mistyped pattern shows up as a failure and not as an
    // unchanged score.
    auto with = [&](const std::string& from, const std::string& to) {
        std::string text = oneNote;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    std::string tooLong;  // forwards past any measure's length
    // Each forward fits into 32 bits by itself, but 600 of them add up to 1.2 million million
    // divisions. The sum has to be checked, not just the single durations.
    for (int i = 0; i < 600; ++i) tooLong += "<forward><duration>2000000000</duration></forward>";
    struct Case {
        std::string bytes;
        XmlReadOptions options;
        // Messages quote the offending value as it was written, even 99999999999, which does not
        // fit into 32 bits. Byte positions count from 0: "just words" has 10 bytes, so the missing
        // root element is noticed at byte 10, its end.
        std::string message;
    } cases[] = {
        {"", {}, "Invalid XML in 't.xml' at byte 0: No document element found"},
        {"just words", {}, "Invalid XML in 't.xml' at byte 10: No document element found"},
        {oneNote.substr(0, 200), {}, "Invalid XML in 't.xml' at byte 199: Start-end tags mismatch"},
        {"<html><body>hi</body></html>", {}, "'t.xml' is not a MusicXML score: its root element is <html>"},
        {"<score-partwise><part-list/></score-partwise>", {}, "Unable to find any notes in 't.xml'"},
        {"<score-partwise><part id=\"P1\"></part></score-partwise>", {},
         "Unable to find any notes in 't.xml'"},
        {oneNote, {"Bass", "", ""}, "No part 'Bass' in 't.xml'; its parts are: 1 P1 \"Voice\""},
        {oneNote, {"2", "", ""}, "No part '2' in 't.xml'; its parts are: 1 P1 \"Voice\""},
        {oneNote, {"", "3", ""}, "No voice '3' in part 'P1' of 't.xml'; its voices are: 1"},
        {oneNote, {"", "", "2"}, "No verse '2' in voice 1 of part 'P1' of 't.xml'; its verses are: 1"},
        {noLyrics, {"", "", "1"}, "No verse '1' in voice 1 of part 'P1' of 't.xml'; it has no lyrics"},
        {with("<octave>4</octave>", "<octave>10</octave>"), {}, "Invalid octave '10' in 't.xml'"},
        {with("<step>C</step>", "<step>H</step>"), {}, "Invalid step 'H' in 't.xml'"},
        {with("<octave>4</octave>", "<alter>13</alter><octave>4</octave>"), {}, "Invalid alter '13' in 't.xml'"},
        {with("<duration>4</duration>", "<duration>-4</duration>"), {}, "Invalid duration '-4' in 't.xml'"},
        {with("<duration>4</duration>", "<duration>99999999999</duration>"), {},
         "Invalid duration '99999999999' in 't.xml'"},
        {with("<divisions>1</divisions>", "<divisions>0</divisions>"), {}, "Invalid divisions '0' in 't.xml'"},
        {with("<measure number=\"1\">", "<measure number=\"1\"><sound tempo=\"0\"/>"), {},
         "Invalid tempo '0' in 't.xml'"},
        {with("<measure number=\"1\">", "<measure number=\"1\"><direction><direction-type><metronome><beat-unit>"
                                        "quarter</beat-unit><per-minute>0</per-minute></metronome></direction-type>"
                                        "</direction>"),
         {}, "Invalid tempo '0' in 't.xml'"},
        {with("</measure>", tooLong + "</measure>"), {}, "Measure '1' of part 'P1' is too long in 't.xml'"},
    };
    for (const Case& c : cases) {
        // The message is shorter than the score and different enough to tell which case failed.
        SCOPED_TRACE(c.message);
        EXPECT_FATAL(musicXmlReadBytes(c.bytes, "t.xml", c.options, nullptr), c.message);
    }
    EXPECT_FATAL(musicXmlReadFile("/nonexistent/song.musicxml", {}, nullptr),
                 "Unable to open '/nonexistent/song.musicxml'");
    TempDir dir;
    // On Linux a folder can be opened for reading and fails just when it is read, so checking the
    // opening alone would miss this case. The user gets the same message as for a missing file.
    EXPECT_FATAL(musicXmlReadFile(dir.path().string(), {}, nullptr), "Unable to open '" + dir.path().string() + "'");
}

// ---- Transposing and the notes table ---------------------------------------------

TEST(XmlReader, TransposeShiftsEverySungNote) {
    // Two notes with a rest between them: C4, and B flat 4, which has an alter of its own. The
    // rest must come through each shift unchanged.
    std::string score = partwise("<measure number=\"1\">" + ATTRIBUTES_4_4 + pitchNote("C", 4, 1, lyric("a")) +
                                 "<note><rest/><duration>1</duration></note>" +
                                 "<note><pitch><step>B</step><alter>-1</alter><octave>4</octave></pitch>"
                                 "<duration>2</duration></note></measure>\n");
    struct Case {
        // Shifted notes are spelled with naturals and sharps. B flat 4 raised by 3 is C sharp 5,
        // and lowered by 13 it is A3. A shift of 0 keeps the written spelling, B with alter -1.
        int32_t semitones;
        const char* table;
    } cases[] = {
        {0, "0\t1\t0\tC\t4\t0\t22050\tsingle\ta\t89\n1\t1\t1\tC\t2\t0\t22050\tsingle\t\t89\n2\t1\t0\tB\t4\t-1\t44100\tsingle\t\t89\n"},
        {3, "0\t1\t0\tD\t4\t1\t22050\tsingle\ta\t89\n1\t1\t1\tC\t2\t0\t22050\tsingle\t\t89\n2\t1\t0\tC\t5\t1\t44100\tsingle\t\t89\n"},
        {-13, "0\t1\t0\tB\t2\t0\t22050\tsingle\ta\t89\n1\t1\t1\tC\t2\t0\t22050\tsingle\t\t89\n2\t1\t0\tA\t3\t0\t44100\tsingle\t\t89\n"},
        {-48, "0\t1\t0\tC\t0\t0\t22050\tsingle\ta\t89\n1\t1\t1\tC\t2\t0\t22050\tsingle\t\t89\n2\t1\t0\tA\t0\t1\t44100\tsingle\t\t89\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.semitones);
        // Transposing changes the notes in place, so each case reads the score anew; otherwise the
        // shifts would add up.
        auto parser = musicXmlReadBytes(score, "t.xml", {}, nullptr);
        notesTranspose(*parser, c.semitones);
        EXPECT_EQ(notesTable(*parser), std::string(HEADER) + c.table);
    }
    // Counted from C0, the C is semitone 48 and the B flat 58, and the highest allowed, B9, is
    // 119. So -49 takes the C below 0, and 71 leaves the C just inside at 119 but takes the B flat
    // to 129. The huge value must get the same message as the small ones.
    for (int32_t semitones : {-49, 71, 2000000000}) {
        auto parser = musicXmlReadBytes(score, "t.xml", {}, nullptr);
        EXPECT_FATAL(notesTranspose(*parser, semitones),
                     "Transposing by " + std::to_string(semitones) +
                         " semitones takes the note of measure 1 out of the octaves 0 to 9 in 't.xml'");
    }
}

TEST(XmlReader, NotesTableAndItsFile) {
    // Built by hand and not read from a score, so the row also shows the values of a Note whose
    // pitch and dynamics were never set: C, 2, 0 and 89.
    ScoreParser parser;
    parser.scoreName = "t.xml";
    auto note = std::make_unique<Note>();
    // A tab would start a new column and a line feed a new row. Each becomes one blank, so the
    // lyric ends in a blank and the row keeps its number of columns.
    note->lyric = "two\twords\n";
    note->syllabic = SYLLABIC_END;
    note->measure = 3;
    note->duration = 100;
    // The list takes over the note, so the pointer is empty from here on and the fields have to be
    // set before.
    growAppend(*parser.notes, std::move(note));
    const std::string table = std::string(HEADER) + "0\t3\t0\tC\t2\t0\t100\tend\ttwo words \t89\n";
    EXPECT_EQ(notesTable(parser), table);

    // The file ends each line with the lyric's language (none known yet here).
    TempDir dir;
    notesWriteTable(parser, dir.file("notes.tsv"));
    EXPECT_EQ(readFile(dir.file("notes.tsv")),
              std::string(HEADER_WITH_LANGUAGE) + "0\t3\t0\tC\t2\t0\t100\tend\ttwo words \t89\t\n");
    // The folder does not exist, so the file cannot be opened at all.
    std::string missing = dir.file("no/such/folder/notes.tsv");
    EXPECT_FATAL(notesWriteTable(parser, missing), "Unable to write '" + missing + "'");
    // Linux lets /dev/full be opened but refuses each write for lack of space. Because output is
    // buffered, such an error may come up just at the flush or close, so those results have to be
    // checked as well.
    EXPECT_FATAL(notesWriteTable(parser, "/dev/full"), "Unable to write '/dev/full'");
}

// ---- The command line --------------------------------------------------------------

TEST(XmlReader, CommandLineOptions) {
    TempDir dir;
    std::filesystem::copy_file(sourcePath("tests/fixtures/scores/musescore_choir.musicxml"), dir.file("choir.xml"));
    auto run = test::runVarnelo(dir.path(), {"choir.xml", "--voice", "2", "--transpose", "-12", "--notes", "n.tsv",
                                             "--no-pause", "-q"});
    ASSERT_EQ(run.status, 0) << run.err;
    // The same rows as voice 2 of this fixture read directly, with each sung pitch one octave
    // lower and the rests still at C 2. The last column gives the language of the sung words and
    // stays empty for rests.
    EXPECT_EQ(readFile(dir.file("n.tsv")), std::string(HEADER_WITH_LANGUAGE) + "0\t1\t1\tC\t2\t0\t33075\tsingle\t\t89\t\n"
                                                                  "1\t1\t0\tF\t3\t1\t66150\tsingle\tOh\t89\ten\n"
                                                                  "2\t2\t0\tG\t3\t0\t66150\tsingle\tall\t89\ten\n"
                                                                  "3\t2\t1\tC\t2\t0\t33075\tsingle\t\t89\t\n"
                                                                  "4\t3\t0\tD\t3\t0\t99225\tsingle\tday\t89\ten\n");
    EXPECT_TRUE(std::filesystem::exists(dir.file("out.wav")));

    // A choice that does not exist: exit 1, the message lists what does, no WAV written.
    std::filesystem::remove(dir.file("out.wav"));
    // The WAV of the first run has just been removed, so finding one after this run could only
    // mean that it was written in spite of the error.
    auto wrong = test::runVarnelo(dir.path(), {"choir.xml", "--voice", "9", "--no-pause", "-q"});
    EXPECT_EQ(wrong.status, 1);
    // Standard error gets the message with a prefix and a line end, while the error file holds the
    // bare message.
    EXPECT_EQ(wrong.err, "VarneloError: No voice '9' in part 'P1' of 'choir.xml'; its voices are: 1, 2\n");
    EXPECT_EQ(readFile(dir.file("Varnelo Error.txt")), "No voice '9' in part 'P1' of 'choir.xml'; its voices are: 1, 2");
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.wav")));

    // The voice and the score are fine here, and the folder for the table is what fails. The run
    // then ends without a WAV, so a song never comes out without the table that was asked for.
    auto unwritable = test::runVarnelo(dir.path(), {"choir.xml", "--notes", "missing/n.tsv", "--no-pause", "-q"});
    EXPECT_EQ(unwritable.status, 1);
    EXPECT_EQ(unwritable.err, "VarneloError: Unable to write 'missing/n.tsv': No such file or directory\n");
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.wav")));

    // The line scanner has no parts or voices to choose from.
    auto lines = test::runVarnelo(dir.path(), {"choir.xml", "--reader", "lines", "--voice", "1", "--no-pause"});
    // A wrong command line ends with 2, while a run that fails on its input or output ends with 1,
    // so scripts can tell them apart. The message names the reader that does take these options.
    EXPECT_EQ(lines.status, 2);
    EXPECT_NE(lines.err.find("--reader xml"), std::string::npos);
    auto badReader = test::runVarnelo(dir.path(), {"choir.xml", "--reader", "sax", "--no-pause"});
    EXPECT_EQ(badReader.status, 2);

    // Help counts as success and goes to standard output. The loop below looks for the options of
    // this reader by name, so dropping one from the help text is noticed.
    auto help = test::runVarnelo(dir.path(), {"--help"});
    EXPECT_EQ(help.status, 0);
    for (const char* option : {"--reader", "--part", "--voice", "--verse", "--transpose", "--notes"}) {
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    }
}

}  // namespace
}  // namespace varnelo
