/*
 * Turns rendered float samples into peaks, scaled values and 16-bit PCM, and computes glides,
 * excitation and voiced pulses element by element. The loops in namespace scalar define each
 * result. The functions of the same names below them only choose, on every call, between the AVX2
 * kernel and that loop. The AVX2 kernels call the scalar loops for their leftover elements, so a
 * changed formula must change in both places to keep the bits equal.
 */
#include "synth/sample_kernels.h"

#include <cmath>

#include "synth/formulas.h"
#include "synth/kernel_set.h"
#if defined(VARNELO_X86_KERNELS)
#include "synth/sample_kernels_x86.h"
#endif

namespace varnelo {

int16_t samplePcm16(float sample) {
    const double s = std::trunc(static_cast<double>(sample) * 32767.0);
    if (std::isnan(s)) return 0;
    if (s > 32767.0) return 32767;
    if (s < -32768.0) return -32768;
    return static_cast<int16_t>(s);
}

namespace scalar {

float samplesPeak(const float* samples, int64_t count) {
    float peak = 0.0f;
    for (int64_t i = 0; i < count; ++i) {
        const float magnitude = std::fabs(samples[i]);
        if (magnitude > peak) peak = magnitude;
    }
    return peak;
}

void samplesScale(float* samples, int64_t count, float peak) {
    for (int64_t i = 0; i < count; ++i) samples[i] = static_cast<float>(static_cast<double>(samples[i]) / static_cast<double>(peak));
}

void samplesToPcm16(const float* samples, int64_t count, unsigned char* out, float peak) {
    for (int64_t i = 0; i < count; ++i) {
        const float v = peak == 0.0f ? samples[i] : static_cast<float>(static_cast<double>(samples[i]) / static_cast<double>(peak));
        // Going through uint16_t makes the shift work on plain bits: -2 becomes 0xFFFE and is
        // stored as FE, FF.
        const uint16_t value = static_cast<uint16_t>(samplePcm16(v));
        out[2 * i] = static_cast<unsigned char>(value & 0xFF);
        out[2 * i + 1] = static_cast<unsigned char>(value >> 8);
    }
}

void samplesGlide(float prev, float target, const float* t, int32_t count, float* out) {
    for (int32_t i = 0; i < count; ++i) out[i] = synthGlide(prev, t[i], target);
}

void samplesExcitation(const float* average, const float* amplitude, float heldAmplitude, const float* voice, int64_t count,
                       float* out) {
    for (int64_t i = 0; i < count; ++i) {
        const float noise = noiseDifference(average[i + 1], average[i]);
        out[i] = synthExcitation(noise, amplitude ? amplitude[i] : heldAmplitude, voice ? voice[i] : 0.0f);
    }
}

void samplesVoiceSmooth(const float* pulse, float previous, const float* va, int32_t count, float* out) {
    // va[i] is read before out[i] is written, so out may be va. It must not be pulse, whose
    // element i - 1 is still needed at step i.
    for (int32_t i = 0; i < count; ++i) out[i] = synthVoiceSmooth(pulse[i], i == 0 ? previous : pulse[i - 1], va[i]);
}

void samplesVoiceSquare(const float* pulse, const float* va, int32_t count, float* out) {
    for (int32_t i = 0; i < count; ++i) out[i] = synthVoiceSquare(pulse[i], va[i]);
}

}  // namespace scalar

#if defined(VARNELO_X86_KERNELS)
// Expands to two statements, so it has to stand as the whole end of a function body. The namespace
// is pasted before the call, which keeps the wrapper from calling itself.
#define VARNELO_KERNEL(call) \
    if (kernelsUseAvx2()) return avx2::call; \
    return scalar::call
#else
#define VARNELO_KERNEL(call) return scalar::call
#endif

float samplesPeak(const float* samples, int64_t count) { VARNELO_KERNEL(samplesPeak(samples, count)); }

void samplesScale(float* samples, int64_t count, float peak) { VARNELO_KERNEL(samplesScale(samples, count, peak)); }

void samplesToPcm16(const float* samples, int64_t count, unsigned char* out, float peak) {
    VARNELO_KERNEL(samplesToPcm16(samples, count, out, peak));
}

void samplesGlide(float prev, float target, const float* t, int32_t count, float* out) {
    VARNELO_KERNEL(samplesGlide(prev, target, t, count, out));
}

void samplesExcitation(const float* average, const float* amplitude, float heldAmplitude, const float* voice, int64_t count,
                       float* out) {
    VARNELO_KERNEL(samplesExcitation(average, amplitude, heldAmplitude, voice, count, out));
}

void samplesVoiceSmooth(const float* pulse, float previous, const float* va, int32_t count, float* out) {
    VARNELO_KERNEL(samplesVoiceSmooth(pulse, previous, va, count, out));
}

void samplesVoiceSquare(const float* pulse, const float* va, int32_t count, float* out) {
    VARNELO_KERNEL(samplesVoiceSquare(pulse, va, count, out));
}

#undef VARNELO_KERNEL

}  // namespace varnelo
