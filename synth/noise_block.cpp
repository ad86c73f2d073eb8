#include "synth/noise_block.h"

#include <immintrin.h>

#include <vector>

#include "synth/glottis.h"

namespace varnelo {

namespace {

constexpr uint64_t MODULUS = 2147483647u;  // 2^31 - 1
constexpr uint64_t MULTIPLIER = 48271u;

uint32_t mulMod(uint64_t a, uint64_t b) { return static_cast<uint32_t>((a * b) % MODULUS); }

uint32_t powMod(uint64_t base, uint64_t exponent) {
    uint64_t result = 1;
    base %= MODULUS;
    while (exponent) {
        if (exponent & 1) result = mulMod(result, base);
        base = mulMod(base, base);
        exponent >>= 1;
    }
    return static_cast<uint32_t>(result);
}

// One draw's contribution: the same float operations as glottisNoise (the float division
// by 32767 equals the double division rounded to float for every r from 0 to 32767).
inline float drawValue(uint32_t state) {
    float t = static_cast<float>(state >> 16) / 32767.0f;
    return 1.0f - 2.0f * t;
}

inline float noiseDifference(float average, float previous) {
    return static_cast<float>((static_cast<double>(average) - static_cast<double>(previous)) * 20.0);
}

void averagesScalar(uint32_t seed, uint64_t firstSample, int64_t count, float* averages) {
    uint32_t state = noiseStateBefore(seed, firstSample);
    for (int64_t i = 0; i < count; ++i) averages[i] = noiseAverage(state);
}

// Sixteen samples at a time, in four registers of four 64-bit lanes; each lane makes its
// sample's 32 draws. r / 32767 is taken as r times the double nearest 1/32767, rounded to
// float, which equals the rounded quotient for every r from 0 to 32767.
struct NoiseLanes {
    __m256i state;
};

__attribute__((target("avx2"))) inline __m256i nextState(__m256i x, __m256i multiplier, __m256i modulus,
                                                         __m256i modulusLess1) {
    x = _mm256_mul_epu32(x, multiplier);
    x = _mm256_add_epi64(_mm256_and_si256(x, modulus), _mm256_srli_epi64(x, 31));
    return _mm256_sub_epi64(x, _mm256_and_si256(_mm256_cmpgt_epi64(x, modulusLess1), modulus));
}

__attribute__((target("avx2"))) inline __m128 drawValues(__m256i x, __m256i magic, __m256d magicDouble,
                                                         __m256d reciprocal, __m128 one, __m128 two) {
    // r = x >> 16 is below 2^15: OR it into the mantissa of 2^52 to turn it into a double.
    __m256d r = _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(_mm256_srli_epi64(x, 16), magic)), magicDouble);
    __m128 t = _mm256_cvtpd_ps(_mm256_mul_pd(r, reciprocal));
    return _mm_sub_ps(one, _mm_mul_ps(two, t));
}

