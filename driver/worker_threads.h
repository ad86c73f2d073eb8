#pragma once
// Tasks numbered 0 to count - 1 run on several threads at once, each thread taking the next
// task from a common counter: the calling thread and up to threads - 1 helpers, fewer where
// the system has no thread to give (the caller's own always runs).
#include <cstddef>
#include <functional>

namespace varnelo {

// Runs task(0) .. task(count - 1), each once, on up to threads threads (the calling one
// included), and returns when all are done. task must not throw.
void runOnThreads(size_t count, int threads, const std::function<void(size_t)>& task);

}  // namespace varnelo
