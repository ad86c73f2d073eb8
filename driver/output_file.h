#pragma once
// Output files that never lose what was there: a file is written beside its target under a
// short temporary name and renamed over it only when complete, keeping the mode of the file
// it replaces, so a failed or interrupted run leaves an earlier file as it was. A pipe or a
// device is written as it is, and standard output too. Every temporary a process holds is
// listed, so that a signal can remove them before the process ends.
#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace varnelo {

// The reason of a failed system call, as the system words it ("No space left on device").
std::string outputReason(int error);

// The reason path cannot be written, found without writing: a folder, a link to a folder or
// one that points nowhere, a folder of its path that is missing or is no folder. Empty when
// none of these holds.
std::string outputRefusal(const std::string& path);

class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();  // an output not committed is abandoned
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Opens path for writing; an empty text, or the reason it cannot: the system's words, or
    // that path is a folder, a link to a folder or a link that points nowhere.
    std::string open(const std::string& path);
    // Writes to standard output (a duplicate of descriptor 1, left open by commit).
    std::string openStandardOutput();
    // Without a buffer of its own: every write goes straight to the file (large blocks).
    void unbuffered();

    std::FILE* stream() const { return file_; }
    bool isOpen() const { return file_ != nullptr; }
    // True when the output is written in place (a pipe, a device, standard output).
    bool inPlace() const { return temporary_.empty(); }
    // Reserves bytes for the file up front, so that a full disk is known at once: false (with
    // the reason) only when there is no room; where the system cannot tell, true.
    bool reserve(size_t bytes, std::string& reason);
    // Writes all size bytes; false when a write fails (the reason is kept for commit).
    bool write(const void* bytes, size_t size);
    // Completes the file: flushes, closes and puts it in place. The empty text, or the reason
    // it failed, when the earlier file is left as it was and the temporary removed.
    std::string commit();
    // Closes and removes the temporary; an earlier file stays as it was.
    void abandon();

private:
    std::FILE* file_ = nullptr;
    std::string target_;     // what the temporary is renamed to
    std::string temporary_;  // empty when written in place
    int error_ = 0;          // the first failed write's
    size_t slot_ = 0;        // in the list of temporaries
};

// Removes every temporary this process still holds, and keeps any from being made afterwards:
// for a signal that ends the process. Safe to call from any thread but once.
void outputRemoveTemporaries();

}  // namespace varnelo
