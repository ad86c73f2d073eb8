#pragma once
// The zip library, loaded when an archive is read rather than with the program: libzip
// brings libcrypto, libbz2 and libz along, and mapping them costs every run a millisecond
// that only .mxl scores need. The library is opened by its soname (never a path) and the
// functions the archive reader calls are looked up at once; unloaded with the object.
#include <zip.h>

#include <memory>
#include <string>

namespace varnelo {

inline constexpr const char* ZIP_LIBRARY_NAME = "libzip.so.4";

class ZipLibrary {
public:
    // Loads libraryName for reading the archive scoreName. Ends the run through fatalError,
    // naming the score and the library, when the library or one of its functions is missing.
    explicit ZipLibrary(const std::string& scoreName, const char* libraryName = ZIP_LIBRARY_NAME);
    ZipLibrary(const ZipLibrary&) = delete;
    ZipLibrary& operator=(const ZipLibrary&) = delete;

    decltype(&::zip_discard) discard = nullptr;
    decltype(&::zip_error_init) errorInit = nullptr;
    decltype(&::zip_error_fini) errorFini = nullptr;
    decltype(&::zip_error_strerror) errorStrerror = nullptr;
    decltype(&::zip_fclose) fileClose = nullptr;
    decltype(&::zip_file_strerror) fileStrerror = nullptr;
    decltype(&::zip_fopen_index) fileOpenIndex = nullptr;
    decltype(&::zip_fread) fileRead = nullptr;
    decltype(&::zip_get_name) getName = nullptr;
    decltype(&::zip_get_num_entries) getNumEntries = nullptr;
    decltype(&::zip_name_locate) nameLocate = nullptr;
    decltype(&::zip_open_from_source) openFromSource = nullptr;
    decltype(&::zip_source_buffer_create) sourceBufferCreate = nullptr;
    decltype(&::zip_source_free) sourceFree = nullptr;
    decltype(&::zip_stat_index) statIndex = nullptr;
    decltype(&::zip_stat_init) statInit = nullptr;
    decltype(&::zip_strerror) archiveStrerror = nullptr;

private:
    struct Closer {
        void operator()(void* handle) const;
    };
    template <typename Function>
    void resolve(Function& slot, const char* symbol);

    std::string scoreName_;
    std::string libraryName_;
    // Closed last, after every archive the functions above opened is gone.
    std::unique_ptr<void, Closer> handle_;
};

}  // namespace varnelo
