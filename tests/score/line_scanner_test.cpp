/*
 * Checks the reader that goes through a MusicXML score line by line and turns it into notes and
 * rests with lengths in samples. Small builders write the scores with one element to a line, which
 * is the layout the scanner relies on; lineScanText then fills a ScoreParser whose notes the tests
 * inspect. Along the way ties are joined, short rests fold into the note before and empty measures
 * become rests. Values that cannot be sung end the run with a message that names the score.
 */
#include "score/line_scanner.h"
#include "score/notes_table.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace varnelo {
namespace {

// A one-part score around the given measure bodies, one element per line.
std::string score(int tempo, int divisions, const std::vector<std::string>& measures, int beats = 4) {
    std::string text =
        "<?xml version=\"1.0\"?>\n<score-partwise>\n<part id=\"P1\">\n<measure number=\"1\">\n"
        "<attributes>\n<divisions>" + std::to_string(divisions) + "</divisions>\n<time>\n<beats>" +
        std::to_string(beats) + "</beats>\n<beat-type>4</beat-type>\n</time>\n</attributes>\n";
    if (tempo > 0) text += "<sound tempo=\"" + std::to_string(tempo) + "\"/>\n";
    for (size_t i = 0; i < measures.size(); ++i) {
        if (i > 0) text += "<measure number=\"" + std::to_string(i + 1) + "\">\n";
        text += measures[i] + "</measure>\n";
    }
    return text + "</part>\n</score-partwise>\n";
}

// Extra lines come last in the note, after its duration, and must end in a line feed as the others
// do.
std::string note(char step, int octave, int duration, const std::string& extra = "") {
    return std::string("<note>\n<pitch>\n<step>") + step + "</step>\n<octave>" + std::to_string(octave) +
           "</octave>\n</pitch>\n<duration>" + std::to_string(duration) + "</duration>\n" + extra + "</note>\n";
}

std::string rest(int duration) {
    return "<note>\n<rest/>\n<duration>" + std::to_string(duration) + "</duration>\n</note>\n";
}

// Lengths in samples, in the order of the score, with rests among them.
std::vector<int32_t> durations(const ScoreParser& parser) {
    std::vector<int32_t> values;
    for (int32_t i = 0; i < parser.notes->size; ++i) values.push_back(growGet(*parser.notes, i)->duration);
    return values;
}

// A match that ends the text does not count. The empty pattern obeys the same rule: in "abc" it is
// found at 2, where c follows, but not at 3, the end. A start beyond the text gives -1.
TEST(MusicXml, FindTextNeedsOneCharacterAfterTheMatch) {
    EXPECT_EQ(findText(0, "<note>\n", "<note>"), 0);
    EXPECT_EQ(findText(0, "<note>", "<note>"), -1);
    EXPECT_EQ(findText(1, "<note><note>x", "<note>"), 6);
    EXPECT_EQ(findText(7, "abc", ""), -1);
    EXPECT_EQ(findText(2, "abc", ""), 2);
    EXPECT_EQ(findText(3, "abc", ""), -1);
}

TEST(MusicXml, ElementTextAndAttributeValue) {
    EXPECT_EQ(musicXmlElementText("  <step>G</step>\n", "step"), "G");
    // An empty element gives an empty text, while one that is not closed on its line gives no
    // value at all.
    EXPECT_EQ(musicXmlElementText("<text></text>\n", "text"), "");
    EXPECT_EQ(musicXmlElementText("<text>open\n", "text"), std::nullopt);
    EXPECT_EQ(musicXmlAttributeValue("tempo", "<sound tempo=\"96\"/>\n"), "96");
    EXPECT_EQ(musicXmlAttributeValue("number", "<measure-style>\n"), std::nullopt);
    ScoreParser parser;
    // Reading skips blanks, takes a sign and digits and stops at the first other character, so
    // 96.5 is 96. Without digits the result is 0, which makes 0 no proof that a number was there.
    EXPECT_EQ(musicXmlNumber(" 96.5", "tempo", parser), 96);
    EXPECT_EQ(musicXmlNumber("-3x", "alter", parser), -3);
    EXPECT_EQ(musicXmlNumber("abc", "beats", parser), 0);
    EXPECT_EQ(musicXmlNumber("2147483647", "duration", parser), 2147483647);
}

// A quarter at 120 bpm is half a second, 22050 samples. Fractions are dropped: one division of
// four is 5512.5 samples and gives 5512.
TEST(MusicXml, NoteLengthsInSamples) {
    struct Case {
        int tempo, divisions, duration;
        int32_t samples;
    } cases[] = {
        {120, 4, 4, 22050}, {120, 4, 2, 11025}, {120, 4, 1, 5512},
        {42, 1, 1, 62999},  // the float32 roundings of msPerBeat and of the milliseconds
        {0, 4, 4, 22050},   // before the first tempo mark: 120 bpm
    };
    for (const Case& c : cases) {
        auto parser = lineScanText(score(c.tempo, c.divisions, {note('A', 4, c.duration)}), "s.xml");
        EXPECT_EQ(durations(*parser), std::vector<int32_t>{c.samples}) << c.tempo << " " << c.duration;
    }
}

// A rest of a tenth of a second, 4410 samples, stays a note of its own; the one of 4364 adds its
// time to the note before, so the song keeps its length.
TEST(MusicXml, ShortRestsFoldIntoTheNoteBefore) {
    // 120 bpm, 480 divisions: 96 divisions are 4410 samples, 95 are 4364.
    auto parser = lineScanText(score(120, 480, {note('A', 4, 480) + rest(95) + note('B', 4, 480) + rest(96)}), "s");
    EXPECT_EQ(durations(*parser), (std::vector<int32_t>{22050 + 4364, 22050, 4410}));
    EXPECT_TRUE(growGet(*parser->notes, 2)->rest);

    // A short rest that opens the score stays: there is nothing to fold it into.
    auto first = lineScanText(score(120, 480, {rest(95) + note('A', 4, 480)}), "s");
    EXPECT_EQ(durations(*first), (std::vector<int32_t>{4364, 22050}));
}

// A note with a stop tie only lends its length to the note before. Pitch and lyric stay those of
// the first note, even though the tied notes here have other pitches.
TEST(MusicXml, TiedNotesBecomeOne) {
    const std::string tie = "<tie type=\"stop\"/>\n";
    auto parser = lineScanText(
        score(120, 4, {note('G', 4, 4, "<lyric>\n<text>la</text>\n</lyric>\n") + note('A', 5, 2, tie) + note('B', 3, 1, tie)}),
        "s");
    // An ASSERT, because the lines below read note 0 and would have nothing to read in an empty
    // list.
    ASSERT_EQ(parser->notes->size, 1);
    const Note& n = *growGet(*parser->notes, 0);
    EXPECT_EQ(n.duration, 22050 + 11025 + 5512);
    EXPECT_EQ(n.step, 'G');
    EXPECT_EQ(n.octave, 4);
    EXPECT_EQ(n.lyric, "la");

    // A tie with nothing before it is an ordinary note.
    auto lone = lineScanText(score(120, 4, {note('C', 4, 4, tie)}), "s");
    EXPECT_EQ(durations(*lone), std::vector<int32_t>{22050});
}

TEST(MusicXml, EmptyMeasureIsAWholeMeasureRest) {
    // 120 bpm and 4 beats: 88200 samples. The short rest after it folds into the note
    // before the empty measure, not into the whole-measure rest.
    auto parser = lineScanText(score(120, 480, {note('A', 4, 480), "", rest(95)}), "s");
    EXPECT_EQ(durations(*parser), (std::vector<int32_t>{22050 + 4364, 88200}));
    EXPECT_TRUE(growGet(*parser->notes, 1)->rest);
    // 6/8 lasts six quarter beats.
    auto six = lineScanText(score(120, 4, {""}, 6), "s");
    EXPECT_EQ(durations(*six), std::vector<int32_t>{132300});
}

// Later lines overwrite what earlier ones set in the same note, so the last verse wins. An unknown
// syllabic changes nothing, which is why begin survives bogus.
TEST(MusicXml, FileOrderVersesAndTheLastLine) {
    auto parser = lineScanText(
        score(120, 4,
              {note('A', 4, 4, "<lyric>\n<syllabic>begin</syllabic>\n<text>one</text>\n</lyric>\n<lyric>\n<text>two</text>\n"
                               "<syllabic>bogus</syllabic>\n</lyric>\n") +
               "<note>\n<chord/>\n<pitch>\n<step>C</step>\n<alter>-1</alter>\n<octave>5</octave>\n</pitch>\n<duration>4</duration>\n</note>\n"}),
        "s");
    ASSERT_EQ(parser->notes->size, 2);  // a chord's notes follow one another
    const Note& first = *growGet(*parser->notes, 0);
    EXPECT_EQ(first.lyric, "two");  // the second verse replaces the first
    EXPECT_EQ(first.syllabic, SYLLABIC_BEGIN);
    EXPECT_EQ(growGet(*parser->notes, 1)->alter, -1);

    // A tag that ends the last line with no line feed after it is not seen.
    EXPECT_FATAL(lineScanText("<note>\n<duration>4</duration>\n</note>", "s"), "Unable to find any notes in 's'");
    EXPECT_EQ(lineScanText("<note>\n<duration>4</duration>\n</note>\n", "s")->notes->size, 1);
}

// Each stray line resembles one the scanner looks for: an attribute whose name merely starts with
// tempo, a measure-style without a number, a duration in a forward. The step and text that follow
// the end of the note must not change it either.
TEST(MusicXml, LinesWithoutWhatTheirTestNeedsAreIgnored) {
    auto parser = lineScanText(score(120, 4,
                                          {"<direction-type tempo-like=\"x\">\n<measure-style>\n<forward>\n<duration>8</duration>\n"
                                           "</forward>\n" + note('A', 4, 4) + "<step>B</step>\n<text>stray</text>\n"}),
                                    "s");
    ASSERT_EQ(parser->notes->size, 1);
    EXPECT_EQ(growGet(*parser->notes, 0)->step, 'A');
    EXPECT_EQ(growGet(*parser->notes, 0)->lyric, std::nullopt);
    // A step with blanks around it is its letter; a lyric that a piece boundary cuts but
    // that is no longer than a word may be is still not seen.
    auto blanks = lineScanText(score(120, 4, {"<note>\n<step> D </step>\n<duration>4</duration>\n</note>\n"}), "s");
    EXPECT_EQ(growGet(*blanks->notes, 0)->step, 'D');
    // After 1015 blanks the 15 characters of the element lie across the boundary, so no single
    // piece holds both its tags.
    auto cut = lineScanText(score(120, 4, {note('A', 4, 4, std::string(1015, ' ') + "<text>la</text>\n")}), "s");
    EXPECT_EQ(growGet(*cut->notes, 0)->lyric, std::nullopt);
}

// Messages quote the value as it is written, so 99999999999 appears whole although it does not fit
// 32 bits. A duration of 2000000000 fits, but its length in samples would not. A bad tempo is
// reported before the lack of notes, and a word that is too long is refused even when its element
// is never closed.
TEST(MusicXml, BadValuesEndTheRun) {
    struct Case {
        std::string text;
        const char* message;
    } cases[] = {
        {score(0, 0, {note('A', 4, 4)}), "Invalid divisions '0' in 'x.xml'"},
        {"<sound tempo=\"-5\"/>\n", "Invalid tempo '-5' in 'x.xml'"},
        {"<sound tempo=\"99999999999\"/>\n", "Invalid tempo '99999999999' in 'x.xml'"},
        {score(120, 4, {note('A', 4, -4)}), "Invalid duration '-4' in 'x.xml'"},
        {score(120, 1, {note('A', 4, 2000000000)}), "Invalid duration '2000000000' in 'x.xml'"},
        {score(120, 4, {note('A', 10, 4)}), "Invalid octave '10' in 'x.xml'"},
        {score(120, 4, {"<note>\n<alter>13</alter>\n</note>\n"}), "Invalid alter '13' in 'x.xml'"},
        {"<score-partwise>\n</score-partwise>\n", "Unable to find any notes in 'x.xml'"},
        // As the MusicXML reader says them.
        {score(120, 4, {"<note>\n<step>c</step>\n</note>\n"}), "Invalid step 'c' in 'x.xml'"},
        {score(120, 4, {"<note>\n<step>H</step>\n</note>\n"}), "Invalid step 'H' in 'x.xml'"},
        {score(120, 4, {"<note>\n<step>CD</step>\n</note>\n"}), "Invalid step 'CD' in 'x.xml'"},
        {score(120, 4, {note('A', 4, 4, "<lyric>\n<text>" + std::string(1100, 'a') + "</text>\n</lyric>\n")}),
         "Word too long in 'x.xml': more than 1023 characters in measure 1"},
        {score(120, 4, {note('A', 4, 4, "<lyric>\n<text>" + std::string(5000, 'a') + "\n</lyric>\n")}),
         "Word too long in 'x.xml': more than 1023 characters in measure 1"},
    };
    for (const Case& c : cases) EXPECT_FATAL(lineScanText(c.text, "x.xml"), c.message);
}

// Each note lasts 1000 quarters, or 500 seconds. Eight make 4000 seconds, over the 3600 of an
// hour, while seven would make 3500: it is the sum that is refused, not one note.
TEST(MusicXml, SongsLongerThanAnHourAreRefused) {
    std::string body;
    for (int i = 0; i < 8; ++i) body += note('A', 4, 1000);  // 500 quarters at 120 bpm each
    std::vector<std::string> measures(1, body);
    EXPECT_FATAL(lineScanText(score(120, 1, measures), "long.xml"),
                 "Song too long in 'long.xml': more than an hour of notes");
}

TEST(MusicXml, MissingFile) {
    // A fresh directory, so the name cannot belong to an existing file.
    test::TempDir dir;
    EXPECT_FATAL(lineScanFile(dir.file("none.xml")), "Unable to open '" + dir.file("none.xml") + "'");
}

// The dump gives lengths in milliseconds, not samples: a quarter at 120 bpm is 500. A rest shows
// neither pitch nor lyric, and its word Rest runs straight into the duration.
TEST(MusicXml, DumpFormat) {
    auto parser = lineScanText(score(120, 4, {note('G', 4, 4, "<lyric>\n<text>love</text>\n</lyric>\n") + rest(4)}), "s");
    // Set by hand so that the dump has phonemes to write for this note.
    growGet(*parser->notes, 0)->phonemes = "LAH1V";
    test::TempDir dir;
    std::FILE* out = std::fopen(dir.file("dump.txt").c_str(), "w");
    notesDump(*parser, out);
    // Closing writes out what is still buffered; read before that, the file could be incomplete.
    std::fclose(out);
    EXPECT_EQ(test::readFile(dir.file("dump.txt")),
              "PARSER VALUES\nbpm=120\ndivisions=4\nbeats=4\ncurrentMeasure=1\n"
              "NOTE 0 --------------- \nstep=G\noctave=4\nalter=0\nduration=500.000000\nlyric=love\nphonemes=LAH1V\n"
              "NOTE 1 --------------- \nRestduration=500.000000\n");
}

}  // namespace
}  // namespace varnelo
