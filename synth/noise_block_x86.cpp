#include "synth/noise_block_x86.h"

#include <immintrin.h>

#include "synth/glottis.h"
#include "synth/noise_block.h"

namespace varnelo::avx2 {

namespace {

// Sixteen samples at a time, in four registers of four 64-bit generator lanes; each lane
// makes its sample's 32 draws. A lane's state is kept folded but not fully reduced: it is
// congruent to the generator's state and below 2^31 + 2^16, which the next product still
// folds safely. r is read from it as (x >> 16) mod 2^15: a state of 2^31 - 1 or more
// stands for x - (2^31 - 1), below 2^16, whose r is 0, and its x >> 16 is 2^15 (x is never
// 2^31 - 1 itself, which would stand for 0). Two lanes' r values are packed into one
// register of eight 32-bit integers. r / 32767 = r 2^-15 + r c with c = 2^-30 / (1 - 2^-15):
// the first product is exact, and one fused step that adds r times the float nearest c
// to it gives the correctly rounded quotient for every r from 0 to 32767 (checked for all
// of them in the tests). 1 - 2t is exact in one fused step too, since 2t is.
__attribute__((target("avx2"))) inline __m256i nextState(__m256i x, __m256i multiplier, __m256i modulus) {
    x = _mm256_mul_epu32(x, multiplier);
    return _mm256_add_epi64(_mm256_and_si256(x, modulus), _mm256_srli_epi64(x, 31));
}

// x times a constant below 2^31, mod 2^31 - 1: the product fits 62 bits and folds twice.
__attribute__((target("avx2"))) inline __m256i jumpState(__m256i x, __m256i factor, __m256i modulus,
                                                         __m256i modulusLess1) {
    x = _mm256_mul_epu32(x, factor);
    x = _mm256_add_epi64(_mm256_and_si256(x, modulus), _mm256_srli_epi64(x, 31));
    x = _mm256_add_epi64(_mm256_and_si256(x, modulus), _mm256_srli_epi64(x, 31));
    return _mm256_sub_epi64(x, _mm256_and_si256(_mm256_cmpgt_epi64(x, modulusLess1), modulus));
}

__attribute__((target("avx2,fma"))) inline __m256 drawValues(__m256i even, __m256i odd, __m256 scale, __m256 tail,
                                                             __m256 one, __m256 minusTwo, __m256i rMask) {
    // x is below 2^32, so x >> 16 fills the low half of each 64-bit lane and x << 16 puts
    // it in the high half.
    const __m256i r = _mm256_and_si256(
        _mm256_blend_epi32(_mm256_srli_epi64(even, 16), _mm256_slli_epi64(odd, 16), 0xAA), rMask);
    const __m256 value = _mm256_cvtepi32_ps(r);
    const __m256 t = _mm256_fmadd_ps(value, tail, _mm256_mul_ps(value, scale));
    return _mm256_fmadd_ps(minusTwo, t, one);
}

}  // namespace

__attribute__((target("avx2,fma"))) void noiseAverages(uint32_t seed, uint64_t firstSample, int64_t count,
                                                      float* averages) {
    constexpr int LANES = 16;
    const __m256i modulus = _mm256_set1_epi64x(static_cast<long long>(NOISE_MODULUS));
    const __m256i modulusLess1 = _mm256_set1_epi64x(static_cast<long long>(NOISE_MODULUS - 1));
    const __m256i rMask = _mm256_set1_epi32(0x7FFF);
    const __m256i multiplier = _mm256_set1_epi64x(static_cast<long long>(NOISE_MULTIPLIER));
    const __m256 scale = _mm256_set1_ps(0x1p-15f);
    const __m256 tail = _mm256_set1_ps(static_cast<float>(0x1p-30 / (1.0 - 0x1p-15)));
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 minusTwo = _mm256_set1_ps(-2.0f);
    const __m256 mean = _mm256_set1_ps(0.03125f);
    const __m256i jump = _mm256_set1_epi64x(static_cast<long long>(noisePowMod(NOISE_MULTIPLIER, static_cast<uint64_t>(LANES) * NOISE_DRAWS)));

    alignas(32) uint64_t start[LANES];
    uint32_t sampleState[LANES];
    sampleState[0] = noiseStateBefore(seed, firstSample);
    const uint32_t perSample = noisePowMod(NOISE_MULTIPLIER, NOISE_DRAWS);
    for (int j = 1; j < LANES; ++j) sampleState[j] = noiseMulMod(sampleState[j - 1], perSample);
    // Packed element e of the first float register comes from lane e / 2 of register 0
    // (even e) or register 1 (odd e); the second float register likewise from registers 2
    // and 3. Lay the samples out so that packed element e is sample e (and 8 + e).
    for (int e = 0; e < 8; ++e) {
        start[(e % 2) * 4 + e / 2] = sampleState[e];
        start[8 + (e % 2) * 4 + e / 2] = sampleState[8 + e];
    }

    __m256i y0 = _mm256_load_si256(reinterpret_cast<const __m256i*>(start));
    __m256i y1 = _mm256_load_si256(reinterpret_cast<const __m256i*>(start + 4));
    __m256i y2 = _mm256_load_si256(reinterpret_cast<const __m256i*>(start + 8));
    __m256i y3 = _mm256_load_si256(reinterpret_cast<const __m256i*>(start + 12));
    int64_t i = 0;
    for (; i + LANES <= count; i += LANES) {
        __m256i x0 = y0, x1 = y1, x2 = y2, x3 = y3;
        __m256 s0 = _mm256_setzero_ps(), s1 = _mm256_setzero_ps();
        for (int draw = 0; draw < NOISE_DRAWS; ++draw) {
            x0 = nextState(x0, multiplier, modulus);
            x1 = nextState(x1, multiplier, modulus);
            x2 = nextState(x2, multiplier, modulus);
            x3 = nextState(x3, multiplier, modulus);
            s0 = _mm256_add_ps(s0, drawValues(x0, x1, scale, tail, one, minusTwo, rMask));
            s1 = _mm256_add_ps(s1, drawValues(x2, x3, scale, tail, one, minusTwo, rMask));
        }
        _mm256_storeu_ps(averages + i, _mm256_mul_ps(s0, mean));
        _mm256_storeu_ps(averages + i + 8, _mm256_mul_ps(s1, mean));
        y0 = jumpState(y0, jump, modulus, modulusLess1);
        y1 = jumpState(y1, jump, modulus, modulusLess1);
        y2 = jumpState(y2, jump, modulus, modulusLess1);
        y3 = jumpState(y3, jump, modulus, modulusLess1);
    }
    scalar::noiseAverages(seed, firstSample + static_cast<uint64_t>(i), count - i, averages + i);
}

__attribute__((target("avx2,fma"))) void noiseDrawValues(const uint32_t* states, int64_t count, float* values) {
    const __m256 scale = _mm256_set1_ps(0x1p-15f);
    const __m256 tail = _mm256_set1_ps(static_cast<float>(0x1p-30 / (1.0 - 0x1p-15)));
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 minusTwo = _mm256_set1_ps(-2.0f);
    const __m256i rMask = _mm256_set1_epi32(0x7FFF);
    int64_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256i even = _mm256_setr_epi64x(states[i], states[i + 2], states[i + 4], states[i + 6]);
        const __m256i odd = _mm256_setr_epi64x(states[i + 1], states[i + 3], states[i + 5], states[i + 7]);
        _mm256_storeu_ps(values + i, drawValues(even, odd, scale, tail, one, minusTwo, rMask));
    }
    scalar::noiseDrawValues(states + i, count - i, values + i);
}


}  // namespace varnelo::avx2
