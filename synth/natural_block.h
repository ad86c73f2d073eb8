#pragma once
// The natural voice's fast schedule: the frames cut into blocks of whole frames; each block
// prepared on any thread with everything about its samples that no filter state holds (the
// glides, the glottal pulses, the noise and its terms, the cascade's coefficients at every
// update), then filtered in order on one thread (the tilt, the cascade, the fricative
// branch, the DC blocker), the filters set to rest at every phrase start. The glottis's
// phase runs through a phrase: the plan finds its step at every update, in two halves of
// the song side by side, and from those its phase at every frame.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "frames/frame.h"
#include "synth/natural_frame.h"
#include "synth/natural_render.h"

namespace varnelo {

// About 93 ms of samples per block, as the classic schedule's.
inline constexpr int64_t NATURAL_BLOCK_SAMPLES = 4096;

struct NaturalBlockRange {
    int32_t firstFrame = 0;
    int32_t endFrame = 0;
    int64_t firstSample = 0;  // within the song
    int64_t sampleCount = 0;
};

struct NaturalPlan {
    const FrameList& frames;
    NaturalVoice voice;
    std::vector<int64_t> offsets;        // each frame's first sample, the song's length last
    std::vector<uint8_t> phraseStart;    // 1 where a frame starts a phrase
    std::vector<int64_t> firstUpdate;    // each frame's first update in steps, their count last
    std::vector<uint32_t> steps;         // the phase step at every update
    std::vector<uint32_t> phaseAtFrame;  // the phase before each frame, from its half's start
    std::vector<uint8_t> carried;        // 1 where that phase still needs the phase at the half
    int32_t halfFrame = 0;               // the first frame of the second half
    uint32_t phaseAtHalf = 0;            // the phase there, left by the first half
    std::vector<NaturalBlockRange> blocks;

    NaturalPlan(const FrameList& list, const NaturalVoice& singer) : frames(list), voice(singer) {}
};

// Checks the frames and fills everything but the steps and phases.
void naturalPlanLayout(NaturalPlan& plan);
// Finds the steps and phases of frames [first, end): first is 0 or halfFrame.
void naturalPlanSteps(NaturalPlan& plan, int32_t first, int32_t end);
// The phase before frame j (its half planned).
uint32_t naturalPhaseBefore(const NaturalPlan& plan, int32_t j);

// A resonator's coefficients as the filters take them.
struct NaturalCoefficients {
    double a = 0.0, b = 0.0, c = 0.0;
};

// The coefficients that hold from one update to the next: the cascade's five resonators
// (F1 first) and the fricative branch of the frame's shape.
struct NaturalUpdate {
    NaturalCoefficients cascade[5];
    NaturalCoefficients branch[2];
    double branchGain[2] = {};
    double bypass = 0.0;
};

// A prepared block: per sample, the glottal pulse, the voicing amplitude, the aspiration
// and frication terms, the output gain and the update it is in (an index into updates). A
// slot's buffers are reused by every block that passes through it.
struct NaturalBlock {
    NaturalBlockRange range;
    std::vector<float> pulse, voicing, gain;
    std::vector<double> aspiration, frication;
    std::vector<int32_t> update;
    std::vector<NaturalUpdate> updates;
    // Scratch: the glide times of frames of timesCount samples, the noise, two amplitudes.
    std::vector<float> times, noise, aspirationAmp, fricationAmp;
    std::vector<uint32_t> states;
    int32_t timesCount = -1;

    // Room for blocks of up to samples samples and updates updates, before threads start.
    void reserve(size_t samples, size_t updates, size_t frameSamples);
    // Room for any block of the plan.
    void reserveFor(const NaturalPlan& plan);
};

// The filters' state between blocks.
// The filters' state between blocks: the resonators' as doubles, exact copies of the
// floats they keep.
struct NaturalFilters {
    float tilt = 0.0f;
    double cascade1[5] = {}, cascade2[5] = {};
    double branch1[2] = {}, branch2[2] = {};
    float dcIn = 0.0f, dcOut = 0.0f;
};

void naturalPrepareBlock(const NaturalPlan& plan, int64_t index, NaturalBlock& block);
// Filters a prepared block into out (the block's first sample at out[0]).
void naturalFilterBlock(const NaturalPlan& plan, const NaturalBlock& block, NaturalFilters& filters, float* out);

}  // namespace varnelo
