#pragma once
// Noise of any stretch of samples without drawing the samples before it. Every sample
// draws exactly NOISE_DRAWS numbers from the minimal-standard generator (x -> 48271 x mod
// 2^31 - 1, seed 1), so the state before sample s is 48271^(32 s) mod 2^31 - 1; eight
// samples are drawn side by side in SIMD lanes. The numbers, sums and differences are the
// very ones glottisNoise makes, sample for sample.
#include <cstdint>

namespace varnelo {

// Generator state before the first draw of sample, for a generator in state seed before
// sample 0 (a fresh generator is in state 1).
uint32_t noiseStateBefore(uint32_t seed, uint64_t sample);
// The mean of one sample's 32 draws, advancing state past them.
float noiseAverage(uint32_t& state);
// averages[i] = the mean of the draws of sample firstSample + i.
void noiseAverages(uint32_t seed, uint64_t firstSample, int64_t count, float* averages);
// values[i] = 1 - 2 (r / 32767) rounded as glottisNoise rounds it, r = states[i] >> 16,
// by the vector arithmetic that noiseAverages uses where the machine has it.
void noiseDrawValues(const uint32_t* states, int64_t count, float* values);
// out[i] = the value glottisNoise returns for sample firstSample + i, starting from a
// fresh generator and a previous average of 0.
void noiseFill(uint64_t firstSample, int64_t count, float* out);

}  // namespace varnelo
