#pragma once
// The synthesizer record: five cascade resonators (F1..F5), the glottal and noise source,
// the glide start values carried from frame to frame, and the output buffer.
#include <cstdint>
#include <memory>
#include <vector>

#include "synth/formulas.h"
#include "synth/glottis.h"
#include "synth/resonator.h"
#include "synth/sample_buffer.h"

namespace varnelo {

struct Synthesizer {
    Resonator resonator[5];
    float prevFormant[3] = {};
    float prevBandwidth[3] = {};
    float prevVoicingAmp = 0.0f;
    float prevNoiseAmp = 0.0f;
    float prevOutputGain = 0.0f;
    Glottis glottis;
    SampleBuffer samples;
    int64_t renderedSamples = 0;
    int64_t sampleCapacity = 0;
};

std::unique_ptr<Synthesizer> synthCreate();

}  // namespace varnelo
