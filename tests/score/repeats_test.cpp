// Repeats, endings and jumps: the order of the measures (score/repeats.h) and the songs the
// MusicXML reader unfolds from MuseScore's exports, which must start every note where
// MuseScore's own playback does.
#include "score/repeats.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "score/musicxml_reader.h"
#include "score/notes_table.h"
#include "tests/support/test_support.h"

namespace varnelo {
namespace {

// ---- MuseScore's playback ------------------------------------------------------------

// "onset:pitch" of every sung note, onsets in quarter notes (all fixtures are at quarter =
// 120, 22050 samples), pitches as MIDI numbers; a note that does not start on a whole
// quarter shows its samples instead.
std::string onsets(const ScoreParser& parser) {
    std::string text;
    int64_t at = 0;
    for (int32_t i = 0; i < parser.notes->size; ++i) {
        const Note& note = *growGet(*parser.notes, i);
        if (!note.rest) {
            const int32_t pitch = (note.octave + 1) * 12 + musicXmlStepSemitones(note.step) + note.alter;
            text += (at % 22050 == 0 ? std::to_string(at / 22050) : std::to_string(at) + "s") + ":" +
                    std::to_string(pitch) + " ";
        }
        at += note.duration;
    }
    return text;
}

// The fixtures were exported by MuseScore 3.2.3 from musescore-input/; the expected onsets
// are MuseScore's own MIDI export of each fixture (midi_notes.py lists them), which
// unfolds the repeats. One half note a measure: C4 D4 E4 F4 G4 A4 B4 in measures 1 to 7.
struct PlaybackCase {
    const char* file;
    const char* midi;
};

const PlaybackCase PLAYBACK_CASES[] = {
    // |: 2 3 4 :| with two verses
    {"musescore_repeat_verses.musicxml", "0:60 2:62 4:64 6:65 8:62 10:64 12:65 14:67 "},
    // |: 1 2 :| three times
    {"musescore_repeat_times.musicxml", "0:60 2:62 4:60 6:62 8:60 10:62 12:64 "},
    // 1 2 :| 3 4 :| 5: both repeats go back to the start
    {"musescore_repeat_from_start.musicxml", "0:60 2:62 4:60 6:62 8:64 10:65 12:60 14:62 16:64 18:65 20:67 "},
    // 1 |: 2 |1. 3 :|2. 4 | 5
    {"musescore_endings.musicxml", "0:60 2:62 4:64 6:62 8:65 10:67 "},
    // |: 1 |1, 2. 2 :| (three times) |3. 3 | 4
    {"musescore_endings_three.musicxml", "0:60 2:62 4:60 6:62 8:60 10:64 12:65 "},
    // |: 1 |1. 2 :|2. 3 :|3. 4 | 5
    {"musescore_endings_each.musicxml", "0:60 2:62 4:60 6:64 8:60 10:65 12:67 "},
    // 1 2 (Fine) 3 4 D.C. al Fine
    {"musescore_dc_al_fine.musicxml", "0:60 2:62 4:64 6:65 8:60 10:62 "},
    // 1 |: 2 |1. 3 :|2. 4 | 5 D.C.: no repeat after the jump, the last ending
    {"musescore_dc_repeats_endings.musicxml", "0:60 2:62 4:64 6:62 8:65 10:67 12:60 14:62 16:65 18:67 "},
    // 1 (segno) 2 3 (To Coda) 4 5 D.S. al Coda | (Coda) 6 7
    {"musescore_ds_al_coda.musicxml", "0:60 2:62 4:64 6:65 8:67 10:62 12:64 14:69 16:71 "},
    // 1 (segno) |: 2 3 :| 4 (Fine) 5 D.S. al Fine
    {"musescore_ds_al_fine.musicxml", "0:60 2:62 4:64 6:62 8:64 10:65 12:67 14:62 16:64 18:65 "},
};

TEST(Repeats, MuseScoreExportsSingAsMuseScorePlaysThem) {
    for (const PlaybackCase& c : PLAYBACK_CASES) {
        SCOPED_TRACE(c.file);
        auto parser = musicXmlReadFile(test::sourcePath("tests/fixtures/scores/" + std::string(c.file)), {}, nullptr);
        EXPECT_EQ(onsets(*parser), c.midi);
        // Sung once as written, they are every measure in order.
        XmlReadOptions once;
        once.repeats = false;
        auto written = musicXmlReadFile(test::sourcePath("tests/fixtures/scores/" + std::string(c.file)), once, nullptr);
        std::string expected;
        for (int32_t i = 0; i < written->notes->size; ++i) {
            const Note& note = *growGet(*written->notes, i);
            expected += std::to_string(note.measure) + " ";
        }
        std::string measures;
        for (int32_t m = 1; m <= written->notes->size; ++m) measures += std::to_string(m) + " ";
        EXPECT_EQ(expected, measures);
    }
}

TEST(Repeats, VerseNOnTheNthPassAndWrittenMeasureNumbers) {
    auto parser = musicXmlReadFile(test::sourcePath("tests/fixtures/scores/musescore_repeat_verses.musicxml"), {}, nullptr);
    const std::string table = notesTable(*parser);
    EXPECT_EQ(table, "i\tmeasure\trest\tstep\toctave\talter\tduration\tsyllabic\tlyric\tdynamics\n"
                     "0\t1\t0\tC\t4\t0\t44100\tsingle\tCome\t89\n"
                     "1\t2\t0\tD\t4\t0\t44100\tsingle\tsing\t89\n"
                     "2\t3\t0\tE\t4\t0\t44100\tsingle\twith\t89\n"
                     "3\t4\t0\tF\t4\t0\t44100\tsingle\tme\t89\n"
                     "4\t2\t0\tD\t4\t0\t44100\tsingle\tdance\t89\n"
                     "5\t3\t0\tE\t4\t0\t44100\tsingle\tfor\t89\n"
                     "6\t4\t0\tF\t4\t0\t44100\tsingle\tjoy\t89\n"
                     "7\t5\t0\tG\t4\t0\t44100\tsingle\thome\t89\n");
    // A verse asked for is sung on every pass.
    auto second = musicXmlReadFile(test::sourcePath("tests/fixtures/scores/musescore_repeat_verses.musicxml"),
                                   {"", "", "2", true}, nullptr);
    std::string lyrics;
    for (int32_t i = 0; i < second->notes->size; ++i) lyrics += growGet(*second->notes, i)->lyric.value_or("-") + " ";
    EXPECT_EQ(lyrics, "- dance for joy dance for joy - ");
}

// A one-part score of half notes C4, D4, E4 ... one a measure, each measure's marks
// written before (and barlines after) its note; a second part, when given, holds rests
// and the marks of its own.
std::string written(const std::vector<std::string>& marks, const std::vector<std::string>& otherPart = {}) {
    const char* steps = "CDEFGAB";
    std::string score = "<score-partwise><part-list><score-part id=\"P1\"/><score-part id=\"P2\"/></part-list>";
    for (int p = 0; p < (otherPart.empty() ? 1 : 2); ++p) {
        score += p == 0 ? "<part id=\"P1\">" : "<part id=\"P2\">";
        const std::vector<std::string>& own = p == 0 ? marks : otherPart;
        for (size_t m = 0; m < marks.size(); ++m) {
            score += "<measure number=\"" + std::to_string(m + 1) + "\">";
            if (m == 0) score += "<attributes><divisions>1</divisions></attributes><sound tempo=\"120\"/>";
            score += m < own.size() ? own[m] : "";
            score += p == 0 ? "<note><pitch><step>" + std::string(1, steps[m % 7]) +
                                  "</step><octave>4</octave></pitch><duration>2</duration><lyric><text>la</text></lyric></note>"
                            : std::string("<note><rest/><duration>2</duration></note>");
            score += "</measure>";
        }
        score += "</part>";
    }
    return score + "</score-partwise>";
}

std::string words(const std::string& text) {
    return "<direction><direction-type><words>" + text + "</words></direction-type></direction>";
}

const std::string SEGNO_SIGN = "<direction><direction-type><segno/></direction-type></direction>";
const std::string CODA_SIGN = "<direction><direction-type><coda/></direction-type></direction>";
const std::string FORWARD = "<barline location=\"left\"><repeat direction=\"forward\"/></barline>";
const std::string BACKWARD = "<barline location=\"right\"><repeat direction=\"backward\"/></barline>";

TEST(Repeats, MarksAsEditorsWriteThem) {
    struct Case {
        const char* what;
        std::string score;
        const char* onsets;
    } cases[] = {
        {"D.C. al Fine and Fine in words only", written({"", words("Fine"), "", words("D. C. al Fine")}),
         "0:60 2:62 4:64 6:65 8:60 10:62 "},
        {"a segno sign and D.S. al Coda, To Coda and Coda in words",
         written({"", SEGNO_SIGN, words("To Coda"), words("D.S. al Coda"), words("Coda")}),
         "0:60 2:62 4:64 6:65 8:62 10:64 12:67 "},
        {"two coda signs: To Coda, then the Coda", written({SEGNO_SIGN, CODA_SIGN, words("D.S. al Coda"), CODA_SIGN}),
         "0:60 2:62 4:64 6:60 8:62 10:65 "},
        {"the jumps written in another part only", written({"", "", ""}, {"", words("Fine"), words("D.C. al Fine")}),
         "0:60 2:62 4:64 6:60 8:62 "},
        {"a repeat taken after a jump when it says so",
         written({FORWARD, "<barline location=\"right\"><repeat direction=\"backward\" after-jump=\"yes\"/></barline>",
                  "<direction><sound dacapo=\"yes\"/></direction>"}),
         "0:60 2:62 4:60 6:62 8:64 10:60 12:62 14:60 16:62 18:64 "},
        {"D.C. con rep. takes the repeats again", written({FORWARD, BACKWARD, words("D.C. con rep.")}),
         "0:60 2:62 4:60 6:62 8:64 10:60 12:62 14:60 16:62 18:64 "},
        {"words that are no jump", written({words("Dolce"), words("cresc."), words("Coda?")}), "0:60 2:62 4:64 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(onsets(*musicXmlReadBytes(c.score, "t.xml", {}, nullptr)), c.onsets);
    }
}

TEST(Repeats, WarningsNameTheMeasureAndTheScore) {
    test::CapturedStream warnings;
    auto parser = musicXmlReadBytes(written({"", words("D.S. al Fine")}), "t.xml", {}, warnings.file());
    EXPECT_EQ(onsets(*parser), "0:60 2:62 ");
    EXPECT_EQ(warnings.text(), "Warning: D.S. without a segno to go to (not taken) in measure 2 of 't.xml'\n");
}

TEST(Repeats, TheCommandLineSingsRepeatsUnlessToldNotTo) {
    test::TempDir dir;
    std::filesystem::copy_file(test::sourcePath("tests/fixtures/scores/musescore_endings.musicxml"), dir.file("s.xml"));
    auto unfolded = test::runVarnelo(dir.path(), {"s.xml", "--notes", "all.tsv", "--no-pause", "-q"});
    ASSERT_EQ(unfolded.status, 0) << unfolded.err;
    auto once = test::runVarnelo(dir.path(), {"s.xml", "--no-repeats", "--notes", "once.tsv", "-o", "once.wav",
                                              "--no-pause", "-q"});
    ASSERT_EQ(once.status, 0) << once.err;
    auto measures = [](const std::string& table) {
        std::string list;
        for (size_t at = table.find('\n') + 1; at < table.size(); at = table.find('\n', at) + 1) {
            const size_t tab = table.find('\t', at);
            list += table.substr(tab + 1, table.find('\t', tab + 1) - tab - 1) + " ";
        }
        return list;
    };
    EXPECT_EQ(measures(test::readFile(dir.file("all.tsv"))), "1 2 3 2 4 5 ");
    EXPECT_EQ(measures(test::readFile(dir.file("once.tsv"))), "1 2 3 4 5 ");
    EXPECT_GT(test::readFile(dir.file("out.wav")).size(), test::readFile(dir.file("once.wav")).size());
    auto help = test::runVarnelo(dir.path(), {"--help"});
    EXPECT_NE(help.out.find("--no-repeats"), std::string::npos);
}

// ---- The order, mark by mark ---------------------------------------------------------

// Measures described one a character: 'f' forward repeat, 'b' backward, 'B' backward
// three times, '1' '2' '3' an ending of that number starting and ending here, 's' segno,
// 'c' the Coda, 't' To Coda, 'F' Fine, 'C' D.C., 'S' D.S., 'r' D.C. con rep. Measures are
// separated by blanks.
std::vector<RepeatMarks> marksOf(const std::string& layout) {
    std::vector<RepeatMarks> marks(1);
    for (char c : layout) {
        RepeatMarks& m = marks.back();
        m.number = std::to_string(marks.size());
        switch (c) {
            case ' ': marks.emplace_back(); break;
            case 'f': m.forward = true; break;
            case 'b': m.backwardTimes = 2; break;
            case 'B': m.backwardTimes = 3; break;
            case '1': case '2': case '3':
                m.endingStarts = m.endingEnds = true;
                m.endingNumbers = std::string(1, c);
                break;
            case 's': m.segno = ""; break;
            case 'c': m.coda = ""; break;
            case 't': m.toCoda = ""; break;
            case 'F': m.fine = true; break;
            case 'C': m.jump = RepeatJump::daCapo; break;
            case 'S': m.jump = RepeatJump::dalSegno; break;
            case 'r': m.jump = RepeatJump::daCapo; m.jumpWithRepeats = true; break;
            default: break;
        }
    }
    marks.back().number = std::to_string(marks.size());
    return marks;
}

std::string orderOf(const std::string& layout, std::vector<std::string>& warnings) {
    std::string text;
    for (const MeasurePass& sung : unfoldRepeats(marksOf(layout), "t.xml", warnings)) {
        text += std::to_string(sung.measure + 1) + (sung.pass > 1 ? "'" + std::to_string(sung.pass) : "") + " ";
    }
    return text;
}

TEST(Repeats, OrderOfTheMeasures) {
    struct Case {
        const char* layout;
        const char* order;  // measure numbers, with the pass after a quote when it is not the first
        const char* warning;
    } cases[] = {
        {". . .", "1 2 3 ", ""},
        {"f b .", "1 2 1'2 2'2 3 ", ""},
        {"f B .", "1 2 1'2 2'2 1'3 2'3 3 ", ""},
        {". f 1b 2 .", "1 2 3 2'2 4'2 5 ", ""},
        // After D.C. repeats are not taken and the last ending is sung; the jump is taken once.
        {"f 1b 2 C", "1 2 1'2 3'2 4 1'3 3 4'2 ", ""},
        {"f 1b 2 r", "1 2 1'2 3'2 4 1'3 2 1'4 3'2 4'2 ", ""},
        {". s t . S c", "1 2 3 4 5 2'2 3'2 6 ", ""},
        {". F . C", "1 2 3 4 1'2 2'2 ", ""},
        // A repeat inside a D.S. passage sung on the first pass only.
        {". sf b F S", "1 2 3 2'2 3'2 4 5 2'3 3'3 4'2 ", ""},
        // The bad forms: a warning each, and a reading that ends.
        {". . S .", "1 2 3 4 ", "Warning: D.S. without a segno to go to (not taken) in measure 3 of 't.xml'"},
        {". 1 2 .", "1 2 3 4 ",
         "Warning: an ending that closes no repeat (its measures are sung as written) in measure 2 of 't.xml'"},
        {". t . C", "1 2 3 4 1'2 2'2 3'2 4'2 ",
         "Warning: To Coda without a Coda to go to (not taken) in measure 2 of 't.xml'"},
        {"C C", "1 1'2 2 1'3 2'2 ", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout);
        std::vector<std::string> warnings;
        EXPECT_EQ(orderOf(c.layout, warnings), c.order);
        std::string all;
        for (const std::string& w : warnings) all += w;
        EXPECT_EQ(all, c.warning);
    }
}

TEST(Repeats, EndlessRepeatsStayWithinTheLimits) {
    // A repeat of a billion passes is sung REPEATS_MAX_PASSES times.
    std::vector<RepeatMarks> marks = marksOf("f b");
    marks[1].backwardTimes = 1000000000;
    std::vector<std::string> warnings;
    EXPECT_EQ(unfoldRepeats(marks, "t.xml", warnings).size(), 2u * REPEATS_MAX_PASSES);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], "Warning: a repeat of 1000000000 passes (sung 100 times) in measure 2 of 't.xml'");
    // Repeats that multiply a long score past the unfolded limit end the run.
    std::vector<RepeatMarks> many(20000);
    for (size_t m = 0; m < many.size(); ++m) many[m].backwardTimes = m % 2 ? 100 : 0;
    EXPECT_FATAL(unfoldRepeats(many, "t.xml", warnings),
                 "Too many measures in 't.xml' with its repeats unfolded: more than 1000000");
}

TEST(Repeats, EndingNumbersAsWritten) {
    const std::pair<const char*, std::vector<int32_t>> cases[] = {
        {"1", {1}}, {"1, 2", {1, 2}}, {"1,2,3", {1, 2, 3}}, {"2 1", {1, 2}}, {"1-3", {1, 2, 3}},
        {"", {}},   {"x", {}},        {"0", {}},           {"99999999999", {}}, {"3 - 5", {3, 4, 5}},
    };
    for (const auto& [written, numbers] : cases) {
        SCOPED_TRACE(written);
        EXPECT_EQ(repeatEndingNumbers(written), numbers);
    }
}

}  // namespace
}  // namespace varnelo
