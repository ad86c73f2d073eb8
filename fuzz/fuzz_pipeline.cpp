// The whole pipeline, score to samples, on small scores built from the input: lyrics
// assembled and pronounced, spans built and reshaped, frames cut and smoothed, and the
// frames rendered by both renderers, which must give the very same samples. Songs longer
// than a second are taken through every stage but the rendering, so that one input
// runs in milliseconds.
//
// An input that starts with '<' is a score as it is. Any other input describes one: a
// tempo byte, a flags byte, then three bytes a note (pitch; length, rest, tie, syllable
// kind and whether it has a lyric; which lyric, or the length of a lyric taken from the
// bytes that follow).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "frames/frame.h"
#include "fuzz/fuzz_support.h"
#include "phonemes/phonemes.h"
#include "score/lyric_text.h"
#include "score/lyrics.h"
#include "score/line_scanner.h"
#include "score/musicxml_reader.h"
#include "score/notes_table.h"
#include "spans/span.h"
#include "synth/render_all.h"
#include "synth/synthesizer.h"
#include "synth/wav.h"

using namespace varnelo;

namespace {

constexpr int64_t RENDER_MAX_SAMPLES = 44100;
constexpr int MAX_NOTES = 48;

enum : uint8_t {
    FLAG_LINE_SCANNER = 1,  // read with the line scanner instead of the MusicXML reader
    FLAG_TRANSPOSE = 2,     // transpose by -12 to 12 semitones, taken from the tempo byte
    FLAG_TWO_THREADS = 4,   // the fast renderer works on two threads
    FLAG_EMPTY_MEASURES = 8,  // an empty measure every fourth note
    FLAG_LANGUAGE = 16,       // sung without a dead end, in the language of the flags' top three bits
};

// The languages the top bits of the flags choose: English through the English sources and
// their fallbacks, the others through espeak-ng.
constexpr const char* LANGUAGES[] = {"en", "de", "it", "la", "fr", "es", "ja", "ru"};

constexpr const char* LYRICS[] = {
    "hel", "lo", "world", "twin", "kle", "star", "lit", "tle", "a", "don't", "Love", "sing", "judge",
    "@HAH0", "@LOW1", "@AXL0", "@S", "@.", "@AY1", "@OY1-TS", "@CHER1", "@DRIY1M", "strength", "rhythm",
    "x", "'", "-", "%", "", " ", "Hello,", "WONDER", "won", "der", "@T", "@SPAA1K", "@YUW1", "@RAY1T",
    "qu", "eau", "ghti", "zz", "@AA1AA1", "@IY0-", "@-AH1", "ooh", "@DXAH1", "@HHAH1",
    "'Tis", "1.", "2. Lie", "42", "be~a", "の", "Lie-", "ça", "\xE2\x80\x99twas", "wrld", "o e",
};
constexpr size_t LYRIC_COUNT = sizeof(LYRICS) / sizeof(LYRICS[0]);
constexpr const char* STEPS = "CDEFGAB";
constexpr const char* SYLLABICS[] = {"single", "begin", "middle", "end"};

std::string escaped(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else if (c == '\n') out += ' ';
        else out += c;
    }
    return out;
}

