// Sings a score with the Varnelo library: sing-score SCORE WAV
#include <varnelo/varnelo.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

// Turns a score file into a WAV file, exiting with 2 on a wrong argument count and 1 on a failure.
// The output is opened only after singing and encoding succeed, so a refused score leaves an
// existing WAV untouched.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: sing-score SCORE WAV\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::cerr << "Unable to open '" << argv[1] << "'\n";
        return 1;
    }
    // The extra parentheses keep this from being parsed as a function declaration.
    const std::string score((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    try {
        varnelo::Options options;
        options.scoreName = argv[1];  // the name the messages give the score
        const std::vector<uint8_t> wav = varnelo::encodeWav(varnelo::sing(score, options));
        std::ofstream out(argv[2], std::ios::binary);
        out.write(reinterpret_cast<const char*>(wav.data()), static_cast<std::streamsize>(wav.size()));
        // A failed open or write also shows here; left to the destructor, a failed flush would go
        // unreported.
        if (!out.flush()) {
            std::cerr << "Unable to write '" << argv[2] << "'\n";
            return 1;
        }
    } catch (const varnelo::Error& error) {
        std::cerr << error.what() << "\n";
        return 1;
    }
    return 0;
}
