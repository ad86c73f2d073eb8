#include "synth/noise_ahead.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "synth/noise_block.h"

namespace varnelo {

namespace {

// About 40 us of work: the thread notices a stop soon after it is asked.
constexpr int64_t STRETCH = 4096;

}  // namespace

NoiseAhead::NoiseAhead(int64_t limit, int64_t room) : limit_(std::clamp<int64_t>(limit, 0, std::max<int64_t>(room, 0))) {
    // Noise made ahead only saves time: a system without the room or the thread to spare
    // renders as if none had been asked for.
    try {
        averages_.reserve(static_cast<size_t>(std::max<int64_t>(room, 0)));
        thread_ = std::thread([this] { run(); });
    } catch (const std::exception&) {
        limit_ = 0;
    }
}

NoiseAhead::~NoiseAhead() { stop(); }

void NoiseAhead::stop() {
    stopping_.store(true, std::memory_order_relaxed);
    if (thread_.joinable()) thread_.join();
}

SampleBuffer NoiseAhead::take() {
    stop();
    made_.store(0, std::memory_order_release);
    return std::move(averages_);
}

void NoiseAhead::run() {
    int64_t made = 0;
    while (made < limit_ && !stopping_.load(std::memory_order_relaxed)) {
        const int64_t count = std::min(STRETCH, limit_ - made);
        // Within the reserved room: the buffer never moves.
        averages_.resize(static_cast<size_t>(made + count));
        noiseAverages(1, static_cast<uint64_t>(made), count, averages_.data() + made);
        made += count;
        made_.store(made, std::memory_order_release);
    }
}

}  // namespace varnelo
