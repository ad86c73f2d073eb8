// The figures of the two sounds, side by side, for the songs given (default: the demo and
// bench/songs/*.musicxml): per-note pitch error, vibrato, vowel onsets against the beat,
// the 3-5 kHz and 5-10 kHz level of the vowels, the nasals against the vowels around them,
// fricative onset jumps, DC and loudness. The song is sung as `varnelo` sings it; where the
// notes and vowels lie is read from the span timeline, and everything else from the 16-bit
// samples, with an analysis of its own (an autocorrelation pitch tracker, a Hann-windowed
// FFT, libebur128 for the loudness).
//
//     build/bench/varnelo_voice_figures [SONG...]
//     build/bench/varnelo_voice_figures --track SONG SOUND OUT.tsv   # the pitch track, for Praat
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "driver/diagnostics.h"
#include "frames/frame.h"
#include "phonemes/phonemes.h"
#include "pronounce/dictionary.h"
#include "score/lyrics.h"
#include "score/musicxml_reader.h"
#include "score/note_builder.h"
#include "spans/natural.h"
#include "spans/span.h"
#include "synth/loudness.h"
#include "synth/render_all.h"
#include "synth/sample_kernels.h"
#include "synth/synthesizer.h"

namespace {

using namespace varnelo;
// Samples per second for every conversion between samples, seconds and hertz here. The sample
// counts written as plain numbers below, such as 2205 for 50 ms, rest on it as well.
constexpr double RATE = 44100.0;

// A stretch of the song in samples; begin belongs to it and end does not.
struct Interval {
    int64_t begin = 0;
    int64_t end = 0;
};

// One note that has a vowel, with the place the score gives it and the place its vowel really got.
// Positions are samples from the start of the rendered sound, any lead-in included.
struct SungNote {
    int64_t onset = 0;   // where the score puts it in the file
    int64_t length = 0;
    Interval vowel;      // the nucleus, from its transition on
    double hz = 0.0;     // its nominal pitch
};

// A rendered song with the places to measure in it. The intervals come from the span timeline and
// index straight into samples.
struct Song {
    std::vector<float> samples;  // the 16-bit values over 32768
    std::vector<SungNote> notes;
    std::vector<Interval> nasals;
    std::vector<Interval> fricatives;  // after a sung sound: [its transition's start, its end)
    std::vector<Interval> vowels;      // every nucleus
};

// At each position looks up the three, two and one characters that start there, and returns true
// at the first that names a phoneme flagged as a vowel. The position moves on by one character
// whether or not a name was found.
bool hasVowel(const std::string& phonemes) {
    for (size_t p = 0; p < phonemes.size(); ++p) {
        for (size_t n = 3; n >= 1; --n) {
            if (p + n > phonemes.size()) continue;
            const int32_t found = phoneLookup(std::string_view(phonemes).substr(p, n));
            // Only indexes above 0 count as found, which also keeps a negative result from being
            // used as an index into the flags.
            if (found > 0 && (phonemeFlags[static_cast<size_t>(found)] & PH_VOWEL)) return true;
        }
    }
    return false;
}

// Renders the song in memory, then walks the spans once to find vowels, nasals and fricatives, and
// the notes once to pair them with the vowels. It must set up the spans, frames and singer for
// each sound in the way the program does, or the figures would describe another voice.
Song sing(const std::string& path, Sound sound, const std::string& dictionaryPath) {
    phoneInit();
    Dictionary dictionary;
    dictLoad(dictionary, dictionaryPath);
    std::unique_ptr<ScoreParser> parser = musicXmlReadFile(path, XmlReadOptions{}, nullptr);
    musicXmlAssembleLyrics(*parser, dictionary);
    SpanSettings spanSettings;
    spanSettings.sound = sound;
    FrameSettings frameSettings;
    frameSettings.sound = sound;
    // The natural sound begins with a lead-in before the first note. The same count goes into the
    // frames' note times and, further down, into the onsets, so the two stay on one time scale.
    const int64_t leadIn = sound == Sound::natural ? NATURAL_LEAD_IN_SAMPLES : 0;
    if (sound == Sound::natural) {
        spanSettings.soundingShift = parser->soundingShift;
        spanSettings.singer = spanChooseSinger(parser->partName, *parser->notes, parser->soundingShift);
        frameSettings.notes = frameNoteTimes(*parser->notes, leadIn);
    }
    std::unique_ptr<SpanList> spans = spanBuildFromNotes(*parser->notes, Console{}, spanSettings);
    std::unique_ptr<FrameList> frames = frameBuildFromSpans(*spans, frameSettings);
    std::unique_ptr<Synthesizer> synthesizer = synthCreate();
    RenderSettings render;
    render.sound = sound;
    render.singer = spanSettings.singer;
    render.threads = 1;
    synthRenderSamples(*synthesizer, *frames, Console{}, render);

    Song song;
    song.samples.resize(static_cast<size_t>(synthesizer->sampleCapacity));
    for (size_t i = 0; i < song.samples.size(); ++i) {
        // The samples are rounded to 16 bits first and then scaled to -1 up to just under 1, so
        // the figures include the rounding a listener would get from the file.
        song.samples[i] = static_cast<float>(samplePcm16(synthesizer->samples[i]) / 32768.0);
    }

    // The nuclei and consonants of the timeline.
    std::vector<Interval> nuclei;
    // Running position in samples: spans carry only their length, so each one's start is the sum
    // of all before it. Every span must advance it, measured or not.
    int64_t at = 0;
    for (int32_t i = 0; i < spans->size; ++i) {
        const Span& span = *growGet(*spans, i);
        const Interval here{at, at + span.sampleCount};
        const Span* before = i > 0 ? growGet(*spans, i - 1) : nullptr;
        const bool afterTransition = before && before->phoneme == PHONEME_TRANSITION;
        const int64_t from = afterTransition ? at - before->sampleCount : at;
        // Two intervals are kept for a vowel. The nucleus starts with the transition before it,
        // and is used for onsets and pitch; the one in vowels leaves the transition out, and is
        // used for levels and spectrum.
        if (span.noteAnchor == 1 && span.phoneme != PHONEME_SILENCE && (span.flags & PH_VOWEL)) {
            nuclei.push_back({from, here.end});
            song.vowels.push_back(here);
        }
        // Spans under 1323 samples, 30 ms, are too short to give a level worth comparing.
        if (span.phoneme >= 28 && span.phoneme <= 30 && span.sampleCount >= 1323) song.nasals.push_back(here);
        const bool fricative = span.phoneme == PHONEME_S || span.phoneme == PHONEME_SH || span.phoneme == 41 ||
                               span.phoneme == 42 || span.phoneme == PHONEME_Z || span.phoneme == 36;
        // Needs a transition just before the fricative and a sound other than silence before that,
        // so fricatives that start a phrase are not counted. Spans under 882 samples, 20 ms, are
        // left out.
        if (fricative && afterTransition && i > 1 && growGet(*spans, i - 2)->phoneme != PHONEME_SILENCE &&
            span.sampleCount >= 882) {
            song.fricatives.push_back({from, here.end});
        }
        at = here.end;
    }
    // The k-th note with a vowel gets the k-th nucleus. The pairing is by order alone, so the test
    // for a note and the test for a nucleus must pick out the same syllables; one extra on either
    // side shifts all pairs after it.
    size_t k = 0;
    int64_t onset = leadIn;
    for (int32_t i = 0; i < parser->notes->size; ++i) {
        const Note& note = *growGet(*parser->notes, i);
        if (!note.rest && note.phonemes && hasVowel(*note.phonemes) && k < nuclei.size()) {
            SungNote sung;
            sung.onset = onset;
            sung.length = note.duration;
            sung.vowel = nuclei[k++];
            // The natural sound is compared with the part's sounding pitch, the classic one with
            // the pitch as written, matching the shift that only the natural spans were given.
            sung.hz = sound == Sound::natural ? spanSoundingPitch(note, parser->soundingShift)
                                              : spanNotePitch(note.step, note.octave, note.alter);
            song.notes.push_back(sung);
        }
        // Rests and notes without a vowel move the onset on too, or every later note would seem to
        // start early.
        onset += note.duration;
    }
    return song;
}

// The pitch at a point: the lag of the highest normalised autocorrelation within 25% of the
// expected period, refined by a parabola; 0 when unvoiced.
double pitchAt(const std::vector<float>& x, int64_t centre, double expectedHz) {
    // At 220.5 Hz the period is 200 samples, the window 1024, and the lags run from 160 to 251,
    // about 276 down to 176 Hz. For low notes the window grows to three periods: 1202 samples at
    // 110 Hz.
    const double period = RATE / expectedHz;
    const int64_t window = std::max<int64_t>(1024, static_cast<int64_t>(3.0 * period));
    const int64_t lo = static_cast<int64_t>(period / 1.25), hi = static_cast<int64_t>(period * 1.25) + 1;
    const int64_t start = centre - window / 2;
    // The latest sample read is at start + window + hi. A point too near either end of the song
    // counts as unvoiced.
    if (start < 0 || start + window + hi + 1 >= static_cast<int64_t>(x.size())) return 0.0;
    std::vector<double> r(static_cast<size_t>(hi + 2), 0.0);
    double e0 = 0.0;
    for (int64_t i = 0; i < window; ++i) e0 += static_cast<double>(x[static_cast<size_t>(start + i)]) * x[static_cast<size_t>(start + i)];
    // One lag more than the search needs is worked out on both sides, so the parabola has its two
    // neighbours even when the best lag is lo or hi.
    for (int64_t lag = lo - 1; lag <= hi + 1; ++lag) {
        double sum = 0.0, e1 = 0.0;
        for (int64_t i = 0; i < window; ++i) {
            const double a = x[static_cast<size_t>(start + i)], b = x[static_cast<size_t>(start + i + lag)];
            sum += a * b;
            e1 += b * b;
        }
        // Dividing by the energy of both windows keeps the value between -1 and 1 whatever the
        // loudness, and stops a swelling note from favouring longer lags. Silence gives 0 instead
        // of a division by zero.
        r[static_cast<size_t>(lag)] = e0 > 0.0 && e1 > 0.0 ? sum / std::sqrt(e0 * e1) : 0.0;
    }
    int64_t best = lo;
    for (int64_t lag = lo; lag <= hi; ++lag) {
        if (r[static_cast<size_t>(lag)] > r[static_cast<size_t>(best)]) best = lag;
    }
    // Below half of a perfect match the point is taken as unvoiced or too noisy to have a pitch.
    if (r[static_cast<size_t>(best)] < 0.5) return 0.0;
    // The top of the parabola through three points gives a fraction of a sample. With 0.90, 0.98
    // and 0.94 around lag 200 the shift is 0.5 * -0.04 / -0.12 = 0.17, and the pitch 220.3 Hz
    // instead of 220.5.
    const double a = r[static_cast<size_t>(best - 1)], b = r[static_cast<size_t>(best)], c = r[static_cast<size_t>(best + 1)];
    const double denominator = a - 2.0 * b + c;
    const double shift = denominator != 0.0 ? 0.5 * (a - c) / denominator : 0.0;
    return RATE / (static_cast<double>(best) + shift);
}

// Distance in hundredths of a semitone, positive when hz is the higher: 442 against 440 Hz is
// about 7.9. Both values must be above 0.
double cents(double hz, double reference) { return 1200.0 * std::log2(hz / reference); }

// Picks the value nearest to the rank and does not interpolate: of four values the median is index
// 0.5 * 3 + 0.5 = 2, the upper of the middle two. q = 1 gives the largest. With no values the
// result is NaN, which the table prints as such.
double percentile(std::vector<double> values, double q) {
    if (values.empty()) return NAN;
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, static_cast<size_t>(q * static_cast<double>(values.size() - 1) + 0.5));
    return values[index];
}

