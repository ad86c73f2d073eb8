// The span record, note pitches, building spans from notes and the span listing.
#include "spans/span.h"

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "phonemes/phonemes.h"

namespace varnelo {
namespace {

Note sungNote(char step, int32_t octave, int32_t alter, int32_t duration, std::optional<std::string> phonemes) {
    Note note;
    note.step = step;
    note.octave = octave;
    note.alter = alter;
    note.duration = duration;
    note.phonemes = std::move(phonemes);
    return note;
}

struct Expected {
    const char* name;
    int32_t noteAnchor;
    int32_t stress;
    int32_t sampleCount;
};

void expectSpans(const SpanList& spans, const std::vector<Expected>& expected, float pitch) {
    ASSERT_EQ(spans.size, static_cast<int32_t>(expected.size()));
    for (int32_t i = 0; i < spans.size; ++i) {
        const Span& span = *growGet(spans, i);
        const Expected& want = expected[static_cast<size_t>(i)];
        SCOPED_TRACE(testing::Message() << "span " << i);
        EXPECT_EQ(phonemeName[static_cast<size_t>(span.phoneme)], want.name);
        EXPECT_EQ(span.noteAnchor, want.noteAnchor);
        EXPECT_EQ(span.stress, want.stress);
        EXPECT_EQ(span.sampleCount, want.sampleCount);
        EXPECT_EQ(span.pitch, pitch);
    }
}

TEST(Span, NewCopiesTheInventoryTargets) {
    // S switches its first resonator off and its fifth on; both must survive the copy.
    std::unique_ptr<Span> span = spanNew(PHONEME_S, 1, 2, 1234, 330.5f);
    EXPECT_EQ(span->phoneme, PHONEME_S);
    EXPECT_EQ(span->noteAnchor, 1);
    EXPECT_EQ(span->stress, 2);
    EXPECT_EQ(span->sampleCount, 1234);
    EXPECT_EQ(span->pitch, 330.5f);
    EXPECT_EQ(span->flags, phonemeFlags[PHONEME_S]);
    const float formant[5] = {400, 1500, 2500, 4000, 4800};
    const float bandwidth[5] = {-1, 600, 300, 500, 300};
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(span->startFormant[k], formant[k]);
        EXPECT_EQ(span->endFormant[k], formant[k]);
        EXPECT_EQ(span->startBandwidth[k], bandwidth[k]);
        EXPECT_EQ(span->endBandwidth[k], bandwidth[k]);
    }
    EXPECT_EQ(span->startVoicingAmp, 0.0f);
    EXPECT_EQ(span->endVoicingAmp, 0.0f);
    EXPECT_EQ(span->startNoiseAmp, 1.0f);
    EXPECT_EQ(span->endNoiseAmp, 1.0f);
    EXPECT_EQ(span->firstFrame, -1);
    EXPECT_EQ(span->lastFrame, -1);

