// The library face of the program (include/varnelo/varnelo.h): the command line's stage
// sequence, silent, with the song's samples kept in memory instead of written to a file.
#include "varnelo/varnelo.h"

#include <bit>
#include <cstdint>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "driver/choir.h"
#include "driver/diagnostics.h"
#include "driver/driver.h"
#include "frames/frame.h"
#include "phonemes/phonemes.h"
#include "score/musicxml_reader.h"
#include "synth/render_all.h"
#include "synth/sample_kernels.h"
#include "synth/synthesizer.h"
#include "synth/wav.h"

namespace varnelo {

namespace {

// The 16-bit values the WAV writer writes for the normalised samples (divided by divisor
// first when it is not 0).
std::vector<int16_t> songSamples(const float* samples, int64_t count, float divisor = 0.0f) {
    std::vector<int16_t> values(static_cast<size_t>(count));
    // samplesToPcm16 writes bytes low byte first, which is how a little-endian machine stores an
    // int16_t, so it can fill the vector directly. Other machines go through a byte buffer and
    // assemble each value.
    if constexpr (std::endian::native == std::endian::little) {
        samplesToPcm16(samples, count, reinterpret_cast<unsigned char*>(values.data()), divisor);
    } else {
        std::vector<unsigned char> bytes(2 * static_cast<size_t>(count));
        samplesToPcm16(samples, count, bytes.data(), divisor);
        for (size_t i = 0; i < values.size(); ++i) {
            // Bytes 0x34, 0x12 become 0x1234; 0xFF, 0xFF become 0xFFFF, which is -1 as int16_t.
            values[i] = static_cast<int16_t>(static_cast<uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8));
        }
    }
    return values;
}

// A mix of parts, as the command line's choirRun sings it.
Song singMix(std::string_view scoreBytes, const RunOptions& run, bool stems, bool plot) {
    Console silent;
    phoneInit();
    ChoirPlan plan = choirPlan(run, scoreBytes);
    // The plan is moved in and comes back as mix.plan, so the lines below read channels and stems
    // from there, not from the emptied local.
    ChoirSong mix = choirSing(run, scoreBytes, std::move(plan), silent, RendererKind::fast, renderAvailableCores(), plot, stems);
    Song song;
    song.plot = std::move(mix.plot);
    song.channels = mix.plan.channels;
    // frames counts per channel: 1000 frames in stereo are 2000 values.
    song.samples = songSamples(mix.mix.data(), mix.frames * song.channels, mix.divisor);
    // The float mix is dropped once converted, before the stems' 16-bit copies are allocated,
    // which keeps the peak memory down.
    mix.mix = SampleBuffer();
    if (stems) {
        for (const ChoirStem& stem : mix.plan.stems) {
            Song part;
            part.name = stem.name;
            // A stem holds one value per frame, whatever the mix's channel count. It is divided by
            // the mix's divisor, not one of its own, so stems keep their level relative to the
            // mix.
            part.samples = songSamples(stem.samples.data(), mix.frames, mix.divisor);
            song.stems.push_back(std::move(part));
        }
    }
    return song;
}

// Copies the caller's options into the RunOptions the stages take, then sings either a mix or a
// single voice. Exceptions pass through unchanged; sing wraps the call in orError to convert them.
Song singOrThrow(std::string_view scoreBytes, const Options& options) {
    RunOptions run;
    run.scorePath = options.scoreName;
    run.part = options.part;
    run.voice = options.voice;
    run.verse = options.verse;
    run.transpose = options.transpose;
    run.sound = options.sound.empty() ? "classic" : options.sound;
    // Kept apart from sound because, once the default is filled in, an empty choice and an
    // explicit "classic" look the same.
    run.soundChosen = !options.sound.empty();
    run.singer = options.singer;
    run.repeats = options.repeats;
    run.language = options.language;
    run.strict = options.strict;
    // Never the working directory's CMU_DICTIONARY.txt: the caller's own folder is no
    // business of the library.
    run.dictionaryGiven = true;
    run.dictionaryPath = options.dictionary.empty() ? driverBundledDictionary(run.programPath) : options.dictionary;
    run.parts = options.parts;
    run.emphasize = options.emphasize;
    run.stereo = options.stereo;
    // Stems alone are enough to take the mix path, since the single-voice path below fills no
    // stems.
    if (choirWanted(run) || options.stems) return singMix(scoreBytes, run, options.stems, options.plot);

    RenderSettings render;
    render.renderer = RendererKind::fast;
    render.threads = renderDefaultThreads();

    Console silent;
    phoneInit();
    Song song;
    driverStages(run, &scoreBytes, silent,
                 [&](std::unique_ptr<Synthesizer> synthesizer, const FrameList& frames, const DriverVoice& voice) {
        // The callback owns the synthesizer, which is destroyed when it returns, so the samples
        // are converted into song here and no pointer to them is kept.
        synthRenderSamples(*synthesizer, frames, silent, driverRenderSettings(render, voice));
        song.samples = songSamples(synthesizer->samples.data(), synthesizer->sampleCapacity);
    }, nullptr, options.plot ? &song.plot : nullptr);
    song.sampleRate = WAV_SAMPLE_RATE;
    return song;
}

}  // namespace