// The pitch track of a note's steady part, in cents from its nominal pitch, every 5 ms.
std::vector<double> noteTrack(const Song& song, const SungNote& note, double skipStart, double skipEnd) {
    std::vector<double> track;
    const int64_t from = note.vowel.begin + static_cast<int64_t>(skipStart * RATE);
    const int64_t to = note.vowel.end - static_cast<int64_t>(skipEnd * RATE);
    // 220 samples are 4.99 ms. Unvoiced points are dropped without a gap, so the track can hold
    // fewer points than its time span suggests. A vowel shorter than the two skips gives an empty
    // track.
    for (int64_t at = from; at < to; at += 220) {
        const double hz = pitchAt(song.samples, at, note.hz);
        if (hz > 0.0) track.push_back(cents(hz, note.hz));
    }
    return track;
}

// Radix-2 transform in place, without scaling. The length must be a power of two: the reordering
// and the doubling of len both depend on it.
void fft(std::vector<std::complex<double>>& a) {
    const size_t n = a.size();
    // Puts the elements in bit-reversed order, j counting with its bits mirrored: for 8 elements,
    // 1 trades places with 4 and 3 with 6. The test i < j swaps each pair once; without it the
    // second swap would undo the first.
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    // Joins transforms of half the length into ones of length len, from 2 up to the whole. Each
    // pair u, t is read before either place is overwritten.
    for (size_t len = 2; len <= n; len <<= 1) {
        const std::complex<double> w = std::polar(1.0, -2.0 * M_PI / static_cast<double>(len));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> v = 1.0;
            for (size_t j = 0; j < len / 2; ++j) {
                const std::complex<double> u = a[i + j], t = a[i + j + len / 2] * v;
                a[i + j] = u + t;
                a[i + j + len / 2] = u - t;
                v *= w;
            }
        }
    }
}

