/*
 * Takes one song from its score to its sound. driverRun checks the paths, opens the log and then
 * either leaves the work to choirRun or calls driverStages, which loads the dictionary, reads the
 * score, turns notes into spans and spans into frames, and hands the frames to a render callback.
 * The notes stay in the parser through all stages, so steps that change them must come before
 * those that read them. Failures leave as exceptions; driverReportFatal then finishes the error
 * file and the log, which is why the caller owns RunFiles and Console and keeps them beyond
 * driverRun.
 */
#include "driver/driver.h"

#include <sys/stat.h>
#include <unistd.h>
#if defined(__APPLE__)
#include <mach-o/dyld.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "driver/build_info.h"
#include "driver/choir.h"
#include "driver/plot.h"
#include "frames/frame.h"
#include "phonemes/phonemes.h"
#include "pronounce/dictionary.h"
#include "pronounce/espeak.h"
#include "pronounce/word.h"
#include "score/lyric_text.h"
#include "score/lyrics.h"
#include "score/line_scanner.h"
#include "score/musicxml_reader.h"
#include "score/notes_table.h"
#include "spans/natural.h"
#include "spans/span.h"
#include "synth/render_all.h"
#include "synth/synthesizer.h"
#include "synth/sound_file.h"
#include "synth/wav.h"

