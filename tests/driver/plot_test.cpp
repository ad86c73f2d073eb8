// The picture of what is sung, read back with pugixml: one lyric per sung syllable, the
// pitch line on the notes' bars, the player's fields, escaped text, a bounded size.
#include "driver/plot.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "synth/render_all.h"
#include "varnelo/varnelo.h"

namespace varnelo {
namespace {

// ---- Reading the picture -------------------------------------------------------------

struct Picture {
    // Owns the tree. root and the nodes that byClass returns are handles into it, so a Picture has
    // to outlive them.
    pugi::xml_document document;
    pugi::xml_node root;
};

// load_string copies the text, so svg may be a temporary. A parse error is recorded with its byte
// offset, and the caller goes on with whatever was read.
std::unique_ptr<Picture> parse(const std::string& svg) {
    auto picture = std::make_unique<Picture>();
    const pugi::xml_parse_result result = picture->document.load_string(svg.c_str());
    EXPECT_TRUE(result) << result.description() << " at byte " << result.offset;
    picture->root = picture->document.child("svg");
    return picture;
}

// The XPath finds the element at any depth. The class is compared as a whole, so an element with a
// second class name wouldn't be found.
std::vector<pugi::xml_node> byClass(const Picture& picture, const char* element, const std::string& name) {
    std::vector<pugi::xml_node> found;
    for (const pugi::xpath_node& node : picture.document.select_nodes(("//" + std::string(element)).c_str())) {
        if (node.node().attribute("class").value() == name) found.push_back(node.node());
    }
    return found;
}

// pugixml has already resolved the entities, so a lyric written as R&amp;B reads as R&B here.
std::vector<std::string> lyrics(const Picture& picture) {
    std::vector<std::string> texts;
    for (const pugi::xml_node& text : byClass(picture, "text", "lyric")) texts.push_back(text.text().get());
    return texts;
}

double number(const pugi::xml_node& node, const char* name) { return node.attribute(name).as_double(); }

// The pitch line's stretches, as the points of each.
using Stretch = std::vector<std::pair<double, double>>;

// Reads the path data as pairs of words, a command letter joined to x and then y. "M10 20 L14 24
// M30 25" gives two stretches, the first of two points and the second of one. The data must begin
// with an M, because the other commands add their point to the last stretch.
std::vector<Stretch> pitchStretches(const Picture& picture) {
    std::vector<Stretch> stretches;
    for (const pugi::xml_node& path : byClass(picture, "path", "pitch")) {
        std::istringstream d(path.attribute("d").value());
        std::string command;
        while (d >> command) {
            double x = std::strtod(command.c_str() + 1, nullptr);
            double y = 0.0;
            d >> y;
            if (command[0] == 'M') stretches.emplace_back();
            stretches.back().push_back({x, y});
        }
    }
    return stretches;
}

// The line's y at x, between the points around it; NaN where no stretch reaches.
double pitchAt(const std::vector<Stretch>& stretches, double x) {
    for (const Stretch& points : stretches) {
        for (size_t i = 1; i < points.size(); ++i) {
            const auto [x0, y0] = points[i - 1];
            const auto [x1, y1] = points[i];
            // Interpolates along the segment: between (10, 20) and (14, 24), x = 11 gives 20 + 4 *
            // 1 / 4 = 21. A vertical step has x1 == x0 and would divide by zero, so its end point
            // is taken.
            if (x >= x0 && x <= x1) return x1 == x0 ? y1 : y0 + (y1 - y0) * (x - x0) / (x1 - x0);
        }
    }
    // NaN fails every EXPECT_NEAR, so a gap in the line can't pass for a correct pitch.
    return std::nan("");
}

// ---- Scores ------------------------------------------------------------------------

std::string pitchedNote(const std::string& step, int octave, int duration, const std::string& lyric) {
    return "<note><pitch><step>" + step + "</step><octave>" + std::to_string(octave) + "</octave></pitch><duration>" +
           std::to_string(duration) + "</duration>" + lyric + "</note>";
}

// The syllabic value says where the syllable stands in its word. One that begins a word is drawn
// with a hyphen, so "a" appears as "a-".
std::string syllable(const std::string& syllabic, const std::string& text) {
    return "<lyric><syllabic>" + syllabic + "</syllabic><text>" + text + "</text></lyric>";
}

const std::string REST = "<note><rest/><duration>2</duration></note>";

// Tempo 120 makes a quarter half a second, and with two divisions to the quarter one unit of
// duration lasts 0.25 s. A duration of 3 is thus 0.75 s, and one of 8 is 2 s.
std::string score(const std::string& music) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><score-partwise version=\"3.1\"><part-list>"
           "<score-part id=\"P1\"><part-name>Voice</part-name></score-part></part-list><part id=\"P1\">"
           "<measure number=\"1\"><attributes><divisions>2</divisions></attributes><sound tempo=\"120\"/>" +
           music + "</measure></part></score-partwise>\n";
}

// "Sing a-long", the "long" held over two more notes, a rest between the words; notes of
// 0.75 s, long enough for the pitch to settle, too short for vibrato.
const std::string MELISMA = score(
    pitchedNote("C", 4, 3, syllable("single", "sing")) + REST + pitchedNote("E", 4, 3, syllable("begin", "a")) +
    pitchedNote("G", 4, 3, syllable("end", "long")) + pitchedNote("A", 4, 3, "") + pitchedNote("F", 4, 3, ""));

std::string sungPlot(const std::string& scoreText, const std::string& sound) {
    Options options;
    options.plot = true;
    options.sound = sound;
    return sing(scoreText, options).plot;
}

TEST(Plot, OneLyricPerSungSyllableAndNoneForANoteThatHoldsOne) {
    for (const char* sound : {"classic", "natural"}) {
        const auto picture = parse(sungPlot(MELISMA, sound));
        // The last two of the five notes carry no lyric, as they hold "long". They get bars but no
        // text.
        EXPECT_EQ(lyrics(*picture), (std::vector<std::string>{"sing", "a-", "long"})) << sound;
        EXPECT_EQ(byClass(*picture, "rect", "note").size(), 5u) << sound;
    }
}

TEST(Plot, ThePitchSungLiesOnEachNotesBarAtItsMiddle) {
    for (const char* sound : {"classic", "natural"}) {
        const auto picture = parse(sungPlot(MELISMA, sound));
        const std::vector<Stretch> stretches = pitchStretches(*picture);
        ASSERT_FALSE(stretches.empty()) << sound;
        for (const pugi::xml_node& bar : byClass(*picture, "rect", "note")) {
            const double middle = number(bar, "x") + number(bar, "width") / 2;
            // The bar's middle height stands for the written pitch, and the line may miss it by
            // half a unit. Only the middle of the note is compared, where the pitch has had time
            // to settle.
            EXPECT_NEAR(pitchAt(stretches, middle), number(bar, "y") + number(bar, "height") / 2, 0.5)
                << sound << " at x " << middle;
        }
    }
}

TEST(Plot, TheNaturalSoundsVibratoSwingsAroundALongNote) {
    const auto picture = parse(sungPlot(score(pitchedNote("A", 4, 8, syllable("single", "la"))), "natural"));
    const std::vector<Stretch> stretches = pitchStretches(*picture);
    const std::vector<pugi::xml_node> bars = byClass(*picture, "rect", "note");
    ASSERT_EQ(bars.size(), 1u);
    const double centre = number(bars[0], "y") + number(bars[0], "height") / 2;
    // The middle second of the two: whole cycles of about 5.5 Hz.
    double lowest = 1e9, highest = -1e9, sum = 0;
    int count = 0;
    // Starting a quarter of the way in and covering half the width leaves out the note's beginning
    // and end, where the pitch may not be steady.
    const double start = number(bars[0], "x") + number(bars[0], "width") / 4;
    for (double x = start; x < start + number(bars[0], "width") / 2; x += 0.25, ++count) {
        const double y = pitchAt(stretches, x);
        lowest = std::min(lowest, y);
        highest = std::max(highest, y);
        // min and max pass over a NaN from a gap in the line, but the sum keeps it, so the check
        // of the mean fails then.
        sum += y;
    }
    EXPECT_GT(highest - lowest, 0.3 * number(bars[0], "height"));  // about 60 cents from peak to peak
    // A swing that lay to one side of the note would pass the check above, so the mean must also
    // fall on the bar's centre.
    EXPECT_NEAR(sum / count, centre, 0.5);
}

TEST(Plot, TheRootCarriesThePlayersFieldsAndAPlayheadAtTheStart) {
    const auto picture = parse(sungPlot(MELISMA, "natural"));
    const pugi::xml_node root = picture->root;
    ASSERT_TRUE(root);
    EXPECT_STREQ(root.attribute("xmlns").value(), "http://www.w3.org/2000/svg");
    EXPECT_FALSE(std::string(root.child_value("title")).empty());
    const double x0 = number(root, "data-x0");
    const double pixelsPerSecond = number(root, "data-pixels-per-second");
    // This song is short enough for the full scale. Only a very long one is drawn narrower.
    EXPECT_EQ(pixelsPerSecond, PLOT_PIXELS_PER_SECOND);
    const std::vector<pugi::xml_node> playheads = byClass(*picture, "line", "playhead");
    ASSERT_EQ(playheads.size(), 1u);
    // The playhead starts at data-x0, the x of time zero. Any other time lies at x0 plus the
    // seconds times the scale, which is how the first bar is checked below.
    EXPECT_EQ(number(playheads[0], "x1"), x0);
    // The natural sound's first note starts after its half second of lead-in.
    const std::vector<pugi::xml_node> bars = byClass(*picture, "rect", "note");
    ASSERT_FALSE(bars.empty());
    EXPECT_NEAR(number(bars[0], "x"), x0 + 0.5 * pixelsPerSecond, 0.1);
    std::istringstream viewBox(root.attribute("viewBox").value());
    // left and top start at 1 so that a missing viewBox can't pass for one that begins at zero.
    double left = 1, top = 1, width = 0, height = 0;
    viewBox >> left >> top >> width >> height;
    EXPECT_EQ(left, 0);
    EXPECT_EQ(top, 0);
    // With equal widths one viewBox unit is one unit of the picture's width, so the data fields
    // need no conversion.
    EXPECT_EQ(width, number(root, "width"));
    EXPECT_GT(height, 0);
}

// ---- Pictures of frames made here ----------------------------------------------------

// A song of sung notes, each one span of frames at its pitch.
struct MadeSong {
    // These lists own everything the picture is made from. The frames point to spans in the second
    // list, and song() hands out plain pointers to the other two, so a MadeSong has to outlive the
    // PlotSong made from it.
    std::unique_ptr<GrowList<Note>> notes = growCreate<Note>();
    std::unique_ptr<SpanList> spans = growCreate<Span>();
    std::unique_ptr<FrameList> frames = growCreate<Frame>();

