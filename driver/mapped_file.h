#pragma once
// A file mapped rather than copied: a dictionary's text is megabytes, read once from start
// to end, and mapping it costs a few system calls instead of a copy.
#include <cstddef>
#include <memory>
#include <string>

namespace varnelo {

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
