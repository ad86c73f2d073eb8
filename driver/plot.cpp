#include "driver/plot.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <vector>

#include "driver/svg_text.h"
#include "score/note_builder.h"
#include "spans/natural.h"
#include "spans/sound.h"
#include "synth/natural_frame.h"
#include "synth/render_all.h"

namespace varnelo {

namespace {

constexpr double RATE = 44100.0;
constexpr double LEFT = 44.0;    // the note names
constexpr double RIGHT = 12.0;
constexpr double TOP = 30.0;     // the measure numbers
constexpr double BOTTOM = 44.0;  // the lyrics of the lowest row, then the seconds
constexpr double MIN_SONG_WIDTH = 240.0;
constexpr int32_t PAD_SEMITONES = 2;
constexpr int32_t MAX_ROWS = 132;       // eleven octaves
constexpr double LYRIC_CHAR_WIDTH = 6;  // of the lyrics' 10-pixel font, for their rows
constexpr double MIN_POINT_STEP = 0.9;  // pixels between two points of the pitch path
constexpr double MIN_TICK_STEP = 1.0;   // pixels between two phoneme ticks

const char* const NOTE_NAMES[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

std::string noteName(int32_t semitone) {
    const int32_t octave = semitone >= 0 ? semitone / 12 : -((-semitone + 11) / 12);
    return NOTE_NAMES[semitone - octave * 12] + std::to_string(octave);
}

bool isBlackKey(int32_t semitone) {
    const int32_t pitchClass = ((semitone % 12) + 12) % 12;
    return pitchClass == 1 || pitchClass == 3 || pitchClass == 6 || pitchClass == 8 || pitchClass == 10;
}

// The row a frequency falls in, in semitones above C0 (A4 is 57), A4 as the sound's spans
// pitch it (the classic sound an octave below the natural one's 440 Hz).
double semitoneOfPitch(double hz, const PlotSong& song) {
    Note a4;
    a4.step = 'A';
    a4.octave = 4;
    const float reference = song.sound == Sound::natural ? spanSoundingPitch(a4, 0) : spanNotePitch('A', 4, 0);
    return 57.0 + 12.0 * std::log2(hz / static_cast<double>(reference));
}

int32_t noteSemitone(const Note& note, const PlotSong& song) {
    int32_t base = musicXmlStepSemitones(note.step);
    if (base < 0) base = 9;  // a step that names nothing is sung as A
    const int64_t height = int64_t{note.octave} * 12 + base + note.alter +
                           (song.sound == Sound::natural ? song.soundingShift : 0);
    return static_cast<int32_t>(std::clamp<int64_t>(height, -1200, 1200));
}

// Where the first note starts: after the natural sound's lead-in, else where the frames
// reach the first span that carries a note (its leading consonants come before it).
int64_t firstNoteSample(const PlotSong& song) {
    if (song.sound == Sound::natural) return NATURAL_LEAD_IN_SAMPLES;
    int64_t at = 0;
    for (int32_t i = 0; i < song.frames->size; ++i) {
        const Frame& frame = *growGet(*song.frames, i);
        if (frame.span && frame.span->noteAnchor) return at;
        at += std::max(0, frame.sampleCount);
    }
    return 0;
}

// The seconds between two labels of the time axis: the first of these at least 60 pixels apart.
double secondsStep(double pixelsPerSecond) {
    for (const double step : {1.0, 2.0, 5.0, 10.0, 15.0, 30.0, 60.0, 120.0, 300.0, 600.0, 1800.0}) {
        if (step * pixelsPerSecond >= 60.0) return step;
    }
    return 3600.0;
}

std::string clockText(double seconds) {
    const auto whole = static_cast<int64_t>(seconds + 0.5);
    const int64_t secondsPart = whole % 60;
    return std::to_string(whole / 60) + (secondsPart < 10 ? ":0" : ":") + std::to_string(secondsPart);
}

// The lyric a note shows: its syllable, a hyphen after one that a word goes on from.
std::string lyricText(const Note& note) {
    std::string text = note.lyric->empty() ? note.letters : *note.lyric;
    if (note.syllabic == SYLLABIC_BEGIN || note.syllabic == SYLLABIC_MIDDLE) text += "-";
    return text;
}

size_t codePoints(const std::string& text) {
    return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

// The picture's geometry: x of a sample, y of a semitone (its row's middle).
struct Layout {
    double pixelsPerSecond = PLOT_PIXELS_PER_SECOND;
    int32_t highest = 0;
    int32_t lowest = 0;
    double rowHeight = 10.0;
    double songWidth = 0.0;
    double x(int64_t sample) const { return LEFT + static_cast<double>(sample) / RATE * pixelsPerSecond; }
    double y(double semitone) const {
        const double at = TOP + (static_cast<double>(highest) - semitone + 0.5) * rowHeight;
        return std::clamp(at, TOP, bottom());
    }
    double bottom() const { return TOP + static_cast<double>(highest - lowest + 1) * rowHeight; }
    double width() const { return LEFT + songWidth + RIGHT; }
    double height() const { return bottom() + BOTTOM; }
};

Layout plotLayout(const PlotSong& song, int64_t songSamples) {
    Layout layout;
    bool any = false;
    for (int32_t i = 0; i < song.notes->size; ++i) {
        const Note& note = *growGet(*song.notes, i);
        if (note.rest) continue;
        const int32_t semitone = noteSemitone(note, song);
        layout.lowest = any ? std::min(layout.lowest, semitone) : semitone;
        layout.highest = any ? std::max(layout.highest, semitone) : semitone;
        any = true;
    }
    if (!any) layout.lowest = layout.highest = 57;
    layout.lowest -= PAD_SEMITONES;
    layout.highest += PAD_SEMITONES;
    layout.lowest = std::max(layout.lowest, layout.highest - MAX_ROWS + 1);
    const int32_t rows = layout.highest - layout.lowest + 1;
    layout.rowHeight = std::clamp(300.0 / rows, 7.0, 14.0);

    const double seconds = static_cast<double>(songSamples) / RATE;
    if (seconds * layout.pixelsPerSecond > PLOT_MAX_SONG_WIDTH) {
        // Rounded as data-pixels-per-second writes it, so that a player's cursor meets the notes.
        layout.pixelsPerSecond = std::floor(PLOT_MAX_SONG_WIDTH / seconds * 1e4) / 1e4;
        if (layout.pixelsPerSecond <= 0.0) layout.pixelsPerSecond = 1e-4;
    }
    layout.songWidth = std::clamp(seconds * layout.pixelsPerSecond, MIN_SONG_WIDTH, PLOT_MAX_SONG_WIDTH);
    return layout;
}

std::string attribute(const char* name, double value) { return std::string(" ") + name + "=\"" + svgNumber(value) + "\""; }

const char* const STYLE =
    "<style>"
    "text{font-family:sans-serif;fill:#222}"
    ".key{fill:#eef0f4}.grid{stroke:#dde1e8;stroke-width:.5}.measure{stroke:#9aa3b2;stroke-width:.75}"
    ".axis{font-size:9px;fill:#556}.bar-number{font-size:10px;fill:#334}"
    ".note{fill:#7fa6e0;stroke:#3d6bb3;stroke-width:.5}"
    ".lyric{font-size:10px}"
    ".pitch{fill:none;stroke:#d2402a;stroke-width:1.5;stroke-linejoin:round}"
    ".phoneme{stroke:#667;stroke-opacity:.35;stroke-width:.75}"
    ".playhead{stroke:#1a9d4a;stroke-width:2}"
    "</style>\n";

// The pitch the frames sing, as a path of one stretch per voiced phrase. The natural sound's
// points are its renderer's pitch at each frame's first sample (the glide from the frame
// before, the vibrato at its depth and phase there); the classic sound's are each frame's
// pitch where the frame reaches it, at its end. A phrase ends on its last frame's pitch.
std::string pitchPath(const PlotSong& song, const Layout& layout) {
    std::string d;
    int64_t at = 0;
    bool inPhrase = false;
    double lastX = 0.0;
    std::string pending;  // the newest point skipped as too close: a phrase still ends on it
    auto point = [&](int64_t sample, double hz, bool start) {
        const double x = layout.x(sample);
        const std::string text = svgNumber(x) + " " + svgNumber(layout.y(semitoneOfPitch(hz, song)));
        if (start) {
            d += (d.empty() ? "M" : " M") + text;
        } else if (x - lastX >= MIN_POINT_STEP) {
            d += " L" + text;
        } else {
            pending = text;
            return;
        }
        pending.clear();
        lastX = x;
    };
    auto endPhrase = [&](int64_t sample, const Frame* last) {
        if (!inPhrase) return;
        if (song.sound == Sound::natural) point(sample, static_cast<double>(last->pitch), false);
        if (!pending.empty()) d += " L" + pending;
        pending.clear();
        inPhrase = false;
    };
    const Frame* before = nullptr;
    for (int32_t i = 0; i < song.frames->size; ++i) {
        const Frame& frame = *growGet(*song.frames, i);
        const int32_t count = std::max(0, frame.sampleCount);
        const bool voiced = frame.pitch > 0.0f && std::isfinite(frame.pitch) && frame.voicingAmp > 0.0f && count > 0;
        if (!voiced) {
            endPhrase(at, before);
        } else if (song.sound == Sound::natural) {
            point(at, naturalPitchAt(frame, naturalFrameSetup(frame, before), 0, 0.0f), !inPhrase);
        } else {
            if (!inPhrase) point(at, static_cast<double>(frame.pitch), true);
            point(at + count, static_cast<double>(frame.pitch), false);
        }
        inPhrase = inPhrase || voiced;
        at += count;
        before = &frame;
    }
    endPhrase(at, before);
    return d;
}

// One tick where a phoneme gives way to the next, along the bottom of the rows.
std::string phonemeTicks(const PlotSong& song, const Layout& layout) {
    std::string d;
    int64_t at = 0;
    double lastX = -MIN_TICK_STEP;
    const Span* previous = nullptr;
    for (int32_t i = 0; i < song.frames->size; ++i) {
        const Frame& frame = *growGet(*song.frames, i);
        if (previous && frame.span != previous) {
            const double x = layout.x(at);
            if (x - lastX >= MIN_TICK_STEP) {
                d += (d.empty() ? "M" : " M") + svgNumber(x) + " " + svgNumber(layout.bottom()) + "v-6";
                lastX = x;
            }
        }
        previous = frame.span;
        at += std::max(0, frame.sampleCount);
    }
    return d;
}

}  // namespace

std::string plotSvg(const PlotSong& song) {
    const GrowList<Note>& notes = *song.notes;
    // The notes' places, and the song's length as the WAV file has it.
    std::vector<int64_t> starts(static_cast<size_t>(notes.size) + 1);
    starts[0] = firstNoteSample(song);
    for (int32_t i = 0; i < notes.size; ++i) {
        starts[static_cast<size_t>(i) + 1] = starts[static_cast<size_t>(i)] + std::max(0, growGet(notes, i)->duration);
    }
    int64_t songSamples = TAIL_SAMPLES;
    for (int32_t i = 0; i < song.frames->size; ++i) songSamples += std::max(0, growGet(*song.frames, i)->sampleCount);
    songSamples = std::max(songSamples, starts.back());
    const Layout layout = plotLayout(song, songSamples);

    int32_t syllables = 0;
    for (int32_t i = 0; i < notes.size; ++i) {
        const Note& note = *growGet(notes, i);
        if (!note.rest && note.lyric) ++syllables;
    }
    const std::string part = song.partName.empty() ? std::string() : ", part '" + song.partName + "'";
    const std::string title = "What is sung of '" + std::filesystem::path(song.scoreName).filename().string() + "'" + part;

    std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " + svgNumber(layout.width()) + " " +
           svgNumber(layout.height()) + "\"" + attribute("width", layout.width()) +
           attribute("height", layout.height()) + " role=\"img\" aria-labelledby=\"plot-title plot-desc\"" +
           " data-x0=\"" + svgNumber(LEFT, 4) + "\" data-pixels-per-second=\"" +
           svgNumber(layout.pixelsPerSecond, 4) + "\">\n";
    svg += "<title id=\"plot-title\">" + svgEscape(title) + "</title>\n";
    svg += "<desc id=\"plot-desc\">" +
           svgEscape(std::to_string(notes.size) + " notes, " + std::to_string(syllables) + " sung syllables, " +
                     svgNumber(static_cast<double>(songSamples) / RATE) +
                     " seconds: the notes as bars at their pitch, each syllable under its note, the pitch sung "
                     "as a line over them") +
           "</desc>\n";
    svg += STYLE;
    svg += "<rect width=\"100%\" height=\"100%\" fill=\"#fff\"/>\n";

    // The rows: the black keys shaded, a line between rows, the note names.
    const double right = LEFT + layout.songWidth;
    svg += "<g class=\"rows\">\n";
    for (int32_t s = layout.highest; s >= layout.lowest; --s) {
        const double top = layout.y(s) - layout.rowHeight / 2;
        if (isBlackKey(s)) {
            svg += "<rect class=\"key\"" + attribute("x", LEFT) + attribute("y", top) +
                   attribute("width", layout.songWidth) + attribute("height", layout.rowHeight) + "/>\n";
        }
        svg += "<line class=\"grid\"" + attribute("x1", LEFT) + attribute("y1", top) + attribute("x2", right) +
               attribute("y2", top) + "/>\n";
        svg += "<text class=\"axis\" text-anchor=\"end\" dominant-baseline=\"middle\"" + attribute("x", LEFT - 4) +
               attribute("y", layout.y(s)) + ">" + noteName(s) + "</text>\n";
    }
    svg += "</g>\n";

    // The measures along the top, as the notes number them (a repeat sings its numbers again).
    svg += "<g class=\"measures\">\n";
    double lastLabel = -1e9;
    for (int32_t i = 0; i < notes.size; ++i) {
        const Note& note = *growGet(notes, i);
        if (i > 0 && growGet(notes, i - 1)->measure == note.measure) continue;
        const double x = layout.x(starts[static_cast<size_t>(i)]);
        svg += "<line class=\"measure\"" + attribute("x1", x) + attribute("y1", TOP - 4) + attribute("x2", x) +
               attribute("y2", layout.bottom()) + "/>\n";
        if (x - lastLabel >= 18.0) {
            svg += "<text class=\"bar-number\"" + attribute("x", x + 2) + attribute("y", TOP - 8) + ">" +
                   std::to_string(note.measure) + "</text>\n";
            lastLabel = x;
        }
    }
    svg += "</g>\n";

    // Seconds along the bottom.
    svg += "<g class=\"seconds\">\n";
    const double step = secondsStep(layout.pixelsPerSecond);
    for (double t = 0.0; t * layout.pixelsPerSecond <= layout.songWidth; t += step) {
        const double x = LEFT + t * layout.pixelsPerSecond;
        svg += "<text class=\"axis\"" + attribute("x", x) + attribute("y", layout.height() - 6) + ">" + clockText(t) +
               "</text>\n";
    }
    svg += "</g>\n";

    // The notes, and under each the syllable it sings, on a second line where the one
    // before would run into it.
    svg += "<g class=\"notes\">\n";
    double lyricEnd[2] = {-1e9, -1e9};
    for (int32_t i = 0; i < notes.size; ++i) {
        const Note& note = *growGet(notes, i);
        if (note.rest) continue;
        const double x = layout.x(starts[static_cast<size_t>(i)]);
        const double width = layout.x(starts[static_cast<size_t>(i) + 1]) - x;
        const double top = layout.y(noteSemitone(note, song)) - layout.rowHeight / 2;
        svg += "<rect class=\"note\"" + attribute("x", x) + attribute("y", top) + attribute("width", width) +
               attribute("height", layout.rowHeight) + " rx=\"1.5\"/>\n";
        if (!note.lyric) continue;
        const std::string text = lyricText(note);
        const size_t line = x < lyricEnd[0] && x >= lyricEnd[1] ? 1 : 0;
        lyricEnd[line] = x + static_cast<double>(codePoints(text)) * LYRIC_CHAR_WIDTH;
        svg += "<text class=\"lyric\"" + attribute("x", x) +
               attribute("y", top + layout.rowHeight + 10.0 + 10.0 * static_cast<double>(line)) + ">" +
               svgEscape(text) + "</text>\n";
    }
    svg += "</g>\n";

    const std::string ticks = phonemeTicks(song, layout);
    if (!ticks.empty()) svg += "<path class=\"phoneme\" d=\"" + ticks + "\"/>\n";
    const std::string pitch = pitchPath(song, layout);
    if (!pitch.empty()) svg += "<path class=\"pitch\" d=\"" + pitch + "\"/>\n";
    svg += "<line class=\"playhead\"" + attribute("x1", LEFT) + attribute("y1", TOP - 4) + attribute("x2", LEFT) +
           attribute("y2", layout.bottom()) + "/>\n";
    svg += "</svg>\n";
    return svg;
}

}  // namespace varnelo
