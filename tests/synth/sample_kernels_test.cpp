/*
 * Compares the bulk sample loops with reference formulas written out in the tests, element by
 * element and for exact equality, so even a difference in the last bit fails. The references work
 * in double and round to float at fixed points, which the loops have to reproduce. Seeded random
 * input feeds both sides, with buffer lengths chosen around the vector widths and including zero.
 * Where the x86 kernels are built in, a last test also runs the avx2 and scalar versions on the
 * same input and compares them with each other.
 */
#include "synth/sample_kernels.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "synth/wav.h"
#if defined(VARNELO_X86_KERNELS)
#include "synth/sample_kernels_x86.h"
#endif

namespace varnelo {
namespace {

// Odd lengths reach the scalar tails after the vector bodies.
std::vector<float> randomSamples(size_t count, uint32_t seed) {
    // A fixed seed repeats the same samples on the next run, so a failure can be reproduced. The
    // range of -3 to 3 goes well past full scale, which makes the 16-bit conversion meet its
    // limits too.
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(-3.0f, 3.0f);
    std::vector<float> samples(count);
    for (float& s : samples) s = value(random);
    return samples;
}

TEST(SampleKernels, PeakAndScaleAsTheScalarLoop) {
    // An AVX2 register holds eight floats: 7, 8 and 9 lie just below, on and above one register,
    // and 1003 is 125 registers with 3 samples left over. With 0 the vector's data pointer may be
    // null.
    for (size_t count : {0u, 1u, 7u, 8u, 9u, 1003u}) {
        std::vector<float> samples = randomSamples(count, static_cast<uint32_t>(count));
        // Starting from zero makes the expected peak of an empty buffer 0.
        float expected = 0.0f;
        for (float s : samples) expected = std::fabs(s) > expected ? std::fabs(s) : expected;
        EXPECT_EQ(samplesPeak(samples.data(), static_cast<int64_t>(count)), expected);
        std::vector<float> scaled = samples;
        samplesScale(scaled.data(), static_cast<int64_t>(count), 2.42f);
        for (size_t i = 0; i < count; ++i) {
            // The divisor is the float 2.42f widened to double, not the double literal 2.42: the
            // two differ, and the literal could change the last bit of a quotient.
            ASSERT_EQ(scaled[i], static_cast<float>(static_cast<double>(samples[i]) / static_cast<double>(2.42f)));
        }
    }
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The NaNs at 1 and 4 lie in the first eight elements and the one at 8 in the remainder, so
    // both parts of a vector loop meet one. A NaN must neither become the peak nor wipe out the
    // peak so far: the running value goes 0.5, 0.5, 0.75 and stays there.
    std::vector<float> withNan = {0.5f, nan, -0.75f, 0.0f, nan, 0.1f, 0.2f, 0.3f, nan};
    EXPECT_EQ(samplesPeak(withNan.data(), static_cast<int64_t>(withNan.size())), 0.75f);
}

// The vector path divides in float: the double quotient rounded to float must be the same
// for samples and peaks of every size, subnormal samples included.
TEST(SampleKernels, ScaleAsTheDoubleQuotientOverEveryExponent) {
    std::mt19937 random(11);
    std::vector<float> samples(1 << 20);
    for (float& s : samples) {
        // The mask keeps the sign and the 23 mantissa bits, and the shifted number fills the
        // exponent field. Field 0 gives zeros and subnormals; 255, which would mean infinity or
        // NaN, cannot occur, so the samples are finite.
        const uint32_t bits = static_cast<uint32_t>((random() & 0x807FFFFFu) | ((random() % 254u) << 23));  // any sign, exponent 0..253
        s = std::bit_cast<float>(bits);
    }
    // The tiny peaks push large samples over the float range into infinity, while 7.7e25 brings
    // small ones down to subnormals or zero. 1.0e-38f is itself subnormal, as the smallest normal
    // float is about 1.18e-38.
    for (float peak : {1.1f, 2.42f, 0.0037f, 3.3e-30f, 7.7e25f, 1.0e-38f}) {
        std::vector<float> scaled = samples;
        samplesScale(scaled.data(), static_cast<int64_t>(scaled.size()), peak);
        std::vector<unsigned char> bytes(2 * samples.size());
        // The conversion gets the undivided samples and the peak, and must give the same bytes as
        // dividing first and converting afterwards.
        samplesToPcm16(samples.data(), static_cast<int64_t>(samples.size()), bytes.data(), peak);
        for (size_t i = 0; i < samples.size(); ++i) {
            const float expected = static_cast<float>(static_cast<double>(samples[i]) / static_cast<double>(peak));
            // Comparing bits tells -0.0 from 0.0, which compare equal as floats.
            ASSERT_EQ(std::bit_cast<uint32_t>(scaled[i]), std::bit_cast<uint32_t>(expected)) << samples[i] << " / " << peak;
            const uint16_t value = static_cast<uint16_t>(wavSampleValue(expected));
            // The low byte comes first. Going through uint16_t makes negative values comparable
            // with the joined bytes: -1 becomes 0xFFFF on both sides.
            ASSERT_EQ(bytes[2 * i] | bytes[2 * i + 1] << 8, value) << samples[i] << " / " << peak;
        }
    }
}

TEST(SampleKernels, Pcm16AsTheWavWriterConvertsOneSample) {
    std::vector<float> samples = randomSamples(1001, 9);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float edges[] = {2.2f / 2.42f, -2.2f / 2.42f, -0.00001f, 0.0f, -0.0f, 1.0f, -1.0f, 1.5f, -1.5f, 1e30f, -1e30f,
                           nan,          32767.0f / 32767.0f, -32768.0f / 32767.0f, 0.99999f};
    // From index 3 the fifteen edge values fill places 3 to 17, so they are spread over several
    // vector lanes and mixed with ordinary samples. Values such as 1e30 have to be held at the
    // limit before they become integers, since their scaled value fits no integer type.
    samples.insert(samples.begin() + 3, std::begin(edges), std::end(edges));
    std::vector<unsigned char> bytes(2 * samples.size());
    samplesToPcm16(samples.data(), static_cast<int64_t>(samples.size()), bytes.data());
    for (size_t i = 0; i < samples.size(); ++i) {
        const uint16_t value = static_cast<uint16_t>(wavSampleValue(samples[i]));
        ASSERT_EQ(bytes[2 * i], value & 0xFF) << samples[i];
        ASSERT_EQ(bytes[2 * i + 1], value >> 8) << samples[i];
    }
}

TEST(SampleKernels, GlideAndExcitationAsTheRenderer) {
    // One more average than outputs: each noise value is the difference between neighbours, so
    // output 440 reads average[441].
    std::vector<float> t(441), amplitude(441), average = randomSamples(442, 3), voice = randomSamples(441, 4);
    for (int i = 0; i < 441; ++i) {
        t[static_cast<size_t>(i)] = static_cast<float>(static_cast<double>(i) / 441.0);
        amplitude[static_cast<size_t>(i)] = static_cast<float>(i % 7) / 7.0f;
    }
    // Four doubles fill an AVX2 register, so 3 stays below one, 4 fills it exactly, and 441 leaves
    // one element over.
    for (int32_t count : {0, 3, 4, 441}) {
        std::vector<float> glided(static_cast<size_t>(count));
        samplesGlide(1713.25f, 402.5f, t.data(), count, glided.data());
        // A null amplitude pointer means the constant 0.3f holds for the whole buffer, and a null
        // voice pointer adds nothing. The two loops run through the four combinations.
        for (int held = 0; held < 2; ++held) {
            for (int voiced = 0; voiced < 2; ++voiced) {
                std::vector<float> excitation(static_cast<size_t>(count));
                samplesExcitation(average.data(), held ? nullptr : amplitude.data(), 0.3f, voiced ? voice.data() : nullptr,
                                  count, excitation.data());
                for (size_t i = 0; i < static_cast<size_t>(count); ++i) {
                    // The noise is rounded to float here, before the amplitude is applied.
                    // Carrying the double onward would change the last bit of some results.
                    const float noise = static_cast<float>(
                        (static_cast<double>(average[i + 1]) - static_cast<double>(average[i])) * 20.0);
                    const double a = held ? 0.3f : amplitude[i];
                    const double v = voiced ? voice[i] : 0.0f;
                    ASSERT_EQ(excitation[i], static_cast<float>(static_cast<double>(noise) * a * 0.005 + v));
                }
            }
        }
        for (size_t i = 0; i < static_cast<size_t>(count); ++i) {
            // Both end points are exact in float as well as in double, so the literals here equal
            // the arguments above. At t = 0 the result is exactly 1713.25.
            const float expected = static_cast<float>(1713.25 + static_cast<double>(t[i]) * (402.5 - 1713.25));
            ASSERT_EQ(glided[i], expected);
        }
    }
}

TEST(SampleKernels, VoicedSourceAsTheGlottisMakesIt) {
    // Pulse values of both signs and zeros, amplitudes of both signs.
    std::vector<float> pulse = randomSamples(441, 5), va = randomSamples(441, 6);
    // Zeros test the edge of the square shape, where a pulse must be above zero to become 1.
    for (size_t i = 0; i < pulse.size(); i += 5) pulse[i] = 0.0f;
    for (int32_t count : {0, 1, 8, 9, 441}) {
        // These buffers hold the amplitudes and also receive the output, so a kernel must read an
        // element before it overwrites it. The expected values come from va, which stays
        // unchanged.
        std::vector<float> smooth(va.begin(), va.begin() + count), square(va.begin(), va.begin() + count);
        samplesVoiceSmooth(pulse.data(), 0.25f, smooth.data(), count, smooth.data());
        samplesVoiceSquare(pulse.data(), square.data(), count, square.data());
        for (size_t i = 0; i < static_cast<size_t>(count); ++i) {
            // The first difference needs the pulse value before the buffer, which the caller
            // passes in as 0.25f.
            const float previous = i == 0 ? 0.25f : pulse[i - 1];
            const float difference = static_cast<float>(static_cast<double>(pulse[i]) - static_cast<double>(previous));
            ASSERT_EQ(smooth[i], static_cast<float>(static_cast<double>(difference) * static_cast<double>(va[i]))) << i;
            // Positive pulses are flattened to 1, others pass unchanged: 0.7 becomes 1, while -0.7
            // stays -0.7.
            const float flat = pulse[i] > 0.0f ? 1.0f : pulse[i];
            ASSERT_EQ(square[i], static_cast<float>(static_cast<double>(flat) * static_cast<double>(va[i]) / 45.0)) << i;
        }
    }
}

#if defined(VARNELO_X86_KERNELS)
// The AVX2 kernels against their scalar twins, element by element, bodies and tails.
TEST(SampleKernels, Avx2KernelsEqualTheirScalarTwins) {
    // The kernels may be built in and still run on a processor without these instructions, where
    // calling them would end the program.
    if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma")) GTEST_SKIP() << "no AVX2 here";
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (int32_t count : {0, 1, 3, 4, 8, 9, 441, 1003}) {
        const size_t n = static_cast<size_t>(count);
        // The extra sample is for the excitation, which reads one element past count.
        std::vector<float> samples = randomSamples(n + 1, static_cast<uint32_t>(count) + 20);
        if (count > 5) samples[5] = nan;
        EXPECT_EQ(avx2::samplesPeak(samples.data(), count), scalar::samplesPeak(samples.data(), count));
        std::vector<float> a = samples, b = samples;
        avx2::samplesScale(a.data(), count, 1.7f);
        scalar::samplesScale(b.data(), count, 1.7f);
        // Bits are compared because a NaN never equals itself, so the sample at index 5 would fail
        // an ordinary comparison.
        for (size_t i = 0; i < n; ++i) ASSERT_EQ(std::bit_cast<uint32_t>(a[i]), std::bit_cast<uint32_t>(b[i])) << i;
        for (float peak : {0.0f, 1.1f}) {
            std::vector<unsigned char> pa(2 * n), pb(2 * n);
            avx2::samplesToPcm16(samples.data(), count, pa.data(), peak);
            scalar::samplesToPcm16(samples.data(), count, pb.data(), peak);
            ASSERT_EQ(pa, pb) << count;
        }
        std::vector<float> t(n), amplitude = randomSamples(n, 7), voice = randomSamples(n, 8);
        for (size_t i = 0; i < n; ++i) t[i] = static_cast<float>(static_cast<double>(i) / static_cast<double>(n));
        std::vector<float> ga(n), gb(n);
        avx2::samplesGlide(1713.25f, 402.5f, t.data(), count, ga.data());
        scalar::samplesGlide(1713.25f, 402.5f, t.data(), count, gb.data());
        ASSERT_EQ(ga, gb);
        // The casts give both list elements the same type; a bare nullptr beside a float pointer
        // would not let the loop deduce one.
        for (const float* amp : {static_cast<const float*>(nullptr), static_cast<const float*>(amplitude.data())}) {
            for (const float* v : {static_cast<const float*>(nullptr), static_cast<const float*>(voice.data())}) {
                std::vector<float> ea(n), eb(n);
                avx2::samplesExcitation(samples.data(), amp, 0.3f, v, count, ea.data());
                scalar::samplesExcitation(samples.data(), amp, 0.3f, v, count, eb.data());
                for (size_t i = 0; i < n; ++i) ASSERT_EQ(std::bit_cast<uint32_t>(ea[i]), std::bit_cast<uint32_t>(eb[i])) << i;
            }
        }
        // The voice kernels write over their amplitudes, so four separate copies give each call
        // the same untouched input. The NaN at index 5 reaches the smooth results at 5 and 6, as
        // each is a difference from the value before.
        std::vector<float> sa = amplitude, sb = amplitude, qa = amplitude, qb = amplitude;
        avx2::samplesVoiceSmooth(samples.data(), 0.25f, sa.data(), count, sa.data());
        scalar::samplesVoiceSmooth(samples.data(), 0.25f, sb.data(), count, sb.data());
        avx2::samplesVoiceSquare(samples.data(), qa.data(), count, qa.data());
        scalar::samplesVoiceSquare(samples.data(), qb.data(), count, qb.data());
        for (size_t i = 0; i < n; ++i) {
            ASSERT_EQ(std::bit_cast<uint32_t>(sa[i]), std::bit_cast<uint32_t>(sb[i])) << i;
            ASSERT_EQ(std::bit_cast<uint32_t>(qa[i]), std::bit_cast<uint32_t>(qb[i])) << i;
        }
    }
}
#endif

}  // namespace
}  // namespace varnelo
