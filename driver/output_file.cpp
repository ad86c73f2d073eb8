/*
 * Opens a destination, collects bytes through a stdio stream, and either renames the finished
 * temporary over its target or discards it. open picks the route: a regular or new file gets a
 * temporary, anything else is written directly and leaves temporary_ empty, which is how the later
 * steps tell the two apart. The first error is held in error_ and decides what commit does. A
 * mutex-guarded list shared by the process ties each live temporary to its slot, so creation,
 * renaming and removal cannot interleave with the final clean-up.
 */
#include "driver/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <vector>

namespace varnelo {

namespace {

// The temporaries of the process, by slot (slot i + 1 is entry i; an empty entry is free).
struct Temporaries {
    std::mutex lock;
    std::vector<std::string> paths;
    bool ending = false;  // after outputRemoveTemporaries
    unsigned counter = 0;
};

Temporaries& temporaries() {
    static Temporaries list;
    return list;
}

// A temporary's name: the start of the target's own name (so a name near the system's
// limit still leaves room), the process and a counter.
std::string temporaryName(const std::string& target, unsigned number) {
    // The temporary stays in the target's folder, because rename cannot cross file systems. For
    // target out/song.wav, process 4021 and number 0 the result is out/song.wav.4021-0.tmp.
    const std::filesystem::path path(target);
    const std::string name = path.filename().string().substr(0, 32);
    const std::string file = name + "." + std::to_string(getpid()) + "-" + std::to_string(number) + ".tmp";
    return (path.parent_path() / file).string();
}

}  // namespace

std::string outputRefusal(const std::string& path) {
    if (path.empty()) return outputReason(ENOENT);
    struct stat link {};
    struct stat status {};
    // lstat looks at the name itself and stat follows it, so a link whose stat fails is told apart
    // from a name that does not exist.
    if (lstat(path.c_str(), &link) == 0) {
        const bool isLink = S_ISLNK(link.st_mode);
        if (stat(path.c_str(), &status) != 0) return isLink ? "it is a link that points nowhere" : outputReason(errno);
        if (S_ISDIR(status.st_mode)) return isLink ? "it is a link to a folder" : outputReason(EISDIR);
        return {};
    }
    if (errno != ENOENT) return outputReason(errno);
    // A new file: its folder must be there.
    std::string folder = std::filesystem::path(path).parent_path().string();
    // A bare name such as song.wav has an empty parent path, which means the current folder.
    if (folder.empty()) folder = ".";
    if (stat(folder.c_str(), &status) != 0) return outputReason(errno);
    if (!S_ISDIR(status.st_mode)) return outputReason(ENOTDIR);
    return {};
}

std::string outputReason(int error) { return std::generic_category().message(error); }

OutputFile::~OutputFile() { abandon(); }

std::string OutputFile::open(const std::string& path) {
    // Must come before the guard below is taken: abandon locks the same mutex, which is not
    // recursive.
    abandon();
    error_ = 0;
    const std::string refusal = outputRefusal(path);
    if (!refusal.empty()) return refusal;
    struct stat link {};
    struct stat status {};
    const bool isLink = lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
    const bool reaches = stat(path.c_str(), &status) == 0;
    if (reaches && !S_ISREG(status.st_mode)) {
        // A pipe or a device cannot be replaced by renaming a file over it.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) return outputReason(errno);
        file_ = fdopen(fd, "wb");
        if (!file_) {
            // Saved first, since close may overwrite errno.
            const int error = errno;
            close(fd);
            return outputReason(error);
        }
        return {};
    }
    // A link to a file has that file replaced, and stays a link.
    target_ = path;
    if (isLink) {
        std::error_code error;
        const std::filesystem::path resolved = std::filesystem::canonical(path, error);
        if (error) return error.message();
        target_ = resolved.string();
    }

    Temporaries& list = temporaries();
    // Held until the temporary is listed, so outputRemoveTemporaries cannot run between creating
    // the file and recording its path.
    const std::lock_guard<std::mutex> guard(list.lock);
    if (list.ending) return outputReason(EINTR);
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary_ = temporaryName(target_, list.counter++);
        // O_EXCL refuses a name that already exists, so no other file is overwritten. Only EEXIST
        // leads to another number; other errors end the loop at once.
        fd = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        const int error = errno;
        temporary_.clear();
        return outputReason(error);
    }
    // The replaced file's mode goes over to its successor.
    if (reaches) fchmod(fd, status.st_mode & 07777);
    file_ = fdopen(fd, "wb");
    if (!file_) {
        const int error = errno;
        close(fd);
        unlink(temporary_.c_str());
        temporary_.clear();
        return outputReason(error);
    }
    // Takes the first empty entry, else appends one. With entries a, empty, b, free is 1 and slot_
    // becomes 2; slot_ 0 means not listed.
    size_t free = 0;
    while (free < list.paths.size() && !list.paths[free].empty()) ++free;
    if (free == list.paths.size()) list.paths.emplace_back();
    list.paths[free] = temporary_;
    slot_ = free + 1;
    return {};
}

