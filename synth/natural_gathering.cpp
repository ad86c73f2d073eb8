/*
 * Holds each part's thread until all have come or left; the last arrival then renders the joined
 * parts from its own thread while the others sleep on one condition variable. A single mutex
 * guards the shared state and is released during that render, whose callback takes it again to
 * publish each part's end.
 */
#include "synth/natural_gathering.h"

#include "driver/diagnostics.h"

namespace varnelo {

// The count starts at the number of parts, so each index must render or leave, or the others wait
// until giveUp.
NaturalGathering::NaturalGathering(size_t parts, int threads)
    : parts_(parts), came_(parts, false), rendered_(parts, false), failures_(parts), waiting_(parts), threads_(threads) {}

void NaturalGathering::render(size_t index, const FrameList& frames, const NaturalVoice& voice, float* out) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (givenUp_ && !rendering_) {
        lock.unlock();
        naturalRenderFast(frames, voice, out, threads_);
        return;
    }
    // Keeps just the address of the frames, which must outlive the joint render.
    parts_[index] = {&frames, voice, out};
    came_[index] = true;
    arrived(lock);
    while (!rendered_[index] && !(givenUp_ && !rendering_)) changed_.wait(lock);
    if (!rendered_[index]) {
        // Given up before every part came: this one renders alone.
        parts_[index] = {};
        lock.unlock();
        naturalRenderFast(frames, voice, out, threads_);
        return;
    }
    if (failures_[index]) std::rethrow_exception(failures_[index]);
}

void NaturalGathering::leave(size_t index) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Leaving after having come does nothing, so an index is counted down once.
    if (came_[index]) return;
    came_[index] = true;
    arrived(lock);
}

void NaturalGathering::giveUp() {
    std::lock_guard<std::mutex> lock(mutex_);
    givenUp_ = true;
    changed_.notify_all();
}

void NaturalGathering::arrived(std::unique_lock<std::mutex>& lock) {
    if (--waiting_ > 0 || givenUp_) return;
    // Set before the lock opens, so a later giveUp can't send waiting parts off to render alone
    // into buffers already being written.
    rendering_ = true;
    std::exception_ptr failure;
    std::vector<NaturalPart> sung;
    std::vector<size_t> indices;
    try {
        for (size_t i = 0; i < parts_.size(); ++i) {
            if (!parts_[i].frames) continue;
            sung.push_back(parts_[i]);
            // Maps positions in sung back to parts: if part 1 of 3 left, indices is {0, 2}.
            indices.push_back(i);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    lock.unlock();
    if (!failure) {
        try {
            naturalRenderParts(sung, threads_, [&](size_t part, std::exception_ptr partFailure) {
                const std::lock_guard<std::mutex> done(mutex_);
                failures_[indices[part]] = std::move(partFailure);
                rendered_[indices[part]] = true;
                changed_.notify_all();
            });
        } catch (...) {
            failure = std::current_exception();
        }
    }
    lock.lock();
    // A render that failed before it could tell every part fails the parts still waiting.
    for (size_t i = 0; i < parts_.size(); ++i) {
        if (!parts_[i].frames || rendered_[i]) continue;
        failures_[i] = failure;
        if (!failures_[i]) {
            try {
                internalError("natural_gathering", "every part is told its end");
            } catch (...) {
                failures_[i] = std::current_exception();
            }
        }
        rendered_[i] = true;
    }
    changed_.notify_all();
}

}  // namespace varnelo
