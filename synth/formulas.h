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

// One resonator step, y = a x + b y1 + c y2. The state and the input may be held as float
// or as double (an exact copy of the float, kept in a register); the sum is rounded to
// float either way.
template <typename T, typename X>
inline float resonatorFilter(T a, T b, T c, X x, T& y1, T& y2) {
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

// ---- The natural voice -------------------------------------------------------------
// Its glottis is a phase accumulator: the phase counts a period in 2^32 steps and wraps,
// so a period need not be a whole number of samples. The source is the derivative of the
// glottal flow tau^2 (1 - tau) over the open phase (tau = phase / open quotient), whose
// closing step is smoothed over the two samples around it (polyBLEP), tilted by one pole.

inline constexpr double NATURAL_PHASE_UNIT = 4294967296.0;  // 2^32 steps a period

// The phase step a sample for a pitch in Hz: hz / 44,100 of a period, rounded to a step;
// none for no pitch, at most half a period.
inline uint32_t naturalPhaseStep(double hz) {
    if (!(hz > 0.0)) return 0;
    const double step = hz / 44100.0 * NATURAL_PHASE_UNIT + 0.5;
    if (step >= NATURAL_PHASE_UNIT / 2.0) return 2147483648u;
    return static_cast<uint32_t>(step);
}

// Where a period's open phase ends, in phase steps, for an open quotient (0 to 1).
inline uint32_t naturalClosure(double openQuotient) {
    const double steps = openQuotient * NATURAL_PHASE_UNIT;
    if (!(steps > 1.0)) return 1;
    if (steps >= NATURAL_PHASE_UNIT - 1.0) return 4294967295u;
    return static_cast<uint32_t>(steps);
}

// The flow derivative at phase (steps) of a period with this step a sample, its open phase
// ending at closure (perClosure = 1 / closure).
inline float naturalPulse(uint32_t phase, uint32_t step, uint32_t closure, double perClosure) {
    double v = 0.0;
    if (phase < closure) {
        const double tau = static_cast<double>(phase) * perClosure;
        v = tau * (2.0 - 3.0 * tau);
    }
    // The flow derivative steps up from -1 to 0 at closure: half the step is taken off the
    // sample after it and put on the sample before.
    const int64_t distance = static_cast<int64_t>(phase) - static_cast<int64_t>(closure);
    if (step > 0 && distance > -static_cast<int64_t>(step) && distance < static_cast<int64_t>(step)) {
        const double d = static_cast<double>(distance) / static_cast<double>(step);
        if (d >= 0.0) {
            v += 0.5 * (d + d - d * d - 1.0);
        } else {
            v += 0.5 * (d * d + d + d + 1.0);
        }
    }
    return static_cast<float>(v);
}

// The spectral tilt: one pole, gain 1 at 0 Hz.
// The previous value may be held as float or as double (an exact copy of the float).
template <typename T>
inline float naturalTilt(T previous, float x, double pole) {
    return static_cast<float>(static_cast<double>(x) * (1.0 - pole) + static_cast<double>(previous) * pole);
}


// The tilted source at the voicing amplitude, exact in double (two floats' product; the
// source may be held as the double of its float).
template <typename V>
inline double naturalVoiced(V voice, float voicingAmp) {
    return static_cast<double>(voice) * static_cast<double>(voicingAmp);
}

// The aspiration noise at its amplitude, exact in double.
inline double naturalAspiration(float noise, float aspirationAmp) {
    return static_cast<double>(noise) * static_cast<double>(aspirationAmp);
}

// The cascade's input: the tilted source at the voicing amplitude and the aspiration noise.
inline float naturalExcitationOf(double voiced, double aspiration) { return static_cast<float>(voiced + aspiration); }
inline float naturalExcitation(float voice, float voicingAmp, float noise, float aspirationAmp) {
    return naturalExcitationOf(naturalVoiced(voice, voicingAmp), naturalAspiration(noise, aspirationAmp));
}

// The noise's first difference at the frication amplitude.
inline double naturalFrication(float noise, float previous, float fricationAmp) {
    return (static_cast<double>(noise) - static_cast<double>(previous)) * static_cast<double>(fricationAmp);
}

// The parallel branch's input: the noise's first difference at the frication amplitude,
// and the tilted source at the voicing amplitude times the singer's ring (the energy a
// trained voice puts near 3 kHz).
inline float naturalBranchInputOf(double frication, double voiced, double ring) {
    return static_cast<float>(frication + voiced * ring);
}
inline float naturalBranchInput(float noise, float previous, float fricationAmp, float voice, float voicingAmp,
                                double ring) {
    return naturalBranchInputOf(naturalFrication(noise, previous, fricationAmp), naturalVoiced(voice, voicingAmp), ring);
}

// The fricative branch: two resonators at their gains and the input at the bypass gain.
template <typename X>
inline float naturalBranch(float first, double firstGain, float second, double secondGain, X x, double bypass) {
    return static_cast<float>(static_cast<double>(first) * firstGain + static_cast<double>(second) * secondGain +
                              static_cast<double>(x) * bypass);
}

// Cascade and branch together at the output gain.
template <typename C>
inline float naturalOutput(C cascade, float branch, float gain) {
    return static_cast<float>((static_cast<double>(cascade) + static_cast<double>(branch)) * static_cast<double>(gain));
}

// The DC blocker at the output: y = x - x1 + R y1, R = 0.995 (a high pass at about 35 Hz).
// The state may be held as float or as double (exact copies of the floats).
template <typename T>
inline float naturalBlockDc(float x, T& x1, T& y1) {
    const float y =
        static_cast<float>(static_cast<double>(x) - static_cast<double>(x1) + 0.995 * static_cast<double>(y1));
    x1 = x;
    y1 = y;
    return y;
}

}  // namespace varnelo
