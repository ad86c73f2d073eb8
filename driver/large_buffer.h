#pragma once
// Buffers of megabytes, written once from start to end: a song's samples, a dictionary's
// text. Growing one leaves the new elements as the system hands out fresh memory (zero
// pages) instead of writing zeros over them first, and a buffer of 2 MiB or more is mapped
// on its own, starting on a 2 MiB boundary, so that large pages can back it from its first
// byte: a fault per 2 MiB instead of one per 4 KiB page, which paid about 13% of a
// three-minute song's run and 4 ms of a dictionary's load.
#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace varnelo {

inline constexpr size_t LARGE_MAP_THRESHOLD = size_t{1} << 21;

// A mapping of at least bytes (LARGE_MAP_THRESHOLD or more), 2 MiB aligned, large pages
// asked for; throws std::bad_alloc when the system has no room.
void* largeMemoryMap(size_t bytes);
void largeMemoryUnmap(void* data, size_t bytes);
// Makes the pages of a buffer about to be written present in one call, where the system
// can; otherwise they fault in as they are touched. Changes no byte.
void largePrefault(void* data, size_t bytes);

template <typename T>
struct LargeAllocator {
    using value_type = T;

    LargeAllocator() = default;
    template <typename U>
    LargeAllocator(const LargeAllocator<U>&) {}

    T* allocate(size_t n) {
        if (n > static_cast<size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
        if (n * sizeof(T) >= LARGE_MAP_THRESHOLD) return static_cast<T*>(largeMemoryMap(n * sizeof(T)));
        return std::allocator<T>().allocate(n);
    }

    void deallocate(T* data, size_t n) {
        if (n * sizeof(T) >= LARGE_MAP_THRESHOLD) {
            largeMemoryUnmap(data, n * sizeof(T));
        } else {
            std::allocator<T>().deallocate(data, n);
        }
    }

    // Default-initialises: a float is left as the memory holds it.
    template <typename U>
    void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }

    template <typename U>
    bool operator==(const LargeAllocator<U>&) const {
        return true;
    }
};

template <typename T>
using LargeBuffer = std::vector<T, LargeAllocator<T>>;

}  // namespace varnelo