namespace varnelo {

namespace {

// The overload with an error code does not throw: a path that cannot be examined counts as absent.
// A directory of that name does not count either, while a link to a regular file does.
bool fileExists(const std::string& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

// The running executable as the system knows it; empty where it cannot tell.
std::filesystem::path selfExecutable() {
    std::error_code error;
#if defined(__APPLE__)
    uint32_t size = 0;
    // With no room given, this call fails on purpose and just stores the length needed in size.
    _NSGetExecutablePath(nullptr, &size);
    std::vector<char> buffer(size + 1, '\0');
    if (_NSGetExecutablePath(buffer.data(), &size) != 0) return {};
    // Links are resolved, so that the folder searched later is the one the program really lies in;
    // if that fails, the unresolved path still serves.
    std::filesystem::path self = std::filesystem::canonical(buffer.data(), error);
    return error ? std::filesystem::path(buffer.data()) : self;
#elif defined(__linux__)
    // The kernel keeps this link to the running program, so the result depends neither on argv[0]
    // nor on the working directory.
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : self;
#else
    // An empty path makes driverProgramDirectory fall back to argv[0].
    return {};
#endif
}

// Stage texts of the driver: written unchanged, cut to the message buffer.
void stageText(std::FILE* stream, const std::string& text) { writeText(stream, messageCut(text)); }

// Loads the dictionary the options name: one named with -d must be there and usable.
void driverLoadDictionary(Dictionary& dictionary, const RunOptions& options, Console& console) {
    const std::string path = driverDictionaryPath(options);
    if (path.empty()) return;  // no bundled dictionary: the rules alone
    // Words that begin with an apostrophe ('tis) are looked up outside strict only.
    const int error = dictLoad(dictionary, path,
                               options.strict ? DictWordStart::capital : DictWordStart::capitalOrApostrophe);
    // The error is fatal for a dictionary the user named; a default one that cannot be loaded is
    // passed over below without a warning.
    if (options.dictionaryGiven && error != 0) {
        fatalError(messageCut("Unable to open the dictionary '" + path + "': " + outputReason(error)));
    }
    if (error != 0 || dictHasUsableEntry(dictionary)) return;
    if (options.dictionaryGiven) {
        fatalError("The dictionary '%s' has no usable entry (a line is a word in capitals, a blank and its phonemes)",
                   path);
    }
    // The newline is added after escaping, which would otherwise write it as \x0a.
    stageText(console.err, messageEscaped("Warning: the dictionary '" + path +
                                          "' has no usable entry; every word is sung by the rules") + "\n");
}

// The score reader's warnings, which quote lyrics, reach the console with their control
// characters escaped: they are gathered while the score is read and written, a line at a
// time, when the reading ends (a fatal error too).
class EscapedWarnings {
public:
    // With no target there is nothing to gather for: stream_ stays null, and stream() then gives
    // the reader a null stream as well.
    explicit EscapedWarnings(std::FILE* target) : target_(target) {
        if (target_) stream_ = open_memstream(&text_, &size_);
    }
    // The order matters: text_ and size_ are sure to describe the whole text only once the stream
    // is flushed or closed, and fclose leaves the buffer to be released with free.
    ~EscapedWarnings() {
        if (!stream_) return;
        std::fclose(stream_);
        const std::unique_ptr<char, decltype(&std::free)> owned(text_, &std::free);
        std::string_view text(text_, size_);
        while (!text.empty()) {
            // Without a further newline, find gives npos and min turns it into the length of the
            // rest. For "a\nb" the first round has end 1, writes "a" with a newline and drops 2
            // characters; the second writes "b" without one and drops 1.
            const size_t end = std::min(text.find('\n'), text.size());
            writeText(target_, messageEscaped(text.substr(0, end)) + (end < text.size() ? "\n" : ""));
            text.remove_prefix(std::min(end + 1, text.size()));
        }
    }
    // The open stream keeps the addresses of text_ and size_, and a copy would close the same
    // stream and free the same buffer a second time.
    EscapedWarnings(const EscapedWarnings&) = delete;
    EscapedWarnings& operator=(const EscapedWarnings&) = delete;
    // Where the reader writes; the console's own stream when gathering is not possible.
    std::FILE* stream() const { return stream_ ? stream_ : target_; }

private:
    std::FILE* target_;
    std::FILE* stream_ = nullptr;
    char* text_ = nullptr;
    size_t size_ = 0;
};

// Sung notes so short that they round to no samples are not heard: one warning tells how
// many, and where the first is.
void driverWarnSilentNotes(const ScoreParser& parser, Console& console) {
    int32_t silent = 0;
    int32_t firstMeasure = 0;
    for (int32_t i = 0; i < parser.notes->size; ++i) {
        const Note& note = *growGet(*parser.notes, i);
        // Rests are silent by intention and do not count; a sung note counts when its duration is
        // zero or less.
        if (note.rest || note.duration > 0) continue;
        // The old value of the counter is compared, so the measure is taken from the first silent
        // note and not overwritten by later ones.
        if (silent++ == 0) firstMeasure = note.measure;
    }
    if (silent == 0) return;
    // The wording follows the count: 1 gives "1 note of 'x' rounds to no samples and is not
    // heard", 3 gives "3 notes of 'x' round to no samples and are not heard".
    stageText(console.err, messageEscaped(formatText("Warning: %d %s of '%s' %s to no samples and %s not heard, the "
                                                     "first in measure %d",
                                                     silent, silent == 1 ? "note" : "notes", parser.scoreName.c_str(),
                                                     silent == 1 ? "rounds" : "round", silent == 1 ? "is" : "are",
                                                     firstMeasure)) +
                               "\n");
}

// The samples the frames make, the silent tail included.
int64_t driverSongSamples(const FrameList& frames) {
    // The sum is kept in 64 bits: at 44100 samples a second, 32 bits would overflow after about
    // 13.5 hours. A negative sample count adds nothing.
    int64_t total = TAIL_SAMPLES;
    for (int32_t i = 0; i < frames.size; ++i) total += std::max(0, growGet(frames, i)->sampleCount);
    return total;
}

// A file as the outputs are compared: by device and inode when it exists, else by the path
// it resolves to.
struct FileIdentity {
    bool exists = false;
    bool device = false;  // a terminal, /dev/null: many outputs may share one
    // dev and ino have a meaning when exists is true, resolved when it is false; sameFile never
    // mixes the two.
    dev_t dev = 0;
    ino_t ino = 0;
    std::string resolved;
};

// stat follows links, so a link and its target, or two hard links, get the same identity. The name
// for standard output is not looked up as a path: its open descriptor is examined instead.
FileIdentity identityOf(const std::string& path) {
    FileIdentity identity;
    struct stat status {};
    const bool found = path == WAV_STANDARD_OUTPUT ? fstat(STDOUT_FILENO, &status) == 0 : stat(path.c_str(), &status) == 0;
    if (found) {
        identity.exists = true;
        identity.device = S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode);
        identity.dev = status.st_dev;
        identity.ino = status.st_ino;
        return identity;
    }
    std::error_code error;
    // weakly_canonical resolves the part of the path that exists and tidies the rest, so "out.wav"
    // and "./out.wav" compare equal before either is created. If that fails, the path is compared
    // as it was given.
    std::filesystem::path resolved = std::filesystem::weakly_canonical(std::filesystem::absolute(path, error), error);
    identity.resolved = error ? path : resolved.string();
    return identity;
}

// A file that exists and one that does not cannot be the same, so identities are compared within
// one kind only.
bool sameFile(const FileIdentity& a, const FileIdentity& b) {
    if (a.exists != b.exists) return false;
    if (!a.exists) return a.resolved == b.resolved;
    return a.dev == b.dev && a.ino == b.ino;
}

// A path with the words that name it in the OutputClash message, such as "score" or "log".
struct NamedFile {
    const char* role;
    std::string path;
};

}  // namespace

bool driverWavToStandardOutput(const RunOptions& options) {
    if (options.wavPath == WAV_STANDARD_OUTPUT) return true;
    // Catches a path that leads to the same place under another name, such as /dev/stdout, or
    // out.wav when the shell also redirects standard output to it. A WAV file that does not exist
    // yet makes stat fail, and the answer is false.
    struct stat out {};
    struct stat wav {};
    return fstat(STDOUT_FILENO, &out) == 0 && stat(options.wavPath.c_str(), &wav) == 0 && out.st_dev == wav.st_dev &&
           out.st_ino == wav.st_ino;
}

void driverCheckOutputs(const RunOptions& options) {
    std::vector<NamedFile> inputs{{"score", options.scorePath}};
    // With --no-dictionary the file is not read, so an output may take its path.
    if (!options.noDictionary) {
        const std::string dictionary = driverDictionaryPath(options);
        if (!dictionary.empty()) inputs.push_back({"dictionary", dictionary});
    }
    // The WAV file must stay first: the check for standard output below recognises it by index 0.
    std::vector<NamedFile> outputs{{"WAV file", options.wavPath}, {"log", options.logPath},
                                   {"error file", options.errorPath}};
    if (!options.notesPath.empty()) outputs.push_back({"notes table", options.notesPath});
    if (!options.framesPath.empty()) outputs.push_back({"frame table", options.framesPath});
    if (!options.plotPath.empty()) outputs.push_back({"picture", options.plotPath});

    const bool toStandardOutput = driverWavToStandardOutput(options);
    std::vector<FileIdentity> inputIds;
    for (const NamedFile& input : inputs) inputIds.push_back(identityOf(input.path));
    std::vector<FileIdentity> outputIds;
    // The type thrown matters: OutputClash is what tells a caller to pass clash to
    // driverReportFatal, so that the error file, which may be the very file in question, is not
    // written.
    auto clash = [](const NamedFile& output, const NamedFile& other) {
        throw OutputClash(messageCut(std::string("The ") + output.role + " '" + output.path + "' is the same file as the " +
                                     other.role + " '" + other.path + "': nothing was written"));
    };
    // Each output is compared with all inputs and with the outputs before it, which covers every
    // pair once. Inputs have no exception for devices: a score and a log that are both /dev/null
    // clash.
    for (const NamedFile& output : outputs) {
        const FileIdentity id = identityOf(output.path);
        for (size_t i = 0; i < inputs.size(); ++i) {
            if (sameFile(id, inputIds[i])) clash(output, inputs[i]);
        }
        // Outputs may share a device (/dev/null), but not the standard output the WAV file
        // goes to.
        for (size_t i = 0; i < outputIds.size(); ++i) {
            // A log and an error file may both be /dev/null. If the WAV file goes to a terminal
            // through "-", a log at /dev/stdout is the same device but meets i == 0, and clashes.
            const bool shared = id.device && !(toStandardOutput && i == 0);
            if (!shared && sameFile(id, outputIds[i])) clash(output, outputs[i]);
        }
        // Added after the comparisons, so that an output is not compared with itself and
        // outputIds[i] keeps belonging to outputs[i].
        outputIds.push_back(id);
    }
}

std::filesystem::path driverProgramDirectory(const std::string& programPath) {
    std::filesystem::path self = selfExecutable();
    std::error_code error;
    // An error here needs no handling of its own: an empty path has an empty parent, which callers
    // take as "unknown".
    if (self.empty() && !programPath.empty()) self = std::filesystem::absolute(programPath, error);
    return self.parent_path();
}

std::string driverBundledDictionary(const std::string& programPath) {
    std::vector<std::filesystem::path> candidates;
    const std::filesystem::path dir = driverProgramDirectory(programPath);
    if (!dir.empty()) {
        candidates.push_back(dir / BUNDLED_DICTIONARY);
        // For a program in prefix/bin this leads to prefix/share/varnelo.
        candidates.push_back(dir / ".." / "share" / "varnelo" / BUNDLED_DICTIONARY);
    }
    // This folder is fixed at build time, so it is tried even when the program's own folder is
    // unknown. The first candidate that exists wins.
    candidates.push_back(std::filesystem::path(VARNELO_INSTALLED_DATA_DIR) / BUNDLED_DICTIONARY);
    for (const std::filesystem::path& candidate : candidates) {
        if (fileExists(candidate.string())) return candidate.string();
    }
    return {};
}

std::string driverDictionaryPath(const RunOptions& options) {
    // A path given with -d is returned unchecked, so that a missing file is reported by
    // driverLoadDictionary instead of being replaced by another dictionary.
    if (options.dictionaryGiven) return options.dictionaryPath;
    if (fileExists(DEFAULT_DICTIONARY)) return DEFAULT_DICTIONARY;
    std::string bundled = driverBundledDictionary(options.programPath);
    // The default name is returned even though no such file was found; loading it then fails,
    // which driverLoadDictionary accepts because -d was not given.
    return bundled.empty() ? DEFAULT_DICTIONARY : bundled;
}

void driverWriteOutput(const std::string& path, const std::function<void(std::FILE*)>& fill) {
    OutputFile file;
    // open and commit both answer with a reason that is empty on success. fill runs only on an
    // opened file, and one check at the end reports a failure of either step.
    std::string reason = file.open(path);
    if (reason.empty()) {
        fill(file.stream());
        reason = file.commit();
    }
    if (!reason.empty()) fatalError(messageCut("Unable to write '" + path + "': " + reason));
}

// settings is a copy: the renderer and the thread count pass through, and the caller's settings
// stay as they are for the next voice.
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
    // DriverVoice starts as tenor, so automatic must be set here to mark a singer not yet chosen;
    // driverStages settles it once the score is read.
    voice.singer = Singer::automatic;
    if (!singerFromName(options.singer, voice.singer)) {
        fatalError(formatText("Unknown singer '%s': it is soprano, alto, tenor or bass", options.singer.c_str()));
    }
    return voice;
}


}  // namespace

