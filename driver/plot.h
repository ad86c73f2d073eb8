#pragma once
// The picture of what is sung: an SVG piano roll of one part over the song's time. The
// notes are bars at their pitch (one row a semitone, the pitch sung: the sounding one in
// the natural sound), each sung syllable written under its note, the pitch the frames
// sing drawn over them (with the natural sound's vibrato), the phoneme boundaries as faint
// ticks, the measures as the notes give them along the top and note names down the side.
// x is the time of the WAV file, its lead-in included: x = x0 + seconds x pixels per
// second, both carried by the root element (data-x0, data-pixels-per-second) for a player's
// cursor, the <line class="playhead"> at x0. The song's width is capped, and so is the
// detail drawn per pixel, so that any song gives a file of bounded size but for a few
// elements per note.
#include <cstdint>
#include <string>

#include "frames/frame.h"
#include "score/note.h"

namespace varnelo {

inline constexpr double PLOT_PIXELS_PER_SECOND = 100.0;
inline constexpr double PLOT_MAX_SONG_WIDTH = 20000.0;  // a longer song is drawn narrower

// What the picture is made of: the notes as sung (transposed), the final frames, and how
// the sound places and pitches them.
struct PlotSong {
    const GrowList<Note>* notes = nullptr;
    const FrameList* frames = nullptr;
    Sound sound = Sound::classic;
    int32_t soundingShift = 0;  // semitones from written to sung pitch in the natural sound
    std::string scoreName;
    std::string partName;
};

// The picture as SVG text (UTF-8).
std::string plotSvg(const PlotSong& song);

}  // namespace varnelo
