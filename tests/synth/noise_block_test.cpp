#include "synth/noise_block.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "driver/worker_threads.h"
#include "synth/noise_share.h"

#include "synth/glottis.h"
#if defined(VARNELO_X86_KERNELS)
#include "synth/noise_block_x86.h"
#endif

namespace varnelo {
namespace {

TEST(NoiseBlock, EqualsGlottisNoiseSampleForSample) {
    Glottis glottis;
    // Long enough for a few hundred draws whose folded state lands at 2^31 - 1 or above.
    const int64_t count = 200100;
    std::vector<float> expected(count);
    for (int64_t s = 0; s < count; ++s) expected[static_cast<size_t>(s)] = glottisNoise(glottis);

    std::vector<float> whole(count);
    noiseFill(0, count, whole.data());
    for (int64_t s = 0; s < count; ++s) ASSERT_EQ(whole[static_cast<size_t>(s)], expected[static_cast<size_t>(s)]) << s;

    // Any stretch on its own, odd starts and lengths included (SIMD groups and their tails).
    for (int64_t first : {1, 15, 16, 17, 4099, 19980}) {
        for (int64_t length : {1, 7, 16, 33}) {
            std::vector<float> part(static_cast<size_t>(length));
            noiseFill(static_cast<uint64_t>(first), length, part.data());
            for (int64_t i = 0; i < length; ++i) {
                ASSERT_EQ(part[static_cast<size_t>(i)], expected[static_cast<size_t>(first + i)]) << first << "+" << i;
            }
        }
    }
}

TEST(NoiseShare, GivesEveryThreadTheAveragesItWouldMake) {
    // Three songs at once, each asking for blocks that straddle the shared stretches, one
    // from another seed (not shared); every block equals the one made alone.
    NoiseShare share;
    const int64_t length = 70001;
    auto song = [&](uint32_t seed, int64_t block, bool& same) {
        same = true;
        std::vector<float> got(static_cast<size_t>(block));
        std::vector<float> alone(static_cast<size_t>(block));
        for (int64_t first = 0; first < length; first += block) {
            const int64_t count = std::min(block, length - first);
            share.averages(seed, static_cast<uint64_t>(first), count, got.data());
            noiseAverages(seed, static_cast<uint64_t>(first), count, alone.data());
            for (int64_t i = 0; i < count; ++i) same = same && got[static_cast<size_t>(i)] == alone[static_cast<size_t>(i)];
        }
    };
    bool same[3] = {};
    const std::function<void()> songs[] = {[&] { song(1, 9001, same[0]); }, [&] { song(1, 4093, same[1]); },
                                           [&] { song(12345, 5000, same[2]); }};
    // Side by side, or in turn where no thread can be had.
    runOnThreads(3, 3, [&](size_t i) { songs[i](); });
    EXPECT_TRUE(same[0] && same[1] && same[2]);
}

TEST(NoiseBlock, EveryDrawIsRoundedAsTheGlottisRoundsIt) {
    std::vector<uint32_t> states;
    for (uint32_t r = 0; r < 32768; ++r) states.push_back(r << 16 | (r * 7919u & 0xFFFFu));
    std::vector<float> values(states.size());
    noiseDrawValues(states.data(), static_cast<int64_t>(states.size()), values.data());
    for (uint32_t r = 0; r < 32768; ++r) {
        const float t = static_cast<float>(static_cast<double>(r) / 32767.0);
        ASSERT_EQ(values[r], static_cast<float>(1.0 - 2.0 * static_cast<double>(t))) << r;
    }
}

TEST(NoiseBlock, JumpsAheadFromAnyState) {
    std::minstd_rand engine;
    for (int s = 0; s < 1000 * NOISE_DRAWS; ++s) engine();
    std::minstd_rand jumped(noiseStateBefore(1, 1000));
    EXPECT_EQ(engine, jumped);
    // A full cycle of the generator brings it back to where it started.
    EXPECT_EQ(noiseStateBefore(12345, 2147483646u), 12345u);
}

#if defined(VARNELO_X86_KERNELS)
TEST(NoiseBlock, Avx2KernelsEqualTheirScalarTwins) {
    if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma")) GTEST_SKIP() << "no AVX2 here";
    for (int64_t first : {0, 1, 17, 65536}) {
        for (int64_t count : {1, 15, 16, 17, 4099}) {
            std::vector<float> a(static_cast<size_t>(count)), b(static_cast<size_t>(count));
            avx2::noiseAverages(48271u, static_cast<uint64_t>(first), count, a.data());
            scalar::noiseAverages(48271u, static_cast<uint64_t>(first), count, b.data());
            ASSERT_EQ(a, b) << first << "+" << count;
        }
    }
    std::vector<uint32_t> states;
    for (uint32_t r = 0; r < 32768; ++r) states.push_back(r << 16 | (r * 40503u & 0xFFFFu));
    std::vector<float> a(states.size()), b(states.size());
    avx2::noiseDrawValues(states.data(), static_cast<int64_t>(states.size()), a.data());
    scalar::noiseDrawValues(states.data(), static_cast<int64_t>(states.size()), b.data());
    EXPECT_EQ(a, b);
}
#endif

}  // namespace
}  // namespace varnelo
