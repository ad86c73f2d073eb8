#pragma once
// Lyric texts made fit for the pronouncer, whatever characters a score editor wrote.
#include <string>
#include <string_view>

namespace varnelo {

// A lyric text (UTF-8) made fit for the pronouncer: accented Latin letters become their base
// letters (e acute to e, sharp s to ss), typographic apostrophes, quotes and blanks their
// ASCII forms, combining accents vanish; dropped is set when any other character (or a
// byte that is not UTF-8) had to be left out.
std::string musicXmlFoldLyric(std::string_view text, bool& dropped);

}  // namespace varnelo
