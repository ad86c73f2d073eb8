#pragma once
// Second-order digital resonator: c = -exp(-2 pi B T), b = 2 exp(-pi B T) cos(2 pi F T),
// a = 1 - b - c, so 0 Hz passes with gain 1; y = a x + b y1 + c y2. A bandwidth of exactly
// -1 bypasses the resonator and clears its state. exp and cos are our own (driver/portable_math.h),
// so that the coefficients are the same on every platform.
#include <cmath>
#include <cstdint>

#include "synth/formulas.h"
#include "driver/portable_math.h"

namespace varnelo {

inline constexpr double PI_APPROX = 3.1415926;
inline constexpr double TWO_PI_APPROX = 6.2831852;
inline constexpr float RESONATOR_BYPASS = -1.0f;
inline constexpr int32_t SAMPLE_RATE = 44100;

struct Resonator {
    float samplePeriod = 1.0f / 44100.0f;
    float frequency = 0.0f;
    float bandwidth = 0.0f;
    float a = 0.0f;
    float b = 0.0f;
    float c = 0.0f;
    float y1 = 0.0f;
    float y2 = 0.0f;
};

void resonatorSet(Resonator& resonator, float frequency, float bandwidth);

// The two halves of resonatorSet's arithmetic, for callers that keep one while the other
// changes: c and E = 2 exp(-pi B T) depend on the bandwidth alone, b and a on the
// frequency and E. All in double, each coefficient rounded to float when stored.
struct ResonatorBandwidthTerms {
    float c = 0.0f;
    double e = 0.0;
};

inline ResonatorBandwidthTerms resonatorBandwidthTerms(float samplePeriod, float bandwidth) {
    const double t = samplePeriod;
    const double b = bandwidth;
    return {static_cast<float>(-mathExp(b * (-TWO_PI_APPROX) * t)), 2.0 * mathExp(b * (-PI_APPROX) * t)};
}

struct ResonatorCoefficients {
    float a = 0.0f;
    float b = 0.0f;
    float c = 0.0f;
};

// cos(2 pi F T), the one part of b that depends on the frequency alone.
inline double resonatorCosTerm(float samplePeriod, float frequency) {
    const double t = samplePeriod;
    const double f = frequency;
    return mathCos(f * TWO_PI_APPROX * t);
}

inline ResonatorCoefficients resonatorCoefficientsFrom(double cosTerm, const ResonatorBandwidthTerms& terms) {
    ResonatorCoefficients k;
    k.c = terms.c;
    k.b = static_cast<float>(cosTerm * terms.e);
    k.a = static_cast<float>((1.0 - static_cast<double>(k.b)) - static_cast<double>(k.c));
    return k;
}

inline ResonatorCoefficients resonatorFrequencyTerms(float samplePeriod, float frequency,
                                                     const ResonatorBandwidthTerms& terms) {
    return resonatorCoefficientsFrom(resonatorCosTerm(samplePeriod, frequency), terms);
}

// The coefficients resonatorSet computes, for a bandwidth other than -1.
inline ResonatorCoefficients resonatorCoefficients(float samplePeriod, float frequency, float bandwidth) {
    return resonatorFrequencyTerms(samplePeriod, frequency, resonatorBandwidthTerms(samplePeriod, bandwidth));
}

inline float resonatorStep(Resonator& resonator, float x) {
    if (resonator.bandwidth == RESONATOR_BYPASS) {
        resonator.y1 = 0.0f;
        resonator.y2 = 0.0f;
        return x;
    }
    return resonatorFilter(resonator.a, resonator.b, resonator.c, x, resonator.y1, resonator.y2);
}

}  // namespace varnelo
