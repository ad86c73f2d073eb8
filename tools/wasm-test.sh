#!/usr/bin/env bash
# The WebAssembly build, checked against the native one:
#   1. installs Debian's emscripten where it is missing (tools/wasm-deps.sh does 1 and 2);
#   2. fetches the Debian source packages of zlib, libzip, pugixml, libebur128 and espeak-ng
#      into build-wasm/deps/ and builds each with emcmake/emconfigure as a static library
#      into build-wasm/deps/prefix/ (espeak-ng's library alone, by cmake/espeak-ng/), with
#      GoogleTest from /usr/src/googletest and CLI11's headers from the machine's package
#      (built ones are kept: delete the folder to rebuild them);
#   3. builds the library, varnelo.js (NODERAWFS: the real files) and the unit tests into
#      build-wasm/;
#   4. sings the demo and every fixture score (.mxl archives and other languages among
#      them) with both sounds under node, espeak-ng reading the machine's espeak-ng-data,
#      and cmp's each WAV with the native build's (build/, built when missing), and the
#      demo once more with --strict and with --threads 2, which falls back to one thread;
#      checks the message of a run that finds no espeak-ng data;
#   5. runs the unit tests that can run under node, and prints a verdict.
# Runs without a terminal; exits 1 when any WAV differs or any test fails, or when a
# source cannot be fetched (the Debian mirror is needed from nothing).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc 2>/dev/null || echo 2)
started=$(date +%s)
. tools/wasm-deps.sh

[ -x build/varnelo ] || { tools/setup.sh && tools/build.sh release; }
# espeak-ng's data for the programs under node: the machine's, named by ESPEAK_DATA_PATH.
[ -f "$espeak_data/phontab" ] || { echo "espeak-ng's data is missing from $espeak_data: install espeak-ng-data (tools/setup.sh)"; exit 1; }
export ESPEAK_DATA_PATH=$espeak_data

# --- Varnelo ----------------------------------------------------------------------------
# The tests that run under node, and those of their cases that cannot: these start the
# varnelo program (node starts no other process) or need a second thread (none is built in).
tests=(
  test_driver_grow_test test_driver_diagnostics_test test_driver_library_test test_driver_large_buffer_test
  test_driver_output_file_test test_driver_portable_math_test test_driver_plot_test test_driver_svg_text_test
  test_phonemes_phonemes_test
  test_score_line_scanner_test test_score_lyrics_test test_score_lyric_text_test test_score_musicxml_reader_test test_score_repeats_test
  test_score_dynamics_test test_score_mxl_test
  test_pronounce_dictionary_test test_pronounce_word_test test_pronounce_reciter_test test_pronounce_reciter_rules_test
  test_pronounce_ipa_test test_pronounce_languages_test
  test_spans_span_test test_spans_passes_test
  test_frames_frame_test test_frames_passes_test
  test_synth_glottis_test test_synth_resonator_test test_synth_synthesizer_test test_synth_render_test
  test_synth_render_all_test test_synth_wav_test test_synth_noise_block_test test_synth_fast_render_test
  test_synth_sample_kernels_test test_synth_natural_test test_synth_sound_file_test
  test_tools_dictconvert_test
)
# Cases run once more, each in a process of its own: they look at what the process has
# started so far.
alone=(test_pronounce_languages_test:Languages.AnEnglishSongNeverStartsEspeak)
# Left out: the cases that start the program (node starts no other process), that need a
# file-size limit (node has no setrlimit), a second thread, or the 2 MiB alignment of
# Linux's mmap.
filter() {
  case "$1" in
    test_driver_library_test) echo "-Library.SingsTheBytesTheCommandLineWrites:Library.ABadScoreThrowsTheCommandLinesMessageAndLeavesNoFile:Library.SingsSilentlyAndTheSameOnTwoThreadsAtOnce:Library.ThePictureIsTheOneTheCommandLineDraws" ;;
    test_driver_large_buffer_test) echo "-LargeBuffer.LargeBuffersStartOnA2MiBBoundaryAndKeepTheirSamplesAsTheyGrow" ;;
    test_score_lyrics_test) echo "-Lyrics.EndToEnd*" ;;
    test_score_musicxml_reader_test) echo "-XmlReader.FrontEndsGiveTheSameFiles:XmlReader.CommandLineOptions" ;;
    test_score_repeats_test) echo "-Repeats.TheCommandLineSingsRepeatsUnlessToldNotTo" ;;
    test_spans_passes_test) echo "-SpanPasses.WholeRunListsEveryPassAndTheFinishedTimeline" ;;
    test_frames_frame_test) echo "-FrameBuilding.RunWritesTheFrameTable" ;;
    test_synth_render_all_test) echo "-SynthRenderAll.SmallScoreSingsItsFramesPlusTheTailTheSameEveryTime" ;;
    test_synth_wav_test) echo "-WavWriter.WriteThatFailsHalfwayLeavesTheEarlierFile" ;;
    test_synth_fast_render_test) echo "-FastRender.EveryFixtureSingsTheSameBytesEveryWay" ;;
    test_synth_natural_test) echo "-NaturalRender.FiniteLoudnessNormalisedAndTheSameEveryWay" ;;
    test_tools_dictconvert_test) echo "-DictConvert.AWriteThatFailsHalfwayKeepsTheEarlierOutput" ;;
    test_pronounce_languages_test) echo "-Languages.FixturesSingTheirLanguagesSyllableBySyllable:Languages.NoDeadEndByDefault:Languages.ContractionsThatBeginWithAnApostropheSingTheirDictionaryPronunciations:Languages.TheCommandLineLanguage:Languages.StrictSingsTheDemoAsTheDesignDoes:Languages.StrictTakesLyricTextsAsTheirElementsGiveThem:Languages.AnEnglishSongNeverStartsEspeak" ;;
    *) echo "*" ;;
  esac
}

