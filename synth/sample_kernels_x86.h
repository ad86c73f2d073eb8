#pragma once
// The AVX2 kernels of synth/sample_kernels.h, built on x86 only. Each equals its scalar
// twin bit for bit; callers check kernelsUseAvx2() first.
#include <cstdint>

namespace varnelo::avx2 {

float samplesPeak(const float* samples, int64_t count);
void samplesScale(float* samples, int64_t count, float peak);
void samplesToPcm16(const float* samples, int64_t count, unsigned char* out, float peak);
void samplesGlide(float prev, float target, const float* t, int32_t count, float* out);
void samplesExcitation(const float* average, const float* amplitude, float heldAmplitude, const float* voice, int64_t count,
                       float* out);
void samplesVoiceSmooth(const float* pulse, float previous, const float* va, int32_t count, float* out);
void samplesVoiceSquare(const float* pulse, const float* va, int32_t count, float* out);

}  // namespace varnelo::avx2
