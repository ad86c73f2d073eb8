#pragma once
// The AVX2 kernels of synth/noise_block.h, built on x86 only; each equals its scalar twin
// bit for bit. Callers check kernelsUseAvx2() first.
#include <cstdint>

namespace varnelo::avx2 {

void noiseAverages(uint32_t seed, uint64_t firstSample, int64_t count, float* averages);
void noiseDrawValues(const uint32_t* states, int64_t count, float* values);

}  // namespace varnelo::avx2