deps_at=$(date +%s)
echo "Building Varnelo for WebAssembly (build-wasm/)"
emcmake cmake -S . -B build-wasm -DCMAKE_BUILD_TYPE=Release -DVARNELO_WERROR=ON -DVARNELO_BENCH=OFF -DVARNELO_ESPEAK=ON \
  -DCMAKE_FIND_ROOT_PATH="$prefix" -DCMAKE_CROSSCOMPILING_EMULATOR="$node" >build-wasm/configure.log 2>&1 ||
  { tail -40 build-wasm/configure.log; echo "Configuring the WebAssembly build failed (build-wasm/configure.log)"; exit 1; }
emmake cmake --build build-wasm -j "$jobs" --target varnelo "${tests[@]}" >build-wasm/build.log 2>&1 ||
  { grep -B2 -A12 "error" build-wasm/build.log | head -80; echo "WebAssembly build failed (build-wasm/build.log)"; exit 1; }
built_at=$(date +%s)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dictionary="$root/data/varnelo-dictionary.txt"
same=0
differ=0
for score in examples/demo.musicxml tests/fixtures/scores/*.musicxml tests/fixtures/scores/*.xml tests/fixtures/scores/*.mxl \
             tests/fixtures/languages/*.musicxml; do
  for sound in classic natural; do
    # Each run in a folder of its own: the program leaves its listing in the current folder.
    mkdir -p "$work/native" "$work/wasm"
    (cd "$work/native" && "$root/build/varnelo" "$root/$score" --sound "$sound" -d "$dictionary" -o out.wav --no-pause -q) ||
      { echo "the native build failed on $score ($sound)"; exit 1; }
    if ! (cd "$work/wasm" && "$node" "$root/build-wasm/varnelo.js" "$root/$score" --sound "$sound" -d "$dictionary" \
            -o out.wav --no-pause -q 2>err.txt); then
      differ=$((differ + 1))
      echo "  FAILED under node: $score ($sound): $(head -3 "$work/wasm/err.txt")"
    elif cmp -s "$work/native/out.wav" "$work/wasm/out.wav"; then
      same=$((same + 1))
    else
      differ=$((differ + 1))
      echo "  DIFFERENT: $score ($sound): $(cmp "$work/native/out.wav" "$work/wasm/out.wav" 2>&1 | head -1)"
    fi
    rm -rf "$work/native" "$work/wasm"
  done
done
# The demo as the design sings it (--strict), and with two threads asked for: none can
# start, and the renderers sing on one.
mkdir -p "$work/native" "$work/wasm"
for extra in --strict "--threads 2"; do
  for sound in classic natural; do
    # $extra unquoted: one option, or an option and its value.
    (cd "$work/native" && "$root/build/varnelo" "$root/examples/demo.musicxml" --sound "$sound" $extra -o out.wav --no-pause -q)
    if (cd "$work/wasm" && "$node" "$root/build-wasm/varnelo.js" "$root/examples/demo.musicxml" --sound "$sound" \
          $extra -d "$dictionary" -o out.wav --no-pause -q 2>err.txt) &&
       cmp -s "$work/native/out.wav" "$work/wasm/out.wav"; then
      same=$((same + 1))
    else
      differ=$((differ + 1))
      echo "  DIFFERENT or FAILED: the demo ($sound) with $extra: $(head -3 "$work/wasm/err.txt")"
    fi
  done
done
rm -rf "$work/native" "$work/wasm"
# No ESPEAK_DATA_PATH, and no data where the library looks without one (a machine whose
# espeak-ng-data is there is not checked): a German song ends in the message that names that
# folder.
mkdir -p "$work/wasm"
if [ ! -e /usr/share/espeak-ng-data ] &&
   { (cd "$work/wasm" && env -u ESPEAK_DATA_PATH HOME="$work/wasm" "$node" "$root/build-wasm/varnelo.js" \
      "$root/tests/fixtures/languages/german.musicxml" -d "$dictionary" -o out.wav --no-pause -q 2>err.txt) ||
     ! grep -q "espeak-ng-data) in '/usr/share/espeak-ng-data'" "$work/wasm/err.txt"; }; then
  differ=$((differ + 1))
  echo "  WRONG: without espeak-ng's data under node: $(head -3 "$work/wasm/err.txt")"
fi
rm -rf "$work/wasm"
echo "WAV bytes, WebAssembly under node against x86-64: $same identical, $differ different"
sung_at=$(date +%s)

passed=0
failed=0
for test in "${tests[@]}"; do
  if (cd "$work" && "$node" "$root/build-wasm/$test.js" --gtest_color=no --gtest_filter="$(filter "$test")" >"$work/$test.log" 2>&1); then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    grep -B3 -A12 "Failure" "$work/$test.log" | head -60 || true
    tail -5 "$work/$test.log"
    echo "  FAILED under node: $test"
  fi
done
for entry in "${alone[@]}"; do
  test=${entry%%:*}
  if (cd "$work" && "$node" "$root/build-wasm/$test.js" --gtest_color=no --gtest_filter="${entry#*:}" >"$work/$test.alone.log" 2>&1); then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    grep -B3 -A12 "Failure" "$work/$test.alone.log" | head -60 || true
    echo "  FAILED under node: $test, ${entry#*:} alone"
  fi
done
cases=$(cat "$work"/test_*.log | sed -n 's/^\[  PASSED  \] \([0-9]*\) tests\{0,1\}\..*/\1/p' | awk '{s += $1} END {print s + 0}')
echo "Unit tests under node: $passed programs passed, $failed failed; $cases cases passed"
failed_cases=$(cat "$work"/test_*.log | grep -c '^\[  FAILED  \] .* ([0-9]* ms)$' || true)
[ "$failed" -gt 0 ] && [ "$failed_cases" -eq 0 ] && failed_cases=$failed
echo "wasm: $cases passed, $failed_cases failed"
ended=$(date +%s)
echo "Times: dependencies $((deps_at - started)) s, Varnelo $((built_at - deps_at)) s, singing $((sung_at - built_at)) s, tests $((ended - sung_at)) s"

if [ "$differ" -eq 0 ] && [ "$failed" -eq 0 ]; then
  echo "VERDICT WebAssembly: the same WAV bytes as x86-64 on all $same runs; $passed test programs passed under node."
else
  echo "VERDICT WebAssembly: $differ of $((same + differ)) runs differ or fail, $failed test programs failed under node." >&2
  exit 1
fi
