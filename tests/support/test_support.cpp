/*
 * Gives tests private directories, whole-file reads and writes, stream capture and a way to run
 * the built program. runVarnelo sends the child's output streams to files in the given directory,
 * waits for the child to end and reads them back through readFile. A CapturedStream owns one
 * temporary stdio file, which readCaptured can read repeatedly while the tested code keeps writing
 * to it.
 */
#include "tests/support/test_support.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace varnelo::test {

TempDir::TempDir() {
    static std::atomic<unsigned> counter{0};
    std::random_device device;
    for (;;) {
        std::filesystem::path candidate = std::filesystem::temp_directory_path() /
                                          ("varnelo-test-" + std::to_string(getpid()) + "-" +
                                           std::to_string(counter++) + "-" + std::to_string(device() % 100000));
        // An existing name makes create_directory return false and starts another round; other
        // failures throw and so end the loop.
        if (std::filesystem::create_directory(candidate)) {
            path_ = candidate;
            return;
        }
    }
}

TempDir::~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code error;
    std::filesystem::remove_all(path_, error);
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    // A file that cannot be opened gives an empty string, just like an empty file.
    text << in.rdbuf();
    return text.str();
}

void writeFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

CapturedStream::CapturedStream() : file_(std::tmpfile()) {}

CapturedStream::~CapturedStream() {
    if (file_) std::fclose(file_);
}

std::string CapturedStream::text() const { return readCaptured(file_); }

std::string readCaptured(std::FILE* file) {
    // Reading to end of file leaves the position there, so later writes append and the next call
    // returns old and new text together.
    std::fflush(file);
    std::rewind(file);
    std::string text;
    char block[4096];
    size_t got = 0;
    while ((got = std::fread(block, 1, sizeof block, file)) > 0) text.append(block, got);
    return text;
}

RunResult runVarnelo(const std::filesystem::path& dir, const std::vector<std::string>& args) {
    std::filesystem::path outPath = dir / ".stdout.capture";
    std::filesystem::path errPath = dir / ".stderr.capture";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // A cross build's binary runs under the emulator that runs the tests themselves.
#ifdef VARNELO_EMULATOR
    std::vector<std::string> all{VARNELO_EMULATOR};
    all.push_back(VARNELO_BINARY);
#else
    std::vector<std::string> all{VARNELO_BINARY};
#endif
    std::string binary = all.front();
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // These pointers refer to the strings inside all, so it must not change from here until the
    // spawn.
    for (std::string& arg : all) argv.push_back(arg.data());
    argv.push_back(nullptr);

    // File actions run in the order they were added: the captures open before the directory
    // changes, so a relative dir still resolves from the caller's directory.
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    pid_t pid = 0;
    int spawned = posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    RunResult result;
    if (spawned != 0) return result;
    int status = 0;
    waitpid(pid, &status, 0);
    // Death by a signal is reported as a shell does it: signal 9 gives 137. A failed spawn keeps
    // the initial -1.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = readFile(outPath);
    result.err = readFile(errPath);
    std::filesystem::remove(outPath);
    std::filesystem::remove(errPath);
    return result;
}

std::string sourcePath(const std::string& relative) {
    return (std::filesystem::path(VARNELO_SOURCE_DIR) / relative).string();
}

bool runsUnderEmulator() {
#ifdef VARNELO_EMULATOR
    return true;
#else
    return false;
#endif
}

}  // namespace varnelo::test
