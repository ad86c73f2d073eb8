// Several parts into one mix: the real varnelo binary on a four-part score (and a piano
// without lyrics), the mixing rules of synth/mix.h, stem names, and the library's mix.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "driver/choir.h"
#include "synth/loudness.h"
#include "synth/mix.h"
#include "tests/support/test_support.h"
#include "varnelo/varnelo.h"

namespace varnelo {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::runVarnelo;
using test::TempDir;
using test::writeFile;

// ---- The score ----------------------------------------------------------------------

struct PartSpec {
    std::string id;
    std::string name;
    std::string clef;       // the <clef> element's content
    std::string transpose;  // the <transpose> element's content, or ""
    std::string step;       // the first note's pitch, as written
    int octave;
    bool lyrics = true;
};

// Four quarter notes at 80 a minute (0.75 s each, none long enough for vibrato): the
// first on "ah" at the part's pitch, then three words around it.
std::string partMusic(const PartSpec& part) {
    // With divisions at 1, a duration of 1 is a quarter note, so the four notes fill the 4/4
    // measure. The texts go in unescaped and must already be well-formed XML content.
    std::string music = "<part id=\"" + part.id + "\"><measure number=\"1\"><attributes><divisions>1</divisions>"
                        "<time><beats>4</beats><beat-type>4</beat-type></time><clef>" + part.clef + "</clef>";
    if (!part.transpose.empty()) music += "<transpose>" + part.transpose + "</transpose>";
    music += "</attributes><sound tempo=\"80\"/>";
    const std::string words[] = {"ah", "sing", "to", "me"};
    // Steps of the scale, not semitones: no alter element is written, so a part that starts on E
    // sings E, G, B, E.
    const int shifts[] = {0, 2, 4, 0};
    const std::string steps = "CDEFGAB";
    for (int i = 0; i < 4; ++i) {
        // The letter wraps after B: for an A, index 5, a shift of 2 gives 7 % 7 = 0, a C. The step
        // must be one of the seven capital letters, or find returns npos.
        const size_t at = (steps.find(part.step[0]) + static_cast<size_t>(shifts[i])) % 7;
        // Octave numbers change at C, so a note that wrapped belongs to the next octave: A4
        // shifted by 2 is C5, by 4 it is E5.
        const int octave = part.octave + (steps.find(part.step[0]) + static_cast<size_t>(shifts[i]) >= 7 ? 1 : 0);
        music += "<note><pitch><step>" + std::string(1, steps[at]) + "</step><octave>" + std::to_string(octave) +
                 "</octave></pitch><duration>1</duration>";
        if (part.lyrics) music += "<lyric><syllabic>single</syllabic><text>" + words[i] + "</text></lyric>";
        music += "</note>";
    }
    return music + "</measure></part>";
}

// Both loops walk the same vector, so ids match and a spec's place is the part number that --part
// and --emphasize accept. Names are not escaped: an ampersand in one would break the XML.
std::string scoreOf(const std::vector<PartSpec>& parts) {
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><score-partwise version=\"3.1\"><part-list>";
    for (const PartSpec& part : parts) {
        text += "<score-part id=\"" + part.id + "\"><part-name>" + part.name + "</part-name></score-part>";
    }
    text += "</part-list>";
    for (const PartSpec& part : parts) text += partMusic(part);
    return text + "</score-partwise>\n";
}

// The clef texts, CHOIR and CHOIR_SCORE are built at start-up in the order they stand here. Moving
// one below its user would build the score from strings not yet constructed.
const std::string TREBLE = "<sign>G</sign><line>2</line>";
const std::string TREBLE_8VB = "<sign>G</sign><line>2</line><clef-octave-change>-1</clef-octave-change>";
const std::string BASS = "<sign>F</sign><line>4</line>";

// S, A, a treble-8vb tenor written at its sounding pitch (as editors export it), a bass
// written an octave up with a <transpose> an octave down, and a piano without lyrics.
const std::vector<PartSpec> CHOIR = {
    {"P1", "Soprano", TREBLE, "", "E", 5},
    {"P2", "Alto", TREBLE, "", "A", 4},
    {"P3", "Tenor", TREBLE_8VB, "", "E", 4},
    {"P4", "Bass", BASS, "<diatonic>0</diatonic><chromatic>0</chromatic><octave-change>-1</octave-change>", "A", 3},
    {"P5", "Piano", TREBLE, "", "C", 4, false},
};
const std::string CHOIR_SCORE = scoreOf(CHOIR);
// The parts with lyrics in score order. The tests take the stems' file names from it and index
// stems, pans and loudness figures by it.
const std::vector<std::string> SUNG = {"Soprano", "Alto", "Tenor", "Bass"};

// ---- WAV files ----------------------------------------------------------------------

struct Wav {
    // Stays 0 when the file could not be read, so a check of the channel count stops a test before
    // it uses the empty samples.
    int channels = 0;
    std::vector<int16_t> samples;
};

// Takes the samples to start at byte 44 as 16-bit little-endian values. No chunk is looked for, so
// a longer header would be read as sound.
Wav readWav(const fs::path& path) {
    const std::string bytes = readFile(path);
    Wav wav;
    if (bytes.size() < 44) {
        // A fatal ASSERT cannot stand in a function that returns a value, so the failure is
        // recorded and an empty Wav is returned.
        ADD_FAILURE() << "no WAV file " << path;
        return wav;
    }
    wav.channels = static_cast<unsigned char>(bytes[22]);
    for (size_t at = 44; at + 1 < bytes.size(); at += 2) {
        // The unsigned casts stop a byte of 0x80 or more from spreading its sign over the other
        // one: 0x18 0xFC becomes 0xFC18, which as int16_t is -1000.
        wav.samples.push_back(static_cast<int16_t>(static_cast<uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                                                         static_cast<unsigned char>(bytes[at + 1]) << 8)));
    }
    return wav;
}

