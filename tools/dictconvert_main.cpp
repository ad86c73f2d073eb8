// varnelo-dictconvert SOURCE OUTPUT: writes the pronouncing dictionary made from Festival's
// CMU dictionary and prints what it kept and dropped; any failure leaves OUTPUT as it was.
#include <cstdio>
#include <exception>
#include <string>

#include "driver/diagnostics.h"
#include "tools/dictconvert.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s SOURCE OUTPUT\n", argc > 0 ? argv[0] : "varnelo-dictconvert");
        return 2;
    }
    try {
        std::string report;
        const int status = varnelo::dictConvertFiles(argv[1], argv[2], report);
        if (status != 0) {
            std::fprintf(stderr, "%s\n", varnelo::messageEscaped(report).c_str());
            return status;
        }
        std::fputs(report.c_str(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    } catch (...) {
        std::fputs("varnelo-dictconvert: unexpected failure\n", stderr);
        return 1;
    }
}
