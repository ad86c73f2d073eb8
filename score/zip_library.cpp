/*
 * Binds libzip at run time: the constructor opens the library, then resolve looks up each symbol
 * in that handle and fills the matching pointer. A failed load or lookup goes to fatalError, so a
 * finished object has every pointer set. They stay valid only while the object lives.
 */
#include "score/zip_library.h"

#include <dlfcn.h>

#include "driver/diagnostics.h"

namespace varnelo {

// unique_ptr skips its deleter for a null handle, so a failed dlopen never reaches dlclose.
void ZipLibrary::Closer::operator()(void* handle) const { dlclose(handle); }

template <typename Function>
void ZipLibrary::resolve(Function& slot, const char* symbol) {
    void* address = dlsym(handle_.get(), symbol);
    if (!address) {
        fatalError(formatText("Unable to read the archive '%s': the zip library %s has no function %s",
                              scoreName_.c_str(), libraryName_.c_str(), symbol));
    }
    // The type comes from the slot alone: a symbol name paired with the wrong slot would still
    // compile.
    slot = reinterpret_cast<Function>(address);
}

ZipLibrary::ZipLibrary(const std::string& scoreName, const char* libraryName)
    : scoreName_(scoreName), libraryName_(libraryName), handle_(dlopen(libraryName, RTLD_NOW | RTLD_LOCAL)) {
    if (!handle_) {
        // Kept in a variable because dlerror clears its message; a second call would return null.
        const char* reason = dlerror();
        fatalError(formatText("Unable to read the archive '%s': the zip library %s could not be loaded (%s)",
                              scoreName_.c_str(), libraryName_.c_str(), reason ? reason : "no reason given"));
    }
    resolve(discard, "zip_discard");
    resolve(errorInit, "zip_error_init");
    resolve(errorFini, "zip_error_fini");
    resolve(errorStrerror, "zip_error_strerror");
    resolve(fileClose, "zip_fclose");
    resolve(fileStrerror, "zip_file_strerror");
    resolve(fileOpenIndex, "zip_fopen_index");
    resolve(fileRead, "zip_fread");
    resolve(getName, "zip_get_name");
    resolve(getNumEntries, "zip_get_num_entries");
    resolve(nameLocate, "zip_name_locate");
    resolve(openFromSource, "zip_open_from_source");
    resolve(sourceBufferCreate, "zip_source_buffer_create");
    resolve(sourceFree, "zip_source_free");
    resolve(statIndex, "zip_stat_index");
    resolve(statInit, "zip_stat_init");
    resolve(archiveStrerror, "zip_strerror");
}

}  // namespace varnelo
