// Benchmark of a mix: the four-part hymn (examples/hymn.musicxml) made three minutes long by
// writing each part's measures five times, sung by the whole varnelo process with every
// part (the parts render in parallel), in both sounds, with and without the rehearsal
// track's extras (an emphasized part, stereo, stems), against one part alone. Best wall
// time of several runs, and peak memory; run it pinned to two cores:
//
//     taskset -c 0,1 build/bench/varnelo_bench_choir [VARNELO_BINARY] [REPEATS]

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "process_run.h"

namespace {

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every part's measures written out `times` times, one after the other.
std::string repeatedParts(const std::string& score, int times) {
    std::string out;
    size_t at = 0;
    for (;;) {
        const size_t part = score.find("<part id=", at);
        if (part == std::string::npos) break;
        const size_t first = score.find("<measure", part);
        const size_t end = score.find("</part>", part);
        if (first == std::string::npos || end == std::string::npos) throw std::runtime_error("no measures to repeat");
        out += score.substr(at, first - at);
        for (int i = 0; i < times; ++i) out += score.substr(first, end - first);
        at = end;
    }
    if (at == 0) throw std::runtime_error("no parts to repeat");
    return out + score.substr(at);
}

using varnelo::bench::ProcessRun;
using varnelo::bench::runProcess;

// The length of a WAV file's sound in seconds.
double wavSeconds(const std::string& path) {
    const std::string bytes = readText(path);
    if (bytes.size() < 44) throw std::runtime_error("no WAV file " + path);
    const auto byte = [&](size_t i) { return static_cast<unsigned>(static_cast<unsigned char>(bytes[i])); };
    const unsigned channels = byte(22) | byte(23) << 8;
    return static_cast<double>(bytes.size() - 44) / (2.0 * channels * 44100.0);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string source = VARNELO_SOURCE_DIR;
    const std::string binary = argc > 1 ? argv[1] : VARNELO_BINARY;
    const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    try {
        const std::filesystem::path scratch =
            std::filesystem::temp_directory_path() / ("varnelo-bench-choir-" + std::to_string(getpid()));
        std::filesystem::create_directories(scratch);
        const std::string score = (scratch / "hymn-three-minutes.musicxml").string();
        {
            std::ofstream out(score, std::ios::binary);
            out << repeatedParts(readText(source + "/examples/hymn.musicxml"), 5);
        }
        const std::string wav = (scratch / "out.wav").string();
        std::printf("varnelo choir benchmark: the hymn's four parts five times over, best of %d runs, %ld cores "
                    "online\n",
                    repeats, sysconf(_SC_NPROCESSORS_ONLN));
        const struct Config {
            const char* name;
            std::vector<std::string> args;
        } configs[] = {
            {"natural, four parts", {"--sound", "natural", "--part", "all"}},
            {"natural, four parts, the alto in front, stereo, stems",
             {"--sound", "natural", "--part", "all", "--emphasize", "Alto", "--stereo", "--stems",
              (scratch / "stems").string()}},
            {"classic, four parts", {"--sound", "classic", "--part", "all"}},
            {"natural, the soprano alone", {"--sound", "natural", "--part", "Soprano"}},
            {"classic, the soprano alone", {"--part", "Soprano"}},
        };
        for (const Config& config : configs) {
            std::vector<std::string> args{score, "-q", "--no-pause", "-o", wav, "--log", (scratch / "debug.txt").string()};
            args.insert(args.end(), config.args.begin(), config.args.end());
            const ProcessRun run = runProcess(binary, args, repeats);
            const double seconds = wavSeconds(wav);
            std::printf("  %-56s song %.1f s | process %.0f ms, %.0fx real time | peak %.1f MB\n", config.name, seconds,
                        run.milliseconds, seconds * 1000.0 / run.milliseconds,
                        static_cast<double>(run.peakKilobytes) / 1024.0);
        }
        std::filesystem::remove_all(scratch);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "varnelo_bench_choir: %s\n", error.what());
        return 1;
    }
    return 0;
}
