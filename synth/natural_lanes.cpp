#include "synth/natural_lanes.h"

#include <algorithm>
#include <exception>
#include <memory>

#include "driver/worker_threads.h"
#include "synth/kernel_set.h"
#if defined(VARNELO_X86_KERNELS)
#include "synth/natural_lanes_x86.h"
#endif

namespace varnelo {

namespace {

#if defined(VARNELO_X86_KERNELS)
// Each lane's blocks prepared as its filters reach them, into a slot of its own: the
// filters leave a block before they ask for the next.
class LaneBlocks {
public:
    explicit LaneBlocks(const std::vector<std::unique_ptr<NaturalPlan>>& plans)
        : plans_(plans), slots_(plans.size()), position_(plans.size(), 0) {
        for (size_t l = 0; l < plans.size(); ++l) slots_[l].reserveFor(*plans[l]);
    }

    const NaturalBlock* next(int lane) {
        const auto l = static_cast<size_t>(lane);
        if (position_[l] >= plans_[l]->blocks.size()) return nullptr;
        naturalPrepareBlock(*plans_[l], static_cast<int64_t>(position_[l]++), slots_[l]);
        return &slots_[l];
    }

private:
    const std::vector<std::unique_ptr<NaturalPlan>>& plans_;
    std::vector<NaturalBlock> slots_;
    std::vector<size_t> position_;
};

// Up to NATURAL_LANES parts through the lanes of the vector filters, on this thread.
void renderLanes(const NaturalPart* parts, size_t count) {
    std::vector<std::unique_ptr<NaturalPlan>> plans;
    std::vector<NaturalLane> lanes(count);
    for (size_t l = 0; l < count; ++l) {
        plans.push_back(std::make_unique<NaturalPlan>(*parts[l].frames, parts[l].voice));
        NaturalPlan& plan = *plans.back();
        naturalPlanLayout(plan);
        naturalPlanSteps(plan, 0, plan.halfFrame);
        naturalPlanSteps(plan, plan.halfFrame, plan.frames.size);
        lanes[l].plan = &plan;
        lanes[l].out = parts[l].out;
        for (size_t j = 0; j < plan.phraseStart.size(); ++j) {
            if (plan.phraseStart[j]) lanes[l].phraseStarts.push_back(plan.offsets[j]);
        }
    }
    LaneBlocks source(plans);
    const NaturalLaneBlocks blocks{[&](int lane) { return source.next(lane); }};
    avx2::naturalFilterLanes(lanes.data(), static_cast<int>(count), blocks);
}
#endif

}  // namespace

void naturalRenderParts(const std::vector<NaturalPart>& parts, int threads, const NaturalPartDone& done) {
    std::vector<std::exception_ptr> failures(parts.size());
    // A group's end is told at once, so that its parts' threads can go on while others render.
    auto ended = [&](size_t first, size_t count, const std::exception_ptr& failure) {
        for (size_t p = first; p < first + count; ++p) {
            failures[p] = failure;
            if (done) done(p, failure);
        }
    };
#if defined(VARNELO_X86_KERNELS)
    if (kernelsUseAvx2() && parts.size() >= 2) {
        // The parts in groups of NATURAL_LANES, each group on one thread, its blocks
        // prepared there too (where the filters find them in the core's caches); the groups
        // on the threads the run may use.
        const size_t groups = (parts.size() + NATURAL_LANES - 1) / NATURAL_LANES;
        runOnThreads(groups, threads, [&](size_t g) {
            const size_t first = g * NATURAL_LANES;
            const size_t count = std::min(parts.size() - first, static_cast<size_t>(NATURAL_LANES));
            std::exception_ptr failure;
            try {
                if (count >= 2) {
                    renderLanes(parts.data() + first, count);
                } else {
                    naturalRenderFast(*parts[first].frames, parts[first].voice, parts[first].out, 1);
                }
            } catch (...) {
                failure = std::current_exception();
            }
            ended(first, count, failure);
        });
    } else
#endif
    {
        for (size_t p = 0; p < parts.size(); ++p) {
            std::exception_ptr failure;
            try {
                naturalRenderFast(*parts[p].frames, parts[p].voice, parts[p].out, threads);
            } catch (...) {
                failure = std::current_exception();
            }
            ended(p, 1, failure);
        }
    }
    if (done) return;
    for (const std::exception_ptr& failure : failures) {
        if (failure) std::rethrow_exception(failure);
    }
}

}  // namespace varnelo
