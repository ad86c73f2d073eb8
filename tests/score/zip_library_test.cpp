/*
 * Checks when the zip library is mapped into a process and what happens if it can't be used. The
 * first test reads the ELF dynamic section of the built program and expects no zip or crypto
 * library among those the loader must map at start. The second opens an archive held in memory
 * through ZipLibrary, then asks the loader whether the library is still mapped. The last expects
 * construction itself to end in a fatal error.
 */
#include "score/zip_library.h"

#include <dlfcn.h>
#include <elf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace varnelo {
namespace {

// The libraries an executable names for the loader to map before it starts.
std::vector<std::string> neededLibraries(const std::string& path) {
    const std::string image = test::readFile(path);
    std::vector<std::string> needed;
    Elf64_Ehdr header;
    if (image.size() < sizeof header) return needed;
    std::memcpy(&header, image.data(), sizeof header);
    auto section = [&](size_t index) {
        // An index out of range or an entry past the end of the file stays all zero, so its type
        // is SHT_NULL and the loop below skips it.
        Elf64_Shdr entry{};
        size_t at = header.e_shoff + index * sizeof entry;
        if (index < header.e_shnum && at + sizeof entry <= image.size()) {
            std::memcpy(&entry, image.data() + at, sizeof entry);
        }
        return entry;
    };
    for (size_t i = 0; i < header.e_shnum; ++i) {
        const Elf64_Shdr dynamic = section(i);
        if (dynamic.sh_type != SHT_DYNAMIC) continue;
        const Elf64_Shdr strings = section(dynamic.sh_link);
        const size_t end = std::min<size_t>(dynamic.sh_offset + dynamic.sh_size, image.size());
        for (size_t at = dynamic.sh_offset; at + sizeof(Elf64_Dyn) <= end; at += sizeof(Elf64_Dyn)) {
            Elf64_Dyn entry;
            std::memcpy(&entry, image.data() + at, sizeof entry);
            // d_val is an offset into the string table that sh_link names; the bound keeps the
            // start of the name inside the image.
            if (entry.d_tag == DT_NEEDED && strings.sh_offset + entry.d_un.d_val < image.size()) {
                needed.emplace_back(image.c_str() + strings.sh_offset + entry.d_un.d_val);
            }
        }
    }
    return needed;
}

TEST(ZipLibrary, TheProgramStartsWithoutIt) {
    const std::vector<std::string> needed = neededLibraries(VARNELO_BINARY);
    // With an empty list, as from a file shorter than the header, the loop would pass without
    // checking anything.
    ASSERT_FALSE(needed.empty());
    for (const std::string& library : needed) {
        SCOPED_TRACE(library);
        EXPECT_EQ(library.find("libzip"), std::string::npos);
        EXPECT_EQ(library.find("libcrypto"), std::string::npos);
    }
}

TEST(ZipLibrary, OpensAnArchiveAndIsUnloadedAfterwards) {
    // An empty archive: the end of the central directory alone.
    std::string empty = std::string("PK\x05\x06", 4) + std::string(18, '\0');
    {
        // The inner block ends this object's life before the check below.
        ZipLibrary zip("empty.mxl");
        zip_error_t error;
        zip.errorInit(&error);
        // The 0 leaves the buffer with the caller, so it must outlive the source.
        zip_source_t* source = zip.sourceBufferCreate(empty.data(), empty.size(), 0, &error);
        ASSERT_NE(source, nullptr);
        zip_t* archive = zip.openFromSource(source, ZIP_RDONLY, &error);
        ASSERT_NE(archive, nullptr) << zip.errorStrerror(&error);
        EXPECT_EQ(zip.getNumEntries(archive, 0), 0);
        // Closes the archive without writing, and frees the source it took over.
        zip.discard(archive);
        zip.errorFini(&error);
    }
    // RTLD_NOLOAD gives a handle only for a library already mapped, so null means it is gone.
    EXPECT_EQ(dlopen(ZIP_LIBRARY_NAME, RTLD_NOW | RTLD_NOLOAD), nullptr);
}

TEST(ZipLibrary, AMissingLibraryOrFunctionIsAnError) {
    struct Case {
        const char* library;
        const char* message;
    } cases[] = {
        {"libvarnelo-absent.so.1",
         "Unable to read the archive 'song.mxl': the zip library libvarnelo-absent.so.1 could not be loaded "
         "(libvarnelo-absent.so.1: cannot open shared object file: No such file or directory)"},
        {"libz.so.1", "Unable to read the archive 'song.mxl': the zip library libz.so.1 has no function zip_discard"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.library);
        EXPECT_FATAL(ZipLibrary("song.mxl", c.library), c.message);
    }
}

}  // namespace
}  // namespace varnelo
