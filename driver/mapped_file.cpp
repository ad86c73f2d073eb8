#include "driver/mapped_file.h"

#include <cstdint>

#if defined(__linux__)
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace varnelo {

std::unique_ptr<MappedFile> MappedFile::open(const std::string& path) {
#if defined(__linux__)
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(fd);
        return nullptr;
    }
    const size_t size = static_cast<size_t>(status.st_size);
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t fileBytes = (size + page - 1) / page * page;
    // Anonymous zero pages reserve the room, the file is laid over their front: the bytes
    // after its end, in its last page and the padding page, all read as zero.
    const size_t mapped = fileBytes + (MAPPED_FILE_PADDING + page - 1) / page * page;
    void* base = mmap(nullptr, mapped, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) {
        close(fd);
        return nullptr;
    }
    // Not populated up front: read from start to end, the file faults in a run of cached
    // pages at a time, which costs less than mapping every page at once.
    if (size > 0 && mmap(base, fileBytes, PROT_READ, MAP_PRIVATE | MAP_FIXED, fd, 0) == MAP_FAILED) {
        munmap(base, mapped);
        close(fd);
        return nullptr;
    }
    close(fd);
    char* bytes = static_cast<char*>(base);
    return std::make_unique<MappedFile>(Token{}, bytes, mapped, bytes, size);
#else
    (void)path;
    return nullptr;
#endif
}

MappedFile::~MappedFile() {
#if defined(__linux__)
    munmap(base_, mapped_);
#endif
}

}  // namespace varnelo
