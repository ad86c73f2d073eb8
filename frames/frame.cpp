#include "frames/frame.h"

#include <cstdio>
#include <string_view>
#include <vector>

#include "frames/passes.h"
#include "phonemes/phonemes.h"

namespace varnelo {

namespace {

// start + (end - start) x position, in double, rounded to float where it is stored.
float framePath(float start, float end, float position) {
    return static_cast<float>(static_cast<double>(start) +
                              (static_cast<double>(end) - static_cast<double>(start)) * static_cast<double>(position));
}

// Weight of an eased formant path at t: a falling formant holds and drops late (t^3), a
// rising or level one moves early and settles (1 - (1 - t)^3).
float frameEaseWeight(float start, float end, float t) {
    const double position = static_cast<double>(t);
    if (end < start) return static_cast<float>(position * position * position);
    const double u = static_cast<double>(static_cast<float>(1.0 - position));
    return static_cast<float>(1.0 - u * u * u);
}

struct FrameFileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

std::unique_ptr<FrameList> frameBuildFromSpans(SpanList& spans) {
    std::unique_ptr<FrameList> frames = growCreate<Frame>();
    for (int32_t i = 0; i < spans.size; ++i) frameCutSpan(*growGet(spans, i), *frames);
    frameSmoothPitch(*frames);
    frameAddShimmer(spans, *frames);
    frameFadeVoicing(*frames);
    frameApplyGain(*frames);
    return frames;
}

std::unique_ptr<FrameList> frameBuildFromSpans(SpanList& spans, const FrameSettings& settings) {
    if (settings.sound == Sound::classic) return frameBuildFromSpans(spans);
    std::unique_ptr<FrameList> frames = growCreate<Frame>();
    for (int32_t i = 0; i < spans.size; ++i) frameCutSpan(*growGet(spans, i), *frames);
    frameSmoothPitch(*frames);
    frameFadeVoicing(*frames);
    frameAddVibrato(*frames, settings.notes);
    frameApplyGain(*frames);
    return frames;
}

std::vector<FrameNoteTime> frameNoteTimes(const GrowList<Note>& notes, int64_t leadIn) {
    std::vector<FrameNoteTime> times;
    times.reserve(static_cast<size_t>(notes.size));
    int64_t at = leadIn;
    for (int32_t i = 0; i < notes.size; ++i) {
        const Note& note = *growGet(notes, i);
        times.push_back({at, note.duration, note.rest != 0});
        at += note.duration;
    }
    return times;
}

void frameApplyGain(FrameList& frames) {
    for (int32_t i = 0; i < frames.size; ++i) {
        Frame* frame = growGet(frames, i);
        // At mf the gain is exactly 1 and the frame is left as it is.
        if (frame->span == nullptr || frame->span->gain == 1.0) continue;
        frame->outputGain = static_cast<float>(static_cast<double>(frame->outputGain) * frame->span->gain);
    }
}

void frameCutSpan(Span& span, FrameList& frames) {
    const int64_t length = span.sampleCount;
    // Positions within the span; 64 bits, so e + 441 cannot overflow near the int32 limit.
    int64_t pos = 0;
    int64_t e = 0;
    do {
        e += FRAME_SAMPLES;
        int64_t n = FRAME_SAMPLES;
        if (e > length) {
            e = length;
            n = length - pos;  // a negative span gives one frame of its negative length
        }
        // A span of no samples ends on its end targets at once: 0 / 0 would be no number.
        const float t = length == 0 ? 1.0f : static_cast<float>(static_cast<double>(e) / static_cast<double>(length));

        auto frame = std::make_unique<Frame>();
        frame->span = &span;
        frame->pitch = span.pitch;
        frame->sampleCount = static_cast<int32_t>(n);
        for (int k : {0, 3, 4}) frame->formant[k] = framePath(span.startFormant[k], span.endFormant[k], t);
        frame->bandwidth[0] = framePath(span.startBandwidth[0], span.endBandwidth[0], t);
        for (int k : {1, 2}) {
            // The formant's direction picks the curve for its bandwidth as well.
            const float w = frameEaseWeight(span.startFormant[k], span.endFormant[k], t);
            frame->formant[k] = framePath(span.startFormant[k], span.endFormant[k], w);
            frame->bandwidth[k] = framePath(span.startBandwidth[k], span.endBandwidth[k], w);
        }
        frame->bandwidth[3] = span.endBandwidth[3];
        frame->bandwidth[4] = span.endBandwidth[4];
        frame->voicingAmp = framePath(span.startVoicingAmp, span.endVoicingAmp, t);
        frame->noiseAmp = framePath(span.startNoiseAmp, span.endNoiseAmp, t);
        frame->outputGain = framePath(span.startOutputGain, span.endOutputGain, t);
        frame->aspirationAmp = framePath(span.startAspirationAmp, span.endAspirationAmp, t);
        frame->frication = span.frication;
        if (span.stress == 1) frame->outputGain = static_cast<float>(static_cast<double>(frame->outputGain) * 1.25);

        const int32_t index = growAppend(frames, std::move(frame));
        if (span.firstFrame == -1) span.firstFrame = index;
        span.lastFrame = index;
        pos += n;
    } while (pos < length);
}

void frameWriteTable(const FrameList& frames, std::FILE* file) {
    std::fputs("i\tphoneme\tsampleCount\tpitch\tf1\tf2\tf3\tf4\tf5\tb1\tb2\tb3\tb4\tb5\t"
               "voicingAmp\tnoiseAmp\toutputGain\n",
               file);
    for (int32_t i = 0; i < frames.size; ++i) {
        const Frame* frame = growGet(frames, i);
        if (frame->span == nullptr) internalError("frame", "frame->span != NULL");
        const int32_t phoneme = frame->span->phoneme;
        if (phoneme < 0 || phoneme >= PHONEME_COUNT) internalError("frame", "span->phoneme < PHONEME_COUNT");
        const std::string_view name = phonemeName[static_cast<size_t>(phoneme)];
        std::fprintf(file, "%d\t%.*s\t%d\t%.9g", i, static_cast<int>(name.size()), name.data(), frame->sampleCount,
                     static_cast<double>(frame->pitch));
        for (float value : frame->formant) std::fprintf(file, "\t%.9g", static_cast<double>(value));
        for (float value : frame->bandwidth) std::fprintf(file, "\t%.9g", static_cast<double>(value));
        std::fprintf(file, "\t%.9g\t%.9g\t%.9g\n", static_cast<double>(frame->voicingAmp),
                     static_cast<double>(frame->noiseAmp), static_cast<double>(frame->outputGain));
    }
}

void frameWriteTable(const FrameList& frames, const std::string& path) {
    // The stream's buffer is declared first so that it outlives the stream on every way out.
    std::vector<char> buffer(1 << 16);
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr) fatalError("Unable to write '%s'", path);
    std::unique_ptr<std::FILE, FrameFileCloser> guard(file);
    std::setvbuf(file, buffer.data(), _IOFBF, buffer.size());
    frameWriteTable(frames, file);
    const bool failed = std::ferror(file) != 0;
    const bool closeFailed = std::fclose(guard.release()) != 0;
    if (failed || closeFailed) fatalError("Unable to write '%s'", path);
}

}  // namespace varnelo
