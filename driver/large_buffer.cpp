/*
 * Hands out and takes back megabyte-sized buffers. On Linux each one is a private anonymous
 * mapping, cut so that it starts on a 2 MiB boundary. No size is stored, so the release must be
 * given a byte count that rounds to the same length as the one mapped. Elsewhere the calls come
 * down to operator new and delete, and prefaulting does nothing.
 */
#include "driver/large_buffer.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace varnelo {

#if defined(__linux__)

namespace {

constexpr uintptr_t ALIGNMENT = uintptr_t{1} << 21;

// 1 and 4096 both give 4096, 4097 gives 8192. Close to SIZE_MAX the sum wraps to a small result,
// which largeMemoryMap detects as size < bytes.
size_t pageRounded(size_t bytes) {
    const size_t page = 4096;
    return (bytes + page - 1) & ~(page - 1);
}

}  // namespace

void* largeMemoryMap(size_t bytes) {
    const size_t size = pageRounded(bytes);
    if (size < bytes || size > SIZE_MAX - ALIGNMENT) throw std::bad_alloc();
    // Room for the alignment, then the unused head and tail go back.
    void* mapped = mmap(nullptr, size + ALIGNMENT, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) throw std::bad_alloc();
    const uintptr_t base = reinterpret_cast<uintptr_t>(mapped);
    // A base of 0x201000 moves up to 0x400000: 0x1FF000 bytes go back in front and the remaining
    // 0x1000 behind.
    const uintptr_t aligned = (base + ALIGNMENT - 1) & ~(ALIGNMENT - 1);
    if (aligned > base) munmap(mapped, aligned - base);
    const uintptr_t end = base + size + ALIGNMENT;
    if (end > aligned + size) munmap(reinterpret_cast<void*>(aligned + size), end - (aligned + size));
#if defined(MADV_HUGEPAGE)
    madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
#endif
    return reinterpret_cast<void*>(aligned);
}

void largeMemoryUnmap(void* data, size_t bytes) { munmap(data, pageRounded(bytes)); }

void largePrefault(void* data, size_t bytes) {
#if defined(MADV_POPULATE_WRITE)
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

#else

void* largeMemoryMap(size_t bytes) { return ::operator new(bytes); }
void largeMemoryUnmap(void* data, size_t) { ::operator delete(data); }
void largePrefault(void*, size_t) {}

#endif

}  // namespace varnelo
