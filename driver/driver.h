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

#include "driver/diagnostics.h"
#include "frames/frame.h"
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
    std::string wavPath = DEFAULT_WAV;
    std::string dictionaryPath;  // empty: CMU_DICTIONARY.txt here, else the bundled one
    bool dictionaryGiven = false;
    std::string logPath = DEFAULT_LOG;
    std::string errorPath = ERROR_FILE;
    std::string framesPath;  // --frames: the final frame list as a table
    std::string notesPath;   // --notes: the notes as read
    std::string reader = "xml";  // --reader: "xml" (any MusicXML export) or "lines" (the line scanner)
    std::string part;            // --part: id, name or number; empty: the first part with lyrics
    std::string voice;           // --voice: empty: the lowest voice with lyrics
    std::string verse;           // --verse: empty: the lowest lyric number
    int32_t transpose = 0;       // --transpose: semitones added to every sung note
    std::string language;        // --language: espeak-ng's code for lyrics the score gives none; empty: English
    bool strict = false;         // --strict: a word the English sources cannot sing ends the run
    std::string renderer = "fast";  // --renderer: "fast" or "plain" (the reference loop); same samples
    int threads = 0;                 // --threads: 0 chooses the machine's cores, at most what pays
    std::string programPath;  // argv[0], to find the bundled dictionary
    bool quiet = false;
    bool noPause = false;
};

// Takes the synthesizer and the final frames, and makes the song's samples of them.
using DriverRender = std::function<void(std::unique_ptr<Synthesizer>, const FrameList&)>;

// The stages from the dictionary to the samples: loads the dictionary, reads the score
// (scoreBytes when not null, named options.scorePath; else the file options.scorePath with
// options.reader), transposes it, writes the notes table when asked, assembles the lyrics,
// builds the spans and the frames (and their table when asked), creates the synthesizer and
// hands it to render with the frames. Stage texts go to console, where its streams are open.
void driverStages(const RunOptions& options, const std::string_view* scoreBytes, Console& console,
                  const DriverRender& render);
// Runs the command line's whole sequence, writing the WAV file. Throws FatalError on an
// input error; console.log must be open (or null) as the caller wishes.
void driverRun(const RunOptions& options, Console& console);
// Writes the error file, the "FATAL ERROR" log line (and closes the log) and the console
// line for a fatal message.
void driverReportFatal(const std::string& message, const RunOptions& options, Console& console);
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
