#pragma once
// The classic sound's noise shared by songs rendering side by side, the parts of a mix:
// every sample draws the same numbers from a fresh generator in every song, so a stretch's
// noise averages are made once, by the first song to reach it, and copied by the others.
// A song that finds a stretch being made makes its own block's averages rather than wait.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace varnelo {

class NoiseShare {
public:
    // averages[i] = the mean of the draws of sample first + i for a generator in state seed
    // before sample 0, as noiseAverages gives them.
    void averages(uint32_t seed, uint64_t first, int64_t count, float* out);

private:
    static constexpr int64_t STRETCH = int64_t{1} << 14;  // samples a stretch
    struct Stretch {
        enum State : int { EMPTY, MAKING, READY };
        std::atomic<int> state{EMPTY};
        std::unique_ptr<float[]> values;
    };
    Stretch& stretch(size_t index);

    std::mutex mutex_;  // guards the list's growth
    std::vector<std::unique_ptr<Stretch>> stretches_;
};

}  // namespace varnelo
