// Render benchmark: runs every stage on a score (the demo song by default) and reports how
// many seconds of song are rendered per second of wall time, for the render stage alone
// and for the whole run.
//
//     varnelo_bench [SCORE] [REPEATS]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>

#include "driver/diagnostics.h"
#include "frames/frame.h"
#include "phonemes/phonemes.h"
#include "pronounce/dictionary.h"
#include "score/lyrics.h"
#include "score/musicxml.h"
#include "spans/span.h"
#include "synth/render_all.h"
#include "synth/synthesizer.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    using namespace varnelo;
    const std::string source = VARNELO_SOURCE_DIR;
    const std::string scorePath = argc > 1 ? argv[1] : source + "/examples/demo.musicxml";
    const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const std::string dictionaryPath = source + "/data/varnelo-dictionary.txt";

    try {
        phoneInit();
        double bestRender = 0.0;
        double bestWhole = 0.0;
        int64_t songSamples = 0;
        for (int run = 0; run < repeats; ++run) {
            const Clock::time_point wholeStart = Clock::now();
            Dictionary dictionary;
            if (std::filesystem::exists(dictionaryPath)) dictLoad(dictionary, dictionaryPath);
            std::unique_ptr<ScoreParser> parser = musicXmlParse(scorePath);
            musicXmlAssembleLyrics(*parser, dictionary);
            std::unique_ptr<SpanList> spans = spanBuildFromNotes(*parser->notes, Console{});
            std::unique_ptr<FrameList> frames = frameBuildFromSpans(*spans);
            std::unique_ptr<Synthesizer> synthesizer = synthCreate();

            const Clock::time_point renderStart = Clock::now();
            synthRenderSamples(*synthesizer, *frames, Console{});
            const double render = secondsSince(renderStart);
            const double whole = secondsSince(wholeStart);

            songSamples = synthesizer->renderedSamples;
            if (run == 0 || render < bestRender) bestRender = render;
            if (run == 0 || whole < bestWhole) bestWhole = whole;
        }

        const double songSeconds = static_cast<double>(songSamples) / SAMPLE_RATE;
        std::printf("score          %s\n", scorePath.c_str());
        std::printf("song           %.2f s (%lld samples), best of %d runs\n", songSeconds,
                    static_cast<long long>(songSamples), repeats);
        std::printf("render stage   %.3f s wall, %.1f s of song per second\n", bestRender,
                    bestRender > 0.0 ? songSeconds / bestRender : 0.0);
        std::printf("whole run      %.3f s wall, %.1f s of song per second\n", bestWhole,
                    bestWhole > 0.0 ? songSeconds / bestWhole : 0.0);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "varnelo_bench: %s\n", error.what());
        return 1;
    }
    return 0;
}
