// The page's face of the library (embind): the worker hands over a score's bytes and the
// choices made on the page, and gets back plain JavaScript objects: the parts of a score,
// or the WAV file's bytes and the picture of what is sung, or the message that stopped it.
#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "varnelo/varnelo.h"

#ifndef VARNELO_WEB_LANGUAGES
#define VARNELO_WEB_LANGUAGES ""
#endif

namespace {

using emscripten::val;

// A choice of the page's: a string, or empty where the page gives none.
std::string choice(const val& choices, const char* name) {
    const val value = choices[name];
    return value.isString() ? value.as<std::string>() : std::string();
}

val failure(const std::exception& error) {
    val result = val::object();
    result.set("error", std::string(error.what()));
    return result;
}

// A copy the JavaScript side owns: the module's memory moves when it grows.
val bytesOf(const std::vector<uint8_t>& bytes) {
    return val(emscripten::typed_memory_view(bytes.size(), bytes.data())).call<val>("slice");
}

val strings(const std::vector<std::string>& texts) {
    val array = val::array();
    for (const std::string& text : texts) array.call<void>("push", text);
    return array;
}

// {parts: [{id, name, lyrics, verses: [...]}, ...]} or {error}.
val webParts(const std::string& scoreBytes, const std::string& scoreName) {
    try {
        val parts = val::array();
        for (const varnelo::PartInfo& info : varnelo::listParts(scoreBytes, scoreName)) {
            val part = val::object();
            part.set("id", info.id);
            part.set("name", info.name);
            part.set("lyrics", info.lyrics);
            part.set("verses", strings(info.verses));
            parts.call<void>("push", part);
        }
        val result = val::object();
        result.set("parts", parts);
        return result;
    } catch (const std::exception& error) {
        return failure(error);
    }
}

// choices: {name, part, verse, language, sound}, each as the command line's option of the
// same name takes it (the name as the score's path; part "all" for the mix of every part
// with lyrics). {wav, plot} or {error}.
val webSing(const std::string& scoreBytes, const val& choices) {
    try {
        varnelo::Options options;
        options.scoreName = choice(choices, "name");
        if (options.scoreName.empty()) options.scoreName = "score";
        // "all": every part with lyrics in one mix, as `varnelo --part all` sings them.
        const std::string part = choice(choices, "part");
        if (part == "all") {
            options.parts = {part};
        } else {
            options.part = part;
        }
        options.verse = choice(choices, "verse");
        options.language = choice(choices, "language");
        options.sound = choice(choices, "sound");
        options.plot = true;
        const varnelo::Song song = varnelo::sing(scoreBytes, options);
        val result = val::object();
        result.set("wav", bytesOf(varnelo::encodeWav(song)));
        result.set("plot", song.plot);
        return result;
    } catch (const std::exception& error) {
        return failure(error);
    }
}

// The espeak-ng codes of the languages whose data the page carries, beside English.
std::string webLanguages() { return VARNELO_WEB_LANGUAGES; }

}  // namespace

EMSCRIPTEN_BINDINGS(varnelo_web) {
    emscripten::function("parts", &webParts);
    emscripten::function("sing", &webSing);
    emscripten::function("languages", &webLanguages);
}
