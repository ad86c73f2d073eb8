#pragma once
// The buffer a song's samples are rendered into: megabytes, written once from start to end.
// Growing it leaves the new samples as the system hands out fresh memory (zero pages)
// instead of writing zeros over them first, and a buffer of 2 MiB or more is mapped on its
// own, starting on a 2 MiB boundary, so that large pages can back it from its first byte.
#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace varnelo {

inline constexpr size_t SAMPLE_MAP_THRESHOLD = size_t{1} << 21;

// A mapping of at least bytes (SAMPLE_MAP_THRESHOLD or more), 2 MiB aligned, large pages
// asked for; throws std::bad_alloc when the system has no room.
void* sampleMemoryMap(size_t bytes);
void sampleMemoryUnmap(void* data, size_t bytes);
// Makes the pages of a buffer about to be written present in one call, where the system
// can; otherwise they fault in as they are touched. Changes no byte.
void samplesPrefault(void* data, size_t bytes);

template <typename T>
struct SampleAllocator {
    using value_type = T;

    SampleAllocator() = default;
    template <typename U>
    SampleAllocator(const SampleAllocator<U>&) {}

    T* allocate(size_t n) {
        if (n > static_cast<size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
        if (n * sizeof(T) >= SAMPLE_MAP_THRESHOLD) return static_cast<T*>(sampleMemoryMap(n * sizeof(T)));
        return std::allocator<T>().allocate(n);
    }

    void deallocate(T* data, size_t n) {
        if (n * sizeof(T) >= SAMPLE_MAP_THRESHOLD) {
            sampleMemoryUnmap(data, n * sizeof(T));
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
    bool operator==(const SampleAllocator<U>&) const {
        return true;
    }
};

using SampleBuffer = std::vector<float, SampleAllocator<float>>;

}  // namespace varnelo
