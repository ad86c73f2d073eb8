// varnelo-dictconvert SOURCE OUTPUT: writes the pronouncing dictionary made from Festival's
// CMU dictionary and prints what it kept and dropped.
#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>
#include <string>

#include "tools/dictconvert.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s SOURCE OUTPUT\n", argc > 0 ? argv[0] : "varnelo-dictconvert");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "Unable to open '%s'\n", argv[1]);
        return 1;
    }
    std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    try {
        varnelo::DictConvertResult result = varnelo::dictConvert(source);
        std::ofstream out(argv[2], std::ios::binary);
        out << result.text;
        out.close();
        if (!out) {
            std::fprintf(stderr, "Unable to write '%s'\n", argv[2]);
            return 1;
        }
        std::fputs(varnelo::dictConvertSummary(result).c_str(), stdout);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