// The divisor is at least 1, so an empty interval gives 0.
double rms(const std::vector<float>& x, Interval in) {
    double sum = 0.0;
    for (int64_t i = in.begin; i < in.end; ++i) sum += static_cast<double>(x[static_cast<size_t>(i)]) * x[static_cast<size_t>(i)];
    return std::sqrt(sum / static_cast<double>(std::max<int64_t>(1, in.end - in.begin)));
}

// For amplitudes, not powers, hence the factor 20. The floor holds silence at -240 dB instead of
// minus infinity.
double db(double v) { return 20.0 * std::log10(std::max(v, 1e-12)); }

// The results for one song in one sound. Pitch and vibrato depth are in cents, the rate in Hz,
// onsets in milliseconds, bands, nasals and the true peak in dB, clicks as a ratio, and dc in
// percent of full scale.
struct Figures {
    double pitchMedian = 0, pitchP90 = 0, pitchSigned = 0;
    int pitchNotes = 0;
    double vibratoRate = 0, vibratoDepth = 0, vibratoShortDepth = 0;
    int vibratoNotes = 0;
    double onsetMedian = 0, onsetMax = 0;
    double band35 = 0, band510 = 0;
    double nasalMedian = 0, nasalMax = 0;
    double clickMedian = 0, clickMax = 0;
    double dc = 0, lufs = 0, truePeak = 0;
};

