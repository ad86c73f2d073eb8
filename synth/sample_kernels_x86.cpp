/*
 * Computes the sample loops with AVX2, eight floats or four doubles at a time, for callers that
 * have checked the processor. Functions using intrinsics carry the avx2 target attribute
 * themselves. The PCM and excitation bodies are templates that return how many elements they
 * handled, and their wrappers pick the variant once, then hand the scalar twin pointers advanced
 * by that number. Arithmetic stays in double, with roundings to float where the scalar code has
 * them, except where float lanes give the same result.
 */
#include "synth/sample_kernels_x86.h"

#include <immintrin.h>

#include "synth/sample_kernels.h"

// Each kernel runs its vector body and leaves the tail to the scalar twin.
namespace varnelo::avx2 {

namespace {

// Eight samples at a time: trunc(v * 32767) in double, held at the 16-bit range first
// (truncation then gives the same value), NaN as 0, little-endian.
template <bool Scaled>
__attribute__((target("avx2"))) int64_t pcm16Body(const float* samples, int64_t count, float peak, unsigned char* out) {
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
        // For a NaN, min returns its second operand, 32767, so the value alone would come out as
        // full scale; the unordered compare marks those lanes and andnot clears them to 0. The
        // limits must come before the conversion: a sample of 1e6 scales to about 3.3e10, which
        // does not fit 32 bits and would convert to the most negative integer, ending as -32768
        // instead of 32767.
        a = _mm256_andnot_pd(_mm256_cmp_pd(a, a, _CMP_UNORD_Q), _mm256_max_pd(_mm256_min_pd(a, high), low));
        b = _mm256_andnot_pd(_mm256_cmp_pd(b, b, _CMP_UNORD_Q), _mm256_max_pd(_mm256_min_pd(b, high), low));
        // Both halves are 128-bit here, so the pack keeps the samples in order, a's four before
        // b's four.
        const __m128i packed = _mm_packs_epi32(_mm256_cvttpd_epi32(a), _mm256_cvttpd_epi32(b));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), packed);
    }
    return i;
}

template <bool HeldAmplitude, bool Voiced>
__attribute__((target("avx2"))) int64_t excitationBody(const float* average, const float* amplitude, float heldAmplitude,
                                                       const float* voice, int64_t count, float* out) {
    const __m256d twenty = _mm256_set1_pd(20.0);
    const __m256d mix = _mm256_set1_pd(0.005);
    const __m256d held = _mm256_set1_pd(static_cast<double>(heldAmplitude));
    int64_t i = 0;
    for (; i + 4 <= count; i += 4) {
        // Loads average[i + 1] to average[i + 4], so the last full block reads the extra mean at
        // average[count].
        const __m256d next = _mm256_cvtps_pd(_mm_loadu_ps(average + i + 1));
        const __m256d previous = _mm256_cvtps_pd(_mm_loadu_ps(average + i));
        // Rounded to float and widened again because the scalar loop holds the noise in a float;
        // without this step the extra double bits would reach the product and could change the
        // result.
        const __m256d noise = _mm256_cvtps_pd(_mm256_cvtpd_ps(_mm256_mul_pd(_mm256_sub_pd(next, previous), twenty)));
        const __m256d a = HeldAmplitude ? held : _mm256_cvtps_pd(_mm_loadu_ps(amplitude + i));
        // Without a voice, zero is still added rather than the sum left out: -0.0 + 0.0 is +0.0,
        // so skipping it could change the sign bit of a zero.
        const __m256d v = Voiced ? _mm256_cvtps_pd(_mm_loadu_ps(voice + i)) : _mm256_setzero_pd();
        _mm_storeu_ps(out + i, _mm256_cvtpd_ps(_mm256_add_pd(_mm256_mul_pd(_mm256_mul_pd(noise, a), mix), v)));
    }
    return i;
}

}  // namespace

__attribute__((target("avx2"))) float samplesPeak(const float* samples, int64_t count) {
    // -0.0f has only its sign bit set, so andnot with it clears the sign and gives the magnitude.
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
    // The tail's peak starts the reduction and the eight lane maxima are then compared with it.
    // For 19 samples, two rounds cover 16 and the scalar twin takes the last 3; with fewer than 8,
    // the lanes are all 0 and the tail decides.
    float result = scalar::samplesPeak(samples + i, count - i);
    for (float lane : lanes) {
        if (lane > result) result = lane;
    }
    return result;
}

// A quotient of two floats made in double and rounded to float is the float quotient
// itself (double carries more than twice float's precision), so the division runs in
// float lanes.
__attribute__((target("avx2"))) void samplesScale(float* samples, int64_t count, float peak) {
    const __m256 divisor = _mm256_set1_ps(peak);
    int64_t i = 0;
    for (; i + 8 <= count; i += 8) _mm256_storeu_ps(samples + i, _mm256_div_ps(_mm256_loadu_ps(samples + i), divisor));
    scalar::samplesScale(samples + i, count - i, peak);
}

