#pragma once
// The noise of a fresh synthesizer depends on the sample index alone, never on the song,
// so a thread of its own can make it while the run is still reading the dictionary and
// the score. It makes it in the buffer that will hold the song's samples: the renderer
// takes each average before it writes the sample over it, and the pages the thread
// touched need no touching again.
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "synth/sample_buffer.h"

namespace varnelo {

class NoiseAhead {
public:
    // Room for about six minutes of samples is set aside (untouched until used); the
    // time before the render is a few milliseconds, so only the first stretches are made.
    static constexpr int64_t DEFAULT_ROOM = int64_t{1} << 24;
    static constexpr int64_t DEFAULT_LIMIT = int64_t{1} << 21;

    // Starts making the averages of samples 0, 1, 2, ... of a generator seeded 1, at most
    // limit of them, in a buffer with room for `room` samples.
    explicit NoiseAhead(int64_t limit = DEFAULT_LIMIT, int64_t room = DEFAULT_ROOM);
    ~NoiseAhead();
    NoiseAhead(const NoiseAhead&) = delete;
    NoiseAhead& operator=(const NoiseAhead&) = delete;

    // Stops the thread at the end of its current stretch and waits for it.
    void stop();
    // How many averages are made: after stop(), buffer()[s] is the mean of the draws of
    // sample s for every s below it.
    int64_t available() const { return made_.load(std::memory_order_acquire); }
    // After stop(): the buffer, holding exactly the averages made; the room stays reserved.
    SampleBuffer take();

private:
    void run();

    int64_t limit_;
    SampleBuffer averages_;
    std::atomic<int64_t> made_{0};
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace varnelo