namespace {

// Runs work, turning every failure into an Error: the program's own exception types stay
// inside. what names the work for a failure that has no words of its own.
template <typename Work>
auto orError(const std::string& what, const std::string& scoreName, Work work) -> decltype(work()) {
    // std::bad_alloc derives from std::exception, so its handler has to come first or its message
    // with the score's name would never be used.
    try {
        return work();
    } catch (const FatalError& error) {
        // As the command line shows it: control characters escaped.
        throw Error(messageEscaped(error.what()));
    } catch (const std::bad_alloc&) {
        throw Error("Out of memory while " + what + " the score '" + scoreName + "'");
    } catch (const std::exception& error) {
        throw Error(error.what());
    } catch (...) {
        throw Error("Unknown failure while " + what + " the score '" + scoreName + "'");
    }
}

}  // namespace

Song sing(std::string_view scoreBytes, const Options& options) {
    // orError runs the lambda before it returns, so capturing the arguments by reference is
    // enough.
    return orError("singing", options.scoreName, [&] { return singOrThrow(scoreBytes, options); });
}

std::vector<PartInfo> listParts(std::string_view scoreBytes, const std::string& scoreName) {
    return orError("reading", scoreName, [&] {
        std::vector<PartInfo> parts;
        // The returned list is a temporary that lives until the loop ends, so its strings and
        // verses can be moved out instead of copied.
        for (XmlPartInfo& part : musicXmlListParts(scoreBytes, scoreName)) {
            parts.push_back({std::move(part.id), std::move(part.name), part.lyrics, std::move(part.verses)});
        }
        return parts;
    });
}

// Checks the song's fields before building anything, then writes the header followed by the
// samples. An empty song passes the length checks and adds no sample bytes.
std::vector<uint8_t> encodeWav(const Song& song) {
    const auto count = static_cast<int64_t>(song.samples.size());
    if (count > WAV_MAX_SAMPLES) {
        throw Error(formatText("The song is too long for a WAV file (%lld samples)", static_cast<long long>(count)));
    }
    // This has to come before the remainder and the division below, which would divide by zero for
    // 0 channels.
    if (song.channels != 1 && song.channels != 2) {
        throw Error(formatText("A WAV file of %d channels cannot be written: 1 or 2", song.channels));
    }
    // Five samples in two channels leave a remainder of 1 and are refused.
    if (count % song.channels != 0) {
        throw Error(formatText("The song's %lld samples are no whole frames of %d channels",
                               static_cast<long long>(count), song.channels));
    }
    // Keeps the bytes per second, rate times 2 times channels, within INT32_MAX: at most
    // 1073741823 Hz for mono and 536870911 Hz for stereo.
    if (song.sampleRate <= 0 || song.sampleRate > INT32_MAX / (2 * song.channels)) {
        throw Error(formatText("The sample rate %d cannot be written to a WAV file", song.sampleRate));
    }
    const auto header =
        wavHeader(count, static_cast<uint32_t>(song.sampleRate), static_cast<uint32_t>(song.channels));
    std::vector<uint8_t> bytes(header.begin(), header.end());
    // Two bytes per sample after the header, so the loop's push_back calls never reallocate.
    bytes.reserve(header.size() + 2 * song.samples.size());
    for (const int16_t sample : song.samples) {
        // Going through uint16_t makes the shift work on the plain bit pattern: -2 is 0xFFFE and
        // is written as FE, FF. The low byte goes first on every machine, as WAV requires.
        const auto value = static_cast<uint16_t>(sample);
        bytes.push_back(static_cast<uint8_t>(value & 0xFF));
        bytes.push_back(static_cast<uint8_t>(value >> 8));
    }
    return bytes;
}

}  // namespace varnelo