__attribute__((target("avx2"))) void averagesAvx2(uint32_t seed, uint64_t firstSample, int64_t count, float* averages) {
    constexpr int LANES = 16;
    const __m256i modulus = _mm256_set1_epi64x(static_cast<long long>(MODULUS));
    const __m256i modulusLess1 = _mm256_set1_epi64x(static_cast<long long>(MODULUS - 1));
    const __m256i multiplier = _mm256_set1_epi64x(static_cast<long long>(MULTIPLIER));
    const __m256i magic = _mm256_set1_epi64x(0x4330000000000000LL);
    const __m256d magicDouble = _mm256_set1_pd(4503599627370496.0);
    const __m256d reciprocal = _mm256_set1_pd(1.0 / 32767.0);
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 two = _mm_set1_ps(2.0f);
    const __m128 scale = _mm_set1_ps(0.03125f);
    const uint64_t jump = powMod(MULTIPLIER, static_cast<uint64_t>(LANES) * NOISE_DRAWS);

    alignas(32) uint64_t start[LANES];
    start[0] = noiseStateBefore(seed, firstSample);
    const uint32_t perSample = powMod(MULTIPLIER, NOISE_DRAWS);
    for (int j = 1; j < LANES; ++j) start[j] = mulMod(start[j - 1], perSample);

    int64_t i = 0;
    for (; i + LANES <= count; i += LANES) {
        __m256i x0 = _mm256_load_si256(reinterpret_cast<const __m256i*>(start));
        __m256i x1 = _mm256_load_si256(reinterpret_cast<const __m256i*>(start + 4));
        __m256i x2 = _mm256_load_si256(reinterpret_cast<const __m256i*>(start + 8));
        __m256i x3 = _mm256_load_si256(reinterpret_cast<const __m256i*>(start + 12));
        __m128 s0 = _mm_setzero_ps(), s1 = _mm_setzero_ps(), s2 = _mm_setzero_ps(), s3 = _mm_setzero_ps();
        for (int draw = 0; draw < NOISE_DRAWS; ++draw) {
            x0 = nextState(x0, multiplier, modulus, modulusLess1);
            x1 = nextState(x1, multiplier, modulus, modulusLess1);
            x2 = nextState(x2, multiplier, modulus, modulusLess1);
            x3 = nextState(x3, multiplier, modulus, modulusLess1);
            s0 = _mm_add_ps(s0, drawValues(x0, magic, magicDouble, reciprocal, one, two));
            s1 = _mm_add_ps(s1, drawValues(x1, magic, magicDouble, reciprocal, one, two));
            s2 = _mm_add_ps(s2, drawValues(x2, magic, magicDouble, reciprocal, one, two));
            s3 = _mm_add_ps(s3, drawValues(x3, magic, magicDouble, reciprocal, one, two));
        }
        _mm_storeu_ps(averages + i, _mm_mul_ps(s0, scale));
        _mm_storeu_ps(averages + i + 4, _mm_mul_ps(s1, scale));
        _mm_storeu_ps(averages + i + 8, _mm_mul_ps(s2, scale));
        _mm_storeu_ps(averages + i + 12, _mm_mul_ps(s3, scale));
        for (int j = 0; j < LANES; ++j) start[j] = mulMod(start[j], jump);
    }
    uint32_t state = static_cast<uint32_t>(start[0]);
    for (; i < count; ++i) averages[i] = noiseAverage(state);
}

}  // namespace

uint32_t noiseStateBefore(uint32_t seed, uint64_t sample) {
    // 2^31 - 2 draws make a full cycle of the generator.
    return mulMod(seed, powMod(MULTIPLIER, (sample % (MODULUS - 1)) * NOISE_DRAWS % (MODULUS - 1)));
}

float noiseAverage(uint32_t& state) {
    float sum = 0.0f;
    uint64_t x = state;
    for (int draw = 0; draw < NOISE_DRAWS; ++draw) {
        x = x * MULTIPLIER % MODULUS;
        sum = sum + drawValue(static_cast<uint32_t>(x));
    }
    state = static_cast<uint32_t>(x);
    return sum * 0.03125f;
}

void noiseAverages(uint32_t seed, uint64_t firstSample, int64_t count, float* averages) {
    if (count <= 0) return;
    if (__builtin_cpu_supports("avx2")) {
        averagesAvx2(seed, firstSample, count, averages);
    } else {
        averagesScalar(seed, firstSample, count, averages);
    }
}

void noiseFill(uint64_t firstSample, int64_t count, float* out) {
    if (count <= 0) return;
    float previous = 0.0f;
    if (firstSample > 0) {
        uint32_t state = noiseStateBefore(1, firstSample - 1);
        previous = noiseAverage(state);
    }
    noiseAverages(1, firstSample, count, out);
    for (int64_t i = 0; i < count; ++i) {
        float average = out[i];
        out[i] = noiseDifference(average, previous);
        previous = average;
    }
}

}  // namespace varnelo
