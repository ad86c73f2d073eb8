#include "synth/sample_kernels.h"

#include <immintrin.h>

#include <cmath>

namespace varnelo {

namespace {

bool haveAvx2() { return __builtin_cpu_supports("avx2"); }

int16_t pcm16(float sample) {
    const double s = std::trunc(static_cast<double>(sample) * 32767.0);
    if (std::isnan(s)) return 0;
    if (s > 32767.0) return 32767;
    if (s < -32768.0) return -32768;
    return static_cast<int16_t>(s);
}

__attribute__((target("avx2"))) float peakAvx2(const float* samples, int64_t count) {
    const __m256 signBit = _mm256_set1_ps(-0.0f);
    __m256 peak = _mm256_setzero_ps();
    int64_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256 magnitude = _mm256_andnot_ps(signBit, _mm256_loadu_ps(samples + i));
        // max returns its second operand when either is a NaN: a NaN never wins.
        peak = _mm256_max_ps(magnitude, peak);
    }
    alignas(32) float lanes[8];
    _mm256_store_ps(lanes, peak);
    float result = 0.0f;
    for (float lane : lanes) {
        if (lane > result) result = lane;
    }
    for (; i < count; ++i) {
        const float magnitude = std::fabs(samples[i]);
        if (magnitude > result) result = magnitude;
    }
    return result;
}

// A quotient of two floats made in double and rounded to float is the float quotient
// itself (double carries more than twice float's precision), so the division runs in
// float lanes.
__attribute__((target("avx2"))) void scaleAvx2(float* samples, int64_t count, float peak) {
    const __m256 divisor = _mm256_set1_ps(peak);
    int64_t i = 0;
    for (; i + 8 <= count; i += 8) _mm256_storeu_ps(samples + i, _mm256_div_ps(_mm256_loadu_ps(samples + i), divisor));
    for (; i < count; ++i) samples[i] = static_cast<float>(static_cast<double>(samples[i]) / static_cast<double>(peak));
}

// Eight samples at a time: trunc(v * 32767) in double, held at the 16-bit range first
// (truncation then gives the same value), NaN as 0, little-endian.
template <bool Scaled>
__attribute__((target("avx2"))) void pcm16Avx2(const float* samples, int64_t count, float peak, unsigned char* out) {
    const __m256 divisor = _mm256_set1_ps(peak);
    const __m256d scale = _mm256_set1_pd(32767.0);
    const __m256d high = _mm256_set1_pd(32767.0);
    const __m256d low = _mm256_set1_pd(-32768.0);
    int64_t i = 0;
    for (; i + 8 <= count; i += 8) {
        __m256 v = _mm256_loadu_ps(samples + i);
        if constexpr (Scaled) v = _mm256_div_ps(v, divisor);
        __m256d a = _mm256_mul_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(v)), scale);
        __m256d b = _mm256_mul_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(v, 1)), scale);
        a = _mm256_andnot_pd(_mm256_cmp_pd(a, a, _CMP_UNORD_Q), _mm256_max_pd(_mm256_min_pd(a, high), low));
        b = _mm256_andnot_pd(_mm256_cmp_pd(b, b, _CMP_UNORD_Q), _mm256_max_pd(_mm256_min_pd(b, high), low));
        const __m128i packed = _mm_packs_epi32(_mm256_cvttpd_epi32(a), _mm256_cvttpd_epi32(b));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), packed);
    }
    for (; i < count; ++i) {
        const float v = Scaled ? static_cast<float>(static_cast<double>(samples[i]) / static_cast<double>(peak)) : samples[i];
        const uint16_t value = static_cast<uint16_t>(pcm16(v));
        out[2 * i] = static_cast<unsigned char>(value & 0xFF);
        out[2 * i + 1] = static_cast<unsigned char>(value >> 8);
    }
}

