#pragma once
// A pipeline of blocks on threads, knowing nothing of what a block holds: blocks are
// prepared in order into a ring of slots, on worker threads and on the calling thread
// while it waits, and consumed in order on the calling thread; block b may be prepared
// once block b - slots is consumed. Two planning steps run side by side before any block
// is prepared: one on the calling thread, one on the first worker (on the calling thread
// too when there is none). A failure on any thread stops the pipeline and is rethrown on
// the calling thread, after every worker has stopped.
#include <cstdint>
#include <functional>

namespace varnelo {

struct BlockPipeline {
    int64_t blockCount = 0;
    std::function<void()> planOnCaller;
    std::function<void()> planOnWorker;
    std::function<void(int64_t block, int64_t slot)> prepare;  // on any thread
    std::function<void(int64_t block, int64_t slot)> consume;  // on the calling thread, in order
};

// The slots that threads (the calling one included) need: enough for every thread to
// prepare one block while the calling thread consumes another.
int64_t blockPipelineSlots(int64_t blockCount, int threads);
// Runs the pipeline with at most threads threads, the calling one included; a system that
// cannot start another thread runs with the threads it has.
void blockPipelineRun(const BlockPipeline& pipeline, int threads);

}  // namespace varnelo
