#pragma once
// Helpers for the tests: temporary directories, whole-file reads and writes, and running
// the real varnelo binary with its console output captured.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "driver/diagnostics.h"

namespace varnelo::test {

// A fresh directory under the system's temporary folder, removed with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::string& text);

struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
};

// Everything written to a stream, read back from a temporary file.
class CapturedStream {
public:
    CapturedStream();
    ~CapturedStream();
    CapturedStream(const CapturedStream&) = delete;
    CapturedStream& operator=(const CapturedStream&) = delete;
    std::FILE* file() const { return file_; }
    std::string text() const;

private:
    std::FILE* file_;
};

// What has been written to a temporary file so far.
std::string readCaptured(std::FILE* file);

// Runs the varnelo binary in dir with args (no shell), standard input closed.
RunResult runVarnelo(const std::filesystem::path& dir, const std::vector<std::string>& args);
// True when the tests run on another processor's emulator (a cross build): a test that
// starts the program through a shell, with limits or signals of its own, cannot run there.
bool runsUnderEmulator();

// Path of a file of the source tree (examples/, tests/fixtures/, data/).
std::string sourcePath(const std::string& relative);

}  // namespace varnelo::test

// Expects statement to throw FatalError with exactly the message text.
#define EXPECT_FATAL(statement, text)                                      \
    do {                                                                   \
        try {                                                              \
            statement;                                                     \
            ADD_FAILURE() << "expected a fatal error: " << (text);         \
        } catch (const ::varnelo::FatalError& error) {                     \
            EXPECT_EQ(std::string(error.what()), std::string(text));       \
        }                                                                  \
    } while (0)