std::string OutputFile::openStandardOutput() {
    abandon();
    error_ = 0;
    // Asks for a descriptor of 3 or more, so the copy never takes the place of a closed standard
    // stream.
    const int fd = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (fd < 0) return outputReason(errno);
    file_ = fdopen(fd, "wb");
    if (!file_) {
        const int error = errno;
        close(fd);
        return outputReason(error);
    }
    return {};
}

void OutputFile::unbuffered() {
    // setvbuf has to come before any other operation on the stream, so call this right after
    // opening.
    if (file_) std::setvbuf(file_, nullptr, _IONBF, 0);
}

bool OutputFile::reserve([[maybe_unused]] size_t bytes, [[maybe_unused]] std::string& reason) {
#if defined(__linux__)
    if (!file_ || inPlace() || bytes == 0) return true;
    // Only errors that mean the bytes cannot fit count as failure; others, such as a file system
    // without fallocate, still give true. A failure is also kept in error_, so later writes and
    // commit fail too.
    if (fallocate(fileno(file_), 0, 0, static_cast<off_t>(bytes)) != 0 &&
        (errno == ENOSPC || errno == EDQUOT || errno == EFBIG)) {
        error_ = errno;
        reason = outputReason(errno);
        return false;
    }
#endif
    return true;
}

bool OutputFile::write(const void* bytes, size_t size) {
    if (!file_) return false;
    if (error_ != 0) return false;
    if (size == 0) return true;
    if (std::fwrite(bytes, 1, size, file_) != size) {
        // EIO stands in when errno is 0, because a zero error_ would read as no failure.
        error_ = errno != 0 ? errno : EIO;
        return false;
    }
    return true;
}

std::string OutputFile::commit() {
    if (!file_) return outputReason(EBADF);
    // An earlier failure takes precedence over those found while flushing and closing, and the
    // stream is closed in either case.
    int error = error_;
    if (std::fflush(file_) != 0 && error == 0) error = errno;
    if (std::ferror(file_) && error == 0) error = EIO;
    const int closed = std::fclose(file_);
    if (closed != 0 && error == 0) error = errno;
    file_ = nullptr;
    if (inPlace()) return error == 0 ? std::string() : outputReason(error);

    Temporaries& list = temporaries();
    const std::lock_guard<std::mutex> guard(list.lock);
    // Renaming under the lock means it either finishes before the clean-up or sees ending and is
    // skipped.
    if (error == 0 && (list.ending || std::rename(temporary_.c_str(), target_.c_str()) != 0)) {
        error = list.ending ? EINTR : errno;
    }
    if (error != 0) unlink(temporary_.c_str());
    if (slot_ > 0 && slot_ <= list.paths.size()) list.paths[slot_ - 1].clear();
    slot_ = 0;
    temporary_.clear();
    return error == 0 ? std::string() : outputReason(error);
}

void OutputFile::abandon() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
    // Output written in place, or nothing open, has no temporary to remove, which also makes
    // repeated calls harmless.
    if (temporary_.empty()) return;
    Temporaries& list = temporaries();
    const std::lock_guard<std::mutex> guard(list.lock);
    unlink(temporary_.c_str());
    if (slot_ > 0 && slot_ <= list.paths.size()) list.paths[slot_ - 1].clear();
    slot_ = 0;
    temporary_.clear();
}

void outputRemoveTemporaries() {
    Temporaries& list = temporaries();
    const std::lock_guard<std::mutex> guard(list.lock);
    // Set under the lock and not reset here: later calls to open for a regular file, and commits
    // of temporaries still open, then fail with EINTR.
    list.ending = true;
    for (std::string& path : list.paths) {
        if (!path.empty()) unlink(path.c_str());
        path.clear();
    }
}

}  // namespace varnelo
