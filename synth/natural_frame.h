#pragma once
// What the natural voice makes of one frame before its samples: the values it glides from
// (the previous frame's targets, a stop's own), its pitch on either side, whether its
// formants hold still, the fricative branch's shape, and per coefficient update (every
// NATURAL_SUBSTEP samples) the glottis's phase step and the cascade's coefficients. Both
// natural renderers take these from here, so they compute the very same values.
#include <cstdint>

#include "frames/frame.h"
#include "synth/natural_render.h"
#include "synth/resonator.h"

namespace varnelo {

inline constexpr float NATURAL_SAMPLE_PERIOD = 1.0f / 44100.0f;

// A resonator of the fricative branch: its coefficients and the gain that gives it its
// peak gain.
struct BranchCoefficients {
    ResonatorCoefficients k;
    double gain = 0.0;
};

// The fricative branch of one shape: two resonators and the bypass gain of its input.
struct ShapeCoefficients {
    BranchCoefficients first;
    BranchCoefficients second;
    double bypass = 0.0;
};

// The targets a frame glides from.
struct GlideFrom {
    float formant[5] = {};
    float bandwidth[5] = {};
    float voicingAmp = 0.0f;
    float noiseAmp = 0.0f;
    float aspirationAmp = 0.0f;
    float outputGain = 0.0f;
    float pitch = 0.0f;
    float vibratoCents = 0.0f;
};

struct NaturalFrameSetup {
    GlideFrom from;
    float pitchFrom = 0.0f;
    float pitchTo = 0.0f;
    bool steady = true;  // formants and bandwidths hold still over the frame
    bool vibrato = false;
    const ShapeCoefficients* shape = nullptr;
};

// Ends the run on a frame no renderer can sing: no span, a shape out of range, a negative
// sample count.
void naturalCheckFrame(const Frame& frame);
// The frame's setup; before is the frame before it in the song (null for the first).
NaturalFrameSetup naturalFrameSetup(const Frame& frame, const Frame* before);

// t = i / n of sample i of a frame of n samples; it never reaches 1: the targets are
// reached at the next frame's first sample.
inline float naturalFrameTime(int32_t i, int32_t n) {
    return static_cast<float>(static_cast<double>(i) / static_cast<double>(n));
}

// The pitch sung at sample i (at time t) of the frame, in Hz: the glide from the pitch
// before it, with the vibrato at its depth and phase there.
double naturalPitchAt(const Frame& frame, const NaturalFrameSetup& setup, int32_t i, float t);
// The glottis's phase step from sample i (at time t) of the frame until the next update.
uint32_t naturalStepAt(const Frame& frame, const NaturalFrameSetup& setup, int32_t i, float t);

// Resonator k's formant and bandwidth at time t of the frame.
inline float naturalFormantAt(const Frame& frame, const NaturalFrameSetup& setup, int k, float t) {
    return synthGlide(setup.from.formant[k], t, frame.formant[k]);
}
inline float naturalBandwidthAt(const Frame& frame, const NaturalFrameSetup& setup, int k, float t) {
    return synthGlide(setup.from.bandwidth[k], t, frame.bandwidth[k]);
}
inline ResonatorCoefficients naturalCascadeCoefficients(float formant, float bandwidth) {
    return resonatorCoefficients(NATURAL_SAMPLE_PERIOD, formant, bandwidth);
}

// The number of coefficient updates in a frame of n samples.
inline int64_t naturalSubsteps(int32_t n) { return n > 0 ? (n + NATURAL_SUBSTEP - 1) / NATURAL_SUBSTEP : 0; }

}  // namespace varnelo
