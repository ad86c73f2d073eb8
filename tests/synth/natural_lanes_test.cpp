// Parts filtered side by side give each part the very floats it gets alone: real parts of
// other lengths, phrases and singers, two to five at once, with any threads.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "frames/frame.h"
#include "synth/natural_lanes.h"
#include "synth/natural_render.h"
#include "tests/support/test_support.h"

namespace varnelo {
namespace {

// The score is a path within the source tree, made absolute by test::sourcePath.
struct PartSource {
    const char* score;
    const char* part;  // empty: the score's only part
};

// The renderers write through a bare pointer, so this sum gives the size their buffers must have.
int64_t frameSamples(const FrameList& frames) {
    int64_t total = 0;
    for (int32_t j = 0; j < frames.size; ++j) total += growGet(frames, j)->sampleCount;
    return total;
}

// Runs the stages of every source, each inside the one before, so that all their frames
// are there at once for sing.
void withFrames(const std::vector<PartSource>& sources, std::vector<NaturalPart>& parts,
                const std::function<void(std::vector<NaturalPart>&)>& sing) {
    // The innermost call: every driverStages call is still running here, so the frame lists that
    // parts points to are alive.
    if (parts.size() == sources.size()) {
        sing(parts);
        return;
    }
    // The number of parts gathered so far is also the index of the next source.
    const PartSource& source = sources[parts.size()];
    RunOptions options;
    options.scorePath = test::sourcePath(source.score);
    options.dictionaryPath = test::sourcePath("data/varnelo-dictionary.txt");
    options.dictionaryGiven = true;
    options.sound = "natural";
    options.part = source.part;
    Console console;
    driverStages(options, nullptr, console,
                 [&](std::unique_ptr<Synthesizer>, const FrameList& frames, const DriverVoice& voice) {
                     // Keeps a pointer to frames owned by the stages, so the entry is taken off
                     // again before this callback returns. The output pointer stays null until the
                     // test supplies a buffer.
                     parts.push_back({&frames, naturalVoiceFor(voice.singer), nullptr});
                     withFrames(sources, parts, sing);
                     parts.pop_back();
                 });
}

TEST(NaturalLanes, EveryPartGetsTheFloatsItGetsAlone) {
    const PartSource soprano{"examples/hymn.musicxml", "Soprano"}, alto{"examples/hymn.musicxml", "Alto"},
        tenor{"examples/hymn.musicxml", "Tenor"}, bass{"examples/hymn.musicxml", "Bass"},
        demo{"examples/demo.musicxml", ""}, longNotes{"bench/songs/long_notes.musicxml", ""},
        transposed{"bench/songs/transposed_bass.musicxml", ""};
    const std::vector<std::vector<PartSource>> cases = {
        {soprano, alto, tenor, bass},
        {demo, longNotes},
        {transposed, demo, soprano},
        {bass, demo, longNotes, transposed, alto},
    };
    for (const std::vector<PartSource>& sources : cases) {
        std::vector<NaturalPart> parts;
        // A failed ASSERT leaves this lambda, not the whole test, so the remaining cases still
        // run.
        withFrames(sources, parts, [&](std::vector<NaturalPart>& sung) {
            std::vector<std::vector<float>> alone, together(sung.size());
            for (NaturalPart& part : sung) {
                const auto total = static_cast<size_t>(frameSamples(*part.frames));
                alone.emplace_back(total);
                // The reference: each part by itself on one thread.
                naturalRenderFast(*part.frames, part.voice, alone.back().data(), 1);
            }
            for (const int threads : {1, 2, 3}) {
                for (size_t p = 0; p < sung.size(); ++p) {
                    // Refilled with -1 for each thread count, so a sample left unwritten shows up
                    // instead of passing on the result of the run before. The pointer is taken
                    // after assign, which may move the storage.
                    together[p].assign(static_cast<size_t>(frameSamples(*sung[p].frames)), -1.0f);
                    sung[p].out = together[p].data();
                }
                naturalRenderParts(sung, threads);
                for (size_t p = 0; p < sung.size(); ++p) {
                    SCOPED_TRACE(std::to_string(sung.size()) + " parts, part " + std::to_string(p) + ", " +
                                 std::to_string(threads) + " threads");
                    // Two empty parts would compare equal and prove nothing.
                    ASSERT_FALSE(alone[p].empty());
                    // Comparing bytes tells 0.0 from -0.0, which == would not. i stops at the
                    // first sample that differs, or at the size when none does.
                    size_t i = 0;
                    while (i < alone[p].size() && std::memcmp(&alone[p][i], &together[p][i], sizeof(float)) == 0) ++i;
                    // The values are read when the check fails, and then i is inside both buffers.
                    ASSERT_EQ(i, alone[p].size()) << alone[p][i] << " " << together[p][i];
                }
            }
        });
    }
}

}  // namespace
}  // namespace varnelo
