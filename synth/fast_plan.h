#pragma once
// Planning a fast render, before any sample is made: the frames cut into blocks of whole
// frames, where each frame's glide starts, the glottis at every block start (it moves a
// period at a time, so finding it costs little), and the glides that the song repeats (a
// chorus, a repeated word sings the same transitions again), whose coefficients are made
// once and shared.
#include <atomic>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "frames/frame.h"
#include "synth/glottis.h"
#include "synth/noise_share.h"
#include "synth/resonator.h"
#include "synth/sample_buffer.h"

namespace varnelo {

// About 93 ms of samples per block: small enough to stay in cache, large enough that
// handing blocks between threads (a wake-up each) costs next to nothing.
inline constexpr int64_t FAST_BLOCK_SAMPLES = 4096;

// The values a frame glides from.
struct GlideStart {
    float formant[3] = {};
    float bandwidth[3] = {};
    float voicingAmp = 0.0f;
    float noiseAmp = 0.0f;
    float outputGain = 0.0f;
};

// A run of whole frames.
struct BlockRange {
    int32_t firstFrame = 0;
    int32_t endFrame = 0;
    int64_t firstSample = 0;  // within the render
    int64_t sampleCount = 0;
};

// One resonator's coefficients across a gliding frame that the song sings more than once:
// the first block to make them keeps them for the others.
struct GlideRun {
    enum State : int { EMPTY, MAKING, READY };
    std::atomic<int> state{EMPTY};
    float* a = nullptr;  // the run's place in the plan's arena, one value per sample each
    float* b = nullptr;
    float* c = nullptr;
    std::vector<uint8_t> bypassed;  // 1 where the glided bandwidth is -1; empty when nowhere
    float lastFrequency = 0.0f;
    float lastBandwidth = 0.0f;
    bool hasCoefficients = false;
    ResonatorCoefficients lastCoefficients;
};

struct RenderPlan {
    const FrameList& frames;
    GlideStart initial;     // the synthesizer's glide values before the first frame
    float samplePeriod[5];  // of each resonator
    uint32_t noiseSeed;     // the noise generator's state before the first sample
    float noiseLastBefore;  // the noise average before the first sample
    NoiseShare* noiseShare;  // the noise shared with songs rendering beside this one, or null
    std::vector<BlockRange> blocks;
    // The glottis before each block's first sample.
    std::vector<Glottis> glottisAtBlock;
    // For frame j and resonator k, glideRunOf[3 j + k] is its shared run, or -1.
    std::vector<int32_t> glideRunOf;
    std::unique_ptr<GlideRun[]> glideRuns;
    SampleBuffer glideArena;  // every run's coefficients, allocated once
};

std::vector<BlockRange> fastPlanBlocks(const FrameList& frames);
// Where frame j's glide starts: the previous frame's targets, or a stop's own.
GlideStart fastGlideStart(const RenderPlan& plan, int32_t j);
// Finds the glides that occur more than once and gives each its run.
void fastPlanGlideRuns(RenderPlan& plan);
// Fills glottisAtBlock from the glottis before the render; returns the glottis after it.
Glottis fastPlanGlottis(RenderPlan& plan, const Glottis& start);
// Takes the glottis through `ticks` calls of glottisTick a period at a time.
void glottisAdvance(Glottis& glottis, int32_t ticks);
// The state of a minimal-standard generator (its last number).
uint32_t engineState(const std::minstd_rand& engine);

}  // namespace varnelo
