// The span passes: consonant rewrites, repeated consonants, duration balance, stops,
// diphthongs, aspiration, approximant glides and transitions, and a whole run's listings.
#include "spans/passes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <string_view>

#include "phonemes/phonemes.h"
#include "spans/span.h"
#include "tests/support/test_support.h"

namespace varnelo {
namespace {

// Index of an inventory name, second halves such as "AY(2)" included.
int32_t indexOf(std::string_view name) {
    for (int32_t i = 0; i < PHONEME_COUNT; ++i) {
        if (phonemeName[static_cast<size_t>(i)] == name) return i;
    }
    ADD_FAILURE() << "no phoneme " << name;
    return 0;
}

// A timeline written as "AH!:22050 V:2646": name, "!" for a note anchor, length.
std::unique_ptr<SpanList> makeSpans(const std::string& description, float pitch = 220.0f) {
    std::unique_ptr<SpanList> spans = growCreate<Span>();
    std::istringstream words(description);
    std::string word;
    while (words >> word) {
        size_t colon = word.rfind(':');
        std::string name = word.substr(0, colon);
        int32_t anchor = 0;
        if (!name.empty() && name.back() == '!') {
            anchor = 1;
            name.pop_back();
        }
        int32_t length = std::stoi(word.substr(colon + 1));
        growAppend(*spans, spanNew(indexOf(name), anchor, 0, length, pitch));
    }
    return spans;
}

std::string describe(const SpanList& spans) {
    std::string text;
    for (int32_t i = 0; i < spans.size; ++i) {
        const Span& span = *growGet(spans, i);
        if (!text.empty()) text += ' ';
        text += std::string(phonemeName[static_cast<size_t>(span.phoneme)]);
        if (span.noteAnchor) text += '!';
        text += ':' + std::to_string(span.sampleCount);
    }
    return text;
}

struct PassRow {
    const char* before;
    const char* after;
};

void expectPass(void (*pass)(SpanList&), const PassRow* rows, size_t count) {
    for (size_t r = 0; r < count; ++r) {
        SCOPED_TRACE(rows[r].before);
        std::unique_ptr<SpanList> spans = makeSpans(rows[r].before);
        pass(*spans);
        EXPECT_EQ(describe(*spans), rows[r].after);
    }
}

void expectFormants(const float* actual, const float* expected) {
    for (int k = 0; k < 5; ++k) EXPECT_EQ(actual[k], expected[k]) << "k=" << k;
}

// ---- spanRewrite ----

TEST(SpanPasses, RewriteRules) {
    const PassRow rows[] = {
        {"AH:6000 T:4851 R:5292", "AH:6000 CH:4851 IH:882 R:5292"},
        {"AH:6000 D:3969 R:5292", "AH:6000 J:3969 IH:882 R:5292"},
        {"AH:6000 G:4410 S:4410", "AH:6000 G:4410 Z:4410"},
        {"AH:6000 S:4410 P:1764", "AH:6000 S:4410 B:1764"},
        {"AH:6000 S:4410 T:4851", "AH:6000 S:4410 D:4851"},
        {"AH:6000 S:4410 K:2646", "AH:6000 S:4410 G:2646"},
        // The voiced stop made after S then meets the R: S T R gives S J IH R.
        {"AH:6000 S:4410 T:4851 R:5292", "AH:6000 S:4410 J:4851 IH:882 R:5292"},
        // A re-set current span is passed by: the Z made after G does not look at the T.
        {"G:4410 S:4410 T:4851", "G:4410 Z:4410 T:4851"},
        // The glide onsets come on top of the Y and the R.
        {"AH:6000 Y:3528 AH:6000", "AH:6000 IY:588 Y:3528 AH:6000"},
        {"AH:6000 Y:5", "AH:6000 IY:0 Y:5"},
        {"AH:6000 Y:6", "AH:6000 IY:1 Y:6"},
        // A rule on the previous span that fails falls through to the current-span rules.
        {"T:4851 Y:3528", "T:4851 IY:588 Y:3528"},
        {"S:4410 R:5292", "S:4410 IH:882 R:5292"},
        // A CH from the pronunciation is split; the one rule 1 makes is not.
        {"AH:6000 CH:3969", "AH:6000 T:1985 SH:1984"},
        {"AH:6000 CH:3969 R:5292", "AH:6000 T:1985 SH:1984 IH:882 R:5292"},
        // The span at index 0 is never the current span; as the previous one it is rewritten.
        {"Y:3528 AH:6000", "Y:3528 AH:6000"},
        {"R:5292 AH:6000", "R:5292 AH:6000"},
        {"CH:3969 AH:6000", "CH:3969 AH:6000"},
        {"T:4851 R:5292", "CH:4851 IH:882 R:5292"},
        {"R:5292", "R:5292"},
        {"", ""},
    };
    expectPass(spanRewrite, rows, std::size(rows));
}

TEST(SpanPasses, RewriteKeepsTimingAndTakesTheNewTargets) {
    std::unique_ptr<SpanList> spans = growCreate<Span>();
    growAppend(*spans, spanNew(PHONEME_S, 0, 0, 4410, 330.0f));
    growAppend(*spans, spanNew(PHONEME_T, 1, 2, 4851, 440.0f));
    growAppend(*spans, spanNew(PHONEME_R, 0, 0, 5292, 550.0f));
    growAppend(*spans, spanNew(PHONEME_CH, 1, 3, 3969, 660.0f));
    spanRewrite(*spans);
    ASSERT_EQ(describe(*spans), "S:4410 J!:4851 IH:882 R:5292 T!:1985 SH:1984");
    const Span& j = *growGet(*spans, 1);
    EXPECT_EQ(j.stress, 2);
    EXPECT_EQ(j.pitch, 440.0f);
    EXPECT_EQ(j.flags, phonemeFlags[PHONEME_J]);
    EXPECT_EQ(j.startFormant[1], 1700.0f);
    const Span& ih = *growGet(*spans, 2);
    EXPECT_EQ(ih.pitch, 550.0f);  // the R's pitch
    EXPECT_EQ(ih.stress, 0);
    const Span& t = *growGet(*spans, 4);
    EXPECT_EQ(t.stress, 3);
    EXPECT_EQ(t.flags, phonemeFlags[PHONEME_T]);
    const Span& sh = *growGet(*spans, 5);
    EXPECT_EQ(sh.pitch, 660.0f);
    EXPECT_EQ(sh.stress, 0);
}

// ---- spanRemoveRepeatedConsonants ----

TEST(SpanPasses, RemoveRepeatedConsonants) {
    const PassRow rows[] = {
        // A run shrinks to its last member; the others' lengths are dropped.
        {"K:1 K:2 K:3 AH:6000", "K:3 AH:6000"},
        {"AH:6000 M:1 M:2", "AH:6000 M:2"},
        {"AH:6000 M:1 N:2", "AH:6000 M:1 N:2"},
        // Vowels and silences are exempt.
        {"AH:1 AH:2", "AH:1 AH:2"},
        {".:1 .:2", ".:1 .:2"},
        {"", ""},
    };
    expectPass(spanRemoveRepeatedConsonants, rows, std::size(rows));

    // The test reads the span's own flags.
    std::unique_ptr<SpanList> spans = makeSpans("M:1 M:2");
    growGet(*spans, 0)->flags |= PH_VOWEL;
    spanRemoveRepeatedConsonants(*spans);
    EXPECT_EQ(describe(*spans), "M:1 M:2");
}

// ---- spanBalanceDurations ----

TEST(SpanPasses, BalanceDurations) {
    struct Row {
        const char* before;
        const char* after;
        const char* listing;
    };
    const Row rows[] = {
        {"AH!:22050 V:2646 L:7056", "AH!:12348 V:2646 L:7056",
         "L 7056, sum=0\nV 2646, sum=7056\nAH 22050, sum=9702\n"},
        // More than half: the consonants shrink by factor 0.22727273.
        {"AH!:4410 L:7056 V:2646", "AH!:2206 L:1603 V:601",
         "V 2646, sum=0\nL 7056, sum=2646\nAH 4410, sum=9702\n"},
        {"AH!:4410 V:2646", "AH!:2206 V:2204", "V 2646, sum=0\nAH 4410, sum=2646\n"},
        // An anchor right before another keeps its length.
        {"AH!:4410 AH!:6000", "AH!:4410 AH!:6000", "AH 6000, sum=0\nAH 4410, sum=0\n"},
        // Each syllable's vowel pays for what follows it; a rest pays as well.
        {"AH!:22050 V:2646 L:7056 AH!:22050 V:2646 .!:22050 S:4410 IY!:6000",
         "AH!:12348 V:2646 L:7056 AH!:19404 V:2646 .!:17640 S:4410 IY!:6000", nullptr},
        // What comes before the first anchor is never balanced.
        {"L:7056 S:4410 AH!:4410", "L:7056 S:4410 AH!:4410", "AH 4410, sum=0\nS 4410, sum=0\nL 7056, sum=4410\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.before);
        std::unique_ptr<SpanList> spans = makeSpans(row.before);
        test::CapturedStream out;
        spanBalanceDurations(*spans, out.file());
        EXPECT_EQ(describe(*spans), row.after);
        if (row.listing) {
            EXPECT_EQ(out.text(), row.listing);
        }
    }
    std::unique_ptr<SpanList> quiet = makeSpans("AH!:4410 V:2646");
    spanBalanceDurations(*quiet, nullptr);
    EXPECT_EQ(describe(*quiet), "AH!:2206 V:2204");
}

TEST(SpanPasses, BalanceSumsPastThirtyTwoBits) {
    // Two huge consonant lengths add up past int32; the sum must not wrap.
    std::unique_ptr<SpanList> spans = makeSpans("AH!:22050 M:2147483647 M:2147483647");
    test::CapturedStream out;
    spanBalanceDurations(*spans, out.file());
    EXPECT_EQ(out.text(), "M 2147483647, sum=0\nM 2147483647, sum=2147483647\nAH 22050, sum=4294967294\n");
    // factor = float32(11025 / 4294967294); each M keeps trunc(2147483647 x factor).
    EXPECT_EQ(describe(*spans), "AH!:11026 M:5512 M:5512");
}

// ---- spanInsertStops ----

TEST(SpanPasses, InsertStops) {
    const PassRow rows[] = {
        {"AH:6000 T:4851 AH:6000", "AH:6000 .:882 T:2205 H:1764 AH:6000"},
        {".:6000 T:4851 AH:6000", ".:6000 T:3087 H:1764 AH:6000"},
        {"AH:6000 T:2426 AH:6000", "AH:6000 .:441 T:1103 H:882 AH:6000"},
        {"AH:6000 K:2646 AH:6000", "AH:6000 .:882 K:1323 H:441 AH:6000"},
        {"AH:6000 P:1764 AH:6000", "AH:6000 .:882 P:441 H:441 AH:6000"},
        // Ratio 4851 / 3969 rounded to float: 882 x 1.2222222 gives 1077, not 1078.
        {"AH:6000 CH:4851 AH:6000", "AH:6000 .:1077 CH:809 H:2965 AH:6000"},
        {"AH:6000 D:3969 AH:6000", "AH:6000 .:882 D:3087 AH:6000"},
        {"AH:6000 G:4410 AH:6000", "AH:6000 .:882 G:3528 AH:6000"},
        {".:6000 D:3969 AH:6000", ".:6000 D:3969 AH:6000"},
        // K T: the T follows the K's aspiration, not a silence, so it gets its own closure.
        {"AH:6000 K:2646 T:4851 AH:6000", "AH:6000 .:882 K:1323 H:441 .:882 T:2205 H:1764 AH:6000"},
        // First and last spans are never examined.
        {"T:4851 AH:6000 T:4851", "T:4851 AH:6000 T:4851"},
        // B and J are no stops; DX has no nominal length to scale by and is left alone.
        {"AH:6000 B:1764 J:3087 AH:6000", "AH:6000 B:1764 J:3087 AH:6000"},
        {"AH:6000 DX:0 AH:6000", "AH:6000 DX:0 AH:6000"},
        {"AH:6000 DX:441 AH:6000", "AH:6000 DX:441 AH:6000"},
        {"", ""},
    };
    expectPass(spanInsertStops, rows, std::size(rows));
}

TEST(SpanPasses, InsertStopsFlagsAndInsertedSpans) {
    std::unique_ptr<SpanList> spans = makeSpans("AH:6000 D:3969 T:4851 AH:6000 DX:0 AH:6000", 440.0f);
    spanInsertStops(*spans);
    ASSERT_EQ(describe(*spans), "AH:6000 .:882 D:3087 .:882 T:2205 H:1764 AH:6000 DX:0 AH:6000");
    // The voiced stop loses its voicing: it now has T's flags.
    EXPECT_EQ(growGet(*spans, 2)->flags, phonemeFlags[PHONEME_T]);
    EXPECT_EQ(growGet(*spans, 2)->flags, PH_BIT4 | PH_STOP);
    EXPECT_EQ(growGet(*spans, 7)->flags, phonemeFlags[static_cast<std::size_t>(indexOf("DX"))]);
    for (int32_t i : {1, 3, 5}) {
        const Span& inserted = *growGet(*spans, i);
        EXPECT_EQ(inserted.pitch, 0.0f);
        EXPECT_EQ(inserted.noteAnchor, 0);
        EXPECT_EQ(inserted.stress, 0);
    }
    EXPECT_EQ(growGet(*spans, 4)->pitch, 440.0f);
}

// ---- spanInsertDipthongs ----

TEST(SpanPasses, InsertDipthongs) {
    const PassRow rows[] = {
        {"AY!:12348 .!:22050", "AY!:4940 AY(2):7408 .!:22050"},
        {"OY:1000 EY:1000 .:100", "OY:400 OY(2):600 EY:400 EY(2):600 .:100"},
        // A diphthong that ends the list is not split.
        {"AH:100 AW:1000", "AH:100 AW:1000"},
        {"", ""},
    };
    expectPass(spanInsertDipthongs, rows, std::size(rows));

    std::unique_ptr<SpanList> spans = growCreate<Span>();
    growAppend(*spans, spanNew(indexOf("AY"), 1, 1, 12348, 195.997711f));
    growAppend(*spans, spanNew(PHONEME_SILENCE, 1, 0, 22050, 0.0f));
    spanInsertDipthongs(*spans);
    const Span& second = *growGet(*spans, 1);
    EXPECT_EQ(second.phoneme, indexOf("AY(2)"));
    EXPECT_EQ(second.stress, 1);
    EXPECT_EQ(second.pitch, 195.997711f);
    EXPECT_EQ(second.flags, PH_VOWEL | PH_VOICED);
    EXPECT_EQ(second.startFormant[1], 2080.0f);
}

// ---- spanResolveAspiration ----

TEST(SpanPasses, ResolveAspiration) {
    std::unique_ptr<SpanList> spans = makeSpans("T:2205 H:1764 .:100 H:500 AH:6000 H:300 H:200");
    // Only the previous span's START targets count.
    Span& t = *growGet(*spans, 0);
    for (int k = 0; k < 5; ++k) {
        t.endFormant[k] = 1.0f;
        t.endBandwidth[k] = 2.0f;
    }
    spanResolveAspiration(*spans);
    const Span& afterT = *growGet(*spans, 1);
    const float tFormant[5] = {300, 1400, 2700, 4300, 4800};
    const float tBandwidth[5] = {300, 180, 220, 400, -1};
    expectFormants(afterT.startFormant, tFormant);
    expectFormants(afterT.endFormant, tFormant);
    expectFormants(afterT.startBandwidth, tBandwidth);
    expectFormants(afterT.endBandwidth, tBandwidth);
    EXPECT_EQ(afterT.startNoiseAmp, 6.0f);  // amplitudes stay H's
    EXPECT_EQ(afterT.startVoicingAmp, 0.0f);

    // After the silence, H keeps its own targets.
    const float hFormant[5] = {450, 1450, 2450, 4300, 4800};
    expectFormants(growGet(*spans, 3)->startFormant, hFormant);
    // After a vowel it takes the vowel's; as the last span it is not looked at.
    const float ahFormant[5] = {620, 1220, 2550, 4300, 4800};
    expectFormants(growGet(*spans, 5)->endFormant, ahFormant);
    expectFormants(growGet(*spans, 6)->startFormant, hFormant);
}

// ---- spanGlideApproximants ----

TEST(SpanPasses, GlideApproximants) {
    std::unique_ptr<SpanList> spans = makeSpans("L:100 AH:100 L:100 IY:100 R:100 .:100 W:100 M:100 Y:100 AH:100 L:100");
    growGet(*spans, 3)->endFormant[0] = 999.0f;  // the vowel's start is the target, not its end
    spanGlideApproximants(*spans);
    const float l[5] = {450, 800, 2850, 4300, 4800};
    const float iy[5] = {310, 2200, 2960, 4300, 4800};
    const float ah[5] = {620, 1220, 2550, 4300, 4800};
    expectFormants(growGet(*spans, 0)->endFormant, l);   // index 0 is never examined
    expectFormants(growGet(*spans, 2)->endFormant, iy);  // L glides into IY
    expectFormants(growGet(*spans, 2)->startFormant, l);
    EXPECT_EQ(growGet(*spans, 2)->endBandwidth[0], 65.0f);
    const float r[5] = {330, 1060, 1380, 4300, 4800};
    expectFormants(growGet(*spans, 4)->endFormant, r);  // not into the silence
    const float w[5] = {330, 600, 2100, 4300, 4800};
    expectFormants(growGet(*spans, 6)->endFormant, w);  // not into a nasal
    expectFormants(growGet(*spans, 8)->endFormant, ah);
    expectFormants(growGet(*spans, 10)->endFormant, l);  // the last span is never examined
}

// ---- spanInsertTransitions ----

TEST(SpanPasses, TransitionLengths) {
    const PassRow rows[] = {
        {"L:100 AH:12348", "L:100 *:1764 AH:10584"},
        {"L:100 AH:4000", "L:100 *:1200 AH:2800"},
        {"AH:100 M:7497", "AH:100 *:882 M:6615"},
        {"AH:100 M:2000", "AH:100 *:600 M:1400"},
        {"AH:100 L:7056", "AH:100 *:2822 L:4234"},
        {"AH:100 V:2646", "AH:100 *:661 V:1985"},
        {"AY:4940 AY(2):7408", "AY:4940 *:3704 AY(2):3704"},
        {"AH:100 V:0", "AH:100 *:0 V:0"},
        // The last span is included; silences next to each other get nothing.
        {"AH:4000 .:22050", "AH:4000 *:1764 .:20286"},
        {".:100 .:200 .:300", ".:100 .:200 .:300"},
        {".:100 AH:4000 .:200 .:300", ".:100 *:1200 AH:2800 *:60 .:140 .:300"},
        {"AH:100", "AH:100"},
        {"", ""},
    };
    expectPass(spanInsertTransitions, rows, std::size(rows));
}

TEST(SpanPasses, TransitionTargetsJoinTheNeighbours) {
    std::unique_ptr<SpanList> spans = growCreate<Span>();
    growAppend(*spans, spanNew(PHONEME_SILENCE, 1, 0, 1000, 0.0f));
    growAppend(*spans, spanNew(indexOf("L"), 0, 0, 1000, 220.0f));
    growAppend(*spans, spanNew(indexOf("AH"), 1, 1, 4000, 220.0f));
    growAppend(*spans, spanNew(PHONEME_D, 0, 0, 1000, 220.0f));
    growAppend(*spans, spanNew(PHONEME_SILENCE, 1, 0, 1000, 0.0f));
    Span& l = *growGet(*spans, 1);
    l.endFormant[1] = 1111.0f;  // as the glide leaves it
    l.endVoicingAmp = 0.5f;
    growGet(*spans, 3)->flags = phonemeFlags[PHONEME_T];  // as the stop pass leaves it
    spanInsertTransitions(*spans);
    ASSERT_EQ(describe(*spans), ".!:1000 *:400 L:600 *:1200 AH!:2800 *:250 D:750 *:300 .!:700");

    const float lStart[5] = {450, 800, 2850, 4300, 4800};
    const float lEnd[5] = {450, 1111, 2850, 4300, 4800};
    const float lBandwidth[5] = {65, 60, 80, 400, -1};
    const float ahStart[5] = {620, 1220, 2550, 4300, 4800};
    const float ahBandwidth[5] = {80, 50, 140, 400, -1};
    const float dFormant[5] = {230, 2000, 2900, 4600, 4800};
    const float dBandwidth[5] = {95, 430, 186, 225, -1};

    // Out of the silence the formants stay at the new span's start; the amplitudes rise.
    const Span& in = *growGet(*spans, 1);
    expectFormants(in.startFormant, lStart);
    expectFormants(in.endFormant, lStart);
    expectFormants(in.startBandwidth, lBandwidth);
    EXPECT_EQ(in.startVoicingAmp, 0.0f);
    EXPECT_EQ(in.endVoicingAmp, 1.0f);
    EXPECT_EQ(in.startNoiseAmp, 0.1f);
    EXPECT_EQ(in.flags, phonemeFlags[static_cast<std::size_t>(indexOf("L"))]);
    EXPECT_EQ(in.pitch, 220.0f);

    // Between two sounds: from the previous span's end to the current span's start.
    const Span& between = *growGet(*spans, 3);
    expectFormants(between.startFormant, lEnd);
    expectFormants(between.endFormant, ahStart);
    expectFormants(between.startBandwidth, lBandwidth);
    expectFormants(between.endBandwidth, ahBandwidth);
    EXPECT_EQ(between.startVoicingAmp, 0.5f);
    EXPECT_EQ(between.endVoicingAmp, 1.0f);
    EXPECT_EQ(between.stress, 1);
    EXPECT_EQ(between.noteAnchor, 0);
    EXPECT_EQ(between.flags, phonemeFlags[static_cast<std::size_t>(indexOf("AH"))]);

    // Into the unvoiced D: the inventory's flags, voicing included.
    EXPECT_EQ(growGet(*spans, 5)->flags, phonemeFlags[PHONEME_D]);
    EXPECT_TRUE(growGet(*spans, 5)->flags & PH_VOICED);

    // Into the silence the formants hold at the D's end; the flags are the D's.
    const Span& out = *growGet(*spans, 7);
    expectFormants(out.startFormant, dFormant);
    expectFormants(out.endFormant, dFormant);
    expectFormants(out.endBandwidth, dBandwidth);
    EXPECT_EQ(out.startNoiseAmp, 1.0f);
    EXPECT_EQ(out.endNoiseAmp, 0.1f);
    EXPECT_EQ(out.endOutputGain, 1.0f);
    EXPECT_EQ(out.flags, phonemeFlags[PHONEME_D]);
    EXPECT_EQ(out.pitch, 0.0f);
}

// ---- spanRunPasses ----

const char* const HEADERS[] = {
    "After spanRewrite---------------------------------------------------\n",
    "After spanRemoveRepeatedConsonants---------------------------------------------------\n",
    "After spanBalanceDurations---------------------------------------------------\n",
    "After spanInsertStops---------------------------------------------------\n",
    "After spanInsertDipthongs---------------------------------------------------\n",
    "After spanResolveAspiration---------------------------------------------------\n",
};

TEST(SpanPasses, RunPassesClosesTheTimelineAndListsSixPasses) {
    std::unique_ptr<SpanList> spans = makeSpans("AH!:22050 V:2646");
    test::CapturedStream out;
    Console console;
    console.out = out.file();
    spanRunPasses(*spans, console);
    const std::string text = out.text();
    size_t at = 0;
    for (const char* header : HEADERS) {
        size_t found = text.find(header, at);
        ASSERT_NE(found, std::string::npos) << header;
        EXPECT_EQ(text.find(header, found + 1), std::string::npos) << header;
        at = found;
    }
    const std::string first = std::string(HEADERS[0]) +
                              "PHONEME\tMS\tFREQUENCY\nAH\t22050=500.000000ms\t220.000000\n"
                              "V\t2646=60.000000ms\t220.000000\n.\t22050=500.000000ms\t0.000000\n" +
                              HEADERS[1] + "PHONEME\t";
    EXPECT_EQ(text.substr(0, first.size()), first);
    // The balance lines sit between the second listing and the third header.
    const std::string balance = "V 2646, sum=0\nAH 22050, sum=2646\n" + std::string(HEADERS[2]);
    EXPECT_NE(text.find(".\t22050=500.000000ms\t0.000000\n. 22050, sum=0\n" + balance), std::string::npos);
    EXPECT_EQ(text.find("spanGlideApproximants"), std::string::npos);
    // The closing pause is there, with its transition and the consonant charged to the vowel.
    EXPECT_EQ(describe(*spans), "AH!:19404 *:661 V:1985 *:1764 .!:20286");
}

TEST(SpanPasses, RunPassesClosingPause) {
    struct Row {
        const char* before;
        const char* after;
    };
    const Row rows[] = {
        // Ending in a silence: no pause of its own.
        {"AH!:22050 .!:4410", "AH!:22050 *:1323 .!:3087"},
        {"", ".!:22050"},
        {".!:100", ".!:100"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.before);
        std::unique_ptr<SpanList> spans = makeSpans(row.before);
        spanRunPasses(*spans, Console{});
        EXPECT_EQ(describe(*spans), row.after);
    }
}

TEST(SpanPasses, LongTimeline) {
    // A long song: every pass keeps to its own scan and the counts add up.
    std::string text;
    for (int i = 0; i < 1500; ++i) text += "S:4410 T:4851 R:5292 AY!:22050 K:2646 ";
    std::unique_ptr<SpanList> spans = makeSpans(text);
    spanRunPasses(*spans, Console{});
    // Per syllable S J IH R AY AY(2) . K H, then the pause; every span but the first gets a
    // transition.
    EXPECT_EQ(spans->size, 2 * (9 * 1500 + 1) - 1);
}

// ---- a whole run ----

// The two words are sung at G4 and A4, a quarter note each (22050 samples at 120 bpm),
// then a quarter rest closes the song.
const char* const WORDS_SCORE =
    "<?xml version=\"1.0\"?>\n<score-partwise>\n<part id=\"P1\">\n<measure number=\"1\">\n<attributes>\n"
    "<divisions>4</divisions>\n<time>\n<beats>3</beats>\n<beat-type>4</beat-type>\n</time>\n</attributes>\n"
    "<sound tempo=\"120\"/>\n"
    "<note>\n<pitch>\n<step>G</step>\n<octave>4</octave>\n</pitch>\n<duration>4</duration>\n"
    "<lyric>\n<syllabic>single</syllabic>\n<text>@LAH1V</text>\n</lyric>\n</note>\n"
    "<note>\n<pitch>\n<step>A</step>\n<octave>4</octave>\n</pitch>\n<duration>4</duration>\n"
    "<lyric>\n<syllabic>single</syllabic>\n<text>@TRAY1K</text>\n</lyric>\n</note>\n"
    "<note>\n<rest/>\n<duration>4</duration>\n</note>\n</measure>\n</part>\n</score-partwise>\n";

// Built: L AH V | T R AY K | rest. The T before R becomes CH and the R gets its IH.
const char* const LISTING_REWRITTEN =
    "PHONEME\tMS\tFREQUENCY\n"
    "L\t7056=160.000000ms\t195.997711\n"
    "AH\t22050=500.000000ms\t195.997711\n"
    "V\t2646=60.000000ms\t195.997711\n"
    "CH\t4851=110.000000ms\t220.000000\n"
    "IH\t882=20.000000ms\t220.000000\n"
    "R\t5292=120.000000ms\t220.000000\n"
    "AY\t22050=500.000000ms\t220.000000\n"
    "K\t2646=60.000000ms\t220.000000\n"
    ".\t22050=500.000000ms\t0.000000\n";

// The first AH pays for V CH IH R (13671 > 11025: factor 0.80645162), AY for K.
const char* const BALANCE_LINES =
    ". 22050, sum=0\n"
    "K 2646, sum=0\n"
    "AY 22050, sum=2646\n"
    "R 5292, sum=0\n"
    "IH 882, sum=5292\n"
    "CH 4851, sum=6174\n"
    "V 2646, sum=11025\n"
    "AH 22050, sum=13671\n"
    "L 7056, sum=0\n";

const char* const LISTING_BALANCED =
    "PHONEME\tMS\tFREQUENCY\n"
    "L\t7056=160.000000ms\t195.997711\n"
    "AH\t11027=250.045349ms\t195.997711\n"
    "V\t2133=48.367348ms\t195.997711\n"
    "CH\t3912=88.707481ms\t220.000000\n"
    "IH\t711=16.122450ms\t220.000000\n"
    "R\t4267=96.757370ms\t220.000000\n"
    "AY\t19404=440.000000ms\t220.000000\n"
    "K\t2646=60.000000ms\t220.000000\n"
    ".\t22050=500.000000ms\t0.000000\n";

// CH at ratio 3912/3969: closure 869, aspiration 2391; K at ratio 1: 882, 441.
const char* const LISTING_STOPS =
    "PHONEME\tMS\tFREQUENCY\n"
    "L\t7056=160.000000ms\t195.997711\n"
    "AH\t11027=250.045349ms\t195.997711\n"
    "V\t2133=48.367348ms\t195.997711\n"
    ".\t869=19.705215ms\t0.000000\n"
    "CH\t652=14.784580ms\t220.000000\n"
    "H\t2391=54.217686ms\t0.000000\n"
    "IH\t711=16.122450ms\t220.000000\n"
    "R\t4267=96.757370ms\t220.000000\n"
    "AY\t19404=440.000000ms\t220.000000\n"
    ".\t882=20.000000ms\t0.000000\n"
    "K\t1323=30.000000ms\t220.000000\n"
    "H\t441=10.000000ms\t0.000000\n"
    ".\t22050=500.000000ms\t0.000000\n";

const char* const LISTING_DIPHTHONGS =
    "PHONEME\tMS\tFREQUENCY\n"
    "L\t7056=160.000000ms\t195.997711\n"
    "AH\t11027=250.045349ms\t195.997711\n"
    "V\t2133=48.367348ms\t195.997711\n"
    ".\t869=19.705215ms\t0.000000\n"
    "CH\t652=14.784580ms\t220.000000\n"
    "H\t2391=54.217686ms\t0.000000\n"
    "IH\t711=16.122450ms\t220.000000\n"
    "R\t4267=96.757370ms\t220.000000\n"
    "AY\t7762=176.009064ms\t220.000000\n"
    "AY(2)\t11642=263.990936ms\t220.000000\n"
    ".\t882=20.000000ms\t0.000000\n"
    "K\t1323=30.000000ms\t220.000000\n"
    "H\t441=10.000000ms\t0.000000\n"
    ".\t22050=500.000000ms\t0.000000\n";

// Every span after the first gets its transition.
const char* const LISTING_FINISHED =
    "PHONEME\tMS\tFREQUENCY\n"
    "L\t7056=160.000000ms\t195.997711\n"
    "*\t1764=40.000000ms\t195.997711\n"
    "AH\t9263=210.045349ms\t195.997711\n"
    "*\t533=12.086167ms\t195.997711\n"
    "V\t1600=36.281178ms\t195.997711\n"
    "*\t260=5.895691ms\t0.000000\n"
    ".\t609=13.809524ms\t0.000000\n"
    "*\t163=3.696145ms\t220.000000\n"
    "CH\t489=11.088435ms\t220.000000\n"
    "*\t597=13.537415ms\t0.000000\n"
    "H\t1794=40.680271ms\t0.000000\n"
    "*\t213=4.829932ms\t220.000000\n"
    "IH\t498=11.292517ms\t220.000000\n"
    "*\t1706=38.684807ms\t220.000000\n"
    "R\t2561=58.072563ms\t220.000000\n"
    "*\t1764=40.000000ms\t220.000000\n"
    "AY\t5998=136.009064ms\t220.000000\n"
    "*\t5821=131.995468ms\t220.000000\n"
    "AY(2)\t5821=131.995468ms\t220.000000\n"
    "*\t264=5.986394ms\t0.000000\n"
    ".\t618=14.013605ms\t0.000000\n"
    "*\t330=7.482993ms\t220.000000\n"
    "K\t993=22.517006ms\t220.000000\n"
    "*\t110=2.494331ms\t0.000000\n"
    "H\t331=7.505669ms\t0.000000\n"
    "*\t1764=40.000000ms\t0.000000\n"
    ".\t20286=460.000000ms\t0.000000\n";

TEST(SpanPasses, WholeRunListsEveryPassAndTheFinishedTimeline) {
    test::TempDir dir;
    test::writeFile(dir.path() / "Sound.XML", WORDS_SCORE);
    test::RunResult run = test::runVarnelo(dir.path(), {"--no-pause"});
    ASSERT_EQ(run.status, 0) << run.err;

    const std::string listings = std::string(HEADERS[0]) + LISTING_REWRITTEN + HEADERS[1] + LISTING_REWRITTEN +
                                 BALANCE_LINES + HEADERS[2] + LISTING_BALANCED + HEADERS[3] + LISTING_STOPS +
                                 HEADERS[4] + LISTING_DIPHTHONGS + HEADERS[5] + LISTING_DIPHTHONGS +
                                 "Building the frames";
    EXPECT_EQ(run.out.substr(0, listings.size()), listings);

    const std::string log = test::readFile(dir.path() / "debug.txt");
    const std::string dump = std::string("spanDump\n") + LISTING_FINISHED + "Building the frames";
    EXPECT_NE(log.find(dump), std::string::npos) << log;

    // Quiet: no listing at all, the same finished timeline in the log.
    test::RunResult quiet = test::runVarnelo(dir.path(), {"--no-pause", "-q"});
    ASSERT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_EQ(quiet.out, "");
    EXPECT_NE(test::readFile(dir.path() / "debug.txt").find(dump), std::string::npos);
}

}  // namespace
}  // namespace varnelo
