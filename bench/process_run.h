#pragma once
// Times a whole process as the benchmarks run varnelo: started with its standard input on
// /dev/null, best wall time of several runs, and the peak memory the system accounts to it.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace varnelo::bench {

struct ProcessRun {
    double milliseconds = 0;
    long peakKilobytes = 0;
};

// The best wall time of `repeats` runs of binary with args, and the largest peak memory.
inline ProcessRun runProcess(const std::string& binary, const std::vector<std::string>& args, int repeats) {
    ProcessRun best;
    for (int run = 0; run < repeats; ++run) {
        std::vector<std::string> all{binary};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& arg : all) argv.push_back(arg.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        const auto start = std::chrono::steady_clock::now();
        pid_t pid = 0;
        if (posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
            posix_spawn_file_actions_destroy(&actions);
            throw std::runtime_error("cannot run " + binary);
        }
        int status = 0;
        struct rusage usage {};
        wait4(pid, &status, 0, &usage);
        const double elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        posix_spawn_file_actions_destroy(&actions);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(binary + " failed");
        if (run == 0 || elapsed < best.milliseconds) best.milliseconds = elapsed;
        best.peakKilobytes = std::max(best.peakKilobytes, usage.ru_maxrss);
    }
    return best;
}

}  // namespace varnelo::bench
