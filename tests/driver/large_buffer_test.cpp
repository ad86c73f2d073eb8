/*
 * Checks that a LargeBuffer with 12 MiB reserved starts on a 2 MiB boundary and keeps its samples
 * when it outgrows that reserve.
 */
#include "driver/large_buffer.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace varnelo {
namespace {

TEST(LargeBuffer, LargeBuffersStartOnA2MiBBoundaryAndKeepTheirSamplesAsTheyGrow) {
    LargeBuffer<float> small(1000, 0.5f);
    EXPECT_EQ(small[999], 0.5f);

    LargeBuffer<float> samples;
    samples.reserve(3 << 20);  // 12 MiB
    EXPECT_EQ(reinterpret_cast<uintptr_t>(samples.data()) % (uintptr_t{1} << 21), 0u);
    samples.resize(1 << 20);
    // Indexes below 1 << 20 are exact as float, so the check after the move can compare for
    // equality.
    for (size_t i = 0; i < samples.size(); i += 4099) samples[i] = static_cast<float>(i);
    samples.resize(5 << 20);  // beyond the reserve: moved to a new mapping
    EXPECT_EQ(reinterpret_cast<uintptr_t>(samples.data()) % (uintptr_t{1} << 21), 0u);
    for (size_t i = 0; i < (size_t{1} << 20); i += 4099) ASSERT_EQ(samples[i], static_cast<float>(i)) << i;
    samples.assign(7, 0.25f);
    EXPECT_EQ(samples.size(), 7u);
    EXPECT_EQ(samples[6], 0.25f);
}

}  // namespace
}  // namespace varnelo