    // Adds one note, one span and the frames that cover it, all at 220 Hz. The length is cast to
    // int32_t for the note and the span; the longest used here, 44100 * 7200 = 317520000, fits.
    void add(const std::string& lyric, int32_t syllabic, int64_t samples) {
        auto note = std::make_unique<Note>();
        note->step = 'A';
        note->octave = 4;
        note->duration = static_cast<int32_t>(samples);
        note->lyric = lyric;
        note->syllabic = syllabic;
        growAppend(*notes, std::move(note));
        auto span = spanNew(0, 1, 0, static_cast<int32_t>(samples), 220.0f);
        span->startVoicingAmp = span->endVoicingAmp = 1.0f;
        // The span has been moved into the list, so its address is fetched back by the index that
        // growAppend returns. It stays valid as the list grows, since only the owning pointers
        // move.
        const Span* owner = growGet(*spans, growAppend(*spans, std::move(span)));
        // Every frame is a full FRAME_SAMPLES long, so a length that isn't a multiple of it is
        // rounded up to a whole last frame.
        for (int64_t at = 0; at < samples; at += FRAME_SAMPLES) {
            auto frame = std::make_unique<Frame>();
            frame->span = owner;
            frame->pitch = 220.0f;
            frame->voicingAmp = 1.0f;
            frame->sampleCount = FRAME_SAMPLES;
            growAppend(*frames, std::move(frame));
        }
    }
    PlotSong song() const {
        PlotSong made;
        made.notes = notes.get();
        made.frames = frames.get();
        // The name has a folder, an ampersand and quotes: the title must drop "songs/" and escape
        // the rest.
        made.scoreName = "songs/R&B \"x\".xml";
        made.partName = "<Alto>";
        return made;
    }
};

TEST(Plot, LyricsAndNamesAreEscaped) {
    MadeSong made;
    // Pairs each lyric with its form in the SVG text. The byte 01 isn't allowed in XML 1.0 and
    // becomes a space, while letters outside ASCII stay as they are.
    const std::map<std::string, std::string> written{
        {"R&B", "R&amp;B"}, {"<b>", "&lt;b&gt;"}, {"\"o\"", "&quot;o&quot;"}, {"'n'", "&apos;n&apos;"},
        {"grüß", "grüß"},  {"\x01x", " x"},
    };
    for (const auto& [lyric, escaped] : written) made.add(lyric, SYLLABIC_SINGLE, FRAME_SAMPLES * 10);
    made.add("Hal", SYLLABIC_BEGIN, FRAME_SAMPLES * 10);
    const std::string svg = plotSvg(made.song());
    for (const auto& [lyric, escaped] : written) {
        EXPECT_NE(svg.find(">" + escaped + "</text>"), std::string::npos) << escaped;
    }
    EXPECT_NE(svg.find(">Hal-</text>"), std::string::npos);
    EXPECT_NE(svg.find("What is sung of &apos;R&amp;B &quot;x&quot;.xml&apos;, part &apos;&lt;Alto&gt;&apos;"),
              std::string::npos);
    // Parsing shows that the whole picture is well-formed, which the searches in the text above
    // can't.
    const auto picture = parse(svg);
    std::vector<std::string> read = lyrics(*picture);
    // One lyric for each entry in the map and one more for "Hal-".
    EXPECT_EQ(read.size(), written.size() + 1);
    EXPECT_NE(std::find(read.begin(), read.end(), "R&B"), read.end());
    EXPECT_NE(std::find(read.begin(), read.end(), "grüß"), read.end());
}

TEST(Plot, AVeryLongSongIsDrawnNarrowerAndStaysSmall) {
    // Two hours of one held note, and a thousand short ones after it.
    MadeSong made;
    made.add("long", SYLLABIC_SINGLE, int64_t{44100} * 7200);
    for (int i = 0; i < 1000; ++i) made.add("la", SYLLABIC_SINGLE, FRAME_SAMPLES);
    const std::string svg = plotSvg(made.song());
    EXPECT_LT(svg.size(), size_t{2} << 20);
    const auto picture = parse(svg);
    const double pixelsPerSecond = number(picture->root, "data-pixels-per-second");
    // The song's length includes TAIL_SAMPLES after the last frame, so the scale has to leave room
    // for that too.
    const double seconds = (7200.0 * 44100 + 1000.0 * FRAME_SAMPLES + TAIL_SAMPLES) / 44100.0;
    EXPECT_LE(seconds * pixelsPerSecond, PLOT_MAX_SONG_WIDTH);
    // Together with the line above this fixes the scale from both sides: the song must fit the
    // limit and fill it to within one unit, so it is narrowed no more than needed.
    EXPECT_GT(seconds * pixelsPerSecond, PLOT_MAX_SONG_WIDTH - 1);
    // The extra 100 allows for the space beside the song itself.
    EXPECT_LE(number(picture->root, "width"), PLOT_MAX_SONG_WIDTH + 100);
    // Even at this scale no lyric may be left out: one for the long note and 1000 for the short
    // ones.
    EXPECT_EQ(lyrics(*picture).size(), 1001u);
}

}  // namespace
}  // namespace varnelo