void driverStages(const RunOptions& options, const std::string_view* scoreBytes, Console& console,
                  const DriverRender& render, StageSizes* sizes, std::string* plot) {
    // A language for the whole song is checked before anything is read.
    if (!wordLanguageIsEnglish(options.language) && !espeakKnowsLanguage(options.language)) {
        fatalError(formatText("Unknown language '%s': espeak-ng has no voice for it", options.language.c_str()));
    }
    // An unknown sound or singer ends the run here, before the dictionary and the score cost any
    // time.
    DriverVoice voice = driverVoiceOptions(options);
    stageText(console.err, "Loading Dictionary\n");
    // With --no-dictionary it stays empty and is still passed on to the lyrics stage.
    Dictionary dictionary;
    if (!options.noDictionary) driverLoadDictionary(dictionary, options, console);

    stageText(console.err, "musicXmlParse\n");
    std::unique_ptr<ScoreParser> parser;
    const XmlReadOptions select{options.part, options.voice, options.verse, options.repeats, options.strict};
    {
        // The inner block ends the life of this object right after reading, so the reader's
        // warnings appear before the one about silent notes.
        const EscapedWarnings warnings(console.err);
        if (scoreBytes) {
            // Bytes in memory take precedence over options.reader; scorePath then only names the
            // score.
            parser = musicXmlReadBytes(*scoreBytes, options.scorePath, select, warnings.stream());
        } else if (options.reader == "lines") {
            // The line scanner gets the path alone, so the choice of part, voice, verse and
            // repeats has no effect on it.
            parser = lineScanFile(options.scorePath);
        } else {
            parser = musicXmlReadFile(options.scorePath, select, warnings.stream());
        }
    }
    // Stored as soon as it is known, so that running out of memory in a later stage can still be
    // reported with the song's size.
    if (sizes) sizes->notes = parser->notes->size;
    driverWarnSilentNotes(*parser, console);
    // Comes before the singer is chosen and before the table, the spans and the picture are made,
    // so that they all work from the transposed notes.
    notesTranspose(*parser, options.transpose);
    lyricTextResolveLanguages(*parser, options.language);
    // The natural sound sings at the part's sounding pitch; the classic one as written.
    SpanSettings spanSettings;
    spanSettings.sound = voice.sound;
    if (voice.sound == Sound::natural) {
        spanSettings.soundingShift = parser->soundingShift;
        if (voice.singer == Singer::automatic) {
            voice.singer = spanChooseSinger(parser->partName, *parser->notes, parser->soundingShift);
        }
    }
    // The classic sound without a named singer arrives here. From this point the spans, the table
    // and the renderer share one settled singer.
    if (voice.singer == Singer::automatic) voice.singer = Singer::tenor;
    spanSettings.singer = voice.singer;
    if (!options.notesPath.empty()) {
        // Written before the lyrics are assembled: a word that ends the run there still leaves the
        // table to look at.
        std::string table = notesTable(*parser, true);
        if (voice.sound == Sound::natural) {
            // The product is formed in 64 bits before dividing; as an example of the formula, 4410
            // samples would give 4410 * 1000 / 44100 = 100 ms. The division drops fractions.
            table += formatText("# natural sound, %s: the WAV starts with a lead-in of %d samples (%d ms) before the first note\n",
                                singerName(voice.singer), NATURAL_LEAD_IN_SAMPLES,
                                static_cast<int>(int64_t{NATURAL_LEAD_IN_SAMPLES} * 1000 / 44100));
        }
        driverWriteOutput(options.notesPath, [&](std::FILE* file) { writeText(file, table); });
    }
    LyricOptions lyrics;
    lyrics.strict = options.strict;
    lyrics.warnings = console.err;
    musicXmlAssembleLyrics(*parser, dictionary, lyrics);

    stageText(console.log, "musicXmlDump\n");
    notesDump(*parser, console.log);

    stageText(console.err, "spanBuildFromNotes\n");
    std::unique_ptr<SpanList> spans = spanBuildFromNotes(*parser->notes, console, spanSettings);

    stageText(console.log, "spanDump\n");
    spanDump(*spans, console.log);

    const std::string building = "Building the frames";
    stageText(console.out, building);
    stageText(console.log, building);
    FrameSettings frameSettings;
    frameSettings.sound = voice.sound;
    // The note times are offset by the lead-in, to match a natural song that starts that many
    // samples before its first note.
    if (voice.sound == Sound::natural) frameSettings.notes = frameNoteTimes(*parser->notes, NATURAL_LEAD_IN_SAMPLES);
    std::unique_ptr<FrameList> frames = frameBuildFromSpans(*spans, frameSettings);
    if (sizes) sizes->samples = driverSongSamples(*frames);
    if (!options.framesPath.empty()) {
        driverWriteOutput(options.framesPath, [&](std::FILE* file) { frameWriteTable(*frames, file); });
    }
    if (plot) {
        PlotSong picture;
        // The picture borrows the notes and the frames by plain pointers, so it must be drawn
        // while both lists live; the result is a string of its own.
        picture.notes = parser->notes.get();
        picture.frames = frames.get();
        picture.sound = voice.sound;
        picture.soundingShift = spanSettings.soundingShift;
        picture.scoreName = options.scorePath;
        picture.partName = !parser->partName.empty() ? parser->partName : parser->partId;
        *plot = plotSvg(picture);
    }

    const std::string creating = "Creating the synthesizer";
    stageText(console.out, creating);
    stageText(console.log, creating);
    std::unique_ptr<Synthesizer> synthesizer = synthCreate();

    const std::string rendering = "Rendering...";
    stageText(console.out, rendering);
    stageText(console.log, rendering);
    // The synthesizer passes to the callback, but the frames are only lent: they are freed as soon
    // as it returns, so it must not keep a reference to them.
    render(std::move(synthesizer), *frames, voice);

    frames.reset();
    spans.reset();
}

