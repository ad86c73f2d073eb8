/*
 * Moves blocks through a ring of slots under one mutex and one condition variable. The calling
 * thread starts the workers, does its share of the planning, and then for each block in turn
 * prepares unclaimed blocks or waits until that block is ready, and consumes it. Claims are handed
 * out in block order, and nextToPrepare_ and consumed_ bound them so that a slot is not refilled
 * before its block is consumed. The caller's four functions run with the mutex released.
 */
#include "synth/block_pipeline.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace varnelo {

namespace {

// Threads besides the calling one: 4 gives 3, 1 or 0 gives none, and 100 is first cut to 64 and
// gives 63.
int workersFor(int threads) { return std::max(0, std::min(threads, 64) - 1); }

class Pipeline {
public:
    Pipeline(const BlockPipeline& work, int64_t slots)
        : work_(work), slots_(slots), ready_(static_cast<size_t>(slots), -1) {}

    void run(int workers) {
        std::vector<std::thread> pool;
        pool.reserve(static_cast<size_t>(workers));
        // No more workers than blockCount - 1: 3 blocks get at most 2, since the calling thread
        // prepares too.
        for (int w = 0; w < workers && w + 1 < work_.blockCount; ++w) {
            try {
                pool.emplace_back([this, w] { workerLoop(w == 0); });
            } catch (const std::system_error&) {
                break;
            }
        }
        try {
            callerLoop(pool.empty());
        } catch (...) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                // With nothing left to claim, waiting workers leave their loops even if planning
                // never finished; otherwise the joins below would hang.
                nextToPrepare_ = work_.blockCount;
                if (!failure_) failure_ = std::current_exception();
                changed_.notify_all();
            }
            for (std::thread& thread : pool) thread.join();
            throw;
        }
        for (std::thread& thread : pool) thread.join();
    }

private:
    size_t slotOf(int64_t block) const { return static_cast<size_t>(block % slots_); }

    // The next block to prepare, or -1 when none may be prepared yet.
    int64_t claim() {
        // With 9 slots and nothing consumed, blocks 0 to 8 may be claimed; block 9 shares slot 0
        // and waits until consumed_ is 1. The mutex must be held.
        if (plansLeft_ == 0 && nextToPrepare_ < work_.blockCount && nextToPrepare_ < consumed_ + slots_) {
            return nextToPrepare_++;
        }
        return -1;
    }

    // Call with the mutex held and from inside a catch block; the first failure is kept and later
    // ones are dropped.
    void fail() {
        if (!failure_) failure_ = std::current_exception();
    }

    void planned(std::unique_lock<std::mutex>& lock) {
        if (!lock.owns_lock()) lock.lock();
        --plansLeft_;
        changed_.notify_all();
    }

    // Enters and leaves with the lock held, but works without it so that other threads can prepare
    // their blocks meanwhile.
    void prepare(std::unique_lock<std::mutex>& lock, int64_t block) {
        lock.unlock();
        try {
            work_.prepare(block, static_cast<int64_t>(slotOf(block)));
            lock.lock();
        } catch (...) {
            lock.lock();
            fail();
        }
        // Marked ready even after a failure, so that the calling thread stops waiting for this
        // block and finds failure_.
        ready_[slotOf(block)] = block;
        changed_.notify_all();
    }

    void workerLoop(bool plans) {
        std::unique_lock<std::mutex> lock(mutex_, std::defer_lock);
        if (plans) {
            try {
                work_.planOnWorker();
            } catch (...) {
                lock.lock();
                fail();
                lock.unlock();
            }
            planned(lock);
        } else {
            lock.lock();
        }
        for (;;) {
            const int64_t block = claim();
            if (block >= 0) {
                prepare(lock, block);
                continue;
            }
            if (nextToPrepare_ >= work_.blockCount || failure_) break;
            changed_.wait(lock);
        }
    }

    void callerLoop(bool alone) {
        work_.planOnCaller();
        if (alone) work_.planOnWorker();
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (alone) --plansLeft_;
            planned(lock);
            while (plansLeft_ > 0) changed_.wait(lock);
            if (failure_) std::rethrow_exception(failure_);
        }
        for (int64_t block = 0; block < work_.blockCount; ++block) {
            {
                std::unique_lock<std::mutex> lock(mutex_);
                while (ready_[slotOf(block)] != block) {
                    const int64_t mine = claim();
                    if (mine >= 0) {
                        prepare(lock, mine);
                    } else {
                        changed_.wait(lock);
                    }
                }
                if (failure_) std::rethrow_exception(failure_);
            }
            work_.consume(block, static_cast<int64_t>(slotOf(block)));
            // Counting the block as consumed only now gives its slot back, and the wakeup lets a
            // waiting worker claim it.
            std::lock_guard<std::mutex> lock(mutex_);
            ++consumed_;
            changed_.notify_all();
        }
    }

    const BlockPipeline& work_;
    const int64_t slots_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<int64_t> ready_;
    int64_t nextToPrepare_ = 0;
    int64_t consumed_ = 0;
    int plansLeft_ = 2;
    std::exception_ptr failure_;
};

}  // namespace

int64_t blockPipelineSlots(int64_t blockCount, int threads) {
    return std::min<int64_t>(blockCount, 2 * (workersFor(threads) + 1) + 1);
}

void blockPipelineRun(const BlockPipeline& pipeline, int threads) {
    if (pipeline.blockCount <= 0) return;
    Pipeline running(pipeline, blockPipelineSlots(pipeline.blockCount, threads));
    running.run(workersFor(threads));
}

}  // namespace varnelo
