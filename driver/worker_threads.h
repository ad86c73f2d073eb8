#pragma once
// A piece of work run on several threads at once, each taking its share from a common
// counter: the calling thread and up to count - 1 helpers, fewer where the system has no
// thread to give (the caller's own always runs).
#include <cstddef>
#include <functional>

namespace varnelo {

// Runs work on up to count threads at once (the calling one included) and returns when
// every one of them has returned. work must not throw.
void runOnThreads(size_t count, const std::function<void()>& work);

}  // namespace varnelo