void driverRun(const RunOptions& options, Console& console, RunFiles& files) {
    // Nothing is opened before every output is known to be no input and no other output.
    driverCheckOutputs(options);
    // The WAV path is examined before the log is opened and before the score is read, so that a
    // bad one need not wait for the whole song.
    soundFileCheckFormat(options.wavPath);
    wavCheckTarget(options.wavPath);
    // The picture is written after the song: a place it cannot go ends the run before.
    if (!options.plotPath.empty()) wavCheckTarget(options.plotPath);

    RenderSettings render;
    // A name other than "plain" selects the fast renderer, and a thread count of zero or less the
    // machine's default.
    render.renderer = options.renderer == "plain" ? RendererKind::plain : RendererKind::fast;
    render.threads = options.threads > 0 ? options.threads : renderDefaultThreads();

    stageText(console.err, "phoneInit\n");
    phoneInit();

    // A log that cannot be opened costs a warning, not the song: console.log is simply not set.
    const std::string unopened = files.log.open(options.logPath);
    if (unopened.empty()) {
        console.log = files.log.stream();
    } else {
        stageText(console.err, messageEscaped("Warning: unable to write the log '" + options.logPath + "': " + unopened +
                                              "; the song is sung without it") + "\n");
    }

    // Several parts into one mix: driver/choir.cpp sings them and names the files it made.
    const bool choir = choirWanted(options);
    if (choir) {
        // The choir gets neither files.sizes nor the render settings made above, so the sizes stay
        // at -1 for a mix.
        choirRun(options, console);
    } else {
        std::string plot;
        driverStages(
            options, nullptr, console,
            [&](std::unique_ptr<Synthesizer> synthesizer, const FrameList& frames, const DriverVoice& voice) {
                synthRenderAll(std::move(synthesizer), frames, options.wavPath, console,
                               driverRenderSettings(render, voice));
            },
            &files.sizes, options.plotPath.empty() ? nullptr : &plot);
        if (!options.plotPath.empty()) {
            driverWriteOutput(options.plotPath, [&](std::FILE* file) { writeText(file, plot); });
        }
    }

    if (console.log) {
        // Cleared before the log is put in place, so that nothing more is written to it and
        // driverReportFatal, should a later step fail, does not commit it again.
        console.log = nullptr;
        const std::string failed = files.log.commit();
        if (!failed.empty()) {
            stageText(console.err,
                      messageEscaped("Warning: unable to write the log '" + options.logPath + "': " + failed) + "\n");
        }
    }
    // The error file of an earlier failed run no longer tells about this folder's song.
    std::error_code error;
    // symlink_status does not follow links, so a link or a device such as /dev/null given as the
    // error file is left alone. A failed removal is ignored, since the song is already written.
    if (std::filesystem::is_regular_file(std::filesystem::symlink_status(options.errorPath, error))) {
        std::filesystem::remove(options.errorPath, error);
    }

    // choirRun has already named the files it made.
    if (!choir) {
        stageText(console.out, messageEscaped("Created the file " + options.wavPath) + "\n");
        if (!options.plotPath.empty()) stageText(console.out, messageEscaped("Created the file " + options.plotPath) + "\n");
    }
    if (console.out) std::fflush(console.out);
}