// The pitch of samples [begin, end) of a mono sound: the shortest lag whose normalised
// autocorrelation is within 5% of the best one between 50 and 1200 Hz, refined by a parabola.
double pitchOf(const std::vector<int16_t>& samples, size_t begin, size_t end) {
    // Whole-number division gives 36 samples here and 882 below. The caller must keep end within
    // samples and the window well over 882 samples long, or the long lags have nothing to compare.
    const size_t shortest = 44100 / 1200;
    const size_t longest = 44100 / 50;
    std::vector<double> score(longest + 2, 0.0);
    for (size_t lag = shortest - 1; lag <= longest + 1; ++lag) {
        double product = 0.0;
        double energy = 0.0;
        for (size_t i = begin; i + lag < end; ++i) {
            product += static_cast<double>(samples[i]) * samples[i + lag];
            // Since 2xy is at most x*x + y*y, twice the product over this sum lies between -1 and
            // 1, whatever the level of the sound.
            energy += static_cast<double>(samples[i]) * samples[i] + static_cast<double>(samples[i + lag]) * samples[i + lag];
        }
        // Silence scores 0 at each lag; the search then stops at lag 36 and returns 1225 Hz, well
        // above the pitches expected here.
        score[lag] = energy > 0.0 ? 2.0 * product / energy : 0.0;
    }
    const double best = *std::max_element(score.begin() + static_cast<std::ptrdiff_t>(shortest),
                                           score.begin() + static_cast<std::ptrdiff_t>(longest));
    size_t lag = shortest;
    // A periodic sound matches itself after two or three periods almost as well as after one: A4
    // peaks near lags 100, 200 and 301. Taking the first local peak close to the best, not the
    // best itself, avoids an answer an octave low. If none qualifies, the lag ends at longest.
    while (lag < longest && !(score[lag] >= 0.95 * best && score[lag] >= score[lag - 1] && score[lag] >= score[lag + 1])) {
        ++lag;
    }
    const double a = score[lag - 1];
    const double b = score[lag];
    const double c = score[lag + 1];
    // Scores of 0.90, 1.00 and 0.96 at lag 100 give 0.5 * -0.06 / -0.14 = 0.214, so a period of
    // 100.214 samples, or 440.06 Hz. Whole lags are too coarse for the pitch test: near E5 one
    // sample is about 26 cents.
    const double shift = (a - 2 * b + c) != 0.0 ? 0.5 * (a - c) / (a - 2 * b + c) : 0.0;
    return 44100.0 / (static_cast<double>(lag) + shift);
}

// Runs the binary in dir, where choir.musicxml must already stand. The arguments are taken by
// value because the score and --no-pause are put in front of them.
test::RunResult sing(const TempDir& dir, std::vector<std::string> args) {
    args.insert(args.begin(), {"choir.musicxml", "--no-pause"});
    return runVarnelo(dir.path(), args);
}