    std::unique_ptr<Span> r = spanNew(PHONEME_R, 0, 0, 0, 0.0f);
    EXPECT_EQ(r->startOutputGain, 0.3f);
    EXPECT_EQ(r->endOutputGain, 0.3f);
}

TEST(Span, SetPhonemeReplacesIdentityAndTargetsOnly) {
    std::unique_ptr<Span> span = spanNew(PHONEME_T, 1, 3, 4851, 220.0f);
    // Bend the span the way the passes do, then re-set it.
    span->flags = 0;
    span->endFormant[1] = 9999.0f;
    span->startVoicingAmp = 7.0f;
    span->firstFrame = 5;
    span->lastFrame = 9;
    spanSetPhoneme(*span, PHONEME_CH);
    EXPECT_EQ(span->phoneme, PHONEME_CH);
    EXPECT_EQ(span->flags, phonemeFlags[PHONEME_CH]);
    EXPECT_EQ(span->endFormant[1], 1700.0f);
    EXPECT_EQ(span->startVoicingAmp, 0.0f);
    EXPECT_EQ(span->startNoiseAmp, 6.0f);
    EXPECT_EQ(span->firstFrame, -1);
    EXPECT_EQ(span->lastFrame, -1);
    EXPECT_EQ(span->noteAnchor, 1);
    EXPECT_EQ(span->stress, 3);
    EXPECT_EQ(span->sampleCount, 4851);
    EXPECT_EQ(span->pitch, 220.0f);
}

TEST(Span, NotePitch) {
    struct Row {
        char step;
        int32_t octave;
        int32_t alter;
        float hz;
    };
    const Row rows[] = {
        {'A', 4, 0, 220.0f},        {'A', 5, 0, 440.0f},         {'C', 4, 0, 130.812790f},
        {'G', 4, 0, 195.997711f},   {'A', 3, 0, 110.0f},         {'B', 4, -2, 220.0f},
        {'G', 4, 2, 220.0f},        {'E', 5, 0, 329.627563f},    {'F', 4, 1, 184.997208f},
        {'D', 4, 0, 146.832382f},
        // Letters outside A..G, lower case included, count like A.
        {'g', 4, 0, 220.0f},        {'H', 4, 0, 220.0f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.step << row.octave << " alter " << row.alter);
        EXPECT_EQ(spanNotePitch(row.step, row.octave, row.alter), row.hz);
    }
    // No octave or alter overflows or leaves the float range.
    EXPECT_EQ(spanNotePitch('C', std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max()),
              std::numeric_limits<float>::max());
    EXPECT_EQ(spanNotePitch('C', std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::min()), 0.0f);
}

TEST(Span, BuildsTheSpansOfOneNote) {
    const float g4 = 195.997711f;
    struct Row {
        const char* text;
        std::vector<Expected> spans;
    };
    const Row rows[] = {
        // The worked example: consonants at their nominal lengths, the vowel carries the note.
        {"LAH1V", {{"L", 0, 0, 7056}, {"AH", 1, 1, 22050}, {"V", 0, 0, 2646}}},
        // Only the first vowel carries the note.
        {"AH2IY1", {{"AH", 1, 2, 22050}, {"IY", 0, 0, 5071}}},
        // No digit, or a digit that is no stress: stress 0; the 7 matches nothing.
        {"AH", {{"AH", 1, 0, 22050}}},
        {"AH7", {{"AH", 1, 0, 22050}, {".", 0, 0, 882}}},
        // An unmatched character before the vowel is a silence, and silence is vowel-class.
        {"XAH1", {{".", 1, 0, 22050}, {"AH", 0, 0, 6174}}},
        // No phoneme HH: two H spans.
        {"HHAY1", {{"H", 0, 0, 3528}, {"H", 0, 0, 3528}, {"AY", 1, 1, 22050}}},
        // Three characters first: AXL is one phoneme, TAH is T then AH.
        {"AXLTAH4", {{"AXL", 0, 0, 0}, {"T", 0, 0, 4851}, {"AH", 1, 4, 22050}}},
        {"", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        std::unique_ptr<SpanList> spans = growCreate<Span>();
        spanAppendNote(*spans, sungNote('G', 4, 0, 22050, std::string(row.text)));
        expectSpans(*spans, row.spans, g4);
    }
}

TEST(Span, RestsAndNotesWithoutPhonemes) {
    std::unique_ptr<SpanList> spans = growCreate<Span>();
    Note rest = sungNote('G', 4, 0, 11025, std::string("AH1"));
    rest.rest = 1;
    spanAppendNote(*spans, rest);
    expectSpans(*spans, {{".", 1, 0, 11025}}, 0.0f);

    // A sung note that never received phonemes is sung like an empty text: nothing.
    spanAppendNote(*spans, sungNote('G', 4, 0, 11025, std::nullopt));
    EXPECT_EQ(spans->size, 1);
}

TEST(Span, LongPhonemeTextIsReadWhole) {
    std::string text = "AH1";
    for (int i = 0; i < 400; ++i) text += "M";
    text += "IY";
    std::unique_ptr<SpanList> spans = growCreate<Span>();
    spanAppendNote(*spans, sungNote('A', 4, 0, 4410, text));
    ASSERT_EQ(spans->size, 402);
    EXPECT_EQ(growGet(*spans, 0)->noteAnchor, 1);
    EXPECT_EQ(growGet(*spans, 400)->phoneme, phoneLookup("M"));
    EXPECT_EQ(growGet(*spans, 401)->phoneme, PHONEME_IY);
    EXPECT_EQ(growGet(*spans, 401)->sampleCount, 5071);
}

TEST(Span, Dump) {
    std::unique_ptr<SpanList> spans = growCreate<Span>();
    growAppend(*spans, spanNew(phoneLookup("L"), 0, 0, 7056, 195.997711f));
    growAppend(*spans, spanNew(PHONEME_IY, 1, 1, 1, 220.0f));
    growAppend(*spans, spanNew(PHONEME_SILENCE, 0, 0, -3, 0.0f));
    growAppend(*spans, spanNew(PHONEME_TRANSITION, 0, 0, 0, 440.0f));
    test::CapturedStream stream;
    spanDump(*spans, stream.file());
    EXPECT_EQ(stream.text(),
              "PHONEME\tMS\tFREQUENCY\n"
              "L\t7056=160.000000ms\t195.997711\n"
              "IY\t1=0.022676ms\t220.000000\n"
              ".\t-3=-0.068027ms\t0.000000\n"
              "NEGATIVE SAMPLE COUNT!\n"
              "*\t0=0.000000ms\t440.000000\n");
    EXPECT_EQ(growGet(*spans, 2)->sampleCount, -3);
    spanDump(*spans, nullptr);  // a switched-off stream takes nothing
}

TEST(Span, BuildFromNotesRunsThePasses) {
    std::unique_ptr<GrowList<Note>> notes = growCreate<Note>();
    growAppend(*notes, std::make_unique<Note>(sungNote('G', 4, 0, 22050, std::string("LAH1V"))));
    test::CapturedStream out;
    Console console;
    console.out = out.file();
    std::unique_ptr<SpanList> spans = spanBuildFromNotes(*notes, console);
    const std::string listing = out.text();
    // The first listing shows the built note and the closing pause (nothing to rewrite).
    const std::string first =
        "After spanRewrite---------------------------------------------------\n"
        "PHONEME\tMS\tFREQUENCY\n"
        "L\t7056=160.000000ms\t195.997711\n"
        "AH\t22050=500.000000ms\t195.997711\n"
        "V\t2646=60.000000ms\t195.997711\n"
        ".\t22050=500.000000ms\t0.000000\n";
    EXPECT_EQ(listing.substr(0, first.size()), first);
    // The finished timeline: every span after the first has its transition.
    ASSERT_EQ(spans->size, 7);
    EXPECT_EQ(growGet(*spans, 0)->phoneme, phoneLookup("L"));
    EXPECT_EQ(growGet(*spans, 1)->phoneme, PHONEME_TRANSITION);
    EXPECT_EQ(growGet(*spans, 6)->phoneme, PHONEME_SILENCE);

    // Quiet: nothing printed, the same timeline.
    std::unique_ptr<SpanList> quiet = spanBuildFromNotes(*notes, Console{});
    ASSERT_EQ(quiet->size, spans->size);
    for (int32_t i = 0; i < spans->size; ++i) {
        EXPECT_EQ(growGet(*quiet, i)->phoneme, growGet(*spans, i)->phoneme);
        EXPECT_EQ(growGet(*quiet, i)->sampleCount, growGet(*spans, i)->sampleCount);
    }
}

TEST(Span, BuildFromNoNotesGivesTheClosingPause) {
    std::unique_ptr<GrowList<Note>> notes = growCreate<Note>();
    std::unique_ptr<SpanList> spans = spanBuildFromNotes(*notes, Console{});
    ASSERT_EQ(spans->size, 1);
    EXPECT_EQ(growGet(*spans, 0)->phoneme, PHONEME_SILENCE);
    EXPECT_EQ(growGet(*spans, 0)->noteAnchor, 1);
    EXPECT_EQ(growGet(*spans, 0)->sampleCount, 22050);
}

}  // namespace
}  // namespace varnelo
