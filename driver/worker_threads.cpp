#include "driver/worker_threads.h"

#include <system_error>
#include <thread>
#include <vector>

namespace varnelo {

void runOnThreads(size_t count, const std::function<void()>& work) {
    std::vector<std::thread> helpers;
    for (size_t w = 1; w < count; ++w) {
        try {
            helpers.emplace_back(work);
        } catch (const std::system_error&) {
            break;
        }
    }
    work();
    for (std::thread& helper : helpers) helper.join();
}

}  // namespace varnelo
