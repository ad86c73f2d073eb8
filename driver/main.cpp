// The varnelo command: parses the command line, runs the stages and turns a fatal error
// into the error file, the log line, the console line and exit status 1. The process's
// own concerns live here, not in the stages the library shares: standard descriptors that
// are closed, and signals.
#include <CLI/CLI.hpp>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include "driver/build_info.h"
#include "driver/choir.h"
#include "driver/driver.h"
#include "driver/output_file.h"

namespace {

// A descriptor 0, 1 or 2 that is closed would be taken by the first file opened (the log
// as standard output): each is opened on /dev/null instead.
void openStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            dup2(opened, fd);
            close(opened);
        }
    }
}

// A reader that goes away (varnelo ... | head) and a file-size limit make writes fail, and
// the run reports it, instead of ending the process without a word. An interrupt, a
// termination or a hang-up is taken by a thread of its own, which removes the temporary
// files before the process ends by that signal; every other thread, the renderer's too,
// leaves these signals to it.
void takeSignals() {
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
    sigset_t ending;
    sigemptyset(&ending);
    sigaddset(&ending, SIGINT);
    sigaddset(&ending, SIGTERM);
    sigaddset(&ending, SIGHUP);
    if (pthread_sigmask(SIG_BLOCK, &ending, nullptr) != 0) return;
    std::thread taker;
    try {
        taker = std::thread([ending] {
            int received = 0;
            if (sigwait(&ending, &received) != 0) return;
            varnelo::outputRemoveTemporaries();
            signal(received, SIG_DFL);
            sigset_t one;
            sigemptyset(&one);
            sigaddset(&one, received);
            pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
            raise(received);
        });
    } catch (const std::system_error&) {
        // A build without threads (WebAssembly): the signals keep their default action.
        pthread_sigmask(SIG_UNBLOCK, &ending, nullptr);
        return;
    }
    taker.detach();
}

