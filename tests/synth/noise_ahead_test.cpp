/*
 * Checks noise averages that are made in the background while the caller does other work.
 * available() tells how many are ready, and take() hands them over as one buffer.
 */
#include "synth/noise_ahead.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "synth/noise_block.h"

namespace varnelo {
namespace {

TEST(NoiseAhead, MakesTheAveragesOfAFreshGeneratorInRoomForTheSong) {
    // With stretches of 4096 samples this is 2 * 4096 + 1808.
    const int64_t limit = 10000;  // two whole stretches and a part
    NoiseAhead ahead(limit, 50000);
    while (ahead.available() < limit) std::this_thread::yield();
    const SampleBuffer made = ahead.take();
    ASSERT_EQ(made.size(), static_cast<size_t>(limit));
    EXPECT_GE(made.capacity(), 50000u);
    std::vector<float> expected(static_cast<size_t>(limit));
    noiseAverages(1, 0, limit, expected.data());
    EXPECT_TRUE(std::equal(made.begin(), made.end(), expected.begin()));
}

TEST(NoiseAhead, StopsWheneverAsked) {
    NoiseAhead none(0, 0);
    EXPECT_TRUE(none.take().empty());

    NoiseAhead ahead;
    ahead.stop();
    // A second stop must do no harm.
    ahead.stop();
    const int64_t available = ahead.available();
    EXPECT_LE(available, NoiseAhead::DEFAULT_LIMIT);
    // The limit wasn't reached or is itself a multiple, so the count is made of whole stretches,
    // wherever the stop fell.
    EXPECT_EQ(available % 4096, 0);
    EXPECT_EQ(static_cast<int64_t>(ahead.take().size()), available);
}

TEST(NoiseAhead, NoRoomMeansNoNoiseAheadRatherThanAFailedRun) {
    NoiseAhead ahead(1 << 20, int64_t{1} << 42);  // 16 TiB of samples
    EXPECT_EQ(ahead.available(), 0);
    EXPECT_TRUE(ahead.take().empty());
}

}  // namespace
}  // namespace varnelo
