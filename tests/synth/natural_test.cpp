// The natural sound: a period that is no whole number of samples still gives the pitch
// asked for, the vibrato's rate, depth and onset, vowels on their beat, the sounding pitch
// and the singer of a part, and a render that is finite, loudness-normalised and the same
// with either renderer and any threads.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "driver/diagnostics.h"
#include "driver/driver.h"
#include "frames/frame.h"
#include "frames/passes.h"
#include "phonemes/phonemes.h"
#include "spans/natural.h"
#include "spans/span.h"
#include "tests/support/test_support.h"
#include "synth/formulas.h"
#include "synth/loudness.h"
#include "synth/natural_render.h"
#include "synth/render_all.h"
#include "synth/synthesizer.h"

namespace varnelo {
namespace {

// Durations are in samples: 27562 is about 0.625 s. The lyric is a fixed filler, as the phonemes
// are given directly.
std::unique_ptr<Note> sungNote(char step, int32_t octave, int32_t duration, const char* phonemes) {
    auto note = std::make_unique<Note>();
    note->step = step;
    note->octave = octave;
    note->duration = duration;
    note->lyric = "la";
    note->phonemes = phonemes;
    return note;
}

// A rest has no phonemes, so code that goes through the notes must not read them here.
std::unique_ptr<Note> rest(int32_t duration) {
    auto note = std::make_unique<Note>();
    note->rest = 1;
    note->duration = duration;
    return note;
}

TEST(NaturalGlottis, AFractionalPeriodGivesThePitchAskedFor) {
    // Periods of 400.9, 189.03, 100.23 and 44.65 samples: the closures counted over ten
    // seconds give the pitch within a thousandth of a cent.
    for (const double hz : {110.0, 233.3, 440.0, 987.77}) {
        SCOPED_TRACE(hz);
        // The phase is a 32-bit fraction of a cycle, with 2^32 for a full turn. At 440 Hz the step
        // is 440 / 44100 of that, about 42.85 million.
        const uint32_t step = naturalPhaseStep(hz);
        const uint32_t closure = naturalClosure(0.6);
        uint32_t phase = 0;
        int64_t closures = 0;
        int64_t first = -1, last = -1;
        for (int64_t i = 0; i < 441000; ++i) {
            // Unsigned overflow wraps the phase into the next cycle and keeps the remainder, which
            // is how a period can have a fractional length.
            const uint32_t next = phase + step;
            // Holds once per cycle, on the step that reaches the closure. On the step that wraps,
            // next is small again and doesn't count.
            if (phase < closure && next >= closure) {
                if (first < 0) first = i;
                last = i;
                ++closures;
            }
            const float v = naturalPulse(phase, step, closure, 1.0 / closure);
            ASSERT_TRUE(std::isfinite(v));
            ASSERT_LE(std::fabs(v), 1.0f);
            phase = next;
        }
        // n closures span n - 1 periods, so the cut cycles at both ends drop out. An error of one
        // sample in 441000 is about 0.004 cents, well inside the limit of 0.2.
        const double measured = static_cast<double>(closures - 1) / (static_cast<double>(last - first) / 44100.0);
        EXPECT_LT(std::fabs(1200.0 * std::log2(measured / hz)), 0.2);
    }
    // A pitch of zero, below zero or not a number gives a step of 0, so the phase stands still.
    EXPECT_EQ(naturalPhaseStep(0.0), 0u);
    EXPECT_EQ(naturalPhaseStep(-5.0), 0u);
    EXPECT_EQ(naturalPhaseStep(NAN), 0u);
    // The step is capped at 2^31, half a cycle per sample, which is 22050 Hz.
    EXPECT_EQ(naturalPhaseStep(1e9), 2147483648u);
}

// One voiced frame list of a single note of the given length, cut as the frames stage cuts it.
std::unique_ptr<FrameList> noteFrames(SpanList& spans, int32_t length) {
    growAppend(spans, spanNew(PHONEME_IY, 1, 1, length, 220.0f));
    FrameSettings settings;
    settings.sound = Sound::natural;
    // One note covers the whole span, so its length is the length the vibrato rule sees.
    settings.notes = {{0, length, false}};
    return frameBuildFromSpans(spans, settings);
}

// The cases 0.79 and 0.8 stand on either side of the shortest note that gets a vibrato, 0.8 s or
// 35280 samples.
TEST(NaturalVibrato, LongNotesOnlyGrowingInAtFiveToSixHertz) {
    const struct Case {
        double seconds;
        bool vibrato;
    } cases[] = {{0.5, false}, {0.79, false}, {0.8, true}, {1.0, true}, {2.5, true}, {6.0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        std::unique_ptr<SpanList> owned = growCreate<Span>();
        SpanList& spans = *owned;
        const auto length = static_cast<int32_t>(c.seconds * 44100.0);
        std::unique_ptr<FrameList> frames = noteFrames(spans, length);
        // Taken over all frames, as those in the onset are shallow and the lower bound holds for
        // the deepest one.
        float deepest = 0.0f;
        for (int32_t i = 0; i < frames->size; ++i) {
            const Frame& frame = *growGet(*frames, i);
            deepest = std::max(deepest, frame.vibratoCents);
            if (!c.vibrato) {
                EXPECT_EQ(frame.vibratoCents, 0.0f);
                continue;
            }
            EXPECT_GE(frame.vibratoRate, 5.0f);
            EXPECT_LE(frame.vibratoRate, 6.0f);
            // The time at the end of frame i, so a frame may be as deep as the onset allows at its
            // last sample. Halfway in, at 0.15 s, that is 20 cents.
            const double at = static_cast<double>(i + 1) * FRAME_SAMPLES / 44100.0;
            // Growing in over 0.3 s: never deeper than the share of the onset gone by.
            EXPECT_LE(frame.vibratoCents, 40.0 * std::min(1.0, at / 0.3) + 1e-3);
        }
        if (c.vibrato) {
            // 40 to 80 cents peak to peak: a peak depth of 20 to 40.
            EXPECT_GE(deepest, 20.0f);
            EXPECT_LE(deepest, 40.0f);
        }
    }
    // Each note its own rate and depth, the same on every run.
    const VibratoShape a = frameVibratoShape(3), b = frameVibratoShape(4);
    // The shape follows from the number passed in, so neighbouring notes differ while a repeated
    // call gives the same rate.
    EXPECT_NE(a.rate, b.rate);
    EXPECT_EQ(a.rate, frameVibratoShape(3).rate);
}

// Consonants before a vowel have to take their time from before the beat. For the first note that
// time comes out of the lead-in, which is why each expected beat is shifted by it.
TEST(NaturalSpans, EveryVowelStartsOnItsBeat) {
    std::unique_ptr<GrowList<Note>> ownedNotes = growCreate<Note>();
    GrowList<Note>& notes = *ownedNotes;
    growAppend(notes, sungNote('A', 3, 27562, "STR IY1 T"));
    growAppend(notes, sungNote('C', 4, 27562, "K L IY1 N"));
    growAppend(notes, rest(13781));
    growAppend(notes, sungNote('E', 4, 55125, "S P R IH1 NG"));
    growAppend(notes, sungNote('D', 4, 27562, "AA1"));
    // Index 2 is left out because it is the rest, which has no phonemes to dereference.
    for (Note* note : {growGet(notes, 0), growGet(notes, 1), growGet(notes, 3), growGet(notes, 4)}) {
        std::string& text = *note->phonemes;
        // The spaces are there for the reader and must be gone before the spans are built.
        std::erase(text, ' ');
    }
    SpanSettings settings;
    settings.sound = Sound::natural;
    std::unique_ptr<SpanList> spans = spanBuildFromNotes(notes, Console{}, settings);
    std::vector<int64_t> vowels;
    int64_t at = 0;
    for (int32_t i = 0; i < spans->size; ++i) {
        const Span& span = *growGet(*spans, i);
        // Picks the vowel span that anchors a note and passes over silence, consonants and the
        // other spans.
        if (span.noteAnchor == 1 && span.phoneme != PHONEME_SILENCE && (span.flags & PH_VOWEL)) {
            const Span& before = *growGet(*spans, i - 1);
            // A transition into the vowel counts as part of it. If one of 300 samples ends at
            // 5000, the vowel starts at 4700.
            vowels.push_back(before.phoneme == PHONEME_TRANSITION ? at - before.sampleCount : at);
        }
        // Added after the check, so that at is the start of the span being looked at.
        at += span.sampleCount;
    }
    // Four beats for four sung notes, as the rest adds time but no vowel. After the lead-in they
    // fall at 0, 27562, 68905 and 124030.
    const std::vector<int64_t> beats = {NATURAL_LEAD_IN_SAMPLES, NATURAL_LEAD_IN_SAMPLES + 27562,
                                        NATURAL_LEAD_IN_SAMPLES + 27562 * 2 + 13781,
                                        NATURAL_LEAD_IN_SAMPLES + 27562 * 2 + 13781 + 55125};
    EXPECT_EQ(vowels, beats);
}

TEST(NaturalSpans, SoundingPitchAndSinger) {
    Note a4;
    a4.step = 'A';
    a4.octave = 4;
    // The shift is in semitones: 12 down halves the pitch, and 3 up multiplies it by 2^(3/12).
    EXPECT_FLOAT_EQ(spanSoundingPitch(a4, 0), 440.0f);
    EXPECT_FLOAT_EQ(spanSoundingPitch(a4, -12), 220.0f);
    EXPECT_FLOAT_EQ(spanSoundingPitch(a4, 3), static_cast<float>(440.0 * std::pow(2.0, 0.25)));
    std::unique_ptr<GrowList<Note>> ownedLow = growCreate<Note>(), ownedHigh = growCreate<Note>();
    GrowList<Note>& low = *ownedLow;
    GrowList<Note>& high = *ownedHigh;
    growAppend(low, sungNote('G', 2, 100, "AA1"));
    growAppend(high, sungNote('E', 5, 100, "AA1"));
    // A name that tells the voice wins over the notes, so a Tenor on E5 stays a tenor. Other names
    // leave the choice to the pitch after the shift: E5 down 12 is E4 and G2 up 19 is D4, and both
    // give a tenor.
    const struct Case {
        const char* name;
        const GrowList<Note>* notes;
        int32_t shift;
        Singer singer;
    } cases[] = {
        {"Soprano", &low, 0, Singer::soprano},  {"Sopran 1", &low, 0, Singer::soprano},
        {"Alto", &low, 0, Singer::alto},        {"Contralto", &low, 0, Singer::alto},
        {"Tenore", &low, 0, Singer::tenor},     {"Tenor", &high, 0, Singer::tenor},
        {"Basso", &high, 0, Singer::bass},      {"Baritone", &high, 0, Singer::bass},
        {"Voice", &low, 0, Singer::bass},       {"Voice", &high, 0, Singer::soprano},
        {"", &high, -12, Singer::tenor},        {"Stimme", &low, 19, Singer::tenor},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(spanChooseSinger(c.name, *c.notes, c.shift), c.singer);
    }
}

TEST(NaturalRender, FiniteLoudnessNormalisedAndTheSameEveryWay) {
    const std::string demo = test::sourcePath("examples/demo.musicxml");
    test::TempDir dir;
    std::string reference;
    // Two threads run twice, so that a result depending on their timing has a chance to show.
    const std::vector<std::vector<std::string>> ways = {
        {"--renderer", "plain"}, {"--renderer", "fast", "--threads", "1"}, {"--renderer", "fast", "--threads", "2"},
        {"--renderer", "fast", "--threads", "2"}};
    for (const auto& way : ways) {
        std::vector<std::string> args = {demo, "-o", dir.file("n.wav"), "--sound", "natural", "--no-pause", "-q"};
        args.insert(args.end(), way.begin(), way.end());
        ASSERT_EQ(test::runVarnelo(dir.path(), args).status, 0);
        const std::string wav = test::readFile(dir.file("n.wav"));
        // The plain renderer runs first and sets the bytes that the other ways must match, header
        // included.
        if (reference.empty()) reference = wav;
        EXPECT_EQ(wav, reference) << way[1];
    }
    // The samples: finite, at -16 LUFS, true peak at most -1 dBFS.
    std::vector<float> samples((reference.size() - 44) / 2);
    for (size_t i = 0; i < samples.size(); ++i) {
        // Read as unsigned, so a low byte of 0x80 or more doesn't spread its sign over the high
        // one. Bytes 0x00 and 0x80 make 32768, which as int16_t is -32768 and gives -1.0.
        const auto lo = static_cast<unsigned char>(reference[44 + 2 * i]);
        const auto hi = static_cast<unsigned char>(reference[45 + 2 * i]);
        samples[i] = static_cast<float>(static_cast<int16_t>(static_cast<uint16_t>(lo | hi << 8)) / 32768.0);
    }
    const LoudnessFigures figures = loudnessMeasure(samples.data(), static_cast<int64_t>(samples.size()));
    EXPECT_NEAR(figures.integrated, -16.0, 0.1);
    // Leaves 0.05 dB of room above the -1 dBFS limit.
    EXPECT_LE(20.0 * std::log10(figures.truePeak), -0.95);
    double sum = 0.0;
    for (float v : samples) sum += v;
    // The mean must be near zero, so the sound carries no constant offset. The limit is about 16
    // steps of a 16-bit sample.
    EXPECT_LT(std::fabs(sum / static_cast<double>(samples.size())), 0.0005);
}

TEST(NaturalRender, NoNumberLeavesTheRendererThatIsNoNumber) {
    // Extreme frames: no pitch, a pitch above half the sample rate, zero-length frames.
    std::unique_ptr<SpanList> owned = growCreate<Span>();
    SpanList& spans = *owned;
    growAppend(spans, spanNew(PHONEME_IY, 1, 0, 4410, 30000.0f));
    // A span of no samples between two sounding ones. The total stays 4410 + 0 + 4410 = 8820, the
    // count compared below.
    growAppend(spans, spanNew(PHONEME_S, 0, 0, 0, 0.0f));
    growAppend(spans, spanNew(28, 1, 0, 4410, 0.0f));
    // Changes the spans in place, so it comes before they are cut into frames.
    spanApplyNaturalTargets(spans, Singer::soprano);
    FrameSettings settings;
    settings.sound = Sound::natural;
    std::unique_ptr<FrameList> frames = frameBuildFromSpans(spans, settings);
    std::vector<float> plain(8820 + 16), fast(8820 + 16);
    naturalRenderPlain(*frames, naturalVoiceFor(Singer::soprano), plain.data());
    naturalRenderFast(*frames, naturalVoiceFor(Singer::soprano), fast.data(), 2);
    for (size_t i = 0; i < 8820; ++i) {
        // Checking the plain samples is enough: the next line ties the fast ones to them, and a
        // NaN would not equal anything.
        ASSERT_TRUE(std::isfinite(plain[i])) << i;
        ASSERT_EQ(plain[i], fast[i]) << i;
    }
}

// The floats of both renderers, every way, on real songs: the demo has phrases, the
// bench songs long notes, a soprano and a transposed bass.
TEST(NaturalRender, FastSamplesAreThePlainOnes) {
    for (const char* score : {"examples/demo.musicxml", "bench/songs/long_notes.musicxml", "bench/songs/soprano.musicxml",
                              "bench/songs/transposed_bass.musicxml"}) {
        SCOPED_TRACE(score);
        RunOptions options;
        options.scorePath = test::sourcePath(score);
        options.dictionaryPath = test::sourcePath("data/varnelo-dictionary.txt");
        options.dictionaryGiven = true;
        options.sound = "natural";
        Console console;
        // The rendering happens inside the callback, where the frames handed over by reference are
        // alive.
        driverStages(options, nullptr, console,
                     [](std::unique_ptr<Synthesizer>, const FrameList& frames, const DriverVoice& voice) {
                         int64_t total = 0;
                         for (int32_t j = 0; j < frames.size; ++j) total += growGet(frames, j)->sampleCount;
                         const NaturalVoice singer = naturalVoiceFor(voice.singer);
                         std::vector<float> plain(static_cast<size_t>(total));
                         // Rendered once per song, as the plain renderer takes no thread count.
                         naturalRenderPlain(frames, singer, plain.data());
                         for (const int threads : {1, 2, 3}) {
                             // A new buffer for each thread count, so no run is compared on
                             // samples left by another.
                             std::vector<float> fast(static_cast<size_t>(total));
                             naturalRenderFast(frames, singer, fast.data(), threads);
                             // Bytes are compared, so even the sign of a zero must match. i ends
                             // on the first difference, which the message then shows.
                             size_t i = 0;
                             while (i < plain.size() && std::memcmp(&plain[i], &fast[i], sizeof(float)) == 0) ++i;
                             ASSERT_EQ(i, plain.size()) << threads << " threads: " << plain[i] << " " << fast[i];
                         }
                     });
    }
}

}  // namespace
}  // namespace varnelo
