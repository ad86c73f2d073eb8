#pragma once
// Large buffers and files: a song's samples and a dictionary's text are megabytes, written
// or read once from start to end. Buffers backed by large pages and faulted in with one
// call, and files mapped rather than copied, cost a few system calls instead of thousands
// of page faults.
#include <cstddef>
#include <memory>
#include <string>

namespace varnelo {

// Asks the system to back the whole 2 MiB pages inside the buffer with large pages, where
// it can. Call it before the buffer is first touched; it changes nothing else.
void memoryPreferLargePages(void* data, size_t bytes);
// Makes the pages of a buffer about to be written present in one call, where the system
// can; otherwise they fault in as they are touched. Changes no byte.
void memoryPrefault(void* data, size_t bytes);

// A whole file mapped read-only into memory, followed by at least MAPPED_FILE_PADDING zero
// bytes, so that a scan may read a little past its end.
class MappedFile {
public:
    static constexpr size_t MAPPED_FILE_PADDING = 64;
    // Null when the file cannot be opened or mapped (a folder, a device, no such file).
    static std::unique_ptr<MappedFile> open(const std::string& path);
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    const char* data() const { return data_; }
    size_t size() const { return size_; }

private:
    struct Token {};

public:
    MappedFile(Token, char* base, size_t mapped, const char* data, size_t size)
        : base_(base), mapped_(mapped), data_(data), size_(size) {}

private:
    char* base_;
    size_t mapped_;
    const char* data_;
    size_t size_;
};

}  // namespace varnelo
