// The .mxl path on arbitrary containers. Input that starts with "PK" is taken as an
// archive as it is. Any other input describes one: a flags byte, then entries separated by
// zero bytes, each a name, a line feed and the content. The harness packs them into a zip
// (stored or deflated, with sizes and checksums true or false as the flags say) and reads
// it as a score, so the container, its root file and the score inside are all explored.
#include <zlib.h>

#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "score/line_scanner.h"
#include "score/mxl.h"
#include "score/musicxml_reader.h"
#include "score/notes_table.h"

using namespace varnelo;

namespace {

enum : uint8_t {
    FLAG_DEFLATE = 1,      // compress the entries
    FLAG_SIZE_LIES = 2,    // the headers understate the unpacked size
    FLAG_CRC_LIES = 4,     // the checksums are wrong
    FLAG_REVERSED = 8,     // the central directory lists the entries backwards
    FLAG_TRUNCATED = 16,   // the archive loses its last bytes
    FLAG_STORED_ONLY_LOCAL = 32,  // the central directory says stored whatever the data is
};

struct ZipEntry {
    std::string name;
    std::string content;
};

void put16(std::string& out, uint32_t value) {
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>((value >> 8) & 0xFF));
}

void put32(std::string& out, uint32_t value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

std::string deflateRaw(const std::string& content) {
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return content;
    std::string packed(deflateBound(&stream, content.size()) + 16, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
    stream.avail_in = static_cast<uInt>(content.size());
    stream.next_out = reinterpret_cast<Bytef*>(packed.data());
    stream.avail_out = static_cast<uInt>(packed.size());
    deflate(&stream, Z_FINISH);
    packed.resize(stream.total_out);
    deflateEnd(&stream);
    return packed;
}

std::string zipArchive(const std::vector<ZipEntry>& entries, uint8_t flags, uint8_t cut) {
    struct Written {
        uint32_t offset, crc, packedSize, size;
        uint16_t method;
    };
    std::string out;
    std::vector<Written> written;
    for (const ZipEntry& entry : entries) {
        const bool deflated = (flags & FLAG_DEFLATE) != 0;
        const std::string data = deflated ? deflateRaw(entry.content) : entry.content;
        uint32_t crc = static_cast<uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(entry.content.data()), static_cast<uInt>(entry.content.size())));
        if (flags & FLAG_CRC_LIES) crc ^= 0x5A5A5A5A;
        uint32_t size = static_cast<uint32_t>(entry.content.size());
        if (flags & FLAG_SIZE_LIES) size /= 2;
        Written w{static_cast<uint32_t>(out.size()), crc, static_cast<uint32_t>(data.size()), size,
                  static_cast<uint16_t>(deflated ? 8 : 0)};
        put32(out, 0x04034b50);
        put16(out, 20);
        put16(out, 0);
        put16(out, w.method);
        put16(out, 0);
        put16(out, 0x21);
        put32(out, w.crc);
        put32(out, w.packedSize);
        put32(out, w.size);
        put16(out, static_cast<uint32_t>(entry.name.size()));
        put16(out, 0);
        out += entry.name;
        out += data;
        written.push_back(w);
    }
    const uint32_t directory = static_cast<uint32_t>(out.size());
    for (size_t n = 0; n < entries.size(); ++n) {
        const size_t i = (flags & FLAG_REVERSED) ? entries.size() - 1 - n : n;
        const Written& w = written[i];
        put32(out, 0x02014b50);
        put16(out, 20);
        put16(out, 20);
        put16(out, 0);
        put16(out, (flags & FLAG_STORED_ONLY_LOCAL) ? 0 : w.method);
        put16(out, 0);
        put16(out, 0x21);
        put32(out, w.crc);
        put32(out, w.packedSize);
        put32(out, w.size);
        put16(out, static_cast<uint32_t>(entries[i].name.size()));
        put16(out, 0);
        put16(out, 0);
        put16(out, 0);
        put16(out, 0);
        put32(out, 0);
        put32(out, w.offset);
        out += entries[i].name;
    }
    const uint32_t directorySize = static_cast<uint32_t>(out.size()) - directory;
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, static_cast<uint32_t>(entries.size()));
    put16(out, static_cast<uint32_t>(entries.size()));
    put32(out, directorySize);
    put32(out, directory);
    put16(out, 0);
    if (flags & FLAG_TRUNCATED) out.resize(out.size() - std::min<size_t>(out.size(), cut));
    return out;
}

std::string archiveFromInput(std::string_view input) {
    const uint8_t flags = static_cast<uint8_t>(input[0]);
    input.remove_prefix(1);
    std::vector<ZipEntry> entries;
    while (!input.empty() || entries.empty()) {
        const size_t end = input.find('\0');
        std::string_view piece = input.substr(0, end);
        const size_t feed = piece.find('\n');
        ZipEntry entry;
        entry.name = std::string(piece.substr(0, feed));
        if (feed != std::string_view::npos) entry.content = std::string(piece.substr(feed + 1));
        entries.push_back(std::move(entry));
        if (end == std::string_view::npos) break;
        input.remove_prefix(end + 1);
    }
    const uint8_t cut = entries.back().content.empty() ? 1 : static_cast<uint8_t>(entries.back().content.back());
    return zipArchive(entries, flags, cut);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string_view input = fuzz::fuzzText(data, size);
    const std::string archive = mxlIsArchive(input) ? std::string(input) : archiveFromInput(input);
    FUZZ_EXPECT_FATAL({
        std::string inner;
        const std::string score = mxlExtractScore(archive, "fuzz.mxl", inner);
        if (inner.empty()) fuzz::fuzzFail("a score taken from the archive without its name");
        if (score.size() > SCORE_MAX_BYTES) fuzz::fuzzFail("a score larger than the limit was unpacked");
    });
    FUZZ_EXPECT_FATAL({
        std::unique_ptr<ScoreParser> parser = musicXmlReadBytes(archive, "fuzz.mxl", XmlReadOptions{}, nullptr);
        if (parser->notes->size <= 0) fuzz::fuzzFail("a score without notes was read");
    });
    return 0;
}