// Reduces each group of notes or intervals to a list with one value apiece, then to medians and
// extremes, so that one odd note cannot pull the typical figure.
Figures measure(const Song& song) {
    Figures f;
    std::vector<double> errors, signedErrors, rates, depths, shortDepths, onsets;
    for (const SungNote& note : song.notes) {
        // Measured from the start of the transition into the vowel, early and late alike: 441
        // samples either way are 10 ms.
        onsets.push_back(std::fabs(static_cast<double>(note.vowel.begin - note.onset)) / RATE * 1000.0);
        const double seconds = static_cast<double>(note.length) / RATE;
        std::vector<double> track = noteTrack(song, note, 0.10, 0.12);
        // Eight points cover about 40 ms of voiced sound; a shorter track would give a mean that
        // hangs on a few readings. Averaging over the note lets vibrato cancel out, leaving the
        // error of its centre.
        if (track.size() >= 8) {
            double mean = 0.0;
            for (double c : track) mean += c;
            mean /= static_cast<double>(track.size());
            errors.push_back(std::fabs(mean));
            signedErrors.push_back(mean);
        }
        // Larger skips than for the pitch error, to leave out the glide into the note and its end.
        // Forty points take about 0.2 s, so with the skips the vowel has to last about 0.8 s.
        // Notes that fail this still count in the onset and pitch figures above.
        std::vector<double> steady = noteTrack(song, note, 0.35, 0.25);
        if (steady.size() < 40) continue;
        double mean = 0.0, square = 0.0;
        for (double c : steady) mean += c;
        mean /= static_cast<double>(steady.size());
        int crossings = 0;
        for (size_t i = 1; i < steady.size(); ++i) {
            square += (steady[i] - mean) * (steady[i] - mean);
            if ((steady[i - 1] - mean < 0.0) != (steady[i] - mean < 0.0)) ++crossings;
        }
        // A sine's peak-to-peak width is 2 * sqrt(2) times its effective value: a vibrato of 50
        // cents to each side has an effective value of 35.4 and gives 100.
        const double depth = 2.0 * std::sqrt(2.0) * std::sqrt(square / static_cast<double>(steady.size()));
        if (seconds >= 0.8) {
            // Each cycle crosses the mean twice. 100 points cover 22000 samples, 0.499 s, so 5
            // crossings make 2.5 / 0.499 = 5.0 Hz. The 220 must match the step in noteTrack.
            rates.push_back(crossings / 2.0 / (static_cast<double>(steady.size()) * 220.0 / RATE));
            depths.push_back(depth);
        } else {
            shortDepths.push_back(depth);
        }
    }
    f.pitchNotes = static_cast<int>(errors.size());
    f.pitchMedian = percentile(errors, 0.5);
    f.pitchP90 = percentile(errors, 0.9);
    f.pitchSigned = percentile(signedErrors, 0.5);
    f.vibratoNotes = static_cast<int>(rates.size());
    f.vibratoRate = percentile(rates, 0.5);
    f.vibratoDepth = percentile(depths, 0.5);
    f.vibratoShortDepth = percentile(shortDepths, 0.5);
    f.onsetMedian = percentile(onsets, 0.5);
    f.onsetMax = percentile(onsets, 1.0);

    // The vowels' spectrum, their steady parts' power added up.
    constexpr size_t N = 2048;
    std::vector<double> power(N / 2, 0.0);
    for (const Interval& vowel : song.vowels) {
        // Leaves out 50 ms at both ends of the vowel and moves by half a window. A vowel has to be
        // longer than 6458 samples, 146 ms, to give any window.
        for (int64_t at = vowel.begin + 2205; at + static_cast<int64_t>(N) < vowel.end - 2205; at += static_cast<int64_t>(N / 2)) {
            std::vector<std::complex<double>> a(N);
            for (size_t i = 0; i < N; ++i) {
                const double w = 0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(i) / N);
                a[i] = w * song.samples[static_cast<size_t>(at) + i];
            }
            fft(a);
            // Adds up power rather than amplitude, so phases do not cancel, and loud or long
            // vowels weigh more in the result.
            for (size_t i = 0; i < N / 2; ++i) power[i] += std::norm(a[i]);
        }
    }
    double total = 0, b35 = 0, b510 = 0;
    // Bin 0 is left out so that a DC offset does not count in the total. Bins are 21.5 Hz apart,
    // which puts 140 to 232 in the lower band and 233 to 464 in the upper.
    for (size_t i = 1; i < N / 2; ++i) {
        const double hz = static_cast<double>(i) * RATE / N;
        total += power[i];
        if (hz >= 3000 && hz < 5000) b35 += power[i];
        if (hz >= 5000 && hz < 10000) b510 += power[i];
    }
    f.band35 = 10.0 * std::log10(b35 / total);
    f.band510 = 10.0 * std::log10(b510 / total);

    // Each nasal against the nearest vowel before and after it.
    std::vector<double> nasal;
    for (const Interval& n : song.nasals) {
        // Takes the loudest of the vowels that end less than 22050 samples, half a second, before
        // the nasal or begin less than that after it. A nasal with no such vowel stays out of the
        // figures.
        double best = 0.0;
        for (const Interval& v : song.vowels) {
            if (v.end <= n.begin && n.begin - v.end < 22050) best = std::max(best, rms(song.samples, v));
            if (v.begin >= n.end && v.begin - n.end < 22050) best = std::max(best, rms(song.samples, v));
        }
        // Negative when the nasal is softer than the vowel, so the largest value is the nasal that
        // stands out most.
        if (best > 0.0) nasal.push_back(db(rms(song.samples, n)) - db(best));
    }
    f.nasalMedian = percentile(nasal, 0.5);
    f.nasalMax = percentile(nasal, 1.0);

    // The largest sample-to-sample jump from the transition into a fricative to 2 ms into
    // it, against the median of the largest jumps of the 2 ms windows inside it.
    std::vector<double> clicks;
    // Reads the sample before i as well, so i must be at least 1.
    auto jump = [&](int64_t i) {
        return std::fabs(static_cast<double>(song.samples[static_cast<size_t>(i)]) - song.samples[static_cast<size_t>(i - 1)]);
    };
    for (const Interval& fr : song.fricatives) {
        // The inside is judged on the last two thirds of the interval, since it begins with the
        // transition. The windows are 88 samples, 2 ms, and a remainder shorter than that is
        // dropped.
        const int64_t body = fr.begin + (fr.end - fr.begin) / 3;
        std::vector<double> windows;
        for (int64_t w = body; w + 88 <= fr.end; w += 88) {
            double m = 0.0;
            for (int64_t i = w; i < w + 88; ++i) m = std::max(m, jump(i));
            windows.push_back(m);
        }
        if (windows.size() < 3) continue;
        double onset = 0.0;
        for (int64_t i = std::max<int64_t>(1, fr.begin); i < body && i < fr.begin + 88 + (body - fr.begin); ++i) {
            onset = std::max(onset, jump(i));
        }
        // The median of the windows gives the usual roughness of the noise itself, so a ratio near
        // 1 means the onset does not stand out from it, and a large one is heard as a click.
        const double inside = percentile(windows, 0.5);
        if (inside > 0.0) clicks.push_back(onset / inside);
    }
    f.clickMedian = percentile(clicks, 0.5);
    f.clickMax = percentile(clicks, 1.0);

    double sum = 0.0;
    for (float v : song.samples) sum += v;
    f.dc = 100.0 * sum / static_cast<double>(song.samples.size());
    const LoudnessFigures loudness = loudnessMeasure(song.samples.data(), static_cast<int64_t>(song.samples.size()));
    f.lufs = loudness.integrated;
    // The measured true peak is an amplitude, so it is converted here to sit beside the other
    // levels in dB.
    f.truePeak = db(loudness.truePeak);
    return f;
}

