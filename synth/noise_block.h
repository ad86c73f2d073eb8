#pragma once
// Noise of any stretch of samples without drawing the samples before it. Every sample
// draws exactly NOISE_DRAWS numbers from the minimal-standard generator (x -> 48271 x mod
// 2^31 - 1, seed 1), so the state before sample s is 48271^(32 s) mod 2^31 - 1. The
// numbers, sums and differences are the very ones glottisNoise makes, sample for sample,
// through the formulas of synth/formulas.h; on x86 the AVX2 kernel draws sixteen samples
// side by side.
#include <cstdint>

namespace varnelo {

inline constexpr uint64_t NOISE_MODULUS = 2147483647u;  // 2^31 - 1
inline constexpr uint64_t NOISE_MULTIPLIER = 48271u;

inline uint32_t noiseMulMod(uint64_t a, uint64_t b) { return static_cast<uint32_t>((a * b) % NOISE_MODULUS); }
uint32_t noisePowMod(uint64_t base, uint64_t exponent);

// Generator state before the first draw of sample, for a generator in state seed before
// sample 0 (a fresh generator is in state 1).
uint32_t noiseStateBefore(uint32_t seed, uint64_t sample);
// The mean of one sample's 32 draws, advancing state past them.
float noiseAverage(uint32_t& state);
// averages[i] = the mean of the draws of sample firstSample + i.
void noiseAverages(uint32_t seed, uint64_t firstSample, int64_t count, float* averages);
// values[i] = noiseDrawValue(states[i] >> 16), by the vector arithmetic that noiseAverages
// uses where the machine has it.
void noiseDrawValues(const uint32_t* states, int64_t count, float* values);
// out[i] = the value glottisNoise returns for sample firstSample + i, starting from a
// fresh generator and a previous average of 0.
void noiseFill(uint64_t firstSample, int64_t count, float* out);

namespace scalar {

void noiseAverages(uint32_t seed, uint64_t firstSample, int64_t count, float* averages);
void noiseDrawValues(const uint32_t* states, int64_t count, float* values);

}  // namespace scalar

}  // namespace varnelo
