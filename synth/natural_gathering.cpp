#include "synth/natural_gathering.h"

namespace varnelo {

NaturalGathering::NaturalGathering(size_t parts, int threads)
    : parts_(parts), came_(parts, false), waiting_(parts), threads_(threads) {}

void NaturalGathering::render(size_t index, const FrameList& frames, const NaturalVoice& voice, float* out) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (givenUp_ && !rendering_) {
        lock.unlock();
        naturalRenderFast(frames, voice, out, threads_);
        return;
    }
    parts_[index] = {&frames, voice, out};
    came_[index] = true;
    arrived(lock);
    while (!rendered_ && !(givenUp_ && !rendering_)) changed_.wait(lock);
    if (!rendered_) {
        // Given up before every part came: this one renders alone.
        parts_[index] = {};
        lock.unlock();
        naturalRenderFast(frames, voice, out, threads_);
        return;
    }
    if (failure_) std::rethrow_exception(failure_);
}

void NaturalGathering::leave(size_t index) {
    std::unique_lock<std::mutex> lock(mutex_);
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
    rendering_ = true;
    std::vector<NaturalPart> sung;
    for (const NaturalPart& part : parts_) {
        if (part.frames) sung.push_back(part);
    }
    lock.unlock();
    std::exception_ptr failure;
    try {
        naturalRenderParts(sung, threads_);
    } catch (...) {
        failure = std::current_exception();
    }
    lock.lock();
    failure_ = failure;
    rendered_ = true;
    changed_.notify_all();
}

}  // namespace varnelo