__attribute__((target("avx2"))) void glideAvx2(float prev, float target, const float* t, int32_t count, float* out) {
    const __m256d from = _mm256_set1_pd(static_cast<double>(prev));
    const __m256d span = _mm256_set1_pd(static_cast<double>(target) - static_cast<double>(prev));
    int32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m256d time = _mm256_cvtps_pd(_mm_loadu_ps(t + i));
        _mm_storeu_ps(out + i, _mm256_cvtpd_ps(_mm256_add_pd(from, _mm256_mul_pd(time, span))));
    }
    for (; i < count; ++i) {
        out[i] = static_cast<float>(static_cast<double>(prev) +
                                    static_cast<double>(t[i]) * (static_cast<double>(target) - static_cast<double>(prev)));
    }
}

inline float excitation(const float* average, const float* amplitude, float heldAmplitude, const float* voice, int64_t i) {
    const float noise = static_cast<float>((static_cast<double>(average[i + 1]) - static_cast<double>(average[i])) * 20.0);
    const float a = amplitude ? amplitude[i] : heldAmplitude;
    const float v = voice ? voice[i] : 0.0f;
    return static_cast<float>(static_cast<double>(noise) * static_cast<double>(a) * 0.005 + static_cast<double>(v));
}

template <bool HeldAmplitude, bool Voiced>
__attribute__((target("avx2"))) void excitationAvx2(const float* average, const float* amplitude, float heldAmplitude,
                                                    const float* voice, int64_t count, float* out) {
    const __m256d twenty = _mm256_set1_pd(20.0);
    const __m256d mix = _mm256_set1_pd(0.005);
    const __m256d held = _mm256_set1_pd(static_cast<double>(heldAmplitude));
    int64_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m256d next = _mm256_cvtps_pd(_mm_loadu_ps(average + i + 1));
        const __m256d previous = _mm256_cvtps_pd(_mm_loadu_ps(average + i));
        const __m256d noise = _mm256_cvtps_pd(_mm256_cvtpd_ps(_mm256_mul_pd(_mm256_sub_pd(next, previous), twenty)));
        const __m256d a = HeldAmplitude ? held : _mm256_cvtps_pd(_mm_loadu_ps(amplitude + i));
        const __m256d v = Voiced ? _mm256_cvtps_pd(_mm_loadu_ps(voice + i)) : _mm256_setzero_pd();
        _mm_storeu_ps(out + i, _mm256_cvtpd_ps(_mm256_add_pd(_mm256_mul_pd(_mm256_mul_pd(noise, a), mix), v)));
    }
    for (; i < count; ++i) out[i] = excitation(average, amplitude, heldAmplitude, voice, i);
}

inline float voiceSmooth(float pulse, float previous, float va) {
    const float difference = static_cast<float>(static_cast<double>(pulse) - static_cast<double>(previous));
    return static_cast<float>(static_cast<double>(difference) * static_cast<double>(va));
}

inline float voiceSquare(float pulse, float va) {
    const float square = pulse > 0.0f ? 1.0f : pulse;
    return static_cast<float>(static_cast<double>(square) * static_cast<double>(va) / 45.0);
}

// A difference or a product of two floats made in double and rounded to float is the
// float operation itself (double carries more than twice float's precision), so the
// smooth pulse runs in float lanes.
__attribute__((target("avx2"))) void voiceSmoothAvx2(const float* pulse, float previous, const float* va, int32_t count,
                                                     float* out) {
    if (count <= 0) return;
    out[0] = voiceSmooth(pulse[0], previous, va[0]);
    int32_t i = 1;
    for (; i + 8 <= count; i += 8) {
        const __m256 difference = _mm256_sub_ps(_mm256_loadu_ps(pulse + i), _mm256_loadu_ps(pulse + i - 1));
        _mm256_storeu_ps(out + i, _mm256_mul_ps(difference, _mm256_loadu_ps(va + i)));
    }
    for (; i < count; ++i) out[i] = voiceSmooth(pulse[i], pulse[i - 1], va[i]);
}

