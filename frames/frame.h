#pragma once
// Frame building: every span is cut into 441-sample frames (10 ms), the last frame of a
// span taking what is left; each frame holds the targets of the span's paths at its end.
#include <cstdint>
#include <memory>
#include <string>

#include "driver/grow.h"
#include "spans/span.h"

namespace varnelo {

inline constexpr int32_t FRAME_SAMPLES = 441;

struct Frame {
    const Span* span = nullptr;  // not owned; the span list outlives the frames
    float pitch = 0.0f;
    int32_t sampleCount = 0;
    float formant[5] = {};
    float bandwidth[5] = {};
    float voicingAmp = 0.0f;
    float noiseAmp = 0.0f;
    float outputGain = 0.0f;
};

using FrameList = GrowList<Frame>;

// Cuts the spans into frames (writing each span's firstFrame and lastFrame) and runs the
// frame passes.
std::unique_ptr<FrameList> frameBuildFromSpans(SpanList& spans);
void frameCutSpan(Span& span, FrameList& frames);
// Writes the frames as tab-separated text; ends the run when the file cannot be written.
void frameWriteTable(const FrameList& frames, const std::string& path);
// The same table written to an open stream (the caller checks and closes it).
void frameWriteTable(const FrameList& frames, std::FILE* file);

}  // namespace varnelo
