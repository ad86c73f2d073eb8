/*
 * Finds the score inside a zip archive held in memory and returns its bytes uncompressed. The path
 * comes from the container entry if that parses and lists a suitable rootfile; otherwise the
 * entries are scanned in archive order for a MusicXML file name. Both routes read through one
 * size-limited function. Failures end the run through fatalError, except an absent or unusable
 * container, which only leads to the scan.
 */
#include "score/mxl.h"

#include <zip.h>

#include <memory>
#include <optional>

#include <pugixml.hpp>

#include "driver/diagnostics.h"

namespace varnelo {

namespace {

constexpr const char* CONTAINER_PATH = "META-INF/container.xml";
constexpr const char* SCORE_MEDIA_TYPE = "application/vnd.recordare.musicxml+xml";

struct ZipCloser {
    // Discarding closes the archive without writing anything back, which suits a read-only source.
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipFileCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using ZipArchive = std::unique_ptr<zip_t, ZipCloser>;
using ZipFile = std::unique_ptr<zip_file_t, ZipFileCloser>;

// Ties libzip's error state to a scope. Copying is deleted because two copies would each finalize
// the same state.
struct ZipError {
    zip_error_t error;
    ZipError() { zip_error_init(&error); }
    ~ZipError() { zip_error_fini(&error); }
    ZipError(const ZipError&) = delete;
    ZipError& operator=(const ZipError&) = delete;
};

// Only text is lowered, so suffix must be given in lower case: "Song.XML" matches ".xml". Only
// ASCII letters are folded.
bool endsWithNoCase(std::string_view text, std::string_view suffix) {
    if (text.size() < suffix.size()) return false;
    for (size_t i = 0; i < suffix.size(); ++i) {
        char c = text[text.size() - suffix.size() + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != suffix[i]) return false;
    }
    return true;
}

[[noreturn]] void tooLarge(const std::string& name) {
    fatalError(formatText("The score in '%s' is too large (more than %zu MiB)", name.c_str(), SCORE_MAX_BYTES >> 20));
}

// Reads one entry whole; the declared size is not trusted, the bytes read are counted.
std::string readEntry(zip_t* archive, zip_uint64_t index, const std::string& entryName, const std::string& name) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    // A declared size over the limit ends the run before anything is decompressed; an entry
    // without a declared size goes on to the counted loop.
    if (zip_stat_index(archive, index, 0, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE) && stat.size > SCORE_MAX_BYTES) {
        tooLarge(name);
    }
    ZipFile file(zip_fopen_index(archive, index, 0));
    if (!file) {
        fatalError(formatText("Unable to read '%s' from the archive '%s': %s", entryName.c_str(), name.c_str(),
                              zip_strerror(archive)));
    }
    std::string bytes;
    std::string block(size_t{64} << 10, '\0');
    for (;;) {
        zip_int64_t got = zip_fread(file.get(), block.data(), block.size());
        if (got < 0) {
            fatalError(formatText("Unable to read '%s' from the archive '%s': %s", entryName.c_str(), name.c_str(),
                                  zip_file_strerror(file.get())));
        }
        if (got == 0) break;
        // Checked before appending, so bytes never grows past the limit: 1024 full blocks of 64
        // KiB make exactly 64 MiB and pass, one byte more fails.
        if (bytes.size() + static_cast<size_t>(got) > SCORE_MAX_BYTES) tooLarge(name);
        bytes.append(block.data(), static_cast<size_t>(got));
    }
    return bytes;
}

// The first rootfile of the container that is a MusicXML score (or has no media type).
std::optional<std::string> containerRootFile(const std::string& container) {
    pugi::xml_document document;
    if (!document.load_buffer(container.data(), container.size())) return std::nullopt;
    // pugixml gives empty nodes for missing children, so a container without these elements just
    // skips the loop.
    pugi::xml_node rootfiles = document.child("container").child("rootfiles");
    for (pugi::xml_node rootfile : rootfiles.children("rootfile")) {
        std::string_view mediaType = rootfile.attribute("media-type").value();
        // Copied into a string because the attribute text belongs to document, which is gone after
        // the return.
        std::string path = rootfile.attribute("full-path").value();
        if (!path.empty() && (mediaType.empty() || mediaType == SCORE_MEDIA_TYPE)) return path;
    }
    return std::nullopt;
}

}  // namespace

bool mxlIsArchive(std::string_view bytes) {
    return bytes.size() >= 4 && bytes[0] == 'P' && bytes[1] == 'K' && bytes[2] == 3 && bytes[3] == 4;
}

std::string mxlExtractScore(std::string_view archiveBytes, const std::string& name, std::string& innerName) {
    ZipError error;
    // The 0 leaves the buffer with the caller: libzip neither copies nor frees it, so archiveBytes
    // must stay valid while the archive is open.
    zip_source_t* source = zip_source_buffer_create(archiveBytes.data(), archiveBytes.size(), 0, &error.error);
    if (!source) {
        fatalError(formatText("Unable to read the archive '%s': %s", name.c_str(), zip_error_strerror(&error.error)));
    }
    ZipArchive archive(zip_open_from_source(source, ZIP_RDONLY, &error.error));
    if (!archive) {
        // libzip takes over the source only when the open succeeds; after a failure it must be
        // freed here, and on success it must not be.
        zip_source_free(source);
        fatalError(formatText("Unable to read the archive '%s': %s", name.c_str(), zip_error_strerror(&error.error)));
    }

    std::optional<std::string> root;
    zip_int64_t containerIndex = zip_name_locate(archive.get(), CONTAINER_PATH, 0);
    if (containerIndex >= 0) {
        root = containerRootFile(
            readEntry(archive.get(), static_cast<zip_uint64_t>(containerIndex), CONTAINER_PATH, name));
    }
    if (root) {
        zip_int64_t index = zip_name_locate(archive.get(), root->c_str(), 0);
        // A container naming an absent file is an error and does not fall back to the scan.
        if (index < 0) {
            fatalError(formatText("The archive '%s' has no file '%s', the score its %s names", name.c_str(),
                                  root->c_str(), CONTAINER_PATH));
        }
        innerName = *root;
        return readEntry(archive.get(), static_cast<zip_uint64_t>(index), *root, name);
    }

    // No usable container: the first MusicXML file outside META-INF is the score.
    zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* entry = zip_get_name(archive.get(), static_cast<zip_uint64_t>(i), 0);
        if (!entry) continue;
        std::string_view entryName = entry;
        if (entryName.substr(0, 9) == "META-INF/") continue;
        // Both suffixes are needed, since ".musicxml" ends in "cxml" and not in ".xml".
        if (endsWithNoCase(entryName, ".musicxml") || endsWithNoCase(entryName, ".xml")) {
            innerName = entry;
            return readEntry(archive.get(), static_cast<zip_uint64_t>(i), innerName, name);
        }
    }
    fatalError("No MusicXML score in the archive '%s'", name);
}

}  // namespace varnelo
