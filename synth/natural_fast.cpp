/*
 * Renders a song by laying out its plan, then handing a pipeline four callbacks that share the
 * plan, a set of reusable slots and one filter state. Preparing a block fills just its slot, while
 * consuming it moves the filter state on, so blocks must be consumed one at a time and in song
 * order.
 */
#include <algorithm>
#include <vector>

#include "synth/block_pipeline.h"
#include "synth/natural_block.h"
#include "synth/natural_render.h"

namespace varnelo {

void naturalRenderFast(const FrameList& frames, const NaturalVoice& voice, float* out, int threads) {
    NaturalPlan plan(frames, voice);
    naturalPlanLayout(plan);
    const auto blockCount = static_cast<int64_t>(plan.blocks.size());
    if (blockCount == 0) return;

    // Slots with room for any block, made before the threads start.
    std::vector<NaturalBlock> slots(static_cast<size_t>(blockPipelineSlots(blockCount, threads)));
    for (NaturalBlock& slot : slots) slot.reserveFor(plan);

    NaturalFilters filters;
    BlockPipeline pipeline;
    pipeline.blockCount = blockCount;
    // The two halves of the song's glottal steps side by side.
    pipeline.planOnCaller = [&] { naturalPlanSteps(plan, 0, plan.halfFrame); };
    pipeline.planOnWorker = [&] { naturalPlanSteps(plan, plan.halfFrame, frames.size); };
    pipeline.prepare = [&](int64_t block, int64_t slot) {
        naturalPrepareBlock(plan, block, slots[static_cast<size_t>(slot)]);
    };
    pipeline.consume = [&](int64_t, int64_t slot) {
        const NaturalBlock& block = slots[static_cast<size_t>(slot)];
        // Out is the whole song's buffer, and the filter writes from index 0, hence the offset.
        naturalFilterBlock(plan, block, filters, out + block.range.firstSample);
    };
    blockPipelineRun(pipeline, threads);
}

}  // namespace varnelo
