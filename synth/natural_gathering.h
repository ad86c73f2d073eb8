#pragma once
// Parts sung on threads of their own meet before their natural voices render: each brings
// its frames and waits, and the last to come renders every part's samples together
// (naturalRenderParts), so that their filters run side by side; each part goes on as soon
// as its own samples are in. A part that fails before its render leaves instead; when the
// threads for every part cannot be had, the gathering is given up and each part renders on
// its own.
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <vector>

#include "synth/natural_lanes.h"

namespace varnelo {

class NaturalGathering {
public:
    NaturalGathering(size_t parts, int threads);

    // Part index's frames: returns once its samples are in out (throws when their render
    // failed).
    void render(size_t index, const FrameList& frames, const NaturalVoice& voice, float* out);
    // Part index will not render (it failed, or it was never started).
    void leave(size_t index);
    // Every part waiting or still to come renders on its own.
    void giveUp();

private:
    // With the lock held: the last part to come renders them all.
    void arrived(std::unique_lock<std::mutex>& lock);

    std::vector<NaturalPart> parts_;
    std::vector<bool> came_;
    std::vector<bool> rendered_;
    std::vector<std::exception_ptr> failures_;
    size_t waiting_;
    int threads_;
    bool rendering_ = false, givenUp_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
};

}  // namespace varnelo
