#pragma once
// Several parts' natural voices filtered side by side: the parts are independent, so the
// filters of NATURAL_LANES of them run in the lanes of one vector loop, each lane doing the
// very operations of the scalar filters (synth/natural_filter.h) in the same order, with
// its own coefficients, updates and phrase starts. The lanes walk their samples in step
// (sample m of every part in one pass), each reading its own blocks (synth/natural_block.h),
// prepared on the same thread as the filters reach them, where they are still in the
// core's caches; the groups of parts run on threads side by side. Two lanes of doubles: on
// processors that split wider vectors in two (the first Zen cores), four lanes in one loop
// filtered no faster than two. Without the vector kernels, or for a part left over, a part
// renders on its own (naturalRenderFast).
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <vector>

#include "frames/frame.h"
#include "synth/natural_block.h"
#include "synth/natural_render.h"

namespace varnelo {

inline constexpr int NATURAL_LANES = 2;

// A part to sing: its frames, its singer's voice and room for all its samples.
struct NaturalPart {
    const FrameList* frames = nullptr;
    NaturalVoice voice;
    float* out = nullptr;
};

// Called for each part as soon as its samples are in its out, or its render failed (with
// the failure), from the thread that rendered it.
using NaturalPartDone = std::function<void(size_t part, std::exception_ptr failure)>;

// Renders every part into its out, the same samples as naturalRenderFast gives each. With
// done, every part's end goes to it and nothing is thrown; without, the first failure is.
void naturalRenderParts(const std::vector<NaturalPart>& parts, int threads, const NaturalPartDone& done = nullptr);

// One lane of the filters: the part's plan, the sample offsets of its phrase starts in
// order, and where its samples go.
struct NaturalLane {
    const NaturalPlan* plan = nullptr;
    std::vector<int64_t> phraseStarts;
    float* out = nullptr;
};

// The lanes' blocks in order: next(lane) gives the lane's next prepared block (nullptr after
// its last), once the filters have left the one before.
struct NaturalLaneBlocks {
    std::function<const NaturalBlock*(int lane)> next;
};

}  // namespace varnelo