// A score in the one-element-a-line form that both readers take.
std::string buildScore(std::string_view input, uint8_t& flags) {
    const uint8_t tempo = static_cast<uint8_t>(input[0]);
    flags = input.size() > 1 ? static_cast<uint8_t>(input[1]) : 0;
    input.remove_prefix(std::min<size_t>(2, input.size()));
    std::string score =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<score-partwise version=\"3.1\">\n<part-list>\n<score-part id=\"P1\">\n<part-name>Voice</part-name>\n"
        "</score-part>\n</part-list>\n<part id=\"P1\">\n";
    score += "<measure number=\"1\">\n<attributes>\n<divisions>4</divisions>\n<time>\n<beats>1</beats>\n"
             "<beat-type>4</beat-type>\n</time>\n</attributes>\n";
    score += "<sound tempo=\"" + std::to_string(240 + 4 * tempo) + "\"/>\n";
    int notes = 0;
    int measure = 1;
    while (input.size() >= 3 && notes < MAX_NOTES) {
        const uint8_t pitch = static_cast<uint8_t>(input[0]);
        const uint8_t shape = static_cast<uint8_t>(input[1]);
        const uint8_t which = static_cast<uint8_t>(input[2]);
        input.remove_prefix(3);
        std::string lyric;
        if (which >= 0xF0) {
            const size_t length = std::min<size_t>(which & 0x0F, input.size());
            lyric = std::string(input.substr(0, length));
            input.remove_prefix(length);
        } else {
            lyric = LYRICS[which % LYRIC_COUNT];
        }
        if (notes > 0 && notes % 4 == 0) {
            score += "</measure>\n";
            if (flags & FLAG_EMPTY_MEASURES) score += "<measure number=\"" + std::to_string(++measure) + "\">\n</measure>\n";
            score += "<measure number=\"" + std::to_string(++measure) + "\">\n";
        }
        score += "<note>\n";
        if (shape & 8) {
            score += "<rest/>\n";
        } else {
            score += "<pitch>\n<step>" + std::string(1, STEPS[pitch % 7]) + "</step>\n";
            if (pitch & 0x80) score += "<alter>" + std::to_string((pitch * 7 + which) % 25 - 12) + "</alter>\n";
            score += "<octave>" + std::to_string((pitch / 7) % 10) + "</octave>\n</pitch>\n";
        }
        score += "<duration>" + std::to_string(shape & 7) + "</duration>\n";
        if (shape & 16) score += "<tie type=\"stop\"/>\n";
        if (shape & 128) {
            score += "<lyric>\n<syllabic>" + std::string(SYLLABICS[(shape >> 5) & 3]) + "</syllabic>\n<text>" +
                     escaped(lyric) + "</text>\n</lyric>\n";
        }
        score += "</note>\n";
        ++notes;
    }
    score += "</measure>\n</part>\n</score-partwise>\n";
    return score;
}

void sing(std::string_view input) {
    uint8_t flags = 0;
    std::string built;
    std::string_view score = input;
    if (input.empty() || input[0] != '<') {
        if (input.empty()) return;
        built = buildScore(input, flags);
        score = built;
    }
    std::unique_ptr<ScoreParser> parser = (flags & FLAG_LINE_SCANNER)
                                              ? lineScanText(score, "fuzz.xml")
                                              : musicXmlReadBytes(score, "fuzz.xml", XmlReadOptions{}, nullptr);
    if (flags & FLAG_TRANSPOSE) notesTranspose(*parser, static_cast<uint8_t>(input[0]) % 25 - 12);
    if (flags & FLAG_LANGUAGE) {
        lyricTextResolveLanguages(*parser, LANGUAGES[flags >> 5]);
        musicXmlAssembleLyrics(*parser, fuzz::fuzzDictionary(), LyricOptions{});
    } else {
        musicXmlAssembleLyrics(*parser, fuzz::fuzzDictionary());
    }
    for (int32_t i = 0; i < parser->notes->size; ++i) {
        const Note& note = *growGet(*parser->notes, i);
        if (!note.rest && (!note.phonemes || note.phonemes->empty())) fuzz::fuzzFail("a sung note without phonemes");
    }
    std::unique_ptr<SpanList> spans = spanBuildFromNotes(*parser->notes, Console{});
    std::unique_ptr<FrameList> frames = frameBuildFromSpans(*spans);
    int64_t total = 0;
    for (int32_t i = 0; i < frames->size; ++i) total += std::max(0, growGet(*frames, i)->sampleCount);
    wavCheckLength("fuzz.wav", total + TAIL_SAMPLES);
    if (std::getenv("VARNELO_FUZZ_MESSAGES")) {
        std::fprintf(stderr, "song: %d notes, %d spans, %d frames, %lld samples\n", parser->notes->size, spans->size,
                     frames->size, static_cast<long long>(total));
    }
    if (total > RENDER_MAX_SAMPLES) return;

    std::unique_ptr<Synthesizer> plain = synthCreate();
    synthRenderSamples(*plain, *frames, Console{}, RenderSettings{RendererKind::plain, 1});
    std::unique_ptr<Synthesizer> fast = synthCreate();
    synthRenderSamples(*fast, *frames, Console{}, RenderSettings{RendererKind::fast, (flags & FLAG_TWO_THREADS) ? 2 : 1});
    if (plain->samples.size() != fast->samples.size() ||
        std::memcmp(plain->samples.data(), fast->samples.data(), plain->samples.size() * sizeof(float)) != 0) {
        fuzz::fuzzFail("the fast renderer's samples differ from the plain one's");
    }
    for (const float sample : plain->samples) {
        if (!(sample >= -1.0f && sample <= 1.0f)) fuzz::fuzzFail("a normalised sample out of range");
        (void)wavSampleValue(sample);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    phoneInit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FUZZ_EXPECT_FATAL(sing(fuzz::fuzzText(data, size)));
    return 0;
}