// A temporary folder holding the four-part score as choir.musicxml.
class ChoirDir : public TempDir {
public:
    ChoirDir() { writeFile(path() / "choir.musicxml", CHOIR_SCORE); }
};

// ---- End to end ---------------------------------------------------------------------

TEST(Choir, StemsSingEachPartAtItsSoundingPitch) {
    ChoirDir dir;
    // A mix sings in the natural sound unless the classic one is asked for.
    const test::RunResult run = sing(dir, {"--part", "all", "--stems", "stems", "-q"});
    ASSERT_EQ(run.status, 0) << run.err;
    const struct {
        const char* file;
        double hz;
    } expected[] = {
        {"Soprano.wav", 659.255},  // E5
        {"Alto.wav", 440.0},       // A4
        {"Tenor.wav", 329.628},    // E4: the clef's octave change moves nothing
        {"Bass.wav", 110.0},       // A3 written, an octave down: A2
    };
    for (const auto& part : expected) {
        SCOPED_TRACE(part.file);
        const Wav stem = readWav(dir.path() / "stems" / part.file);
        // Must hold before pitchOf runs, which indexes the samples without a bounds check; an
        // unread file has none.
        ASSERT_EQ(stem.channels, 1);
        // The "ah" from 0.15 s to 0.55 s after its onset, which is 0.5 s in (the lead-in).
        const double hz = pitchOf(stem.samples, 44100 * 65 / 100, 44100 * 105 / 100);
        // The difference in cents, 1200 to the octave: 5 cents at 440 Hz is about 1.3 Hz, while a
        // clef or transpose taken wrongly would be off by 1200. The window ends at 1.05 s, before
        // the second note starts at 1.25 s.
        EXPECT_NEAR(1200.0 * std::log2(hz / part.hz), 0.0, 5.0) << hz << " Hz";
    }
    EXPECT_FALSE(fs::exists(dir.path() / "stems" / "Piano.wav"));
}

