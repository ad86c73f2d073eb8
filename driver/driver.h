#pragma once
// Program driver: runs every stage once, in a fixed order, writing the stage texts to the
// console and the debug log. A fatal error leaves the run as a FatalError exception;
// driverReportFatal writes the error file, the log line and the console line for it.
#include <cstdint>
#include <cstdio>
#include <string>

#include "driver/diagnostics.h"

namespace varnelo {

inline constexpr const char* DEFAULT_SCORE = "Sound.XML";
inline constexpr const char* DEFAULT_WAV = "out.wav";
inline constexpr const char* DEFAULT_DICTIONARY = "CMU_DICTIONARY.txt";
inline constexpr const char* DEFAULT_LOG = "debug.txt";
inline constexpr const char* ERROR_FILE = "Varnelo Error.txt";
inline constexpr const char* BUNDLED_DICTIONARY = "varnelo-dictionary.txt";

struct Options {
    std::string scorePath = DEFAULT_SCORE;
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
    std::string renderer = "fast";  // --renderer: "fast" or "plain" (the reference loop); same samples
    int threads = 0;                 // --threads: 0 chooses the machine's cores, at most what pays
    std::string programPath;  // argv[0], to find the bundled dictionary
    bool quiet = false;
    bool noPause = false;
};


// Runs the stage sequence. Throws FatalError on an input error; console.log must be open
// (or null) as the caller wishes.
void driverRun(const Options& options, Console& console);
// Writes the error file, the "FATAL ERROR" log line (and closes the log) and the console
// line for a fatal message.
void driverReportFatal(const std::string& message, const Options& options, Console& console);
// Waits for Enter when standard input is a terminal and pausing is not switched off.
void driverPause(const Options& options);
// The dictionary a run uses, following -d, the working directory and the bundled file.
std::string driverDictionaryPath(const Options& options);

}  // namespace varnelo
