#pragma once
// Preparing a block of the fast render: everything about its samples that does not depend
// on the filter state, made before the cascade runs and on any thread. The noise is a pure
// function of the sample index; the gain, amplitudes and F1..F3 glide along each frame;
// the resonator coefficients are computed once for a steady frame, only where an input
// changed for a gliding one, and taken from the plan's runs for a glide the song repeats;
// the voiced source follows the glottis from the block's start (fast_voice.h).
#include <cstdint>
#include <vector>

#include "synth/fast_plan.h"
#include "synth/fast_voice.h"
#include "synth/resonator.h"
#include "synth/sample_buffer.h"

namespace varnelo {

// What the cascade needs of one frame.
struct FramePlan {
    int64_t offset = 0;  // first sample within the block
    int32_t count = 0;
    float frequency[2] = {};  // F4, F5
    float bandwidth[2] = {};
    ResonatorCoefficients coefficients[2];
    // F1..F3 hold still over the whole frame: one set of coefficients, one bypass mask.
    // A gliding frame's mask gathers the bits of all its samples.
    bool steady = false;
    uint8_t bypass = 0;
    ResonatorCoefficients steadyCoefficients[3];
    // The output gain: held over the frame, or gliding sample by sample (Block::gain).
    bool gainGlides = false;
    float gain = 0.0f;
    // A gliding frame's F1..F3 coefficients, sample j of the frame at index j: in the
    // block's buffers or in a glide run that the frame repeats.
    const float* a[3] = {};
    const float* b[3] = {};
    const float* c[3] = {};
};

// A prepared block. The buffers belong to a slot of the pipeline and are reused by the
// blocks that pass through it.
struct Block {
    BlockRange range;
    std::vector<FramePlan> plans;
    SampleBuffer gain;        // where the gain glides
    SampleBuffer voice;       // the voicing amplitude, then the voiced source
    SampleBuffer noiseAmp;    // where the noise amplitude glides
    SampleBuffer averages;    // the noise averages, the one before the block first
    SampleBuffer excitation;  // the cascade's input: noise term plus voiced source
    SampleBuffer a[3], b[3], c[3];
    std::vector<uint8_t, SampleAllocator<uint8_t>> bypass;  // bit k: resonator k passes this sample through
    SampleBuffer glideFrequency, glideBandwidth;
    SampleBuffer times;  // i / n for the frame length timesCount
    int32_t timesCount = -1;
    // Per resonator F1..F3: the values left by the block's last sample, and the last
    // coefficients computed in it (kept when a bypass follows).
    float lastFrequency[3] = {};
    float lastBandwidth[3] = {};
    bool hasCoefficients[3] = {};
    ResonatorCoefficients lastCoefficients[3];

    // Room for any block of the render, set aside before the threads start, so that none
    // of them allocates while it renders; nothing is written until a block fills it.
    void reserve(size_t samples, size_t frameSamples);
};

void fastPrepareBlock(const RenderPlan& plan, PulseTables& pulses, int64_t index, Block& block);

}  // namespace varnelo