__attribute__((target("avx2"))) void voiceSquareAvx2(const float* pulse, const float* va, int32_t count, float* out) {
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 zero = _mm256_setzero_ps();
    const __m256d divisor = _mm256_set1_pd(45.0);
    int32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128 p = _mm_loadu_ps(pulse + i);
        const __m128 square = _mm_blendv_ps(p, _mm256_castps256_ps128(one), _mm_cmpgt_ps(p, _mm256_castps256_ps128(zero)));
        const __m256d product = _mm256_mul_pd(_mm256_cvtps_pd(square), _mm256_cvtps_pd(_mm_loadu_ps(va + i)));
        _mm_storeu_ps(out + i, _mm256_cvtpd_ps(_mm256_div_pd(product, divisor)));
    }
    for (; i < count; ++i) out[i] = voiceSquare(pulse[i], va[i]);
}

}  // namespace

float samplesPeak(const float* samples, int64_t count) {
    if (haveAvx2()) return peakAvx2(samples, count);
    float peak = 0.0f;
    for (int64_t i = 0; i < count; ++i) {
        const float magnitude = std::fabs(samples[i]);
        if (magnitude > peak) peak = magnitude;
    }
    return peak;
}

void samplesScale(float* samples, int64_t count, float peak) {
    if (haveAvx2()) return scaleAvx2(samples, count, peak);
    for (int64_t i = 0; i < count; ++i) samples[i] = static_cast<float>(static_cast<double>(samples[i]) / static_cast<double>(peak));
}

void samplesToPcm16(const float* samples, int64_t count, unsigned char* out, float peak) {
    if (haveAvx2()) {
        if (peak == 0.0f) return pcm16Avx2<false>(samples, count, peak, out);
        return pcm16Avx2<true>(samples, count, peak, out);
    }
    for (int64_t i = 0; i < count; ++i) {
        const float v = peak == 0.0f ? samples[i] : static_cast<float>(static_cast<double>(samples[i]) / static_cast<double>(peak));
        const uint16_t value = static_cast<uint16_t>(pcm16(v));
        out[2 * i] = static_cast<unsigned char>(value & 0xFF);
        out[2 * i + 1] = static_cast<unsigned char>(value >> 8);
    }
}

void samplesGlide(float prev, float target, const float* t, int32_t count, float* out) {
    if (haveAvx2()) return glideAvx2(prev, target, t, count, out);
    for (int32_t i = 0; i < count; ++i) {
        out[i] = static_cast<float>(static_cast<double>(prev) +
                                    static_cast<double>(t[i]) * (static_cast<double>(target) - static_cast<double>(prev)));
    }
}

void samplesExcitation(const float* average, const float* amplitude, float heldAmplitude, const float* voice, int64_t count,
                       float* out) {
    if (haveAvx2()) {
        if (amplitude == nullptr) {
            return voice ? excitationAvx2<true, true>(average, amplitude, heldAmplitude, voice, count, out)
                         : excitationAvx2<true, false>(average, amplitude, heldAmplitude, voice, count, out);
        }
        return voice ? excitationAvx2<false, true>(average, amplitude, heldAmplitude, voice, count, out)
                     : excitationAvx2<false, false>(average, amplitude, heldAmplitude, voice, count, out);
    }
    for (int64_t i = 0; i < count; ++i) out[i] = excitation(average, amplitude, heldAmplitude, voice, i);
}

void samplesVoiceSmooth(const float* pulse, float previous, const float* va, int32_t count, float* out) {
    if (haveAvx2()) return voiceSmoothAvx2(pulse, previous, va, count, out);
    for (int32_t i = 0; i < count; ++i) out[i] = voiceSmooth(pulse[i], i == 0 ? previous : pulse[i - 1], va[i]);
}

void samplesVoiceSquare(const float* pulse, const float* va, int32_t count, float* out) {
    if (haveAvx2()) return voiceSquareAvx2(pulse, va, count, out);
    for (int32_t i = 0; i < count; ++i) out[i] = voiceSquare(pulse[i], va[i]);
}

}  // namespace varnelo
