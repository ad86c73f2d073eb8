/*
 * Serves noise averages from fixed-length stretches that concurrent callers fill once and then
 * copy from. Each stretch moves from EMPTY through MAKING to READY by atomic state. The mutex
 * covers only the stretch list, so no caller waits while noise is computed.
 */
#include "synth/noise_share.h"

#include <algorithm>

#include "synth/noise_block.h"

namespace varnelo {

// Growth moves only the unique_ptrs, so the returned reference stays valid after the lock is
// released.
NoiseShare::Stretch& NoiseShare::stretch(size_t index) {
    const std::lock_guard<std::mutex> lock(mutex_);
    while (stretches_.size() <= index) stretches_.push_back(std::make_unique<Stretch>());
    return *stretches_[index];
}

void NoiseShare::averages(uint32_t seed, uint64_t first, int64_t count, float* out) {
    // Only a fresh generator's noise is shared.
    if (seed != 1 || count <= 0) {
        noiseAverages(seed, first, count, out);
        return;
    }
    const uint64_t end = first + static_cast<uint64_t>(count);
    for (uint64_t at = first; at < end;) {
        const uint64_t index = at / STRETCH;
        const uint64_t begin = index * STRETCH;
        // With first 16000 and count 1000, the passes cover 384 samples up to 16384, then 616.
        const uint64_t stop = std::min(end, begin + STRETCH);
        Stretch& share = stretch(static_cast<size_t>(index));
        int state = share.state.load(std::memory_order_acquire);
        // One caller wins the exchange; a loser's state is reloaded and may already be READY.
        if (state == Stretch::EMPTY && share.state.compare_exchange_strong(state, Stretch::MAKING)) {
            share.values = std::make_unique<float[]>(STRETCH);
            noiseAverages(1, begin, STRETCH, share.values.get());
            share.state.store(Stretch::READY, std::memory_order_release);
            state = Stretch::READY;
        }
        if (state == Stretch::READY) {
            std::copy(share.values.get() + (at - begin), share.values.get() + (stop - begin), out + (at - first));
        } else {
            noiseAverages(1, at, static_cast<int64_t>(stop - at), out + (at - first));
        }
        at = stop;
    }
}

}  // namespace varnelo
