#pragma once
// Frame building: every span is cut into 441-sample frames (10 ms), the last frame of a
// span taking what is left; each frame holds the targets of the span's paths at its end.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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
    // The natural sound's own values (0 in the classic sound): the aspiration noise, the
    // shape of the fricative branch, and the vibrato: its peak depth at the frame's end in
    // cents, its rate, and its phase (in cycles) at the frame's first sample.
    float aspirationAmp = 0.0f;
    int32_t frication = 0;
    float vibratoCents = 0.0f;
    float vibratoRate = 0.0f;
    float vibratoPhase = 0.0f;
};

using FrameList = GrowList<Frame>;

// Cuts the spans into frames (writing each span's firstFrame and lastFrame) and runs the
// frame passes.
std::unique_ptr<FrameList> frameBuildFromSpans(SpanList& spans);

// Where a note of the score lies in the song, in samples.
struct FrameNoteTime {
    int64_t start = 0;
    int64_t length = 0;
    bool rest = false;
};
// The notes' places: one after the other from leadIn on.
std::vector<FrameNoteTime> frameNoteTimes(const GrowList<Note>& notes, int64_t leadIn);

// The classic sound's frames are those above; the natural sound's keep the pitch glides
// and the voicing fades, leave out the shimmer and add the vibrato of the long notes.
struct FrameSettings {
    Sound sound = Sound::classic;
    std::vector<FrameNoteTime> notes;
};
std::unique_ptr<FrameList> frameBuildFromSpans(SpanList& spans, const FrameSettings& settings);
void frameCutSpan(Span& span, FrameList& frames);
// Scales every frame's output gain by its span's gain (the note's dynamics); frames at
// gain 1 are left untouched.
void frameApplyGain(FrameList& frames);
// Writes the frames as tab-separated text; ends the run when the file cannot be written.
void frameWriteTable(const FrameList& frames, const std::string& path);
// The same table written to an open stream (the caller checks and closes it).
void frameWriteTable(const FrameList& frames, std::FILE* file);

}  // namespace varnelo
