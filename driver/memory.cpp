#include "driver/memory.h"

#include <cstdint>

#if defined(__linux__)
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace varnelo {

namespace {

constexpr uintptr_t LARGE_PAGE = uintptr_t{1} << 21;

}  // namespace

void memoryPreferLargePages(void* data, size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + LARGE_PAGE - 1) & ~(LARGE_PAGE - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(LARGE_PAGE - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

void memoryPrefault(void* data, size_t bytes) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + page - 1) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(page - 1);
    // An older system refuses the advice; the pages then fault in one by one.
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
    (void)data;
    (void)bytes;
#endif
}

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