// Prints the two sounds in neighbouring columns, the classic always first; the arguments must be
// passed in that order.
void print(const char* name, const Figures& c, const Figures& n) {
    std::printf("\n%s\n", name);
    std::printf("  %-44s %14s %14s\n", "figure", "classic", "natural");
    auto row = [](const char* what, double a, double b, const char* unit) {
        std::printf("  %-44s %11.2f %-2s %11.2f %-2s\n", what, a, unit, b, unit);
    };
    row("note pitch error, median |mean| (cents)", c.pitchMedian, n.pitchMedian, "c");
    row("note pitch error, 90th percentile", c.pitchP90, n.pitchP90, "c");
    row("note pitch error, median signed", c.pitchSigned, n.pitchSigned, "c");
    row("notes measured", c.pitchNotes, n.pitchNotes, "");
    row("vibrato rate, notes >= 0.8 s (median)", c.vibratoRate, n.vibratoRate, "Hz");
    row("vibrato depth p-p, notes >= 0.8 s (median)", c.vibratoDepth, n.vibratoDepth, "c");
    row("pitch movement p-p, shorter notes (median)", c.vibratoShortDepth, n.vibratoShortDepth, "c");
    row("long notes measured", c.vibratoNotes, n.vibratoNotes, "");
    row("vowel onset vs note onset, median |error|", c.onsetMedian, n.onsetMedian, "ms");
    row("vowel onset vs note onset, largest", c.onsetMax, n.onsetMax, "ms");
    row("vowels: 3-5 kHz re total", c.band35, n.band35, "dB");
    row("vowels: 5-10 kHz re total", c.band510, n.band510, "dB");
    row("nasal re vowels around it, median", c.nasalMedian, n.nasalMedian, "dB");
    row("nasal re vowels around it, loudest", c.nasalMax, n.nasalMax, "dB");
    row("fricative onset jump / inside, median", c.clickMedian, n.clickMedian, "x");
    row("fricative onset jump / inside, largest", c.clickMax, n.clickMax, "x");
    row("DC (% of full scale)", c.dc, n.dc, "%");
    row("integrated loudness", c.lufs, n.lufs, "LU");
    row("true peak", c.truePeak, n.truePeak, "dB");
}

}  // namespace