void samplesToPcm16(const float* samples, int64_t count, unsigned char* out, float peak) {
    const int64_t i = peak == 0.0f ? pcm16Body<false>(samples, count, peak, out) : pcm16Body<true>(samples, count, peak, out);
    // The output moves two bytes for each sample done, and the same peak is passed on so that the
    // tail makes the same choice about dividing.
    scalar::samplesToPcm16(samples + i, count - i, out + 2 * i, peak);
}

// Evaluates prev + t * (target - prev) wholly in double and rounds once at the store: from 100 to
// 200, a t of 0.25 gives 125. The span is the same for the whole run, so it is computed once
// outside the loop.
__attribute__((target("avx2"))) void samplesGlide(float prev, float target, const float* t, int32_t count, float* out) {
    const __m256d from = _mm256_set1_pd(static_cast<double>(prev));
    const __m256d span = _mm256_set1_pd(static_cast<double>(target) - static_cast<double>(prev));
    int32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m256d time = _mm256_cvtps_pd(_mm_loadu_ps(t + i));
        _mm_storeu_ps(out + i, _mm256_cvtpd_ps(_mm256_add_pd(from, _mm256_mul_pd(time, span))));
    }
    scalar::samplesGlide(prev, target, t + i, count - i, out + i);
}

void samplesExcitation(const float* average, const float* amplitude, float heldAmplitude, const float* voice, int64_t count,
                       float* out) {
    int64_t i = 0;
    if (amplitude == nullptr) {
        i = voice ? excitationBody<true, true>(average, amplitude, heldAmplitude, voice, count, out)
                  : excitationBody<true, false>(average, amplitude, heldAmplitude, voice, count, out);
    } else {
        i = voice ? excitationBody<false, true>(average, amplitude, heldAmplitude, voice, count, out)
                  : excitationBody<false, false>(average, amplitude, heldAmplitude, voice, count, out);
    }
    // A null pointer is passed on as null, not advanced, because null is what tells the scalar
    // twin to use heldAmplitude or a silent voice. The tail's first difference starts at
    // average[i], the last mean the vector body read.
    scalar::samplesExcitation(average + i, amplitude ? amplitude + i : nullptr, heldAmplitude, voice ? voice + i : nullptr,
                              count - i, out + i);
}

// A difference or a product of two floats made in double and rounded to float is the
// float operation itself (double carries more than twice float's precision), so the
// smooth pulse runs in float lanes.
__attribute__((target("avx2"))) void samplesVoiceSmooth(const float* pulse, float previous, const float* va, int32_t count,
                                                        float* out) {
    // Needed because the next call writes out[0] whatever the count is.
    if (count <= 0) return;
    // The first sample's predecessor comes from previous, not from the array; doing it alone lets
    // every later load at pulse + i - 1 stay inside pulse. A count of 12 splits into 1 here, 8 in
    // the vector loop and 3 in the tail.
    scalar::samplesVoiceSmooth(pulse, previous, va, 1, out);
    int32_t i = 1;
    for (; i + 8 <= count; i += 8) {
        const __m256 difference = _mm256_sub_ps(_mm256_loadu_ps(pulse + i), _mm256_loadu_ps(pulse + i - 1));
        _mm256_storeu_ps(out + i, _mm256_mul_ps(difference, _mm256_loadu_ps(va + i)));
    }
    if (i < count) scalar::samplesVoiceSmooth(pulse + i, pulse[i - 1], va + i, count - i, out + i);
}

__attribute__((target("avx2"))) void samplesVoiceSquare(const float* pulse, const float* va, int32_t count, float* out) {
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 zero = _mm256_setzero_ps();
    const __m256d divisor = _mm256_set1_pd(45.0);
    int32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128 p = _mm_loadu_ps(pulse + i);
        // Pulses above 0 become 1, while the others, zero and negative, keep their value. With va
        // 90, a pulse of 0.3 gives 1 * 90 / 45 = 2 and one of -0.5 gives -1. A NaN fails the
        // comparison and passes through.
        const __m128 square = _mm_blendv_ps(p, _mm256_castps256_ps128(one), _mm_cmpgt_ps(p, _mm256_castps256_ps128(zero)));
        const __m256d product = _mm256_mul_pd(_mm256_cvtps_pd(square), _mm256_cvtps_pd(_mm_loadu_ps(va + i)));
        _mm_storeu_ps(out + i, _mm256_cvtpd_ps(_mm256_div_pd(product, divisor)));
    }
    scalar::samplesVoiceSquare(pulse + i, va + i, count - i, out + i);
}

}  // namespace varnelo::avx2
