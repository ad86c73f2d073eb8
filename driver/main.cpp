// The varnelo command: parses the command line, runs the stages and turns a fatal error
// into the error file, the log line, the console line and exit status 1.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <exception>

#include "driver/build_info.h"
#include "driver/driver.h"

int main(int argc, char** argv) {
    using namespace varnelo;
    RunOptions options;
    options.programPath = argc > 0 ? argv[0] : "varnelo";

    CLI::App app{"Varnelo: sings a MusicXML score with lyrics into a WAV file.", "varnelo"};
    app.set_version_flag("--version", "varnelo " VARNELO_VERSION);
    app.add_option("SCORE", options.scorePath, "MusicXML score to sing")->capture_default_str();
    app.add_option("-o,--output", options.wavPath, "WAV file to write")->capture_default_str();
    app.add_option("-d,--dictionary", options.dictionaryPath,
                   "pronouncing dictionary (default: CMU_DICTIONARY.txt here, else the bundled one)");
    app.add_option("--log", options.logPath, "diagnostic listing to write")->capture_default_str();
    app.add_option("--frames", options.framesPath, "write the final frame list as a tab-separated table");
    app.add_option("--notes", options.notesPath, "write the notes as read, before pronunciation, as a tab-separated table");
    app.add_option("--reader", options.reader, "score reader: xml (any MusicXML or .mxl export) or lines (the line scanner)")
        ->check(CLI::IsMember({"xml", "lines"}))
        ->capture_default_str();
    app.add_option("--part", options.part, "part to sing: id, name or number (default: the first part with lyrics)");
    app.add_option("--voice", options.voice, "voice to sing (default: the lowest voice with lyrics on the first staff)");
    app.add_option("--verse", options.verse, "lyric verse to sing (default: the lowest lyric number)");
    app.add_option("--transpose", options.transpose, "semitones to shift every sung note by (may be negative)")
        ->capture_default_str();
    app.add_option("--language", options.language,
                   "language of lyrics the score gives none, as espeak-ng names it: de, it, la, fr, es, ja, ... "
                   "(default: English)");
    app.add_flag("--strict", options.strict,
                 "end the run on a word the dictionary and the rules cannot sing, instead of falling back");
    app.add_option("--renderer", options.renderer, "renderer: fast, or plain (the reference loop); both give the same samples")
        ->check(CLI::IsMember({"fast", "plain"}))
        ->capture_default_str();
    app.add_option("--threads", options.threads, "threads for the fast renderer (default: the cores the run may use, at most 2)")
        ->check(CLI::Range(1, 64));
    app.add_flag("--no-pause", options.noPause, "never wait for Enter at the end");
    app.add_flag("-q,--quiet", options.quiet, "print nothing but error messages");

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::fprintf(stderr, "varnelo: %s (see varnelo --help)\n", e.what());
        return 2;
    }
    options.dictionaryGiven = app.count("--dictionary") > 0;
    if (options.reader == "lines" && (!options.part.empty() || !options.voice.empty() || !options.verse.empty())) {
        std::fprintf(stderr, "varnelo: --part, --voice and --verse need --reader xml (see varnelo --help)\n");
        return 2;
    }

    Console console;
    console.out = options.quiet ? nullptr : stdout;
    console.err = options.quiet ? nullptr : stderr;
    int status = 0;
    try {
        driverRun(options, console);
    } catch (const FatalError& error) {
        driverReportFatal(error.what(), options, console);
        status = 1;
    } catch (const std::exception& error) {
        driverReportFatal(error.what(), options, console);
        status = 1;
    }
    driverPause(options);
    return status;
}
