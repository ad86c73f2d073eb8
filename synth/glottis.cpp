#include "synth/glottis.h"

#include <cmath>
#include <cstdint>

#include "driver/diagnostics.h"
#include "synth/formulas.h"
#include "driver/portable_math.h"
#include "synth/resonator.h"

namespace varnelo {

namespace {

// A pitch so low that its period would not fit the position counter holds the longest
// period the counter can run through (position must be able to pass periodSamples).
constexpr double MAX_PERIOD_SAMPLES = static_cast<double>(INT32_MAX - 1);

}  // namespace

void glottisStartPeriod(Glottis& glottis) {
    double period = std::trunc(44100.0 / static_cast<double>(glottis.frequency));
    if (period > MAX_PERIOD_SAMPLES) period = MAX_PERIOD_SAMPLES;
    int32_t n = static_cast<int32_t>(period);
    int32_t closed = static_cast<int32_t>(static_cast<double>(glottis.closedFraction) * n);
    int32_t open = n - closed;
    glottis.riseSamples = static_cast<int32_t>(open * static_cast<double>(glottis.riseFraction));
    glottis.fallSamples = open - glottis.riseSamples;
    glottis.position = 0;
    glottis.shape = glottis.requestedShape;
    glottis.periodSamples = n;
}

float glottisPulseValue(int32_t p, int32_t rise, int32_t fall) {
    float v = 0.0f;
    // A period too short to shape (a pitch near half the sample rate and above) would
    // divide by zero: it stays silent instead.
    if (rise > 0 && fall > 0) {
        if (p <= rise) {
            v = static_cast<float>(0.5 * (1.0 - mathCos(p * PI_APPROX / rise)));
        } else if (p <= rise + fall) {
            v = static_cast<float>(mathCos((p - rise) * PI_APPROX / (2.0 * fall)));
        }
    }
    return v;
}

float glottisTick(Glottis& glottis) {
    if (glottis.position > glottis.periodSamples) {
        if (glottis.frequency == 0.0f) return 0.0f;
        if (!(glottis.frequency >= 0.0f)) internalError("glottis", "glottis->frequency >= 0");
        glottisStartPeriod(glottis);
    }

    const float v = glottisPulseValue(glottis.position, glottis.riseSamples, glottis.fallSamples);
    ++glottis.position;

    const float out = glottis.shape == GLOTTAL_SQUARE ? glottisSquared(v) : v;
    glottis.lastOutput = out;
    return out;
}

float glottisNoise(Glottis& glottis) {
    float sum = 0.0f;
    for (int draw = 0; draw < NOISE_DRAWS; ++draw) {
        const uint32_t r = static_cast<uint32_t>(glottis.noise()) >> 16;  // 0 to 32767
        sum = noiseAccumulate(sum, noiseDrawValue(r));
    }
    const float average = noiseMean(sum);
    const float out = noiseDifference(average, glottis.noiseLast);
    glottis.noiseLast = average;
    return out;
}

}  // namespace varnelo