// "--output=" with nothing after the sign would take the next argument as its value.
const char* emptyAttachedValue(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--") break;
        if (arg.size() > 2 && arg.substr(0, 2) == "--" && arg.back() == '=') return argv[i];
    }
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace varnelo;
    openStandardDescriptors();
    takeSignals();
    RunOptions options;
    options.programPath = argc > 0 ? argv[0] : "varnelo";

    CLI::App app{"Varnelo: sings a MusicXML score with lyrics into a WAV file.", "varnelo"};
    app.set_version_flag("--version", "varnelo " VARNELO_VERSION);
    const CLI::Validator nonEmpty([](const std::string& value) { return value.empty() ? "may not be empty" : ""; },
                                  "", "NON_EMPTY");
    app.add_option("SCORE", options.scorePath, "MusicXML score to sing")->capture_default_str()->check(nonEmpty);
    app.add_option("-o,--output", options.wavPath, "WAV file to write (- for standard output)")
        ->capture_default_str()
        ->check(nonEmpty);
    app.add_option("-d,--dictionary", options.dictionaryPath,
                   "pronouncing dictionary (default: CMU_DICTIONARY.txt here, else the bundled one)")
        ->check(nonEmpty);
    app.add_flag("--no-dictionary", options.noDictionary,
                 "no pronouncing dictionary: explicit phonemes and the letter-to-sound rules alone")
        ->excludes("--dictionary");
    app.add_option("--log", options.logPath, "diagnostic listing to write")->capture_default_str()->check(nonEmpty);
    app.add_option("--frames", options.framesPath, "write the final frame list as a tab-separated table")
        ->check(nonEmpty);
    app.add_option("--notes", options.notesPath, "write the notes as read, before pronunciation, as a tab-separated table")
        ->check(nonEmpty);
    app.add_option("--plot", options.plotPath,
                   "write a picture of what is sung as SVG: the notes, their syllables and the pitch sung over time")
        ->check(nonEmpty);
    app.add_option("--reader", options.reader, "score reader: xml (any MusicXML or .mxl export) or lines (the line scanner)")
        ->check(CLI::IsMember({"xml", "lines"}))
        ->capture_default_str();
    app.add_option("--part", options.part,
                   "part to sing: id, name or number (default: the first part with lyrics); 'all' or a list "
                   "joined by commas sings every part with lyrics, or those, into one mix")
        ->check(nonEmpty);
    app.add_option("--voice", options.voice, "voice to sing (default: the lowest voice with lyrics on the first staff)")
        ->check(nonEmpty);
    app.add_option("--verse", options.verse, "lyric verse to sing (default: the lowest lyric number)")
        ->check(nonEmpty);
    app.add_option("--transpose", options.transpose, "semitones to shift every sung note by (may be negative)")
        ->capture_default_str();
    app.add_option("--language", options.language,
                   "language of lyrics the score gives none, as espeak-ng names it: de, it, la, fr, es, ja, ... "
                   "(default: English)");
    app.add_flag("--strict", options.strict,
                 "the design's behaviour: end the run on a word the dictionary and the rules cannot sing, "
                 "instead of falling back; lyric texts as their elements give them; a diphthong held over a "
                 "melisma glides on each note");
    app.add_option("--renderer", options.renderer, "renderer: fast, or plain (the reference loop); both give the same samples")
        ->check(CLI::IsMember({"fast", "plain"}))
        ->capture_default_str();
    app.add_option("--threads", options.threads, "threads for the fast renderer (default: the cores the run may use, at most 2)")
        ->check(CLI::Range(1, 64));
    app.add_option("--sound", options.sound,
                   "sound: classic (the exact voice) or natural (in tune, on the beat, vibrato, loudness -16 LUFS)")
        ->check(CLI::IsMember({"classic", "natural"}))
        ->capture_default_str();
    app.add_option("--singer", options.singer,
                   "natural sound's singer: soprano, alto, tenor or bass (default: from the part's name, else its range)")
        ->check(CLI::IsMember({"soprano", "alto", "tenor", "bass"}));
    bool noRepeats = false;
    app.add_flag("--no-repeats", noRepeats, "sing every measure once as written: no repeats, endings or jumps");
    app.add_option("--emphasize", options.emphasize, "in a mix, the part sung 6 dB above each of the others")
        ->check(nonEmpty);
    app.add_flag("--stereo", options.stereo, "a mix in stereo: the parts across the field, the emphasized one in the centre");
    app.add_option("--stems", options.stemsDir, "also write every sung part of a mix as its own WAV file into this folder")
        ->check(nonEmpty);
    app.add_flag("--no-pause", options.noPause, "never wait for Enter at the end");
    app.add_flag("-q,--quiet", options.quiet, "print nothing but error messages");

    if (const char* empty = emptyAttachedValue(argc, argv)) {
        std::fprintf(stderr, "varnelo: %s: the value may not be empty (see varnelo --help)\n",
                     messageEscaped(empty).c_str());
        return 2;
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::fprintf(stderr, "varnelo: %s (see varnelo --help)\n", messageEscaped(e.what()).c_str());
        return 2;
    }
    options.dictionaryGiven = app.count("--dictionary") > 0;
    options.repeats = !noRepeats;
    // The line scanner sings every measure once as written: --no-repeats changes nothing there.
    options.soundChosen = app.count("--sound") > 0;
    if (options.reader == "lines" && (!options.part.empty() || !options.voice.empty() || !options.verse.empty())) {
        std::fprintf(stderr, "varnelo: --part, --voice and --verse need --reader xml (see varnelo --help)\n");
        return 2;
    }
    choirSplitParts(options);
    if (options.reader == "lines" && choirWanted(options)) {
        std::fprintf(stderr, "varnelo: a list of parts, --emphasize, --stereo and --stems need --reader xml (see varnelo --help)\n");
        return 2;
    }

    Console console;
    // A WAV file on standard output takes it whole: the console texts go to standard error.
    console.out = options.quiet ? nullptr : driverWavToStandardOutput(options) ? stderr : stdout;
    console.err = options.quiet ? nullptr : stderr;
    RunFiles files;
    int status = 0;
    try {
        driverRun(options, console, files);
    } catch (const OutputClash& error) {
        driverReportFatal(error.what(), options, console, files, true);
        status = 1;
    } catch (const FatalError& error) {
        driverReportFatal(error.what(), options, console, files);
        status = 1;
    } catch (const std::bad_alloc&) {
        driverReportFatal(driverOutOfMemory(options, files.sizes), options, console, files);
        status = 1;
    } catch (const std::exception& error) {
        driverReportFatal(error.what(), options, console, files);
        status = 1;
    }
    driverPause(options);
    return status;
}
