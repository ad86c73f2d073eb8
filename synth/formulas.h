#pragma once
// The per-sample formulas of the synthesizer, once: the glide of a frame's value, the
// glottal pulse's shape, the voiced source, a noise draw and the noise term, the
// excitation, the resonator step and the output gain. Every renderer and every kernel
// computes with these, so their samples agree bit for bit. Each formula computes in
// double and rounds to float where the value is stored.
#include <cstdint>

namespace varnelo {

// A value gliding across a frame: prev + t (target - prev), t = i / n.
inline float synthGlide(float prev, float t, float target) {
    return static_cast<float>(static_cast<double>(prev) +
                              static_cast<double>(t) * (static_cast<double>(target) - static_cast<double>(prev)));
}

// The square pulse is 1 wherever the smooth one is above 0 (applying it twice changes nothing).
inline float glottisSquared(float pulse) { return pulse > 0.0f ? 1.0f : pulse; }

// The smooth pulse enters the cascade as its first difference.
inline float synthVoiceSmooth(float pulse, float previous, float voicingAmp) {
    const float difference = static_cast<float>(static_cast<double>(pulse) - static_cast<double>(previous));
    return static_cast<float>(static_cast<double>(difference) * static_cast<double>(voicingAmp));
}

// The square pulse enters flat, 45 times softer.
inline float synthVoiceSquare(float pulse, float voicingAmp) {
    return static_cast<float>(static_cast<double>(glottisSquared(pulse)) * static_cast<double>(voicingAmp) / 45.0);
}

// One uniform draw r (0 to 32767) as a value from 1 down to -1.
inline float noiseDrawValue(uint32_t r) {
    const float t = static_cast<float>(static_cast<double>(r) / 32767.0);
    return static_cast<float>(1.0 - 2.0 * static_cast<double>(t));
}

inline float noiseAccumulate(float sum, float value) {
    return static_cast<float>(static_cast<double>(sum) + static_cast<double>(value));
}

// The mean of a sample's 32 draws, from their sum.
inline float noiseMean(float sum) { return static_cast<float>(static_cast<double>(sum) * 0.03125); }

// The noise of a sample: the first difference of the means, scaled by 20.
inline float noiseDifference(float average, float previous) {
    return static_cast<float>((static_cast<double>(average) - static_cast<double>(previous)) * 20.0);
}

// The cascade's input: the noise at its amplitude, mixed in at 0.005, plus the voiced source.
inline float synthExcitation(float noise, float noiseAmp, float voice) {
    return static_cast<float>(static_cast<double>(noise) * static_cast<double>(noiseAmp) * 0.005 +
                              static_cast<double>(voice));
}

// One resonator step, y = a x + b y1 + c y2. The state may be held as float or as double
// (an exact copy of the float, kept in a register); the sum is rounded to float either way.
template <typename T>
inline float resonatorFilter(T a, T b, T c, float x, T& y1, T& y2) {
    const float y = static_cast<float>(static_cast<double>(a) * static_cast<double>(x) +
                                       static_cast<double>(b) * static_cast<double>(y1) +
                                       static_cast<double>(c) * static_cast<double>(y2));
    y2 = y1;
    y1 = y;
    return y;
}

inline float synthApplyGain(float y, float gain) {
    return static_cast<float>(static_cast<double>(y) * static_cast<double>(gain));
}

}  // namespace varnelo
