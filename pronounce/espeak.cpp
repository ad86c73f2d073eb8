#include "pronounce/espeak.h"

#include <espeak-ng/espeak_ng.h>
#include <espeak-ng/speak_lib.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <vector>
#include <mutex>

#include "driver/diagnostics.h"

namespace varnelo {

namespace {

// The library's state and whatever this module keeps of it, under one lock.
struct EspeakState {
    std::mutex lock;
    bool tried = false;
    bool started = false;
    std::string failure;                   // why it could not start
    std::string voice;                     // the voice selected last
    std::map<std::string, bool> known;     // voices asked for so far
};

EspeakState& espeakState() {
    static EspeakState state;
    return state;
}

std::atomic<bool> espeakRunning{false};

// Why the library could not start. It looks for its data in ESPEAK_DATA_PATH (the folder
// espeak-ng-data or the one that holds it), then in $HOME/espeak-ng-data, then where it was
// built to look: the message names the last place it tried and what it found wrong there.
std::string espeakFailure(espeak_ng_STATUS status) {
    const char* folder = nullptr;
    (void)espeak_Info(&folder);
    std::array<char, 256> reason{};
    espeak_ng_GetStatusCodeMessage(status, reason.data(), reason.size());
    return messageCut(std::string("Unable to start espeak-ng with its data (espeak-ng-data) in '") + (folder ? folder : "") +
                      "': " + reason.data() + " (ESPEAK_DATA_PATH names another folder)");
}

// Starts the library once; called with the lock held.
void espeakStart(EspeakState& state) {
    if (state.tried) {
        if (!state.started) fatalError(state.failure);
        return;
    }
    state.tried = true;
    // What espeak_Initialize does, with its status kept rather than printed: the data from
    // the library's own folder, then synchronous output with no callback (the library opens
    // no sound device, writes no sound; only its text-to-phoneme translation is used).
    espeak_ng_InitializePath(nullptr);
    espeak_ng_ERROR_CONTEXT context = nullptr;
    const espeak_ng_STATUS status = espeak_ng_Initialize(&context);
    espeak_ng_ClearErrorContext(&context);
    if (status != ENS_OK) {
        state.failure = espeakFailure(status);
        fatalError(state.failure);
    }
    (void)espeak_ng_InitializeOutput(ENOUTPUT_MODE_SYNCHRONOUS, 0, nullptr);
    state.started = true;
    espeakRunning.store(true);
}

// Selects the voice of language; false when the library has none. Lock held.
bool espeakSelect(EspeakState& state, const std::string& language) {
    espeakStart(state);
    if (language == state.voice) return true;
    auto found = state.known.find(language);
    if (found != state.known.end() && !found->second) return false;
    // A code is letters, digits and hyphens: anything else is no voice (and the library
    // reads a voice name as a file name).
    bool plain = !language.empty() && language.size() <= 40;
    for (const char c : language) {
        plain = plain && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-');
    }
    const bool selected = plain && espeak_SetVoiceByName(language.c_str()) == EE_OK;
    if (state.known.size() < 256) state.known[language] = selected;
    if (selected) state.voice = language;
    return selected;
}

// The script a language is written in, as ranges of code points beyond ASCII.
struct Script {
    uint32_t first;
    uint32_t last;
};

std::vector<Script> espeakScript(std::string_view language) {
    const std::string_view code = language.substr(0, language.find('-'));
    auto is = [&](std::initializer_list<std::string_view> codes) {
        for (const std::string_view name : codes) {
            if (code == name) return true;
        }
        return false;
    };
    if (is({"ja"})) return {{0x3040, 0x30FF}, {0x31F0, 0x31FF}, {0x4E00, 0x9FFF}, {0xFF66, 0xFF9D}, {0x3000, 0x303F}};
    if (is({"cmn", "yue", "zh", "hak"})) return {{0x4E00, 0x9FFF}, {0x3000, 0x303F}};
    if (is({"ko"})) return {{0xAC00, 0xD7AF}, {0x1100, 0x11FF}, {0x3130, 0x318F}};
    if (is({"ru", "uk", "bg", "sr", "mk", "be", "ba", "cv", "kk", "ky", "tt"})) return {{0x0400, 0x04FF}};
    if (is({"el", "grc"})) return {{0x0370, 0x03FF}, {0x1F00, 0x1FFF}};
    if (is({"he"})) return {{0x0590, 0x05FF}};
    if (is({"ar", "fa", "ur", "sd"})) return {{0x0600, 0x06FF}};
    if (is({"hi", "mr", "ne", "kok"})) return {{0x0900, 0x097F}};
    // Latin letters with their accents, and the combining accents of decomposed ones.
    return {{0x00C0, 0x024F}, {0x0300, 0x036F}, {0x1E00, 0x1EFF}};
}

// The text as the library reads it: whole UTF-8 sequences of the language's own script
// (ASCII for every one), every other character a blank, at most ESPEAK_MAX_TEXT bytes.
// Letters of another script would make the library switch its translator midway, which
// is where it is least sturdy.
std::string espeakInput(std::string_view language, std::string_view text) {
    const std::vector<Script> script = espeakScript(language);
    std::string input;
    size_t at = 0;
    while (at < text.size() && input.size() < ESPEAK_MAX_TEXT) {
        const auto lead = static_cast<unsigned char>(text[at]);
        if (lead < 0x80) {
            input.push_back(lead < 0x20 || lead == 0x7F ? ' ' : static_cast<char>(lead));
            ++at;
            continue;
        }
        const size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 && lead < 0xF0 ? 3
                            : lead >= 0xC2 && lead < 0xE0 ? 2 : 0;
        bool whole = length > 0 && at + length <= text.size();
        uint32_t code = lead & (length == 2 ? 0x1Fu : length == 3 ? 0x0Fu : 0x07u);
        for (size_t i = 1; whole && i < length; ++i) {
            const auto next = static_cast<unsigned char>(text[at + i]);
            whole = (next & 0xC0) == 0x80;
            code = (code << 6) | (next & 0x3Fu);
        }
        whole = whole && !(length == 3 && code < 0x800) && !(length == 4 && code < 0x10000) && code <= 0x10FFFF &&
                !(code >= 0xD800 && code <= 0xDFFF);
        bool ours = false;
        for (const Script& range : script) ours = ours || (code >= range.first && code <= range.last);
        if (whole && ours && input.size() + length <= ESPEAK_MAX_TEXT) {
            input.append(text.substr(at, length));
        } else if (input.size() < ESPEAK_MAX_TEXT) {
            input.push_back(' ');
        }
        at += whole ? length : 1;
    }
    return input;
}

}  // namespace

std::optional<std::string> espeakTranscribe(std::string_view language, std::string_view text) {
    EspeakState& state = espeakState();
    std::lock_guard<std::mutex> hold(state.lock);
    if (!espeakSelect(state, std::string(language))) return std::nullopt;
    const std::string input = espeakInput(language, text);
    std::string transcription;
    const void* at = input.c_str();
    // One clause a call: the library stops at punctuation and moves at past it, or to null
    // at the end of the text.
    constexpr int IPA_WITH_SEPARATOR = 0x02 | ('_' << 8);
    for (int clauses = 0; at && clauses < static_cast<int>(ESPEAK_MAX_TEXT); ++clauses) {
        const void* before = at;
        const char* phonemes = espeak_TextToPhonemes(&at, espeakCHARS_UTF8, IPA_WITH_SEPARATOR);
        if (phonemes && *phonemes) {
            if (!transcription.empty()) transcription.push_back(' ');
            transcription += phonemes;
        }
        if (at == before) break;
    }
    return transcription;
}

bool espeakKnowsLanguage(std::string_view language) {
    EspeakState& state = espeakState();
    std::lock_guard<std::mutex> hold(state.lock);
    return espeakSelect(state, std::string(language));
}

bool espeakStarted() { return espeakRunning.load(); }

}  // namespace varnelo

