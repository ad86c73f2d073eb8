#pragma once
// espeak-ng, the multilingual letter-to-sound library, behind one door: the library keeps
// global state, so it is started once a process, on the first call, and every call holds
// one lock. Nothing here runs for a song whose lyrics the English sources pronounce.
#include <optional>
#include <string>
#include <string_view>

namespace varnelo {

// No text longer than this (bytes) is handed to the library.
inline constexpr size_t ESPEAK_MAX_TEXT = 4096;

// The IPA transcription of text (UTF-8) in language (espeak-ng's code: "de", "it", "la",
// "en-us", ...): the phonemes with '_' between them, stress marks before their vowels,
// blanks between words. nullopt when the library does not know the language. The library
// reads only ASCII and the letters of the language's own script (Latin for most, kana for
// ja, Cyrillic for ru, ...): control characters, bytes that are not UTF-8 and letters of
// other scripts are blanks to it. Ends the run through fatalError when the library cannot
// start (its data missing).
std::optional<std::string> espeakTranscribe(std::string_view language, std::string_view text);

// Whether the library has a voice for language; starts it like espeakTranscribe.
bool espeakKnowsLanguage(std::string_view language);

// Whether the library has been started in this process (for the tests: an English song
// without failures never starts it).
bool espeakStarted();

}  // namespace varnelo
