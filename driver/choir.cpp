// open_memstream is POSIX 2008: a strict C++ mode (the web build's) shows it only when asked.
#if !defined(_GNU_SOURCE) && !defined(_POSIX_C_SOURCE)
#define _POSIX_C_SOURCE 200809L
#endif
#include "driver/choir.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include "driver/worker_threads.h"
#include "frames/frame.h"
#include "score/mxl.h"
#include "score/lyric_folding.h"
#include "score/musicxml_reader.h"
#include "score/score_file.h"
#include "synth/mix.h"
#include "synth/natural_gathering.h"
#include "synth/sample_kernels.h"
#include "synth/synthesizer.h"
#include "synth/sound_file.h"
#include "synth/wav.h"

namespace varnelo {

namespace {

// Strips white space from both ends. An entry of blanks alone comes back empty, which
// choirSplitParts then drops. The casts to unsigned char are needed because isspace is undefined
// for negative char values, which bytes of accented letters can be.
std::string trimmedEntry(std::string_view text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    return std::string(text.substr(begin, end - begin));
}

// No parts asked for counts as all of them, so a run with only --stereo or --stems sings the whole
// score. One "all" anywhere in the list is enough.
bool isAll(const std::vector<std::string>& parts) {
    return parts.empty() || std::find(parts.begin(), parts.end(), "all") != parts.end();
}

// The list of the parts in the reader's words: "1 P1 "Soprano", 2 P2 "Alto"".
std::string partListText(const std::vector<XmlPartInfo>& parts) {
    std::string list;
    for (size_t i = 0; i < parts.size(); ++i) {
        list += formatText("%s%zu %s", i ? ", " : "", i + 1, parts[i].id.c_str());
        if (!parts[i].name.empty()) list += " \"" + parts[i].name + "\"";
    }
    return list.empty() ? "none" : list;
}

// The part wanted names, as --part finds it: by id, then by name, then by number.
std::optional<size_t> findPart(const std::vector<XmlPartInfo>& parts, const std::string& wanted) {
    // The three searches run one after the other over the whole list, so an id anywhere wins over
    // a name, and a name over a number. With a first part named "2", asking for "2" gives that
    // part, not the second one.
    for (size_t i = 0; i < parts.size(); ++i) {
        if (parts[i].id == wanted) return i;
    }
    for (size_t i = 0; i < parts.size(); ++i) {
        if (parts[i].name == wanted) return i;
    }
    // At most nine digits are taken, so the largest value is 999999999: stoul cannot overflow,
    // even where unsigned long has 32 bits. Signs and blanks are refused, while leading zeros
    // pass, so "02" is part 2.
    if (!wanted.empty() && wanted.size() < 10 &&
        std::all_of(wanted.begin(), wanted.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        const size_t number = std::stoul(wanted);
        // Numbers count from 1 and the result is an index from 0. "0" and numbers past the last
        // part find nothing.
        if (number >= 1 && number <= parts.size()) return number - 1;
    }
    return std::nullopt;
}

// Returns an index that is always valid for parts, or ends the run by the exception fatalError
// throws, so callers need no check of their own.
size_t requirePart(const std::vector<XmlPartInfo>& parts, const std::string& wanted, const std::string& scoreName) {
    if (const std::optional<size_t> found = findPart(parts, wanted)) return *found;
    fatalError(formatText("No part '%s' in '%s'; its parts are: %s", wanted.c_str(), scoreName.c_str(),
                          partListText(parts).c_str()));
}

// A name safe on case-blind file systems too: clashes are found on the lower-case names.
std::string lowerName(std::string name) {
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

// "notes.tsv" for the part "Alto": "notes-Alto.tsv".
std::string perPartPath(const std::string& path, const std::string& base) {
    // An empty path stays empty: adding the part's name would turn an output nobody asked for into
    // a real file name.
    if (path.empty()) return path;
    const std::filesystem::path original(path);
    std::filesystem::path named = original;
    // Only the last component changes, so the folder is kept: "out/notes.tsv" with base "Alto"
    // becomes "out/notes-Alto.tsv".
    named.replace_filename(original.stem().string() + "-" + base + original.extension().string());
    return named.string();
}

// The stage texts of one part, held while it runs and written out when the parts are done.
class MemoryStream {
public:
    // When the text is not wanted no stream is opened: file() is then null and text() empty, as
    // for a console stream that is absent.
    explicit MemoryStream(bool wanted) {
        if (wanted && !(file_ = open_memstream(&data_, &size_))) throw std::bad_alloc();
    }
    ~MemoryStream() {
        // The stream is closed before its buffer is freed, because closing still flushes into the
        // buffer and updates data_ and size_. The buffer itself belongs to the caller of
        // open_memstream, so fclose does not release it.
        if (file_) std::fclose(file_);
        std::free(data_);
    }
    // The open stream keeps the addresses of data_ and size_, so the object must stay where it was
    // made. PartRun therefore holds it through a unique_ptr.
    MemoryStream(const MemoryStream&) = delete;
    MemoryStream& operator=(const MemoryStream&) = delete;
    std::FILE* file() const { return file_; }
    std::string text() {
        if (!file_) return {};
        // data_ and size_ are only up to date after a flush or a close. The size is passed on so
        // that zero bytes in the text do not cut it short.
        std::fflush(file_);
        return std::string(data_ ? data_ : "", size_);
    }

private:
    std::FILE* file_ = nullptr;
    char* data_ = nullptr;
    size_t size_ = 0;
};

// One part's run: its options, its console and what it made.
struct PartRun {
    RunOptions options;
    std::unique_ptr<MemoryStream> out;
    std::unique_ptr<MemoryStream> err;
    std::unique_ptr<MemoryStream> log;
    Console console;
    // What the part's stages threw, kept here so that it does not leave the thread; choirSing
    // rethrows it after the part's texts are written.
    std::exception_ptr failure;
    // Stays false for a part skipped because an earlier one failed.
    bool ran = false;
    std::string plot;
};

// Writes a part's held texts: its heading, then what its stages wrote, each stream's last
// line ended.
void writePartTexts(const ChoirStem& stem, size_t index, size_t count, PartRun& run, Sound sound, Console& console) {
    std::string heading = formatText("Part %zu of %zu: %s", index + 1, count, stem.id.c_str());
    // A part without a name was given its id as its name, so the same word is not shown twice.
    if (stem.name != stem.id) heading += " \"" + stem.name + "\"";
    // The singer is known only once the part has been sung to the end; before that stem.singer
    // still holds its default, which would name the wrong voice.
    if (run.ran && !run.failure && sound == Sound::natural) heading += formatText(", %s", singerName(stem.singer));
    heading += "\n";
    auto ended = [](std::string text) {
        if (!text.empty() && text.back() != '\n') text += '\n';
        return text;
    };
    writeText(console.out, heading);
    writeText(console.log, heading);
    // Standard output and the error stream may show on the same terminal. Flushing between them
    // keeps the order there: heading, then the part's error texts, then its other output.
    if (console.out) std::fflush(console.out);
    writeText(console.err, run.err ? run.err->text() : std::string());
    if (console.err) std::fflush(console.err);
    writeText(console.out, ended(run.out ? run.out->text() : std::string()));
    writeText(console.log, ended(run.log ? run.log->text() : std::string()));
}

// Runs every write, threads of them at once; the first to fail, in their order, is thrown
// once all are done (each file appears whole or not at all).
void writeSideBySide(const std::vector<std::function<void()>>& writes, int threads) {
    // Each write has a slot of its own, so the threads need no lock. A failure does not stop the
    // other writes, and the scan below picks the first by index, not by time, so the reported
    // error does not depend on scheduling.
    std::vector<std::exception_ptr> failures(writes.size());
    runOnThreads(writes.size(), threads, [&](size_t i) {
        try {
            writes[i]();
        } catch (...) {
            failures[i] = std::current_exception();
        }
    });
    for (const std::exception_ptr& failure : failures) {
        if (failure) std::rethrow_exception(failure);
    }
}

}  // namespace

std::string choirSafeName(std::string_view name) {
    bool dropped = false;
    const std::string folded = musicXmlFoldLyric(name, dropped);
    std::string safe;
    // A run of dropped characters is only remembered here and becomes one '_' when the next kept
    // character arrives. Runs at the start or end therefore leave nothing: " Alto / Solo " gives
    // "Alto_Solo".
    bool gap = false;
    for (const char c : folded) {
        const bool kept = std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.' ||
                          c == '+' || c == '(' || c == ')';
        if (!kept) {
            gap = true;
            continue;
        }
        if (gap && !safe.empty()) safe += '_';
        gap = false;
        safe += c;
    }
    // The cut comes before the trimming below, since it can leave a '.' or '_' as the new last
    // character.
    if (safe.size() > 100) safe.resize(100);
    while (!safe.empty() && (safe.back() == '.' || safe.back() == '_')) safe.pop_back();
    while (!safe.empty() && (safe.front() == '.' || safe.front() == '_')) safe.erase(safe.begin());
    // Names a Windows system keeps for its devices.
    const std::string upper = [&] {
        // Only the text before the first dot is compared, in upper case, because Windows reserves
        // these names with an extension too: "con.mid" gives "CON" and becomes "_con.mid". "COM10"
        // has five characters and is left alone.
        std::string text = safe.substr(0, safe.find('.'));
        for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return text;
    }();
    const bool device = upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL" ||
                        (upper.size() == 4 && (upper.rfind("COM", 0) == 0 || upper.rfind("LPT", 0) == 0) &&
                         upper[3] >= '1' && upper[3] <= '9');
    if (device) safe = "_" + safe;
    return safe;
}

void choirSplitParts(RunOptions& options) {
    // A single part is left in options.part and options.parts is not touched. Everything below
    // handles "all" or a text with at least one comma.
    if (options.part != "all" && options.part.find(',') == std::string::npos) return;
    options.parts.clear();
    size_t start = 0;
    for (;;) {
        const size_t comma = options.part.find(',', start);
        const std::string entry =
            trimmedEntry(std::string_view(options.part).substr(start, comma == std::string::npos ? std::string::npos
                                                                                               : comma - start));
        // Empty entries are skipped, so "Alto, ,2" gives "Alto" and "2". A text of nothing but
        // commas and blanks leaves the list empty and is taken as "all" after the loop.
        if (!entry.empty()) options.parts.push_back(entry);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    if (options.parts.empty()) options.parts.push_back("all");
    // The request now lives in options.parts alone, and that list is never empty from here on,
    // which is what choirWanted tests.
    options.part.clear();
}

// Expects choirSplitParts to have run, since that fills options.parts. A single --part does not
// make a mix by itself, but does together with --stereo, --emphasize or --stems: a mix of one
// part.
bool choirWanted(const RunOptions& options) {
    return !options.parts.empty() || !options.emphasize.empty() || options.stereo || !options.stemsDir.empty();
}

// Works in two passes: the first picks, names and numbers the stems, the second places them,
// because gains and pan positions depend on how many are left once parts without lyrics are out.
// The returned plan has at least one stem, and choirSing relies on that.
ChoirPlan choirPlan(const RunOptions& options, std::string_view scoreBytes) {
    ChoirPlan plan;
    plan.channels = options.stereo ? 2 : 1;
    // A mix sings in the natural sound unless the classic one is asked for.
    const std::string sound = options.soundChosen ? options.sound : "natural";
    if (!soundFromName(sound, plan.sound)) {
        fatalError(formatText("Unknown sound '%s': it is classic or natural", sound.c_str()));
    }
    const std::string& scoreName = options.scorePath;
    const std::vector<XmlPartInfo> parts = musicXmlListParts(scoreBytes, scoreName);

    // The parts asked for, in the score's order, each once.
    std::vector<bool> wanted(parts.size(), false);
    // The marks in wanted give the score's order and remove duplicates: "2,P1,2" marks the first
    // and second part once each, if those have no clashing ids or names.
    std::vector<std::string> asked = options.parts;
    if (!options.part.empty() && asked.empty()) asked.push_back(options.part);
    if (isAll(asked)) {
        for (size_t i = 0; i < parts.size(); ++i) wanted[i] = true;
    }
    for (const std::string& entry : asked) {
        // Entries beside "all" are still looked up, so a misspelt part ends the run even when
        // every part is sung anyway.
        if (entry != "all") wanted[requirePart(parts, entry, scoreName)] = true;
    }
    std::optional<size_t> emphasized;
    // This is an index into the score's parts, not into plan.stems. The part may exist and still
    // not be sung, which is checked once the stems are known.
    if (!options.emphasize.empty()) emphasized = requirePart(parts, options.emphasize, scoreName);

    std::unordered_set<std::string> taken;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (!wanted[i]) continue;
        const XmlPartInfo& part = parts[i];
        ChoirStem stem;
        stem.number = i + 1;
        stem.id = part.id;
        stem.name = !part.name.empty() ? part.name : !part.id.empty() ? part.id : formatText("Part %zu", i + 1);
        const std::string number = std::to_string(i + 1);
        stem.selector = !part.id.empty() ? part.id : number;
        if (!part.lyrics) {
            plan.leftOut.push_back(formatText("Leaving out part %zu %s", i + 1, part.id.c_str()) +
                                   (part.name.empty() ? std::string() : " \"" + part.name + "\"") +
                                   ": it has no lyrics\n");
            continue;
        }
        // The file: the name made safe, a number after it where two would clash.
        std::string base = choirSafeName(stem.name);
        if (base.empty()) base = "Part_" + number;
        std::string fileBase = base;
        // Counts on until the name is free, since a numbered name may itself be another part's:
        // "Alto", "Alto_2" and "alto" give "Alto", "Alto_2" and "alto_3".
        for (int n = 2; taken.count(lowerName(fileBase)); ++n) fileBase = base + "_" + std::to_string(n);
        taken.insert(lowerName(fileBase));
        stem.fileName = fileBase + ".wav";
        stem.emphasized = emphasized && *emphasized == i;
        plan.stems.push_back(std::move(stem));
    }
    if (plan.stems.empty()) {
        fatalError(formatText("No part with lyrics to sing in '%s'; its parts are: %s", scoreName.c_str(),
                              partListText(parts).c_str()));
    }
    if (emphasized && std::none_of(plan.stems.begin(), plan.stems.end(), [](const ChoirStem& s) { return s.emphasized; })) {
        std::string sung;
        for (const ChoirStem& stem : plan.stems) sung += (sung.empty() ? "" : ", ") + stem.name;
        fatalError(formatText("The part '%s' to emphasize is not sung in '%s'; the parts sung are: %s",
                              options.emphasize.c_str(), scoreName.c_str(), sung.c_str()));
    }
    if (!options.singer.empty() && plan.stems.size() > 1) {
        fatalError(formatText("--singer chooses the singer of one part, and %zu parts of '%s' are sung: each is "
                              "sung by a singer of its own type",
                              plan.stems.size(), scoreName.c_str()));
    }
    // The emphasized part's place among the stems. It can differ from its index in the score,
    // because parts not asked for or without lyrics have no stem.
    std::optional<size_t> centre;
    for (size_t i = 0; i < plan.stems.size(); ++i) {
        if (plan.stems[i].emphasized) centre = i;
    }
    const std::vector<double> pans = mixPanPositions(plan.stems.size(), centre);
    for (size_t i = 0; i < plan.stems.size(); ++i) {
        plan.stems[i].gain = plan.stems[i].emphasized ? mixEmphasisGain() : 1.0;
        // A mono mix keeps every pan at 0; the computed positions are used with two channels only.
        plan.stems[i].pan = plan.channels == 2 ? pans[i] : 0.0;
    }
    return plan;
}

ChoirSong choirSing(const RunOptions& options, std::string_view scoreBytes, ChoirPlan plan, Console& console,
                    RendererKind renderer, int threads, bool plot, bool keepStems) {
    const size_t count = plan.stems.size();
    for (const std::string& note : plan.leftOut) {
        writeText(console.out, note);
        writeText(console.log, note);
    }
    // One thread a part up to the threads the run may use; each part's renderer gets its
    // share of them (at most the two its fast renderer can use). Natural voices with more
    // parts than threads (two or more) instead take a thread a part, meet before they render
    // and are filtered side by side (synth/natural_gathering.h) on the threads the run may
    // use: a pair in one thread's lanes costs less than two parts one after the other, more
    // than one part alone.
    threads = std::max(threads, 1);
    const bool together = plan.sound == Sound::natural && renderer == RendererKind::fast && threads >= 2 &&
                          count > static_cast<size_t>(threads);
    // At least 1, because threads was raised to 1 and a plan from choirPlan has a stem; the
    // division for render.threads needs that.
    const size_t workers = together ? count : std::min(count, static_cast<size_t>(threads));
    RenderSettings render;
    render.renderer = renderer;
    // With 8 threads and 3 parts each renderer gets 8 / 3 = 2. With 4 threads and 10 natural parts
    // rendered together, 4 / 10 is 0 and is raised to 1.
    render.threads = std::clamp(threads / static_cast<int>(workers), 1, 2);
    NaturalGathering gathering(count, threads);
    // Classic parts share their noise: each sample's is the same in every part.
    NoiseShare noise;
    // The renderers hold a pointer to this local object, so it has to outlive the threads; they
    // are joined before this function returns.
    if (plan.sound == Sound::classic && count > 1) render.noiseShare = &noise;

    // Sized once and never resized while threads run. Each thread writes only to the run and the
    // stem of the index it took, so neither vector needs a lock.
    std::vector<PartRun> runs(count);
    for (size_t i = 0; i < count; ++i) {
        PartRun& run = runs[i];
        run.options = options;
        // With the mix options cleared, the copy describes a plain run of one part, chosen by its
        // selector and with the sound the plan settled on.
        run.options.parts.clear();
        run.options.emphasize.clear();
        run.options.stereo = false;
        run.options.stemsDir.clear();
        run.options.part = plan.stems[i].selector;
        run.options.sound = plan.sound == Sound::natural ? "natural" : "classic";
        if (count > 1) {
            // The file name without its ".wav". It is unique among the stems, so parts running at
            // the same time do not write to the same notes or frames file.
            const std::string base = plan.stems[i].fileName.substr(0, plan.stems[i].fileName.size() - 4);
            run.options.notesPath = perPartPath(options.notesPath, base);
            run.options.framesPath = perPartPath(options.framesPath, base);
        }
        run.out = std::make_unique<MemoryStream>(console.out != nullptr);
        run.err = std::make_unique<MemoryStream>(console.err != nullptr);
        run.log = std::make_unique<MemoryStream>(console.log != nullptr);
        run.console = {run.out->file(), run.err->file(), run.log->file()};
    }

    // A part after one that failed need not run: the first failure in the parts' order is
    // the one reported, whichever thread met it first.
    std::atomic<size_t> next{0};
    std::atomic<size_t> firstFailed{count};
    auto work = [&] {
        for (;;) {
            // Hands out each index exactly once, so any number of threads, even the calling one
            // alone, gets through all parts.
            const size_t i = next.fetch_add(1);
            if (i >= count) return;
            // Only later parts are skipped. An earlier one must still run, as it may fail too and
            // would then be the failure to report. A skipped part leaves the gathering so that the
            // others do not wait for it.
            if (i > firstFailed.load()) {
                gathering.leave(i);
                continue;
            }
            PartRun& run = runs[i];
            ChoirStem& stem = plan.stems[i];
            run.ran = true;
            try {
                const std::string_view bytes = scoreBytes;
                driverStages(run.options, &bytes, run.console,
                             [&](std::unique_ptr<Synthesizer> synthesizer, const FrameList& frames,
                                 const DriverVoice& voice) {
                                 RenderSettings settings = driverRenderSettings(render, voice);
                                 if (together) {
                                     settings.naturalRender = [&gathering, i](const FrameList& list,
                                                                              const NaturalVoice& singer, float* out) {
                                         gathering.render(i, list, singer, out);
                                     };
                                 }
                                 synthRenderRawSamples(*synthesizer, frames, run.console, settings);
                                 stem.singer = voice.singer;
                                 // The samples are sized first and then moved, so the stem takes
                                 // them over from the synthesizer without a copy.
                                 synthesizer->samples.resize(static_cast<size_t>(synthesizer->sampleCapacity));
                                 stem.samples = std::move(synthesizer->samples);
                                 float* samples = stem.samples.data();
                                 const auto length = static_cast<int64_t>(stem.samples.size());
                                 // One part alone is normalised as the mix, as a run of it alone is.
                                 const float divisor = count > 1 ? mixBalanceDivisor(samples, length, plan.sound) : 0.0f;
                                 // A divisor of 0 means the samples stay as they are. The peak is
                                 // taken after this scaling but before the stem's gain, which is
                                 // applied only in the mix.
                                 if (divisor != 0.0f) samplesScale(samples, length, divisor);
                                 stem.peak = samplesPeak(samples, length);
                             },
                             nullptr, plot && i == 0 ? &run.plot : nullptr);
            } catch (...) {
                run.failure = std::current_exception();
                size_t seen = firstFailed.load();
                // Lowers firstFailed to i unless it is already lower; a failed exchange reloads
                // seen. If parts 3, 1 and 2 fail in that order, the value goes from count to 3 to
                // 1 and stays there.
                while (i < seen && !firstFailed.compare_exchange_weak(seen, i)) {
                }
            }
            // Reached after success and failure alike, so a part that threw before it came to
            // render does not keep the others waiting.
            gathering.leave(i);
        }
    };
    std::vector<std::thread> helpers;
    // Room is made before the first thread starts, so growing the vector cannot fail later: an
    // exception passing a thread not yet joined would end the program.
    helpers.reserve(workers);
    // Starts at 1 because the calling thread is one of the workers.
    for (size_t w = 1; w < workers; ++w) {
        try {
            helpers.emplace_back(work);
        } catch (const std::system_error&) {
            // There are now fewer threads than planned, so the parts can no longer all meet. The
            // threads already running and this one share out the remaining parts through next.
            gathering.giveUp();
            break;
        }
    }
    work();
    for (std::thread& helper : helpers) helper.join();

    for (size_t i = 0; i < count; ++i) {
        // The failing part's texts are written before its exception goes on, and those of later
        // parts are not. Skipped parts come after the first failure, so this loop never reaches
        // one.
        writePartTexts(plan.stems[i], i, count, runs[i], plan.sound, console);
        if (runs[i].failure) std::rethrow_exception(runs[i].failure);
    }
    ChoirSong song;
    if (count > 0) song.plot = std::move(runs[0].plot);
    runs.clear();

    song.plan = std::move(plan);
    for (const ChoirStem& stem : song.plan.stems) song.frames = std::max(song.frames, static_cast<int64_t>(stem.samples.size()));
    // Every stem as long as the mix, silent after its own end.
    for (ChoirStem& stem : song.plan.stems) {
        // The old length is noted before the resize, and the new tail is zeroed explicitly instead
        // of counting on what resize leaves there.
        const size_t end = stem.samples.size();
        stem.samples.resize(static_cast<size_t>(song.frames));
        std::fill(stem.samples.begin() + static_cast<std::ptrdiff_t>(end), stem.samples.end(), 0.0f);
    }
    // The entries point into the stems' samples, so they are made after the stems have their final
    // length: a resize may move the samples.
    std::vector<MixPart> parts;
    for (const ChoirStem& stem : song.plan.stems) {
        parts.push_back({stem.samples.data(), static_cast<int64_t>(stem.samples.size()), stem.gain, stem.pan});
    }
    const int channels = song.plan.channels;
    float partsPeak = 0.0f;
    for (const ChoirStem& stem : song.plan.stems) partsPeak = std::max(partsPeak, stem.peak);
    // Each mono frame is summed before it is stored, so the mix can take the place of the
    // first stem when the stems are not kept: fewer fresh pages to clear.
    if (!keepStems && channels == 1) {
        // parts[0] still points at this storage, so the move has to hand it over as it is. The mix
        // then reads the first part from the memory it writes to.
        song.mix = std::move(song.plan.stems[0].samples);
    } else {
        song.mix.resize(static_cast<size_t>(song.frames * channels));
    }
    mixPartsThreaded(parts, channels, song.frames, song.mix.data(), threads);
    // The stems can be released only now, since the mixing reads them through parts.
    if (!keepStems) {
        for (ChoirStem& stem : song.plan.stems) stem.samples = SampleBuffer();
    }
    // The factor is only worked out here. Mix and stems stay undivided in the song, and choirRun
    // passes the same divisor to every sound file it writes.
    song.divisor = mixDivisor(song.mix.data(), song.frames, channels, partsPeak, song.plan.sound, std::min(threads, 2));

    std::string mixing = formatText("Mixing %zu part%s", count, count == 1 ? "" : "s");
    for (const ChoirStem& stem : song.plan.stems) {
        if (stem.emphasized) mixing += formatText(", %s %g dB above the others", stem.name.c_str(), MIX_EMPHASIS_DB);
    }
    mixing += channels == 2 ? ", in stereo\n" : "\n";
    writeText(console.out, mixing);
    writeText(console.log, mixing);
    return song;
}

void choirRun(const RunOptions& options, Console& console) {
    // This and the checks on the stem paths come before the singing, so a run that cannot finish
    // ends before the long work starts.
    if (options.reader == "lines") fatalError("A mix of parts needs the xml reader, not '--reader lines'");
    const std::string bytes = scoreReadFile(options.scorePath);
    ChoirPlan plan = choirPlan(options, bytes);

    // No stem may take the place of the mix's own file.
    std::vector<std::string> written{options.wavPath};
    const std::filesystem::path folder(options.stemsDir);
    if (!options.stemsDir.empty()) {
        auto where = [](const std::string& path, std::error_code& error) {
            // weakly_canonical also accepts paths whose last parts do not exist yet, as the stems'
            // folder may not. Two spellings of one place, such as "out/a.wav" and
            // "out/../out/a.wav", then compare equal.
            return std::filesystem::weakly_canonical(std::filesystem::absolute(path, error), error);
        };
        std::error_code error;
        const std::filesystem::path mixPath = where(options.wavPath, error);
        for (const ChoirStem& stem : plan.stems) {
            const std::string path = (folder / stem.fileName).string();
            std::error_code again;
            // When either path cannot be resolved, the comparison is passed over and the run goes
            // on.
            if (!error && where(path, again) == mixPath && !again) {
                fatalError(formatText("The stem '%s' would be written over the mix '%s'", path.c_str(),
                                      options.wavPath.c_str()));
            }
        }
    }

    // Zero or less means as many threads as there are cores available.
    const int threads = options.threads > 0 ? options.threads : renderAvailableCores();
    const RendererKind renderer = options.renderer == "plain" ? RendererKind::plain : RendererKind::fast;
    ChoirSong song = choirSing(options, bytes, std::move(plan), console, renderer, threads, !options.plotPath.empty(),
                               !options.stemsDir.empty());

    const auto channels = static_cast<uint32_t>(song.plan.channels);
    // The writes refer to song and its stems, so neither may be moved or resized until
    // writeSideBySide returns.
    std::vector<std::function<void()>> writes{[&] {
        soundFileWrite(options.wavPath, song.frames * song.plan.channels, song.mix.data(), song.divisor, channels);
    }};
    if (!options.stemsDir.empty()) {
        // The folder is made before any file is written.
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        if (error || !std::filesystem::is_directory(folder)) {
            fatalError("Unable to make the folder '%s' for the stems", options.stemsDir);
        }
        for (const ChoirStem& stem : song.plan.stems) {
            const std::string path = (folder / stem.fileName).string();
            // The path is copied into the closure because it ends with this turn of the loop,
            // while the stem lives on in song. A stem has one sample a frame, also when the mix is
            // in stereo.
            writes.push_back([&song, &stem, path] { wavWrite(path, song.frames, stem.samples.data(), song.divisor); });
            written.push_back(path);
        }
    }
    writeSideBySide(writes, threads);
    // The mix is on disk by now, so its memory is given back before the picture is written.
    song.mix = SampleBuffer();

    if (!options.plotPath.empty()) {
        driverWriteOutput(options.plotPath, [&](std::FILE* file) { writeText(file, song.plot); });
        written.push_back(options.plotPath);
    }

    // The log is put in place by the caller, as after a single part.
    for (const std::string& path : written) writeText(console.out, messageEscaped("Created the file " + path) + "\n");
    if (console.out) std::fflush(console.out);
}

}  // namespace varnelo
