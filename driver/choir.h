#pragma once
// Several parts of a score sung at once into one mix: rehearsal tracks. Every part is read
// and sung exactly as a run of that part alone sings it (its own voice and verse, its
// sounding pitch, a singer of its type), brought to the others' loudness, and the parts,
// rendered in parallel, are summed with one gain each (the emphasized part 6 dB above the
// others) and normalised together (synth/mix.h). Each part's own samples, as long as the mix and
// divided by the same factor, are its stem: with equal gains the stems add up to the mix.
//
// Console and log: every part's stage texts, listings and phoneme names, in the parts'
// order, each after a line naming the part ("Part 2 of 4: P2 "Alto""), then the mixing
// line; the parts' texts are held while they render and written when all are done.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "driver/diagnostics.h"
#include "driver/driver.h"
#include "spans/sound.h"
#include "synth/render_all.h"
#include "synth/sample_buffer.h"

namespace varnelo {

// One sung part of a mix.
struct ChoirStem {
    size_t number = 0;     // its number in the score (the first part is 1)
    std::string id;        // the part's id
    std::string name;      // its name, else its id, else "Part N": what texts call it
    std::string selector;  // what --part reads it by: its id, else its number
    std::string fileName;  // its name made safe for a file name, unique among the stems, ".wav" after
    double gain = 1.0;
    double pan = 0.0;
    bool emphasized = false;
    Singer singer = Singer::tenor;  // the singer the part was sung by (natural sound)
    // As the part sings, balanced against the others (synth/mix.h: a mix of one part is left
    // as it sings), as long as the mix.
    SampleBuffer samples;
    float peak = 0.0f;  // its largest |sample|
};

// What a mix sings: the parts in the score's order, and the choices over them.
struct ChoirPlan {
    std::vector<ChoirStem> stems;
    std::vector<std::string> leftOut;  // the notes on the parts asked for that have no lyrics
    int channels = 1;
    Sound sound = Sound::classic;
};

struct ChoirSong {
    ChoirPlan plan;
    int64_t frames = 0;
    SampleBuffer mix;      // frames x channels samples, interleaved left first
    float divisor = 1.0f;  // what the mix and every stem are divided by on the way out
    std::string plot;      // the picture of the first sung part, when asked for
};

// Makes options.parts of a --part that is a list: "all", or names, ids or numbers joined by
// commas (blanks around each one dropped); a single part stays in options.part.
void choirSplitParts(RunOptions& options);
// True when a run sings a mix: a list of parts, or --emphasize, --stereo or --stems (which
// without a list sing every part with lyrics).
bool choirWanted(const RunOptions& options);

// The parts a mix sings and their places, from the score's list of parts. Ends the run on a
// part that is not there (naming the parts that are), an emphasized part that is not sung,
// no part with lyrics, or --singer over several parts.
ChoirPlan choirPlan(const RunOptions& options, std::string_view scoreBytes);
// Sings the plan's parts, threads of them at once (each with its share of threads for its
// renderer), and mixes them. The parts' texts go to console in their order. plot: the
// song's plot gets the picture of the first sung part (driver/plot.h). Without keepStems
// the song's stems are left empty (a mono mix is made in the first one's place).
ChoirSong choirSing(const RunOptions& options, std::string_view scoreBytes, ChoirPlan plan, Console& console,
                    RendererKind renderer, int threads, bool plot = false, bool keepStems = true);
// The command line's run of a mix: reads the score, sings it, writes the WAV file, the
// stems and the picture, and the closing texts. console.log is open (or null) and is closed here.
void choirRun(const RunOptions& options, Console& console);

// A part's name made safe for a file name on any system: accents folded, every run of other
// characters than letters, digits, '-', '_', '.', '+' and parentheses made one '_', none at
// either end, at most 100 characters; "" when nothing is left.
std::string choirSafeName(std::string_view name);

}  // namespace varnelo
