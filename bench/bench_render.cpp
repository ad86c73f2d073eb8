// Benchmark: for the demo song and for a three-minute song made by repeating it, in the
// classic and the natural sound, the time of each stage (load, read, pronounce, passes,
// frames, render, write), the real-time factor of the plain and the fast renderer with 1
// and 2 threads, and the whole varnelo process (wall time, real-time factor and peak
// memory) in each configuration. Best of several runs; run it pinned to two cores:
//
//     taskset -c 0,1 build/bench/varnelo_bench [VARNELO_BINARY] [REPEATS]

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "process_run.h"
#include "driver/diagnostics.h"
#include "frames/frame.h"
#include "phonemes/phonemes.h"
#include "pronounce/dictionary.h"
#include "score/lyrics.h"
#include "score/musicxml_reader.h"
#include "score/note_builder.h"
#include "spans/natural.h"
#include "spans/span.h"
#include "synth/render_all.h"
#include "synth/synthesizer.h"
#include "synth/wav.h"

namespace {

using namespace varnelo;
using Clock = std::chrono::steady_clock;

// Reads the steady clock, which never runs backwards, so a change of the system time during a run
// cannot distort a stage.
double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A file that cannot be opened comes back as an empty string; repeatedScore then finds no measures
// in it and throws.
std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The demo's measures written out `times` times, one after the other.
std::string repeatedScore(const std::string& score, int times) {
    // The first `</part>` ends the stretch to repeat, so the body is the measures of the first
    // part. Everything before the first measure and from `</part>` on is copied once, which keeps
    // the XML well formed.
    const size_t first = score.find("<measure");
    const size_t end = score.find("</part>");
    if (first == std::string::npos || end == std::string::npos) throw std::runtime_error("no measures to repeat");
    // With a head H, measures M and a tail T, three times gives H M M M T; measure numbers are
    // repeated as they stand.
    const std::string body = score.substr(first, end - first);
    std::string text = score.substr(0, first);
    for (int i = 0; i < times; ++i) text += body;
    return text + score.substr(end);
}

// Milliseconds per stage of one song, in the order the stages run. samples is the length of the
// rendered sound, from which report works out the seconds of song.
struct Stages {
    double load = 0, read = 0, pronounce = 0, passes = 0, frames = 0, render = 0, write = 0;
    int64_t samples = 0;
};

// Runs the whole path from score to WAV file inside this process, each stage working on what the
// one before it left. The clock is started anew before each stage, so work placed between two
// stages counts for neither.
Stages runStages(const std::string& scorePath, const std::string& dictionaryPath, const RenderSettings& settings,
                 const std::string& wavPath) {
    Stages t;
    Clock::time_point start = Clock::now();
    // Loaded afresh in each run, so the load time is that of a full load and not of a dictionary
    // already in memory.
    Dictionary dictionary;
    dictLoad(dictionary, dictionaryPath);
    t.load = millisecondsSince(start);

    start = Clock::now();
    std::unique_ptr<ScoreParser> parser = musicXmlReadFile(scorePath, XmlReadOptions{}, nullptr);
    t.read = millisecondsSince(start);

    // Adds the lyrics to the parser's own notes, so it must come after the reading and before the
    // spans are built from those notes.
    start = Clock::now();
    musicXmlAssembleLyrics(*parser, dictionary);
    t.pronounce = millisecondsSince(start);

    // The natural sound sings at the part's sounding pitch, by the singer of its range.
    RenderSettings render = settings;
    // The settings are prepared after the pronounce time is taken and before the clock starts for
    // the passes, so choosing the singer and the note times is part of no stage.
    SpanSettings spanSettings;
    spanSettings.sound = settings.sound;
    FrameSettings frameSettings;
    frameSettings.sound = settings.sound;
    // For the classic sound the shift, the singer and the note times keep their defaults. For the
    // natural one the singer goes to the spans and to the renderer alike; the two must agree.
    if (settings.sound == Sound::natural) {
        spanSettings.soundingShift = parser->soundingShift;
        render.singer = spanChooseSinger(parser->partName, *parser->notes, parser->soundingShift);
        spanSettings.singer = render.singer;
        frameSettings.notes = frameNoteTimes(*parser->notes, NATURAL_LEAD_IN_SAMPLES);
    }
    start = Clock::now();
    std::unique_ptr<SpanList> spans = spanBuildFromNotes(*parser->notes, Console{}, spanSettings);
    t.passes = millisecondsSince(start);

    start = Clock::now();
    std::unique_ptr<FrameList> frames = frameBuildFromSpans(*spans, frameSettings);
    t.frames = millisecondsSince(start);

    // Creating the synthesizer is counted as part of the render time.
    start = Clock::now();
    std::unique_ptr<Synthesizer> synthesizer = synthCreate();
    synthRenderSamples(*synthesizer, *frames, Console{}, render);
    t.render = millisecondsSince(start);

    start = Clock::now();
    // sampleCapacity serves as the number of samples to write, and below as the song's length.
    wavWrite(wavPath, synthesizer->sampleCapacity, synthesizer->samples.data());
    t.write = millisecondsSince(start);
    t.samples = synthesizer->sampleCapacity;
    return t;
}

// Takes the minimum of each stage on its own, so the result can mix several runs: loads of 3 and 4
// ms with renders of 40 and 35 ms give 3 and 35. Needs at least one repeat, or all figures stay
// zero.
Stages bestStages(const std::string& scorePath, const std::string& dictionaryPath, const RenderSettings& settings,
                  const std::string& wavPath, int repeats) {
    Stages best;
    for (int run = 0; run < repeats; ++run) {
        Stages t = runStages(scorePath, dictionaryPath, settings, wavPath);
        // The first run is taken whole. Otherwise the zeros that Stages starts with would win
        // every minimum, and samples, which is not compared below, would stay 0.
        if (run == 0) {
            best = t;
            continue;
        }
        best.load = std::min(best.load, t.load);
        best.read = std::min(best.read, t.read);
        best.pronounce = std::min(best.pronounce, t.pronounce);
        best.passes = std::min(best.passes, t.passes);
        best.frames = std::min(best.frames, t.frames);
        best.render = std::min(best.render, t.render);
        best.write = std::min(best.write, t.write);
    }
    return best;
}

using varnelo::bench::ProcessRun;
using varnelo::bench::runProcess;

// Prints one line for each renderer configuration: the stages timed in this process, then the same
// song sung by the binary as a process of its own.
void report(const std::string& title, const std::string& scorePath, const std::string& dictionaryPath,
            const std::string& binary, const std::string& scratch, int repeats, Sound sound) {
    // The plain renderer has to stay first, since the "x plain" factor of each line divides its
    // process time by that of the line in work.
    struct Config {
        const char* name;
        RendererKind renderer;
        int threads;
    } configs[] = {{"plain", RendererKind::plain, 1}, {"fast, 1 thread", RendererKind::fast, 1},
                   {"fast, 2 threads", RendererKind::fast, 2}};
    std::printf("\n%s\n", title.c_str());
    double plainProcess = 0;
    for (const Config& config : configs) {
        // The plain renderer gets a third of the runs, but at least one: 9 become 3, and 2 become
        // 1.
        const int runs = config.renderer == RendererKind::plain ? std::max(1, repeats / 3) : repeats;
        Stages t = bestStages(scorePath, dictionaryPath, RenderSettings{config.renderer, config.threads, sound},
                              scratch + "/stages.wav", runs);
        const double songSeconds = static_cast<double>(t.samples) / SAMPLE_RATE;
        // The options repeat the dictionary, renderer, threads and sound used for the stages
        // above, so that both halves of a line describe the same work. A setting added to one side
        // belongs on the other too.
        std::vector<std::string> args{scorePath, "-q", "--no-pause", "-d", dictionaryPath, "-o", scratch + "/out.wav",
                                      "--log", scratch + "/debug.txt", "--renderer",
                                      config.renderer == RendererKind::plain ? "plain" : "fast", "--threads",
                                      std::to_string(config.threads), "--sound",
                                      sound == Sound::natural ? "natural" : "classic"};
        ProcessRun process = runProcess(binary, args, runs);
        if (config.renderer == RendererKind::plain) plainProcess = process.milliseconds;
        // A real-time factor is the song's milliseconds over the milliseconds spent: 20 s of song
        // rendered in 50 ms is 20000 / 50 = 400x.
        std::printf("  %-16s song %.1f s | load %.1f read %.1f pronounce %.1f passes %.1f frames %.1f render %.1f "
                    "write %.1f ms | render %.0fx real time | process %.1f ms, %.0fx real time, %.1fx plain, "
                    "peak %.1f MB\n",
                    config.name, songSeconds, t.load, t.read, t.pronounce, t.passes, t.frames, t.render, t.write,
                    songSeconds * 1000.0 / t.render, process.milliseconds, songSeconds * 1000.0 / process.milliseconds,
                    plainProcess / process.milliseconds, static_cast<double>(process.peakKilobytes) / 1024.0);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::string source = VARNELO_SOURCE_DIR;
    const std::string binary = argc > 1 ? argv[1] : VARNELO_BINARY;
    // atoi turns text that is no number into 0, which the maximum raises to one run.
    const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 9;
    const std::string dictionaryPath = source + "/data/varnelo-dictionary.txt";
    const std::string demo = source + "/examples/demo.musicxml";
    try {
        // Done once here, ahead of every stage, so it is in none of the times.
        phoneInit();
        // The process number in the name keeps two benchmarks running at once out of each other's
        // files.
        const std::filesystem::path scratch =
            std::filesystem::temp_directory_path() / ("varnelo-bench-" + std::to_string(getpid()));
        std::filesystem::create_directories(scratch);
        const std::string longScore = (scratch / "three-minutes.musicxml").string();
        {
            // The enclosing block closes the stream, so the long score is completely written
            // before report reads it.
            std::ofstream out(longScore, std::ios::binary);
            out << repeatedScore(readText(demo), 6);
        }
        std::printf("varnelo benchmark: best of %d runs (plain: a third of them), %ld cores online\n", repeats,
                    sysconf(_SC_NPROCESSORS_ONLN));
        for (const Sound sound : {Sound::classic, Sound::natural}) {
            const std::string in = sound == Sound::natural ? ", natural sound" : ", classic sound";
            report("demo song (examples/demo.musicxml)" + in, demo, dictionaryPath, binary, scratch.string(), repeats,
                   sound);
            // The long song gets a third of the repeats, and report takes a third of that again
            // for the plain renderer: 9 become 3, and 3 become 1.
            report("three-minute song (the demo six times)" + in, longScore, dictionaryPath, binary,
                   scratch.string(), std::max(1, repeats / 3), sound);
        }
        std::filesystem::remove_all(scratch);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "varnelo_bench: %s\n", error.what());
        return 1;
    }
    return 0;
}
