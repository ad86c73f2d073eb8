/*
 * Renders a list of frames into the synthesizer's sample buffer by planning it, preparing blocks
 * in slots and running each through the cascade. All frames and the buffer's room are checked
 * before anything changes. Preparing a block works from the plan and the pulse tables, while the
 * cascade carries filter state from one block to the next. The remaining synthesizer state is
 * brought up to date only after the pipeline has finished, because planning reads the old values.
 */
#include "synth/fast_render.h"

#include <algorithm>
#include <vector>

#include "driver/diagnostics.h"
#include "synth/block_pipeline.h"
#include "synth/fast_block.h"
#include "synth/fast_cascade.h"
#include "synth/fast_plan.h"
#include "synth/fast_voice.h"
#include "synth/noise_block.h"

namespace varnelo {

namespace {

// The samples of all frames, once every frame is checked.
int64_t checkedFrameSamples(const Synthesizer& synthesizer, const FrameList& frames) {
    int64_t total = 0;
    for (int32_t j = 0; j < frames.size; ++j) {
        const Frame* frame = growGet(frames, j);
        if (frame->span == nullptr) internalError("render", "frame->span != NULL");
        if (frame->sampleCount < 0) internalError("render", "frame->sampleCount >= 0");
        total += frame->sampleCount;
    }
    // Subtracting on the right keeps the sum from overflowing. With a capacity of 1000 and 900
    // rendered, 100 more samples pass and 101 fail. The capacity is also held against the real
    // buffer size, since the cascade writes through a bare pointer.
    if (synthesizer.renderedSamples < 0 || total > synthesizer.sampleCapacity - synthesizer.renderedSamples ||
        synthesizer.sampleCapacity > static_cast<int64_t>(synthesizer.samples.size())) {
        internalError("render", "renderedSamples + sampleCount <= sampleCapacity");
    }
    return total;
}

GlideStart synthGlideStart(const Synthesizer& synthesizer) {
    GlideStart start;
    for (int k = 0; k < 3; ++k) {
        start.formant[k] = synthesizer.prevFormant[k];
        start.bandwidth[k] = synthesizer.prevBandwidth[k];
    }
    start.voicingAmp = synthesizer.prevVoicingAmp;
    start.noiseAmp = synthesizer.prevNoiseAmp;
    start.outputGain = synthesizer.prevOutputGain;
    return start;
}

// Slots of the pipeline, each with room for any block of the render.
std::vector<Block> makeSlots(const RenderPlan& plan, int64_t count) {
    // Any slot may receive any block, so all are sized for the extremes: the largest block for
    // values indexed by block sample, the longest frame for those indexed within a frame.
    size_t largestBlock = 0;
    for (const BlockRange& range : plan.blocks) largestBlock = std::max(largestBlock, static_cast<size_t>(range.sampleCount));
    size_t largestFrame = 0;
    for (int32_t j = 0; j < plan.frames.size; ++j) {
        largestFrame = std::max(largestFrame, static_cast<size_t>(growGet(plan.frames, j)->sampleCount));
    }
    std::vector<Block> slots(static_cast<size_t>(count));
    for (Block& block : slots) block.reserve(largestBlock, largestFrame);
    return slots;
}

// The state synthRenderFrame leaves behind.
void finishState(Synthesizer& synthesizer, const RenderPlan& plan, const Glottis& glottisAfter, int64_t total) {
    synthesizer.renderedSamples += total;
    // The planned glottis started as a copy of this one, so its engine is not the one to keep; the
    // synthesizer's own is put back and moved on below if there were samples.
    const std::minstd_rand engine = synthesizer.glottis.noise;
    synthesizer.glottis = glottisAfter;
    synthesizer.glottis.noise = engine;
    // Needs at least one frame, which the early return in synthRenderFramesFast ensures.
    const Frame& last = *growGet(plan.frames, plan.frames.size - 1);
    for (int k = 0; k < 3; ++k) {
        synthesizer.prevFormant[k] = last.formant[k];
        synthesizer.prevBandwidth[k] = last.bandwidth[k];
    }
    synthesizer.prevVoicingAmp = last.voicingAmp;
    synthesizer.prevNoiseAmp = last.noiseAmp;
    synthesizer.prevOutputGain = last.outputGain;
    if (total > 0) {
        // Jumps to the state before the last sample, index 999 of 1000, so one average is enough
        // here however long the render was.
        uint32_t state = noiseStateBefore(plan.noiseSeed, static_cast<uint64_t>(total - 1));
        synthesizer.glottis.noiseLast = noiseAverage(state);
        synthesizer.glottis.noise.seed(state);
    }
}

}  // namespace

void synthRenderFramesFast(Synthesizer& synthesizer, const FrameList& frames, int threads, NoiseShare* noiseShare) {
    const int64_t total = checkedFrameSamples(synthesizer, frames);
    if (frames.size == 0) return;

    const Resonator* resonator = synthesizer.resonator;
    // The values follow the order of RenderPlan's fields, so a field added or moved there has to
    // be matched here. The plan refers to the frames without copying them.
    RenderPlan plan{frames,
                    synthGlideStart(synthesizer),
                    {resonator[0].samplePeriod, resonator[1].samplePeriod, resonator[2].samplePeriod,
                     resonator[3].samplePeriod, resonator[4].samplePeriod},
                    engineState(synthesizer.glottis.noise),
                    synthesizer.glottis.noiseLast,
                    noiseShare,
                    fastPlanBlocks(frames),
                    {},
                    {},
                    {},
                    {}};
    PulseTables pulses;
    Glottis glottisAfter;
    std::vector<Block> slots = makeSlots(plan, blockPipelineSlots(static_cast<int64_t>(plan.blocks.size()), threads));
    // Taken before finishState raises renderedSamples, so block offsets count from the first new
    // sample.
    float* out = synthesizer.samples.data() + synthesizer.renderedSamples;

    BlockPipeline pipeline;
    pipeline.blockCount = static_cast<int64_t>(plan.blocks.size());
    // The glottis and the glides are planned side by side.
    pipeline.planOnCaller = [&] { glottisAfter = fastPlanGlottis(plan, synthesizer.glottis); };
    // This fills the glide runs, their arena and glideRunOf, while the caller's half fills
    // glottisAtBlock; both only read the frames and initial values, so they need no lock between
    // them.
    pipeline.planOnWorker = [&] { fastPlanGlideRuns(plan); };
    pipeline.prepare = [&](int64_t block, int64_t slot) {
        fastPrepareBlock(plan, pulses, block, slots[static_cast<size_t>(slot)]);
    };
    // Has to run one block at a time in ascending order, because each cascade starts from the
    // resonator state the previous one left.
    pipeline.consume = [&](int64_t, int64_t slot) {
        const Block& block = slots[static_cast<size_t>(slot)];
        fastCascadeBlock(synthesizer, block, out + block.range.firstSample);
    };
    blockPipelineRun(pipeline, threads);

    finishState(synthesizer, plan, glottisAfter, total);
}

}  // namespace varnelo
