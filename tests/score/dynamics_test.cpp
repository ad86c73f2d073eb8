// Dynamics: the loudness along the score (score/dynamics.h), as the MusicXML reader gives it
// to the notes and as the song sings it; and the articulations that change the timing.
#include "score/dynamics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "score/musicxml_reader.h"
#include "score/notes_table.h"
#include "tests/support/test_support.h"
#include "varnelo/varnelo.h"

namespace varnelo {
namespace {

// Column names that open each expected table. In the rows below, a rest has 1 in the third column,
// the pitch C2 and an empty lyric.
const char* const HEADER = "i\tmeasure\trest\tstep\toctave\talter\tduration\tsyllabic\tlyric\tdynamics\n";

// A mark sets a level that holds until the next mark or hairpin, and before any mark the level is
// 89. The crescendo climbs from 54 to 106 in four beats, 13 a beat, so beat 9 gives 67 and beat 11
// gives 93. The open diminuendo falls from 106 to the next level down, 89, and is halfway, at
// 97.5, on beat 18.
TEST(Dynamics, MarksHoldAndHairpinsRamp) {
    DynamicsLine line;
    line.addMark(4.0, 54.0);                    // p on beat 4
    line.addWedge(8.0, 12.0, true, 16.0);       // a crescendo closed by the f at 12
    line.addMark(12.0, 106.0);
    line.addWedge(16.0, 20.0, false, 24.0);     // a diminuendo no mark closes: one level down
    line.addWedge(28.0, 30.0, true, 32.0);      // interrupted by a mark inside it
    // The mark at 29 ends the hairpin that began at 28: the level is 36 from there on and no
    // longer climbs at 31.
    line.addMark(29.0, 36.0);
    // Called once all marks and hairpins are in, and before any value is read: a hairpin's end
    // depends on marks that are added after it.
    line.finish();
    const std::pair<double, double> cases[] = {
        {0.0, 89.0},  {3.9, 89.0},   {4.0, 54.0},  {8.0, 54.0},  {9.0, 67.0},   {11.0, 93.0},
        {12.0, 106.0}, {15.0, 106.0}, {18.0, 97.5}, {20.0, 89.0}, {27.0, 89.0},  {28.0, 89.0},
        {29.0, 36.0},  {31.0, 36.0},
    };
    for (const auto& [at, value] : cases) {
        // Names the beat in a failure, since the loop would otherwise show only two levels.
        SCOPED_TRACE(at);
        EXPECT_DOUBLE_EQ(line.valueAt(at), value);
    }
    EXPECT_EQ(dynamicsOfMark("pp"), 36.0);
    EXPECT_EQ(dynamicsOfMark("mf"), 89.0);
    EXPECT_EQ(dynamicsOfMark("ff"), 124.0);
    // A sforzando has no level in the table, so the result is empty rather than a number.
    EXPECT_EQ(dynamicsOfMark("sfz"), std::nullopt);
    // At most two decimals are written, and zeros at the end are dropped.
    EXPECT_EQ(notesDynamicsText(89.0), "89");
    EXPECT_EQ(notesDynamicsText(71.851), "71.85");
    EXPECT_EQ(notesDynamicsText(97.5), "97.5");
}

// MuseScore 3.2.3's export (musescore-input/dynamics.musicxml): mf before the first mark,
// p, a crescendo over three notes to the f that follows, staccato, a breath mark, a
// fermata, a caesura, tenuto and accent (left as they are). Quarter = 120: 22050 samples.
TEST(Dynamics, ArticulationsAndDynamicsOfAMuseScoreExport) {
    auto parser =
        musicXmlReadFile(test::sourcePath("tests/fixtures/scores/musescore_dynamics.musicxml"), {}, nullptr);
    // The crescendo climbs from 54.44 to 106.67 over three quarters, 17.41 each, and each note
    // shows the level at its start. Silence is cut out of the note and becomes a rest of its own,
    // so the two add up to the written length: 150 ms are 6615 samples and 15435 + 6615 = 22050;
    // 250 ms are 11025 and 33075 + 11025 = 44100. The fermata is different, as it makes the
    // measure longer: 44100 * 1.5 = 66150.
    EXPECT_EQ(notesTable(*parser), std::string(HEADER) +
                                       "0\t1\t0\tC\t4\t0\t44100\tsingle\tloud\t89\n"
                                       "1\t1\t0\tD\t4\t0\t44100\tsingle\tsoft\t54.44\n"
                                       "2\t2\t0\tE\t4\t0\t22050\tsingle\tgrow\t54.44\n"
                                       "3\t2\t0\tF\t4\t0\t22050\tsingle\ting\t71.85\n"
                                       "4\t2\t0\tG\t4\t0\t22050\tsingle\tup\t89.26\n"
                                       "5\t2\t0\tA\t4\t0\t22050\tsingle\tto\t106.67\n"
                                       // staccato: half sung, half rest
                                       "6\t3\t0\tG\t4\t0\t11025\tsingle\tshort\t106.67\n"
                                       "7\t3\t1\tC\t2\t0\t11025\tsingle\t\t106.67\n"
                                       // a breath mark: 150 ms from the end
                                       "8\t3\t0\tF\t4\t0\t15435\tsingle\tbreath\t106.67\n"
                                       "9\t3\t1\tC\t2\t0\t6615\tsingle\t\t106.67\n"
                                       // a fermata: 1.5 times the half note
                                       "10\t3\t0\tE\t4\t0\t66150\tsingle\thold\t106.67\n"
                                       // a caesura: 250 ms from the end
                                       "11\t4\t0\tD\t4\t0\t33075\tsingle\tstop\t106.67\n"
                                       "12\t4\t1\tC\t2\t0\t11025\tsingle\t\t106.67\n"
                                       "13\t4\t0\tC\t4\t0\t44100\tsingle\tend\t106.67\n");
}

// Puts everything into one measure with one division to the quarter. No tempo is given, so 120 bpm
// holds and a duration of 1 is 22050 samples.
std::string song(const std::string& measures) {
    return "<score-partwise><part-list><score-part id=\"P1\"/></part-list><part id=\"P1\">"
           "<measure number=\"1\"><attributes><divisions>1</divisions></attributes>" +
           measures + "</measure></part></score-partwise>";
}

// The lyric is an explicit phoneme, so what is sung does not hang on the dictionary or the
// spelling rules. Ties and notations go in through inside, ahead of the lyric.
std::string note(const std::string& step, int duration, const std::string& inside = "") {
    return "<note><pitch><step>" + step + "</step><octave>4</octave></pitch><duration>" + std::to_string(duration) +
           "</duration>" + inside + "<lyric><text>@AA1</text></lyric></note>";
}

// The mark is the name of an element, as p in <p/>, and not a text.
std::string dynamics(const std::string& mark) {
    return "<direction><direction-type><dynamics><" + mark + "/></dynamics></direction-type></direction>";
}

// Silence is measured on the note as it is finally sung. The two tied quarters make 44100 samples,
// and the staccato halves that sum, not the first quarter. After the breath, 6615 samples of
// silence and a rest of 2756 make one rest of 9371. An eighth of a quarter is 2756 samples, less
// than a breath, so the breath takes 1378, just half.
TEST(Dynamics, TimingRulesOnTiesRestsAndOffsets) {
    struct Case {
        const char* what;
        // Cases that need notes shorter than a quarter set divisions to 8, which replaces the 1
        // that song() wrote before them.
        std::string measures;
        // With an offset of 1, a direction written after the first quarter acts on beat 2: D keeps
        // the old level or tempo and E is the first note with the new one.
        const char* table;  // after the header
    } cases[] = {
        {"a staccato on a tied note silences the end of the tie",
         note("C", 1, "<tie type=\"start\"/><notations><articulations><staccato/></articulations></notations>") +
             note("C", 1, "<tie type=\"stop\"/>"),
         "0\t1\t0\tC\t4\t0\t22050\tsingle\t@AA1\t89\n1\t1\t1\tC\t2\t0\t22050\tsingle\t\t89\n"},
        {"a short rest after a breath joins its silence",
         "<attributes><divisions>8</divisions></attributes>" +
             note("C", 8, "<notations><articulations><breath-mark/></articulations></notations>") +
             "<note><rest/><duration>1</duration></note>",
         "0\t1\t0\tC\t4\t0\t15435\tsingle\t@AA1\t89\n1\t1\t1\tC\t2\t0\t9371\tsingle\t\t89\n"},
        {"a breath never takes more than half the note",
         "<attributes><divisions>8</divisions></attributes>" +
             note("C", 1, "<notations><articulations><breath-mark/></articulations></notations>") + note("D", 7),
         "0\t1\t0\tC\t4\t0\t1378\tsingle\t@AA1\t89\n1\t1\t1\tC\t2\t0\t1378\tsingle\t\t89\n"
         "2\t1\t0\tD\t4\t0\t19293\tsingle\t@AA1\t89\n"},
        {"a fermata on a rest holds it too", note("C", 1) + "<note><rest/><duration>2</duration><notations><fermata/>"
                                                            "</notations></note>",
         "0\t1\t0\tC\t4\t0\t22050\tsingle\t@AA1\t89\n1\t1\t1\tC\t2\t0\t66150\tsingle\t\t89\n"},
        {"sound dynamics win over the mark beside them",
         "<direction><direction-type><dynamics><ff/></dynamics></direction-type><sound dynamics=\"40\"/></direction>" +
             note("C", 1),
         "0\t1\t0\tC\t4\t0\t22050\tsingle\t@AA1\t40\n"},
        {"a mark with an offset takes effect where it is played",
         note("C", 1) + "<direction><direction-type><dynamics><pp/></dynamics></direction-type><offset>1</offset>"
                        "</direction>" + note("D", 1) + note("E", 1),
         "0\t1\t0\tC\t4\t0\t22050\tsingle\t@AA1\t89\n1\t1\t0\tD\t4\t0\t22050\tsingle\t@AA1\t89\n"
         "2\t1\t0\tE\t4\t0\t22050\tsingle\t@AA1\t36\n"},
        {"a tempo mark with an offset too",
         note("C", 1) + "<direction><direction-type><words>Slower</words></direction-type><offset>1</offset>"
                        "<sound tempo=\"60\"/></direction>" + note("D", 1) + note("E", 1),
         "0\t1\t0\tC\t4\t0\t22050\tsingle\t@AA1\t89\n1\t1\t0\tD\t4\t0\t22050\tsingle\t@AA1\t89\n"
         "2\t1\t0\tE\t4\t0\t44100\tsingle\t@AA1\t89\n"},
        {"a diminuendo never closed by a mark runs to the end of its measure, one level down",
         dynamics("f") + "<direction><direction-type><wedge type=\"diminuendo\"/></direction-type></direction>" +
             note("C", 1) + note("D", 1),
         "0\t1\t0\tC\t4\t0\t22050\tsingle\t@AA1\t106\n1\t1\t0\tD\t4\t0\t22050\tsingle\t@AA1\t97.5\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(notesTable(*musicXmlReadBytes(song(c.measures), "t.xml", {}, nullptr)), std::string(HEADER) + c.table);
    }
}

// song() cannot serve here because it writes the divisions first. Both notes last 256 of 256
// divisions, so equal lengths of 22050 samples show that the first was measured with the value
// that follows it.
TEST(Dynamics, NotesBeforeTheFirstDivisionsUseIt) {
    // Written as one export does: the first note before the attributes that give divisions.
    const std::string score =
        "<score-partwise><part-list><score-part id=\"P1\"/></part-list><part id=\"P1\"><measure number=\"1\">" +
        note("C", 256) + "<attributes><divisions>256</divisions></attributes>" + note("D", 256) +
        "</measure></part></score-partwise>";
    EXPECT_EQ(notesTable(*musicXmlReadBytes(score, "t.xml", {}, nullptr)),
              std::string(HEADER) + "0\t1\t0\tC\t4\t0\t22050\tsingle\t@AA1\t89\n"
                                    "1\t1\t0\tD\t4\t0\t22050\tsingle\t@AA1\t89\n");
}

// Root mean square of samples [from, to).
double rms(const std::vector<int16_t>& samples, size_t from, size_t to) {
    double sum = 0.0;
    for (size_t i = from; i < to; ++i) sum += static_cast<double>(samples[i]) * samples[i];
    return std::sqrt(sum / static_cast<double>(to - from));
}

TEST(Dynamics, FortIsAbout12DecibelsAbovePianoOverItsVowels) {
    // Two sustained vowels of two seconds, a rest between them; the middle second of each.
    const std::string rest = "<note><rest/><duration>4</duration></note>";
    // Four quarters are 88200 samples, so the second vowel starts at 2 * 88200, after the first
    // vowel and the rest. Leaving out 22050 samples at each end keeps the start and the end of the
    // notes out of the measurement.
    const std::string score = song(dynamics("p") + note("A", 4) + rest + dynamics("f") + note("A", 4));
    const Song sung = sing(score);
    const double soft = rms(sung.samples, 22050, 66150);
    const double loud = rms(sung.samples, 2 * 88200 + 22050, 2 * 88200 + 66150);
    const double decibels = 20.0 * std::log10(loud / soft);
    // The amplitude follows the square of the level: (106 / 54) squared is about 3.85, which is
    // 11.7 decibels.
    EXPECT_NEAR(decibels, 20.0 * std::log10((106.0 / 54.0) * (106.0 / 54.0)), 0.5);
    EXPECT_GT(decibels, 11.0);
    EXPECT_LT(decibels, 13.0);

    // mf, written or not, sings the very same samples as a song without marks.
    const std::string plain = song(note("A", 4) + rest + note("A", 4));
    // One vowel gets its level from a mark and the other from a sound element, so both ways must
    // give the default of 89 exactly.
    const std::string atMf = song(dynamics("mf") + note("A", 4) + rest + "<direction><sound dynamics=\"89\"/></direction>" +
                                  note("A", 4));
    EXPECT_TRUE(sing(plain).samples == sing(atMf).samples);
}

}  // namespace
}  // namespace varnelo
