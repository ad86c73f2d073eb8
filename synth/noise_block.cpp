/*
 * Produces noise for a range of samples by jumping the generator to the range's first sample and
 * drawing forward from there. Block calls go to the AVX2 kernels when kernelsUseAvx2() allows it,
 * otherwise to the scalar loops. noiseFill builds on the block averages and turns them into
 * differences between neighbouring samples.
 */
#include "synth/noise_block.h"

#include "synth/formulas.h"
#include "synth/glottis.h"
#include "synth/kernel_set.h"
#if defined(VARNELO_X86_KERNELS)
#include "synth/noise_block_x86.h"
#endif

namespace varnelo {

// Square and multiply: exponent 5 (binary 101) multiplies in base^1 and base^4, and exponent 0
// gives 1. Factors stay below 2^31, so products fit 64 bits.
uint32_t noisePowMod(uint64_t base, uint64_t exponent) {
    uint64_t result = 1;
    base %= NOISE_MODULUS;
    while (exponent) {
        if (exponent & 1) result = noiseMulMod(result, base);
        base = noiseMulMod(base, base);
        exponent >>= 1;
    }
    return static_cast<uint32_t>(result);
}

// Reducing sample before multiplying by NOISE_DRAWS keeps that product from overflowing 64 bits
// for large sample numbers.
uint32_t noiseStateBefore(uint32_t seed, uint64_t sample) {
    // 2^31 - 2 draws make a full cycle of the generator.
    return noiseMulMod(seed, noisePowMod(NOISE_MULTIPLIER, (sample % (NOISE_MODULUS - 1)) * NOISE_DRAWS % (NOISE_MODULUS - 1)));
}

float noiseAverage(uint32_t& state) {
    float sum = 0.0f;
    uint64_t x = state;
    for (int draw = 0; draw < NOISE_DRAWS; ++draw) {
        x = x * NOISE_MULTIPLIER % NOISE_MODULUS;
        sum = noiseAccumulate(sum, noiseDrawValue(static_cast<uint32_t>(x) >> 16));
    }
    state = static_cast<uint32_t>(x);
    return noiseMean(sum);
}

namespace scalar {

void noiseAverages(uint32_t seed, uint64_t firstSample, int64_t count, float* averages) {
    uint32_t state = noiseStateBefore(seed, firstSample);
    for (int64_t i = 0; i < count; ++i) averages[i] = noiseAverage(state);
}

void noiseDrawValues(const uint32_t* states, int64_t count, float* values) {
    for (int64_t i = 0; i < count; ++i) values[i] = noiseDrawValue(states[i] >> 16);
}

}  // namespace scalar

void noiseDrawValues(const uint32_t* states, int64_t count, float* values) {
#if defined(VARNELO_X86_KERNELS)
    if (kernelsUseAvx2()) return avx2::noiseDrawValues(states, count, values);
#endif
    scalar::noiseDrawValues(states, count, values);
}

void noiseAverages(uint32_t seed, uint64_t firstSample, int64_t count, float* averages) {
    if (count <= 0) return;
#if defined(VARNELO_X86_KERNELS)
    if (kernelsUseAvx2()) return avx2::noiseAverages(seed, firstSample, count, averages);
#endif
    scalar::noiseAverages(seed, firstSample, count, averages);
}

void noiseFill(uint64_t firstSample, int64_t count, float* out) {
    if (count <= 0) return;
    float previous = 0.0f;
    // The first difference needs the average of the sample before the range; sample 0 has none and
    // uses 0.
    if (firstSample > 0) {
        uint32_t state = noiseStateBefore(1, firstSample - 1);
        previous = noiseAverage(state);
    }
    noiseAverages(1, firstSample, count, out);
    for (int64_t i = 0; i < count; ++i) {
        // out still holds averages here, so this one is saved before its slot is overwritten.
        const float average = out[i];
        out[i] = noiseDifference(average, previous);
        previous = average;
    }
}

}  // namespace varnelo
