// The line scanner on arbitrary bytes: every line of the text is scanned for the tags it
// knows; whatever reads as a score is then listed, tabled and transposed as the driver would.
#include <cstdio>
#include <memory>

#include "fuzz/fuzz_support.h"
#include "score/line_scanner.h"
#include "score/musicxml_reader.h"
#include "score/notes_table.h"

using namespace varnelo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FUZZ_EXPECT_FATAL({
        std::unique_ptr<ScoreParser> parser = lineScanText(fuzz::fuzzText(data, size), "fuzz.xml");
        if (parser->notes->size <= 0) fuzz::fuzzFail("a score without notes was read");
        for (int32_t i = 0; i < parser->notes->size; ++i) {
            const Note& note = *growGet(*parser->notes, i);
            if (note.duration < 0) fuzz::fuzzFail("a note of negative length");
        }
        std::FILE* sink = std::fopen("/dev/null", "w");
        notesDump(*parser, sink);
        if (sink) std::fclose(sink);
        (void)notesTable(*parser);
        notesTranspose(*parser, size % 2 ? 7 : -5);
    });
    return 0;
}
