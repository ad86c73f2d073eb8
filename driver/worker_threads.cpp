/*
 * Spreads the indexes below count over the caller and helper threads, each drawing its next one
 * from a shared atomic counter.
 */
#include "driver/worker_threads.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

namespace varnelo {

void runOnThreads(size_t count, int threads, const std::function<void(size_t)>& task) {
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) task(i);
    };
    const size_t workers = std::min(count, static_cast<size_t>(std::max(threads, 1)));
    std::vector<std::thread> helpers;
    // From 1, as the caller works too: count 3 and threads 8 start two helpers.
    for (size_t w = 1; w < workers; ++w) {
        try {
            helpers.emplace_back(work);
        } catch (const std::system_error&) {
            // The caller and the helpers already started still draw every index.
            break;
        }
    }
    work();
    for (std::thread& helper : helpers) helper.join();
}

}  // namespace varnelo