void driverReportFatal(const std::string& message, const RunOptions& options, Console& console, RunFiles& files,
                       bool clash) {
    const std::string shown = messageEscaped(message);
    // After a clash the error file may be the score or another file to keep, so it is not even
    // opened.
    if (!clash) {
        OutputFile errorFile;
        // Failing to write the error file is passed over silently; the message still reaches
        // standard error below.
        if (errorFile.open(options.errorPath).empty()) {
            errorFile.write(shown.data(), shown.size());
            errorFile.commit();
        }
    }
    // console.log is set only while the log is open and not yet put in place, so a failure after
    // driverRun has finished the log adds no line to it.
    if (console.log) {
        writeText(console.log, "\nFATAL ERROR: ");
        writeText(console.log, shown);
        console.log = nullptr;
        files.log.commit();
    }
    files.log.abandon();
    if (console.out) std::fflush(console.out);
    // Error messages reach the console even when -q silences everything else.
    writeText(stderr, "VarneloError: " + shown + "\n");
    std::fflush(stderr);
}

// Each figure is added only if its stage was reached, and the comma only if something stands
// before it. A run that fails after reading 120 notes but before making frames gives "(a score of
// 5000 bytes, 120 notes)"; with nothing known, the brackets are left out.
std::string driverOutOfMemory(const RunOptions& options, const StageSizes& sizes) {
    std::string size;
    std::error_code error;
    const auto bytes = std::filesystem::file_size(options.scorePath, error);
    // The size is missing when the score is not a file on disk, as with bytes handed over in
    // memory.
    if (!error) size += formatText("a score of %llu bytes", static_cast<unsigned long long>(bytes));
    if (sizes.notes >= 0) size += formatText("%s%d notes", size.empty() ? "" : ", ", sizes.notes);
    if (sizes.samples >= 0) {
        size += formatText("%s%lld samples", size.empty() ? "" : ", ", static_cast<long long>(sizes.samples));
    }
    return messageCut("Out of memory while singing '" + options.scorePath + "'" + (size.empty() ? "" : " (" + size + ")"));
}

void driverPause(const RunOptions& options) {
    // Input from a pipe or a file does not pause either, so a script is not held up.
    if (options.noPause || options.quiet || !isatty(STDIN_FILENO)) return;
    // Not into a WAV file that goes to standard output.
    std::FILE* prompt = driverWavToStandardOutput(options) ? stderr : stdout;
    std::fputs("Press Enter to continue . . .", prompt);
    // The prompt has no newline, so without this it could stay in the buffer while the program
    // waits.
    std::fflush(prompt);
    std::string line;
    std::getline(std::cin, line);
}

}  // namespace varnelo
