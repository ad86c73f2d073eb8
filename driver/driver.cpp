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
#include "frames/frame.h"
#include "phonemes/phonemes.h"
#include "pronounce/dictionary.h"
#include "pronounce/espeak.h"
#include "pronounce/word.h"
#include "score/lyric_text.h"
#include "score/lyrics.h"
#include "score/musicxml.h"
#include "score/xml_reader.h"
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

void driverStages(const RunOptions& options, const std::string_view* scoreBytes, Console& console,
                  const DriverRender& render) {
    // A language for the whole song is checked before anything is read.
    if (!wordLanguageIsEnglish(options.language) && !espeakKnowsLanguage(options.language)) {
        fatalError(formatText("Unknown language '%s': espeak-ng has no voice for it", options.language.c_str()));
    }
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
    lyricTextResolveLanguages(*parser, options.language);
    if (!options.notesPath.empty()) musicXmlWriteNotes(*parser, options.notesPath);
    LyricOptions lyrics;
    lyrics.strict = options.strict;
    lyrics.warnings = console.err;
    musicXmlAssembleLyrics(*parser, dictionary, lyrics);

    stageText(console.log, "musicXmlDump\n");
    musicXmlDump(*parser, console.log);

    stageText(console.err, "spanBuildFromNotes\n");
    std::unique_ptr<SpanList> spans = spanBuildFromNotes(*parser->notes, console);

    stageText(console.log, "spanDump\n");
    spanDump(*spans, console.log);

    const std::string building = "Building the frames";
    stageText(console.out, building);
    stageText(console.log, building);
    std::unique_ptr<FrameList> frames = frameBuildFromSpans(*spans);
    if (!options.framesPath.empty()) frameWriteTable(*frames, options.framesPath);

    const std::string creating = "Creating the synthesizer";
    stageText(console.out, creating);
    stageText(console.log, creating);
    std::unique_ptr<Synthesizer> synthesizer = synthCreate();

    const std::string rendering = "Rendering...";
    stageText(console.out, rendering);
    stageText(console.log, rendering);
    render(std::move(synthesizer), *frames);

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

    driverStages(options, nullptr, console, [&](std::unique_ptr<Synthesizer> synthesizer, const FrameList& frames) {
        synthRenderAll(std::move(synthesizer), frames, options.wavPath, console, render);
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
