#pragma once
// Varnelo as a library: sings a MusicXML score with lyrics into 16-bit samples, in memory,
// exactly as the varnelo command sings it into its WAV file.
//
//     varnelo::Options options;
//     options.verse = "2";
//     varnelo::Song song = varnelo::sing(scoreBytes, options);
//     std::vector<uint8_t> wav = varnelo::encodeWav(song);  // the bytes `varnelo -o` writes
//
// sing prints nothing and writes no file; calls may run at the same time on several threads.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace varnelo {

// What to sing of the score; the command line's options of the same names.
struct Options {
    std::string part;        // id, name or number; empty: the first part with lyrics, else the first
    std::string voice;       // empty: the lowest voice with lyrics on the first staff with lyrics
    std::string verse;       // lyric number or name; empty: the lowest present
    int transpose = 0;       // semitones added to every sung note (negative is down)
    bool repeats = true;     // false: every measure sung once as written (--no-repeats)
    std::string dictionary;  // pronouncing dictionary file; empty: the bundled one
    // "classic", the exact voice of the design, or "natural": in tune at the sounding
    // pitch, on the beat (after a lead-in of 500 ms), with vibrato, loudness-normalised.
    // Empty: classic for one part, natural for a mix (as the command line without --sound).
    std::string sound;
    std::string singer;  // the natural voice's: soprano, alto, tenor or bass; empty: from the part
    // Language of lyrics the score gives none (espeak-ng's code: de, it, la, fr, ...);
    // empty: English.
    std::string language;
    // The design's behaviour: a word the dictionary and the rules cannot sing ends the song
    // with an Error, instead of falling back to espeak-ng and to its vowel letters; lyric
    // texts are taken as their elements give them; a diphthong held over a melisma glides
    // on each of its notes.
    bool strict = false;
    // The name messages give the score, as the command line names it by its path.
    std::string scoreName = "score";
    // A mix of several parts, as `varnelo --part all` sings it: every part listed (ids,
    // names or numbers; {"all"}: every part with lyrics) read and sung as it sings alone,
    // each by a singer of its type (singer then stays empty), summed and normalised
    // together. Empty, with no emphasis, stereo or stems: the one part above.
    std::vector<std::string> parts;
    std::string emphasize;  // the part sung 6 dB above each of the others
    bool stereo = false;    // the mix in two channels, the parts across the field
    bool stems = false;     // Song::stems gets every sung part on its own
    // Song::plot gets the picture of what is sung, as `varnelo --plot` writes it.
    bool plot = false;
};

// The song's samples as the WAV file holds them: normalised, 16-bit, mono (or, for a stereo
// mix, two channels interleaved, left first).
struct Song {
    std::vector<int16_t> samples;
    int sampleRate = 44100;
    int channels = 1;
    // A stem: the sung part's name (its id where it has none).
    std::string name;
    // Of a mix with Options::stems: every sung part in the score's order, mono, as long as
    // the mix and divided by the same factor, so that with no emphasis the stems add up to
    // the mix (within the 16-bit rounding).
    std::vector<Song> stems;
    // With Options::plot: an SVG piano roll of the sung part over the song's time (of a mix,
    // its first sung part): the notes, their syllables, the pitch sung and the phoneme
    // boundaries. Its root <svg> carries data-x0, the x of the song's start, and
    // data-pixels-per-second, and holds a <line class="playhead"> at x0 for a player to move.
    std::string plot;
};

// A part of a score, as --part numbers them (the first is number 1): its id, its name,
// whether any of its notes carries a lyric, and the verses (lyric numbers) the voice it
// sings by default has, in their natural order.
struct PartInfo {
    std::string id;
    std::string name;
    bool lyrics = false;
    std::vector<std::string> verses;
};

// Whatever stops a song: what() is the message the command line prints after "VarneloError: ".
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Sings a score: MusicXML text in any encoding, or the bytes of a compressed .mxl archive.
// Throws Error when the score (or the dictionary) cannot be sung.
Song sing(std::string_view scoreBytes, const Options& options = {});

// Every part of a score (MusicXML text or .mxl bytes), in the score's order; scoreName is
// the name messages give it. Throws Error when the score cannot be read.
std::vector<PartInfo> listParts(std::string_view scoreBytes, const std::string& scoreName = "score");

// The song as a WAV file: the 44-byte header, then the samples, low byte first. Throws
// Error when the song is too long for a WAV file, its sample rate is not positive or its
// channels are not 1 or 2 (with whole frames of them). The stems are not written.
std::vector<uint8_t> encodeWav(const Song& song);

}  // namespace varnelo
