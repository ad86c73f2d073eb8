#pragma once
// The song's file in the format its name asks for: a name ending in .flac is written as
// FLAC, one ending in .ogg as Ogg Vorbis (either in any case), both encoded by libsndfile
// from the very 16-bit values the WAV writer would write (FLAC keeps them exactly, Vorbis
// approximately); any other name, standard output ("-") included, is a WAV file
// (synth/wav.h). The file is encoded in memory and put in place as the WAV file is: under a
// temporary name, renamed over the target when complete (driver/output_file.h). A build
// without libsndfile (VARNELO_SNDFILE off: the WebAssembly one) writes WAV files alone.
#include <cstdint>
#include <string>

namespace varnelo {

enum class SoundFormat { wav, flac, ogg };

// The format path's extension asks for.
SoundFormat soundFileFormat(const std::string& path);
// Ends the run, before anything is sung, when path asks for a format this build cannot
// write.
void soundFileCheckFormat(const std::string& path);
// Writes count samples (channels interleaved, left first) to path in its format; a peak
// other than 0 divides them first, as for wavWrite. Ends the run with "Unable to write
// '%s': " and the reason when the file cannot be written, an earlier file left as it was.
void soundFileWrite(const std::string& path, int64_t count, const float* samples, float peak = 0.0f,
                    uint32_t channels = 1);

}  // namespace varnelo