TEST(Choir, TheMixIsTheSumOfTheStemsWithTheirGains) {
    // The cases choose the emphasized part by name, by number and by id. The last field is its
    // name in SUNG, or empty when all gains are equal.
    const struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string emphasized;
    } cases[] = {
        {"classic, equal gains", {"--sound", "classic"}, ""},
        {"natural, equal gains", {"--sound", "natural"}, ""},
        {"natural, the alto in front", {"--sound", "natural", "--emphasize", "Alto"}, "Alto"},
        {"classic, the bass in front by number", {"--sound", "classic", "--emphasize", "4"}, "Bass"},
        {"natural, stereo", {"--sound", "natural", "--stereo"}, ""},
        {"classic, stereo, the tenor in front", {"--sound", "classic", "--stereo", "--emphasize", "P3"}, "Tenor"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ChoirDir dir;
        std::vector<std::string> args{"--part", "all", "--stems", "stems", "-q", "-o", "mix.wav"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const test::RunResult run = sing(dir, args);
        ASSERT_EQ(run.status, 0) << run.err;
        const Wav mix = readWav(dir.path() / "mix.wav");
        const bool stereo = std::find(c.args.begin(), c.args.end(), "--stereo") != c.args.end();
        ASSERT_EQ(mix.channels, stereo ? 2 : 1);
        std::vector<Wav> stems;
        std::optional<size_t> centre;
        for (size_t i = 0; i < SUNG.size(); ++i) {
            stems.push_back(readWav(dir.path() / "stems" / (SUNG[i] + ".wav")));
            // A stem has one sample a frame and a stereo mix two. The loops below index both by
            // frame and depend on this.
            ASSERT_EQ(stems.back().samples.size() * static_cast<size_t>(mix.channels), mix.samples.size());
            if (SUNG[i] == c.emphasized) centre = i;
        }
        const std::vector<double> pans = mixPanPositions(SUNG.size(), centre);
        // Every mix sample against the stems' sum; each file rounds toward zero once.
        double worst = 0.0;
        double along = 0.0;  // the fit of what the others leave to the emphasized stem
        double energy = 0.0;
        for (size_t f = 0; f < stems[0].samples.size(); ++f) {
            for (int channel = 0; channel < mix.channels; ++channel) {
                double sum = 0.0;
                double others = 0.0;
                for (size_t i = 0; i < stems.size(); ++i) {
                    // In mono these stay 1 and 0, and channel 0 takes the left one, so each stem
                    // counts in full.
                    double left = 1.0;
                    double right = 0.0;
                    if (stereo) mixPanGains(pans[i], left, right);
                    const double pan = channel == 0 ? left : right;
                    const double gain = centre && *centre == i ? std::pow(10.0, 6.0 / 20.0) : 1.0;
                    sum += gain * pan * stems[i].samples[f];
                    if (!(centre && *centre == i)) others += pan * stems[i].samples[f];
                }
                const double value = mix.samples[f * static_cast<size_t>(mix.channels) + static_cast<size_t>(channel)];
                worst = std::max(worst, std::fabs(value - sum));
                if (centre) {
                    // An emphasized part stands at pan 0, where each side carries sqrt(0.5), about
                    // 0.707, of it. Scaling the stem alike makes the fit yield the gain without
                    // the pan.
                    const double emphasized = stems[*centre].samples[f] * (stereo ? std::sqrt(0.5) : 1.0);
                    // A least-squares fit: with the other stems taken off, the mix is the gain
                    // times this stem, so the sum of products over the sum of squares is that
                    // gain, expected near 1.995.
                    along += (value - others) * emphasized;
                    energy += emphasized * emphasized;
                }
            }
        }
        // Each rounding moves a sample by less than 1. In mono, three stems count once, the
        // emphasized one 1.995 times and the mix itself once: 3 + 1.995 + 1 = 5.995, just under 6.
        EXPECT_LE(worst, 6.0);
        if (centre) {
            EXPECT_NEAR(20.0 * std::log10(along / energy), 6.0, 0.05);
        }
        // Silent files would pass the comparison with the sum, so the mix must also reach a real
        // level.
        EXPECT_GT(*std::max_element(mix.samples.begin(), mix.samples.end()), 3000);
    }
}

TEST(Choir, ThePartsComeInAtEqualLoudness) {
    // Natural: each part's loudness on the coarse balance reading; classic: each part's peak.
    for (const char* sound : {"natural", "classic"}) {
        SCOPED_TRACE(sound);
        ChoirDir dir;
        const test::RunResult run = sing(dir, {"--part", "all", "--sound", sound, "--stems", "stems", "-q"});
        ASSERT_EQ(run.status, 0) << run.err;
        std::vector<double> figures;
        for (const std::string& name : SUNG) {
            const Wav stem = readWav(dir.path() / "stems" / (name + ".wav"));
            std::vector<float> samples;
            for (const int16_t value : stem.samples) samples.push_back(static_cast<float>(value / 32768.0));
            if (std::string(sound) == "natural") {
                figures.push_back(loudnessMeasure(samples.data(), static_cast<int64_t>(samples.size())).integrated);
            } else {
                double peak = 0.0;
                for (const float value : samples) peak = std::max(peak, std::fabs(static_cast<double>(value)));
                // A silent stem gives minus infinity, and the comparison below then fails, as
                // neither infinity nor NaN is less than 0.15.
                figures.push_back(20.0 * std::log10(peak));
            }
        }
        const auto [quietest, loudest] = std::minmax_element(figures.begin(), figures.end());
        // 0.15 dB is a factor of 1.017 in amplitude, less than two percent between the extremes.
        EXPECT_LT(*loudest - *quietest, 0.15) << figures[0] << " " << figures[1] << " " << figures[2] << " " << figures[3];
    }
}

TEST(Choir, TheSameBytesWithAnyThreadsAndEitherRenderer) {
    // Natural parts filtered side by side, classic ones sharing their noise: the same bytes.
    for (const char* sound : {"natural", "classic"}) {
        SCOPED_TRACE(sound);
        ChoirDir dir;
        std::vector<std::string> files;
        const std::vector<std::vector<std::string>> runs = {
            {"--threads", "1"}, {"--threads", "2"}, {"--threads", "3"}, {"--threads", "7"},
            {"--renderer", "plain", "--threads", "3"}};
        for (size_t r = 0; r < runs.size(); ++r) {
            std::vector<std::string> args{"--part", "Soprano, Alto,Tenor,4", "--sound", sound, "--stereo",
                                          "--emphasize", "Soprano", "-q", "-o", "mix.wav", "--stems", "stems"};
            args.insert(args.end(), runs[r].begin(), runs[r].end());
            // Each run overwrites the files of the one before; going on after a failure could
            // compare leftovers with themselves.
            ASSERT_EQ(sing(dir, args).status, 0);
            std::string all = readFile(dir.path() / "mix.wav");
            for (const std::string& name : SUNG) all += readFile(dir.path() / "stems" / (name + ".wav"));
            files.push_back(all);
            EXPECT_EQ(files[r], files[0]) << r;
        }
    }
}

TEST(Choir, APartThatFailsBeforeItsVoiceRendersEndsTheRun) {
    // With more parts than threads the natural voices meet before they render: the alto,
    // whose notes table cannot be written, leaves, the others render, and its failure ends
    // the run.
    ChoirDir dir;
    // A folder standing where the alto's table should go makes opening that file fail, even for a
    // user whom write permissions do not hold back.
    fs::create_directories(dir.path() / "notes-Alto.tsv");
    for (const char* threads : {"1", "2", "3"}) {
        SCOPED_TRACE(threads);
        const test::RunResult result = sing(dir, {"--part", "all", "--sound", "natural", "-q", "-o", "mix.wav",
                                                  "--notes", "notes.tsv", "--threads", threads});
        EXPECT_NE(result.status, 0);
        EXPECT_NE(result.err.find("notes-Alto.tsv"), std::string::npos) << result.err;
        // The other three voices do render, but no mix that lacks the alto may be left behind.
        EXPECT_FALSE(fs::exists(dir.path() / "mix.wav"));
    }
}

TEST(Choir, ConsoleAndLogGiveEveryPartInTurn) {
    ChoirDir dir;
    const test::RunResult run = sing(dir, {"--part", "all", "--emphasize", "Alto", "--stems", "out"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string& out = run.out;
    const std::vector<std::string> inOrder = {
        "Leaving out part 5 P5 \"Piano\": it has no lyrics\n", "Part 1 of 4: P1 \"Soprano\", soprano\n",
        "Part 2 of 4: P2 \"Alto\", alto\n", "Part 3 of 4: P3 \"Tenor\", tenor\n", "Part 4 of 4: P4 \"Bass\", bass\n",
        "Mixing 4 parts, Alto 6 dB above the others\n", "Created the file out.wav\n",
        "Created the file out/Soprano.wav\n", "Created the file out/Bass.wav\n"};
    // Each search resumes behind the text found last, so the texts must come in this order, while
    // others, such as the lines for the alto's and tenor's stems, may stand between them.
    size_t at = 0;
    for (const std::string& text : inOrder) {
        const size_t found = out.find(text, at);
        ASSERT_NE(found, std::string::npos) << text << "\n" << out.substr(at, 400);
        at = found + text.size();
    }
    // Every part's stage names, in turn.
    size_t stages = 0;
    for (size_t p = run.err.find("spanBuildFromNotes"); p != std::string::npos; p = run.err.find("spanBuildFromNotes", p + 1)) {
        ++stages;
    }
    // One for each part sung; the piano is left out before it reaches that stage.
    EXPECT_EQ(stages, 4u);
    const std::string log = readFile(dir.path() / "debug.txt");
    EXPECT_LT(log.find("Part 1 of 4"), log.find("Part 2 of 4"));
    EXPECT_LT(log.find("Part 3 of 4"), log.find("Part 4 of 4"));
    EXPECT_NE(log.find("Mixing 4 parts"), std::string::npos);
    EXPECT_NE(log.find("Leaving out part 5"), std::string::npos);

    // The classic sound has no singers to name.
    const test::RunResult classic = sing(dir, {"--part", "3,4", "--sound", "classic"});
    ASSERT_EQ(classic.status, 0) << classic.err;
    // The count runs over the parts sung, so the score's third part is part 1 of 2. The line break
    // right after the quoted name shows that no singer follows; the natural sound puts a comma and
    // the singer there.
    EXPECT_NE(classic.out.find("Part 1 of 2: P3 \"Tenor\"\nAfter spanRewrite"), std::string::npos) << classic.out.substr(0, 300);
    EXPECT_NE(classic.out.find("Part 2 of 2: P4 \"Bass\"\n"), std::string::npos);
}

TEST(Choir, NamesThatClashGetFilesOfTheirOwn) {
    // The first two names are equal and the third differs in case alone, yet it gets a number too,
    // which keeps the files apart on a file system that ignores case. The fourth holds characters
    // that some file systems refuse. The fifth is empty, so its file is named after the part's id.
    std::vector<PartSpec> parts = {
        {"P1", "Voice 1", TREBLE, "", "E", 5},   {"P2", "Voice 1", TREBLE, "", "A", 4},
        {"P3", "voice 1", TREBLE, "", "C", 4},   {"P4", "Alto/Tenor: solo?", TREBLE, "", "G", 4},
        {"P5", "", BASS, "", "A", 2},
    };
    TempDir dir;
    writeFile(dir.path() / "choir.musicxml", scoreOf(parts));
    const test::RunResult run = sing(dir, {"--part", "all", "--stems", "stems", "-q"});
    ASSERT_EQ(run.status, 0) << run.err;
    for (const char* name : {"Voice_1.wav", "Voice_1_2.wav", "voice_1_3.wav", "Alto_Tenor_solo.wav", "P5.wav"}) {
        EXPECT_TRUE(fs::exists(dir.path() / "stems" / name)) << name;
    }
    size_t files = 0;
    for ([[maybe_unused]] const fs::directory_entry& entry : fs::directory_iterator(dir.path() / "stems")) ++files;
    EXPECT_EQ(files, 5u);
}

TEST(Choir, SafeNames) {
    // A run of blanks and refused characters becomes one underscore, with none left at the ends: "
    // Bass / Baritone " gives Bass_Baritone. con and LPT1 are device names on Windows, even with
    // an ending, so they get an underscore in front. Two dots leave an empty name, which cannot
    // lead to the parent folder.
    const struct {
        const char* name;
        const char* safe;
    } cases[] = {
        {"Soprano", "Soprano"},       {"Soprano 1", "Soprano_1"},  {"  Bass / Baritone ", "Bass_Baritone"},
        {"Sopràn", "Sopran"},         {"..", ""},                  {"Tenor (8vb)", "Tenor_(8vb)"},
        {"con", "_con"},              {"LPT1.x", "_LPT1.x"},       {"a\\b:c*d?e\"f<g>h|i", "a_b_c_d_e_f_g_h_i"},
        {"Chœur", "Choeur"},
    };
    for (const auto& c : cases) EXPECT_EQ(choirSafeName(c.name), c.safe) << c.name;
    EXPECT_EQ(choirSafeName(std::string(300, 'x')).size(), 100u);
}

TEST(Choir, BadChoicesEndTheRunNamingWhatThereIs) {
    const std::string parts = "1 P1 \"Soprano\", 2 P2 \"Alto\", 3 P3 \"Tenor\", 4 P4 \"Bass\", 5 P5 \"Piano\"";
    const struct Case {
        const char* what;
        std::vector<std::string> args;
        // 1 for a choice that does not suit the score or its output files, 2 for options that do
        // not go together.
        int status;
        std::string message;
    } cases[] = {
        {"no such part in a list", {"--part", "Soprano,Cello"}, 1,
         "VarneloError: No part 'Cello' in 'choir.musicxml'; its parts are: " + parts + "\n"},
        {"no such part to emphasize", {"--emphasize", "Cello"}, 1,
         "VarneloError: No part 'Cello' in 'choir.musicxml'; its parts are: " + parts + "\n"},
        {"an emphasized part not sung", {"--part", "1,2", "--emphasize", "Bass"}, 1,
         "VarneloError: The part 'Bass' to emphasize is not sung in 'choir.musicxml'; the parts sung are: Soprano, "
         "Alto\n"},
        {"only parts without lyrics", {"--part", "Piano,"}, 1,
         "VarneloError: No part with lyrics to sing in 'choir.musicxml'; its parts are: " + parts + "\n"},
        {"a singer for several parts", {"--part", "all", "--singer", "alto", "--sound", "natural"}, 1,
         "VarneloError: --singer chooses the singer of one part, and 4 parts of 'choir.musicxml' are sung: each is "
         "sung by a singer of its own type\n"},
        {"the line scanner", {"--stereo", "--reader", "lines"}, 2,
         "varnelo: a list of parts, --emphasize, --stereo and --stems need --reader xml (see varnelo --help)\n"},
        {"a stem over the mix", {"--part", "all", "--stems", ".", "-o", "Alto.wav"}, 1,
         "VarneloError: The stem './Alto.wav' would be written over the mix 'Alto.wav'\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ChoirDir dir;
        std::vector<std::string> args = c.args;
        // With the stage names silenced, standard error holds the message alone and can be
        // compared whole.
        args.push_back("-q");
        const test::RunResult run = sing(dir, args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.err, c.message);
        EXPECT_FALSE(fs::exists(dir.path() / "out.wav"));
    }
}

TEST(Choir, OnePartWithASingerAndItsStem) {
    ChoirDir dir;
    // A list of one part is a mix of one: its stem is the mix.
    const test::RunResult run =
        sing(dir, {"--part", "Alto", "--stems", "s", "--sound", "natural", "--singer", "soprano", "-o", "m.wav"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("Part 1 of 1: P2 \"Alto\", soprano\n"), std::string::npos);
    const Wav mix = readWav(dir.path() / "m.wav");
    const Wav stem = readWav(dir.path() / "s" / "Alto.wav");
    ASSERT_EQ(mix.samples.size(), stem.samples.size());
    // Comparing inside EXPECT_TRUE keeps a failure from printing the samples.
    EXPECT_TRUE(mix.samples == stem.samples);
}

// ---- Mixing rules -------------------------------------------------------------------

TEST(Mix, PanPositions) {
    // Without emphasis the parts spread evenly, four of them 1.6 / 3 apart. An emphasized part
    // takes 0 and the rest fill the two sides in order. In {4, 1} three are left: two go to -0.8
    // and -0.4 and the last to 0.8. An even spread of three would have put one on top of the
    // emphasized part.
    const struct {
        size_t count;
        std::optional<size_t> emphasized;
        std::vector<double> positions;
    } cases[] = {
        {1, std::nullopt, {0.0}},
        {2, std::nullopt, {-0.8, 0.8}},
        {4, std::nullopt, {-0.8, -0.8 / 3, 0.8 / 3, 0.8}},
        {1, 0, {0.0}},
        {2, 1, {-0.8, 0.0}},
        {3, 0, {0.0, -0.8, 0.8}},
        {4, 1, {-0.8, 0.0, -0.4, 0.8}},
        {5, 2, {-0.8, -0.4, 0.0, 0.4, 0.8}},
    };
    for (const auto& c : cases) {
        const std::vector<double> positions = mixPanPositions(c.count, c.emphasized);
        ASSERT_EQ(positions.size(), c.positions.size());
        for (size_t i = 0; i < positions.size(); ++i) EXPECT_NEAR(positions[i], c.positions[i], 1e-12) << c.count << " " << i;
    }
}

TEST(Mix, ConstantPowerPanAndSums) {
    for (const double pan : {-1.0, -0.8, -0.3, 0.0, 0.5, 1.0}) {
        double left = 0.0;
        double right = 0.0;
        mixPanGains(pan, left, right);
        EXPECT_NEAR(left * left + right * right, 1.0, 1e-12);
        EXPECT_GE(left, 0.0);
        EXPECT_GE(right, 0.0);
    }
    double left = 0.0;
    double right = 0.0;
    mixPanGains(0.0, left, right);
    // With squares that add up to 1, equal sides mean sqrt(0.5) each, the factor the end-to-end
    // mix test uses for an emphasized part.
    EXPECT_DOUBLE_EQ(left, right);
    EXPECT_NEAR(20.0 * std::log10(mixEmphasisGain()), 6.0, 1e-12);

    const std::vector<float> a = {1.0f, 0.5f, -0.25f, 0.125f};
    const std::vector<float> b = {0.5f, 0.5f};  // silent after its end
    // Each entry gives samples, length, gain and pan. The samples are pointed to, so a and b must
    // outlive the mixing.
    const std::vector<MixPart> parts = {{a.data(), 4, 1.0, -1.0}, {b.data(), 2, 2.0, 1.0}};
    std::vector<float> mono(4);
    mixParts(parts, 1, 0, 4, mono.data());
    // Mono ignores the pans: 1.0 + 2 * 0.5 = 2.0, 0.5 + 2 * 0.5 = 1.5, and then a is heard alone.
    EXPECT_EQ(mono, (std::vector<float>{2.0f, 1.5f, -0.25f, 0.125f}));
    std::vector<float> stereo(8);
    mixPartsThreaded(parts, 2, 4, stereo.data(), 3);
    for (size_t f = 0; f < 4; ++f) {
        EXPECT_NEAR(stereo[2 * f], a[f], 1e-7);  // hard left
        EXPECT_NEAR(stereo[2 * f + 1], f < 2 ? 2.0 * b[f] : 0.0, 1e-7);
    }
    // The common divisor: the mix's own, but never below 1.1 times the loudest part's peak,
    // whose stem would otherwise come nearer full scale than the mix.
    std::vector<float> loud(44100, 0.0f);
    loud[100] = 2.2f;
    // The mix's peak gives 1.1 * 2.2 = 2.42 and the part's 1.1 * 0.5 = 0.55; the larger one
    // counts.
    EXPECT_FLOAT_EQ(mixDivisor(loud.data(), 44100, 1, 0.5f, Sound::classic, 1), 2.42f);
    // Here the part decides, as 1.1 * 3.0 = 3.3 is above 2.42. A part can peak higher than the mix
    // when other parts partly cancel it.
    EXPECT_FLOAT_EQ(mixDivisor(loud.data(), 44100, 1, 3.0f, Sound::classic, 1), 3.3f);
    loud[100] = 0.5f;
    // The divisor may fall below 1: a peak of 0.5 gives 0.55, and dividing by it raises the mix to
    // a peak of about 0.91.
    EXPECT_FLOAT_EQ(mixDivisor(loud.data(), 44100, 1, 0.0f, Sound::classic, 1), 0.55f);
}

// ---- The library --------------------------------------------------------------------

TEST(Choir, TheLibrarySingsTheCommandLinesMixAndStems) {
    const struct Case {
        const char* what;
        std::vector<std::string> args;
        Options options;
    } cases[] = {
        {"all, natural, the alto in front, stereo",
         {"--part", "all", "--sound", "natural", "--emphasize", "Alto", "--stereo"},
         [] {
             Options o;
             o.parts = {"all"};
             o.sound = "natural";
             o.emphasize = "Alto";
             o.stereo = true;
             o.stems = true;
             return o;
         }()},
        {"a list, the default sound (natural), mono", {"--part", "P4,Soprano"}, [] {
             // The sound stays unset here and in the arguments, so the library's default is held
             // against the command line's.
             Options o;
             o.parts = {"P4", "Soprano"};
             o.stems = true;
             return o;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ChoirDir dir;
        std::vector<std::string> args = c.args;
        for (const char* extra : {"-q", "-o", "mix.wav", "--stems", "stems"}) args.push_back(extra);
        ASSERT_EQ(sing(dir, args).status, 0);
        Options options = c.options;
        options.scoreName = "choir.musicxml";
        // Qualified, because plain sing is the helper above that runs the binary.
        const Song song = varnelo::sing(CHOIR_SCORE, options);
        const std::vector<uint8_t> wav = encodeWav(song);
        EXPECT_EQ(std::string(wav.begin(), wav.end()), readFile(dir.path() / "mix.wav"));
        EXPECT_EQ(song.channels, c.options.stereo ? 2 : 1);
        EXPECT_EQ(song.stems.size(), c.options.parts.size() == 1 ? 4u : 2u);
        std::vector<std::string> names;
        for (const Song& stem : song.stems) {
            names.push_back(stem.name);
            const std::vector<uint8_t> bytes = encodeWav(stem);
            EXPECT_EQ(std::string(bytes.begin(), bytes.end()), readFile(dir.path() / "stems" / (stem.name + ".wav")));
        }
        // The list asks for P4 before Soprano, yet the stems come in score order.
        EXPECT_EQ(names, c.options.parts.size() == 1 ? SUNG : (std::vector<std::string>{"Soprano", "Bass"}));
    }
    // A stereo song's header: two channels, four bytes a frame.
    Song stereo;
    stereo.channels = 2;
    stereo.samples = {1, 2, 3, 4};
    const std::vector<uint8_t> bytes = encodeWav(stereo);
    EXPECT_EQ(bytes[22], 2);
    // Bytes a second, lowest byte first: 44100 frames * 2 channels * 2 bytes = 176400, or
    // 0x02B110, which fits three bytes.
    EXPECT_EQ(bytes[28] | bytes[29] << 8 | bytes[30] << 16, 176400);
    EXPECT_EQ(bytes[32], 4);
    // Five samples cannot be split into frames of two, so encodeWav must throw.
    stereo.samples.push_back(5);
    EXPECT_THROW(encodeWav(stereo), Error);
    stereo.channels = 3;
    EXPECT_THROW(encodeWav(stereo), Error);
}

}  // namespace
}  // namespace varnelo
