#include "driver/driver.h"

#include <unistd.h>
#if defined(__APPLE__)
#include <mach-o/dyld.h>
#endif

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "driver/build_info.h"
#include "driver/choir.h"
#include "frames/frame.h"
#include "phonemes/phonemes.h"
#include "pronounce/dictionary.h"
#include "score/lyrics.h"
#include "score/musicxml.h"
#include "score/xml_reader.h"
#include "spans/natural.h"
#include "spans/span.h"
#include "synth/render_all.h"
#include "synth/synthesizer.h"

namespace varnelo {

namespace {

bool fileExists(const std::string& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

// The running executable as the system knows it; empty where it cannot tell.
std::filesystem::path selfExecutable() {
    std::error_code error;
#if defined(__APPLE__)
    uint32_t size = 0;
    _NSGetExecutablePath(nullptr, &size);
    std::vector<char> buffer(size + 1, '\0');
    if (_NSGetExecutablePath(buffer.data(), &size) != 0) return {};
    std::filesystem::path self = std::filesystem::canonical(buffer.data(), error);
    return error ? std::filesystem::path(buffer.data()) : self;
#elif defined(__linux__)
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : self;
#else
    return {};
#endif
}

// Stage texts of the driver: written unchanged, cut to the message buffer.
void stageText(std::FILE* stream, const std::string& text) { writeText(stream, messageCut(text)); }

}  // namespace

std::filesystem::path driverProgramDirectory(const std::string& programPath) {
    std::filesystem::path self = selfExecutable();
    std::error_code error;
    if (self.empty() && !programPath.empty()) self = std::filesystem::absolute(programPath, error);
    return self.parent_path();
}

std::string driverBundledDictionary(const std::string& programPath) {
    std::vector<std::filesystem::path> candidates;
    const std::filesystem::path dir = driverProgramDirectory(programPath);
    if (!dir.empty()) {
        candidates.push_back(dir / BUNDLED_DICTIONARY);
        candidates.push_back(dir / ".." / "share" / "varnelo" / BUNDLED_DICTIONARY);
    }
    candidates.push_back(std::filesystem::path(VARNELO_INSTALLED_DATA_DIR) / BUNDLED_DICTIONARY);
    for (const std::filesystem::path& candidate : candidates) {
        if (fileExists(candidate.string())) return candidate.string();
    }
    return {};
}

std::string driverDictionaryPath(const RunOptions& options) {
    if (options.dictionaryGiven) return options.dictionaryPath;
    if (fileExists(DEFAULT_DICTIONARY)) return DEFAULT_DICTIONARY;
    std::string bundled = driverBundledDictionary(options.programPath);
    return bundled.empty() ? DEFAULT_DICTIONARY : bundled;
}

RenderSettings driverRenderSettings(RenderSettings settings, const DriverVoice& voice) {
    settings.sound = voice.sound;
    settings.singer = voice.singer;
    return settings;
}

namespace {

DriverVoice driverVoiceOptions(const RunOptions& options) {
    DriverVoice voice;
    if (!soundFromName(options.sound, voice.sound)) {
        fatalError(formatText("Unknown sound '%s': it is classic or natural", options.sound.c_str()));
    }
    voice.singer = Singer::automatic;
    if (!singerFromName(options.singer, voice.singer)) {
        fatalError(formatText("Unknown singer '%s': it is soprano, alto, tenor or bass", options.singer.c_str()));
    }
    return voice;
}

void driverWriteText(const std::string& text, const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) fatalError("Unable to write '%s'", path);
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    if (std::fclose(file) != 0 || !written) fatalError("Unable to write '%s'", path);
}

}  // namespace

void driverStages(const RunOptions& options, const std::string_view* scoreBytes, Console& console,
                  const DriverRender& render) {
    DriverVoice voice = driverVoiceOptions(options);
    stageText(console.err, "Loading Dictionary\n");
    Dictionary dictionary;
    dictLoad(dictionary, driverDictionaryPath(options));

    stageText(console.err, "musicXmlParse\n");
    std::unique_ptr<ScoreParser> parser;
    const XmlReadOptions select{options.part, options.voice, options.verse};
    if (scoreBytes) {
        parser = musicXmlReadBytes(*scoreBytes, options.scorePath, select, console.err);
    } else if (options.reader == "lines") {
        parser = musicXmlParse(options.scorePath);
    } else {
        parser = musicXmlReadFile(options.scorePath, select, console.err);
    }
    musicXmlTranspose(*parser, options.transpose);
    // The natural sound sings at the part's sounding pitch; the classic one as written.
    SpanSettings spanSettings;
    spanSettings.sound = voice.sound;
    if (voice.sound == Sound::natural) {
        spanSettings.soundingShift = parser->soundingShift;
        if (voice.singer == Singer::automatic) {
            voice.singer = spanChooseSinger(parser->partName, *parser->notes, parser->soundingShift);
        }
    }
    if (voice.singer == Singer::automatic) voice.singer = Singer::tenor;
    spanSettings.singer = voice.singer;
    if (!options.notesPath.empty()) {
        if (voice.sound == Sound::natural) {
            driverWriteText(musicXmlNotesTable(*parser) +
                                formatText("# natural sound, %s: the WAV starts with a lead-in of %d samples "
                                           "(%d ms) before the first note\n",
                                           singerName(voice.singer), NATURAL_LEAD_IN_SAMPLES,
                                           static_cast<int>(int64_t{NATURAL_LEAD_IN_SAMPLES} * 1000 / 44100)),
                            options.notesPath);
        } else {
            musicXmlWriteNotes(*parser, options.notesPath);
        }
    }
    musicXmlAssembleLyrics(*parser, dictionary);

    stageText(console.log, "musicXmlDump\n");
    musicXmlDump(*parser, console.log);

    stageText(console.err, "spanBuildFromNotes\n");
    std::unique_ptr<SpanList> spans = spanBuildFromNotes(*parser->notes, console, spanSettings);

    stageText(console.log, "spanDump\n");
    spanDump(*spans, console.log);

    const std::string building = "Building the frames";
    stageText(console.out, building);
    stageText(console.log, building);
    FrameSettings frameSettings;
    frameSettings.sound = voice.sound;
    if (voice.sound == Sound::natural) frameSettings.notes = frameNoteTimes(*parser->notes, NATURAL_LEAD_IN_SAMPLES);
    std::unique_ptr<FrameList> frames = frameBuildFromSpans(*spans, frameSettings);
    if (!options.framesPath.empty()) frameWriteTable(*frames, options.framesPath);

    const std::string creating = "Creating the synthesizer";
    stageText(console.out, creating);
    stageText(console.log, creating);
    std::unique_ptr<Synthesizer> synthesizer = synthCreate();

    const std::string rendering = "Rendering...";
    stageText(console.out, rendering);
    stageText(console.log, rendering);
    render(std::move(synthesizer), *frames, voice);

    frames.reset();
    spans.reset();
}

void driverRun(const RunOptions& options, Console& console) {
    RenderSettings render;
    render.renderer = options.renderer == "plain" ? RendererKind::plain : RendererKind::fast;
    render.threads = options.threads > 0 ? options.threads : renderDefaultThreads();

    stageText(console.err, "phoneInit\n");
    phoneInit();

    console.log = std::fopen(options.logPath.c_str(), "w");

    // Several parts into one mix: driver/choir.cpp runs the rest.
    if (choirWanted(options)) {
        choirRun(options, console);
        return;
    }

    driverStages(options, nullptr, console,
                 [&](std::unique_ptr<Synthesizer> synthesizer, const FrameList& frames, const DriverVoice& voice) {
                     synthRenderAll(std::move(synthesizer), frames, options.wavPath, console,
                                    driverRenderSettings(render, voice));
                 });

    if (console.log) std::fclose(console.log);
    console.log = nullptr;

    stageText(console.out, formatText("Created the file %s", options.wavPath.c_str()) + "\n");
    if (console.out) std::fflush(console.out);
}

void driverReportFatal(const std::string& message, const RunOptions& options, Console& console) {
    if (std::FILE* errorFile = std::fopen(options.errorPath.c_str(), "w")) {
        writeText(errorFile, message);
        std::fclose(errorFile);
    }
    if (console.log) {
        writeText(console.log, "\nFATAL ERROR: ");
        writeText(console.log, message);
        std::fclose(console.log);
        console.log = nullptr;
    }
    if (console.out) std::fflush(console.out);
    // Error messages reach the console even when -q silences everything else.
    writeText(stderr, "VarneloError: " + message + "\n");
    std::fflush(stderr);
}

void driverPause(const RunOptions& options) {
    if (options.noPause || options.quiet || !isatty(STDIN_FILENO)) return;
    std::fputs("Press Enter to continue . . .", stdout);
    std::fflush(stdout);
    std::string line;
    std::getline(std::cin, line);
}

}  // namespace varnelo
