#pragma once
// Program driver: runs every stage once, in a fixed order, writing the stage texts to the
// console and the debug log. A fatal error leaves the run as a FatalError exception;
// driverReportFatal writes the error file, the log line and the console line for it.
// The stage sequence itself (driverStages) is shared with the library face (varnelo::sing).
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "driver/diagnostics.h"
#include "driver/output_file.h"
#include "frames/frame.h"
#include "synth/render_all.h"
#include "synth/synthesizer.h"

namespace varnelo {

inline constexpr const char* DEFAULT_SCORE = "Sound.XML";
inline constexpr const char* DEFAULT_WAV = "out.wav";
inline constexpr const char* DEFAULT_DICTIONARY = "CMU_DICTIONARY.txt";
inline constexpr const char* DEFAULT_LOG = "debug.txt";
inline constexpr const char* ERROR_FILE = "Varnelo Error.txt";
inline constexpr const char* BUNDLED_DICTIONARY = "varnelo-dictionary.txt";

// The command line's options.
struct RunOptions {
    std::string scorePath = DEFAULT_SCORE;  // also the score's name in messages
    std::string wavPath = DEFAULT_WAV;  // "-": standard output
    std::string dictionaryPath;  // empty: CMU_DICTIONARY.txt here, else the bundled one
    bool dictionaryGiven = false;  // -d: the file must be there and have a usable entry
    bool noDictionary = false;     // --no-dictionary: explicit phonemes and the rules alone
    std::string logPath = DEFAULT_LOG;
    std::string errorPath = ERROR_FILE;
    std::string framesPath;  // --frames: the final frame list as a table
    std::string notesPath;   // --notes: the notes as read
    std::string plotPath;    // --plot: the picture of what is sung, as SVG (driver/plot.h)
    std::string reader = "xml";  // --reader: "xml" (any MusicXML export) or "lines" (the line scanner)
    std::string part;            // --part: id, name or number; empty: the first part with lyrics
    std::string voice;           // --voice: empty: the lowest voice with lyrics
    std::string verse;           // --verse: empty: the lowest lyric number
    int32_t transpose = 0;       // --transpose: semitones added to every sung note
    bool repeats = true;         // false (--no-repeats): every measure once, as written
    std::string language;        // --language: espeak-ng's code for lyrics the score gives none; empty: English
    bool strict = false;         // --strict: the design's behaviour: a word the English sources cannot
                                 // sing ends the run; lyric texts as written; held diphthongs glide per note
    std::string renderer = "fast";  // --renderer: "fast" or "plain" (the reference loop); same samples
    int threads = 0;                 // --threads: 0 chooses the machine's cores, at most what pays
    std::string sound = "classic";   // --sound: "classic" (the exact voice) or "natural"
    bool soundChosen = true;         // false: no --sound given, and a mix sings natural
    std::string singer;              // --singer: soprano, alto, tenor, bass; empty: from the part
    // A mix of several parts (driver/choir.h): --part all or a list, --emphasize, --stereo,
    // --stems; none of them set: one part, as always.
    std::vector<std::string> parts;  // the parts asked for; "all": every part with lyrics
    std::string emphasize;           // the part sung 6 dB above each of the others
    bool stereo = false;             // the mix in stereo, the parts across the field
    std::string stemsDir;            // every sung part's own WAV file goes here
    std::string programPath;  // argv[0], to find the bundled dictionary
    bool quiet = false;
    bool noPause = false;
};

// The sound a run sings with, and its singer (never automatic once the score is read).
struct DriverVoice {
    Sound sound = Sound::classic;
    Singer singer = Singer::tenor;
};


// An output that is an input or another output: the run ends before anything is written,
// the error file and the log included.
class OutputClash : public FatalError {
public:
    using FatalError::FatalError;
};

// How far a run got, for a message that must tell the song's size (out of memory).
struct StageSizes {
    int32_t notes = -1;    // notes read, once the score is read
    int64_t samples = -1;  // samples of the song, once its frames are made
};

// What the command line's run keeps open between its stages and its end: the log, written
// under a temporary name and put in place at the end, after a fatal error too.
struct RunFiles {
    OutputFile log;
    StageSizes sizes;
};

// Takes the synthesizer and the final frames, and makes the song's samples of them with the
// voice chosen.
using DriverRender = std::function<void(std::unique_ptr<Synthesizer>, const FrameList&, const DriverVoice&)>;

// The stages from the dictionary to the samples: loads the dictionary, reads the score
// (scoreBytes when not null, named options.scorePath; else the file options.scorePath with
// options.reader), transposes it, writes the notes table when asked, assembles the lyrics,
// builds the spans and the frames (and their table when asked), creates the synthesizer and
// hands it to render with the frames. Stage texts go to console, where its streams are open.
// A dictionary named with -d that is missing or has no usable entry ends the run; the one
// found in the working directory or bundled may be absent, and gets a warning on
// console.err when it has no usable entry; --no-dictionary loads none. sizes, when given,
// learns the song's size as the stages go; plot, when given, gets the picture of what is
// sung (driver/plot.h) once the frames are made.
void driverStages(const RunOptions& options, const std::string_view* scoreBytes, Console& console,
                  const DriverRender& render, StageSizes* sizes = nullptr, std::string* plot = nullptr);
// The render settings of a voice: the sound and the singer over the renderer and threads.
RenderSettings driverRenderSettings(RenderSettings settings, const DriverVoice& voice);
// Ends the run with OutputClash when an output (the WAV file, the log, the error file, the
// notes and frame tables, the picture) is the score, the dictionary or another output: by device and
// inode for files that exist, by resolved path for those that do not yet.
void driverCheckOutputs(const RunOptions& options);
// True when the WAV file goes to standard output ("-", or a path that is it): every console
// text then goes to standard error.
bool driverWavToStandardOutput(const RunOptions& options);
// Writes a whole output file at once, in place only when it is complete; a file that
// cannot be written ends the run ("Unable to write '%s': " and the reason).
void driverWriteOutput(const std::string& path, const std::function<void(std::FILE*)>& fill);
// Runs the command line's whole sequence, writing the WAV file and the log. Throws
// FatalError on an input error (OutputClash before anything is written).
void driverRun(const RunOptions& options, Console& console, RunFiles& files);
// Writes the error file, the "FATAL ERROR" log line (and puts the log in place) and the
// console line for a fatal message; after an OutputClash only the console line.
void driverReportFatal(const std::string& message, const RunOptions& options, Console& console, RunFiles& files,
                       bool clash = false);
// The message for a run that ran out of memory, naming the score and the song's size.
std::string driverOutOfMemory(const RunOptions& options, const StageSizes& sizes);
// Waits for Enter when standard input is a terminal and pausing is not switched off.
void driverPause(const RunOptions& options);
// The dictionary a run uses, following -d, the working directory and the bundled file.
std::string driverDictionaryPath(const RunOptions& options);
// The folder of the running executable: the system's own record of it where there is one
// (Linux, macOS), else programPath (argv[0]) made absolute; empty when neither tells.
std::filesystem::path driverProgramDirectory(const std::string& programPath);
// The bundled dictionary: beside the executable, in the share/varnelo folder of the prefix
// it is installed in, then in the data folder the build was configured to install to.
// Empty when there is none.
std::string driverBundledDictionary(const std::string& programPath);

}  // namespace varnelo