#if defined(VARNELO_ESPEAK_STATIC)
// The static library is linked without its sound output (pcaudio) and its speed-up
// (sonic): only its translation to phonemes is used, which calls neither. These stand in
// for them, so that a run loads no sound system's libraries at start.
extern "C" {
struct audio_object;
audio_object* create_audio_device_object(const char*, const char*, const char*) { return nullptr; }
int audio_object_open(audio_object*, int, uint32_t, uint8_t) { return -1; }
void audio_object_close(audio_object*) {}
void audio_object_destroy(audio_object*) {}
int audio_object_drain(audio_object*) { return 0; }
int audio_object_flush(audio_object*) { return 0; }
int audio_object_write(audio_object*, const void*, size_t) { return -1; }
const char* audio_object_strerror(audio_object*, int) { return "no sound output"; }
struct sonicStreamStruct;
sonicStreamStruct* sonicCreateStream(int, int) { return nullptr; }
void sonicDestroyStream(sonicStreamStruct*) {}
int sonicFlushStream(sonicStreamStruct*) { return 0; }
float sonicGetSpeed(sonicStreamStruct*) { return 1.0f; }
int sonicReadShortFromStream(sonicStreamStruct*, short*, int) { return 0; }
void sonicSetSpeed(sonicStreamStruct*, float) {}
int sonicWriteShortToStream(sonicStreamStruct*, short*, int) { return 0; }
}
#endif