int main(int argc, char** argv) {
    const std::string source = VARNELO_SOURCE_DIR;
    const std::string dictionary = source + "/data/varnelo-dictionary.txt";
    try {
        // Needs exactly the song, the sound and the output path after the option; with another
        // number of arguments they are all taken as songs. Any sound but "natural" means the
        // classic one.
        if (argc == 5 && std::string(argv[1]) == "--track") {
            // The pitch track every 10 ms of each measured note, for a comparison with Praat's.
            const Sound sound = std::string(argv[3]) == "natural" ? Sound::natural : Sound::classic;
            const Song song = sing(argv[2], sound, dictionary);
            std::FILE* out = std::fopen(argv[4], "w");
            if (!out) return 1;
            std::fprintf(out, "note\ttime\tnominal\town\n");
            for (size_t k = 0; k < song.notes.size(); ++k) {
                const SungNote& note = song.notes[k];
                // Leaves out 4410 and 5292 samples, the same 0.10 and 0.12 s that measure skips
                // for the pitch error, so the table covers the stretch behind that figure. The two
                // places need to change together.
                for (int64_t at = note.vowel.begin + 4410; at < note.vowel.end - 5292; at += 441) {
                    const double hz = pitchAt(song.samples, at, note.hz);
                    // Unvoiced points have no row. The first column counts from 0 the notes that
                    // have a vowel, not all notes of the score.
                    if (hz > 0.0) std::fprintf(out, "%zu\t%.4f\t%.4f\t%.4f\n", k, static_cast<double>(at) / RATE, note.hz, hz);
                }
            }
            std::fclose(out);
            return 0;
        }
        std::vector<std::string> songs;
        for (int i = 1; i < argc; ++i) songs.push_back(argv[i]);
        if (songs.empty()) {
            songs = {source + "/examples/demo.musicxml", source + "/bench/songs/long_notes.musicxml",
                     source + "/bench/songs/soprano.musicxml", source + "/bench/songs/transposed_bass.musicxml"};
        }
        for (const std::string& path : songs) {
            // Each sound is rendered and measured from scratch, so the two columns share nothing
            // but the score and the dictionary file.
            const Figures classic = measure(sing(path, Sound::classic, dictionary));
            const Figures natural = measure(sing(path, Sound::natural, dictionary));
            print(path.substr(path.find_last_of('/') + 1).c_str(), classic, natural);
        }
    } catch (const FatalError& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
