// The MusicXML reader on arbitrary bytes: pugixml parses them (any encoding it finds), the
// reader walks every part, picks a part, a voice and a verse and feeds the note builder.
// A score that reads is read again asking for the second part, voice and verse, which
// reaches the choices and their refusals, and once more as written, without its repeats.
#include <memory>

#include "fuzz/fuzz_support.h"
#include "score/line_scanner.h"
#include "score/musicxml_reader.h"
#include "score/notes_table.h"

using namespace varnelo;

namespace {

void fuzzRead(std::string_view bytes, const XmlReadOptions& options) {
    std::unique_ptr<ScoreParser> parser = musicXmlReadBytes(bytes, "fuzz.musicxml", options, nullptr);
    if (parser->notes->size <= 0) fuzz::fuzzFail("a score without notes was read");
    int64_t total = 0;
    for (int32_t i = 0; i < parser->notes->size; ++i) {
        const Note& note = *growGet(*parser->notes, i);
        if (note.duration < 0) fuzz::fuzzFail("a note of negative length");
        if (!note.rest && (note.octave < 0 || note.octave > 9)) fuzz::fuzzFail("a note outside the octaves 0 to 9");
        total += note.duration;
    }
    if (total > int64_t{44100} * 3600) fuzz::fuzzFail("a song longer than an hour was read");
    (void)notesTable(*parser);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes = fuzz::fuzzText(data, size);
    bool read = false;
    FUZZ_EXPECT_FATAL({
        fuzzRead(bytes, XmlReadOptions{});
        read = true;
    });
    if (read) {
        FUZZ_EXPECT_FATAL(fuzzRead(bytes, XmlReadOptions{"2", "", ""}));
        FUZZ_EXPECT_FATAL(fuzzRead(bytes, XmlReadOptions{"", "2", "2"}));
        FUZZ_EXPECT_FATAL(fuzzRead(bytes, XmlReadOptions{"", "", "", false}));
    }
    return 0;
}
