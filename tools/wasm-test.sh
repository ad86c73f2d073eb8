#!/usr/bin/env bash
# The WebAssembly build, checked against the native one:
#   1. installs Debian's emscripten where it is missing;
#   2. fetches the Debian source packages of zlib, libzip, pugixml and libebur128 into
#      build-wasm/deps/ and builds each with emcmake/emconfigure as a static library into
#      build-wasm/deps/prefix/, with GoogleTest from /usr/src/googletest and CLI11's headers
#      from the machine's package (built ones are kept: delete the folder to rebuild them);
#   3. builds the library, varnelo.js (NODERAWFS: the real files) and the unit tests into
#      build-wasm/;
#   4. sings the demo and every fixture score (.mxl archives among them) with both sounds
#      under node and cmp's each WAV with the native build's (build/, built when missing),
#      and the demo once more with --threads 2, which falls back to one thread;
#   5. runs the unit tests that can run under node, and prints a verdict.
# Runs without a terminal; exits 1 when any WAV differs or any test fails.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc 2>/dev/null || echo 2)
started=$(date +%s)
export DEBIAN_FRONTEND=noninteractive
if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
missing=()
for package in emscripten nodejs dpkg-dev googletest libcli11-dev; do
  installed "$package" || missing+=("$package")
done
# nodejs may come from elsewhere than Debian: a node on the path will do.
if command -v node >/dev/null; then
  missing=("${missing[@]/nodejs/}")
fi
read -r -a missing <<<"${missing[*]:-}"
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  $sudo apt-get install -y "${missing[@]}" </dev/null ||
    { $sudo apt-get update </dev/null && $sudo apt-get install -y "${missing[@]}" </dev/null; }
fi
# Debian's emscripten runs its JavaScript tools with the node modules Debian ships.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
node=$(command -v node)

[ -x build/varnelo ] || { tools/setup.sh && tools/build.sh release; }

# --- The dependencies, from Debian's source packages ------------------------------------
deps=$root/build-wasm/deps
prefix=$deps/prefix
mkdir -p "$deps/lists/partial" "$prefix"
cat >"$deps/sources.sources" <<'EOF'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
apt_source=(-o Dir::Etc::sourcelist="$deps/sources.sources" -o Dir::Etc::sourceparts=/nonexistent
            -o Dir::State::Lists="$deps/lists" -o APT::Sandbox::User=root)
listed=no

# fetch PACKAGE: the newest source of PACKAGE unpacked in build-wasm/deps/src/; prints its
# folder. A missing Debian part (its patches) is reported, and the upstream tarball, checked
# against the .dsc, is used alone.
fetch() {
  local package=$1 dsc dir
  dsc=$(ls "$deps/download/${package}"_*.dsc 2>/dev/null | head -1 || true)
  if [ -z "$dsc" ]; then
    if [ "$listed" = no ]; then
      apt-get "${apt_source[@]}" update </dev/null >"$deps/apt-update.log" 2>&1 ||
        { cat "$deps/apt-update.log" >&2; echo "apt-get update of the source lists failed" >&2; exit 1; }
      listed=yes
    fi
    mkdir -p "$deps/download"
    (cd "$deps/download" && apt-get "${apt_source[@]}" source --download-only "$package" </dev/null \
       >"$deps/fetch-$package.log" 2>&1) || true
    dsc=$(ls "$deps/download/${package}"_*.dsc 2>/dev/null | head -1 || true)
    [ -n "$dsc" ] || { cat "$deps/fetch-$package.log" >&2; echo "Could not fetch the source of $package" >&2; exit 1; }
  fi
  dir=$deps/src/$(basename "$dsc" .dsc)
  if [ ! -d "$dir" ]; then
    mkdir -p "$deps/src"
    if ! dpkg-source --no-check -x "$dsc" "$dir" >"$deps/unpack-$package.log" 2>&1; then
      rm -rf "$dir"
      local orig sum
      orig=$(sed -n '/^Checksums-Sha256:/,/^[A-Z]/p' "$dsc" | awk '$3 ~ /\.orig\.tar\./ {print $3}')
      sum=$(sed -n '/^Checksums-Sha256:/,/^[A-Z]/p' "$dsc" | awk '$3 ~ /\.orig\.tar\./ {print $1}')
      [ -n "$orig" ] && [ -f "$deps/download/$orig" ] &&
        echo "$sum  $deps/download/$orig" | sha256sum -c --quiet - >&2 ||
        { cat "$deps/unpack-$package.log" >&2; echo "Could not unpack the source of $package" >&2; exit 1; }
      echo "  $package: the Debian part of $(basename "$dsc") could not be had; its upstream tarball alone (checked)" >&2
      mkdir -p "$dir"
      tar -xf "$deps/download/$orig" -C "$dir" --strip-components=1
    fi
  fi
  echo "$dir"
}

# Every dependency is built with the flags of the target and the build type Release.
cmake_dep() {
  local name=$1 source=$2
  shift 2
  emcmake cmake -S "$source" -B "$deps/build/$name" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DCMAKE_FIND_ROOT_PATH="$prefix" -DCMAKE_INSTALL_LIBDIR=lib -DBUILD_SHARED_LIBS=OFF "$@" \
    >"$deps/build-$name.log" 2>&1 &&
  emmake cmake --build "$deps/build/$name" -j "$jobs" >>"$deps/build-$name.log" 2>&1 &&
  cmake --install "$deps/build/$name" >>"$deps/build-$name.log" 2>&1 ||
    { tail -30 "$deps/build-$name.log"; echo "Building $name for WebAssembly failed ($deps/build-$name.log)" >&2; exit 1; }
}

built() { [ -f "$prefix/built-$1" ]; }
done_dep() { echo "$2" >"$prefix/built-$1"; echo "  built $1 ($2)"; }

echo "Dependencies for WebAssembly (build-wasm/deps/)"
if ! built zlib; then
  source=$(fetch zlib)
  rm -rf "$deps/build/zlib" && mkdir -p "$deps/build" && cp -r "$source" "$deps/build/zlib"
  (cd "$deps/build/zlib" && emconfigure ./configure --static --prefix="$prefix" >"$deps/build-zlib.log" 2>&1 &&
     emmake make -j "$jobs" libz.a >>"$deps/build-zlib.log" 2>&1 && emmake make install >>"$deps/build-zlib.log" 2>&1) ||
    { tail -30 "$deps/build-zlib.log"; echo "Building zlib for WebAssembly failed" >&2; exit 1; }
  done_dep zlib "$(basename "$source")"
fi
if ! built libzip; then
  # .mxl archives are deflated: no cryptography, bzip2 or lzma. CMake's check_type_size
  # reads the sizes from the compiled program, which emscripten's output does not hold as
  # it looks for them: the two libzip uses are given (wasm32: a 64-bit off_t, 32-bit size_t).
  source=$(fetch libzip)
  # Its checks for Windows's own names (_close, __int8, ...) are answered no: each costs a
  # link with emcc, and the target is no Windows.
  windows=()
  for name in _CLOSE _DUP _FDOPEN _FILENO _SETMODE _SNPRINTF _STRDUP _STRICMP _STRTOI64 _STRTOUI64 _UNLINK; do
    windows+=(-DHAVE_$name=0)
  done
  for name in __INT8 __INT16 __INT32 __INT64; do windows+=(-DHAVE_${name}_LIBZIP=FALSE -D${name}_LIBZIP=); done
  cmake_dep libzip "$source" -DHAVE_SIZEOF_OFF_T=TRUE -DSIZEOF_OFF_T=8 -DHAVE_SIZEOF_SIZE_T=TRUE -DSIZEOF_SIZE_T=4 \
    "${windows[@]}" \
    -DENABLE_COMMONCRYPTO=OFF -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF \
    -DENABLE_OPENSSL=OFF -DENABLE_WINDOWS_CRYPTO=OFF -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF \
    -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF
  done_dep libzip "$(basename "$source")"
fi
if ! built pugixml; then
  source=$(fetch pugixml)
  cmake_dep pugixml "$source" -DPUGIXML_BUILD_TESTS=OFF
  done_dep pugixml "$(basename "$source")"
fi
if ! built libebur128; then
  source=$(fetch libebur128)
  cmake_dep libebur128 "$source"
  done_dep libebur128 "$(basename "$source")"
fi
if ! built googletest; then
  # Debian's googletest package: its sources, built without threads (the target has none).
  cmake_dep googletest /usr/src/googletest -Dgtest_disable_pthreads=ON -DINSTALL_GTEST=ON
  done_dep googletest "googletest $(dpkg-query -W -f='${Version}' googletest)"
fi
if ! built cli11; then
  # Header-only: Debian's libcli11-dev, its headers and CMake package copied into the prefix.
  mkdir -p "$prefix/include" "$prefix/share/cmake"
  cp -r /usr/include/CLI "$prefix/include/"
  cp -r /usr/share/cmake/CLI11 "$prefix/share/cmake/"
  done_dep cli11 "libcli11-dev $(dpkg-query -W -f='${Version}' libcli11-dev)"
fi

# --- Varnelo ----------------------------------------------------------------------------
# The tests that run under node, and those of their cases that cannot: these start the
# varnelo program (node starts no other process) or need a second thread (none is built in).
tests=(
  test_driver_grow_test test_driver_diagnostics_test test_driver_library_test test_driver_large_buffer_test
  test_driver_output_file_test test_driver_portable_math_test test_driver_plot_test test_driver_svg_text_test
  test_phonemes_phonemes_test
  test_score_line_scanner_test test_score_lyrics_test test_score_musicxml_reader_test test_score_repeats_test
  test_score_dynamics_test test_score_mxl_test
  test_pronounce_dictionary_test test_pronounce_word_test test_pronounce_reciter_test test_pronounce_reciter_rules_test
  test_spans_span_test test_spans_passes_test
  test_frames_frame_test test_frames_passes_test
  test_synth_glottis_test test_synth_resonator_test test_synth_synthesizer_test test_synth_render_test
  test_synth_render_all_test test_synth_wav_test test_synth_noise_block_test test_synth_fast_render_test
  test_synth_sample_kernels_test test_synth_natural_test test_synth_sound_file_test
  test_tools_dictconvert_test
)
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
    *) echo "*" ;;
  esac
}

echo "Building Varnelo for WebAssembly (build-wasm/)"
emcmake cmake -S . -B build-wasm -DCMAKE_BUILD_TYPE=Release -DVARNELO_WERROR=ON -DVARNELO_BENCH=OFF \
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
for score in examples/demo.musicxml tests/fixtures/scores/*.musicxml tests/fixtures/scores/*.xml tests/fixtures/scores/*.mxl; do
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
# Two threads asked for: none can start, and the renderers sing on one.
mkdir -p "$work/native" "$work/wasm"
for sound in classic natural; do
  (cd "$work/native" && "$root/build/varnelo" "$root/examples/demo.musicxml" --sound "$sound" -o out.wav --no-pause -q)
  if (cd "$work/wasm" && "$node" "$root/build-wasm/varnelo.js" "$root/examples/demo.musicxml" --sound "$sound" \
        --threads 2 -d "$dictionary" -o out.wav --no-pause -q 2>err.txt) &&
     cmp -s "$work/native/out.wav" "$work/wasm/out.wav"; then
    same=$((same + 1))
  else
    differ=$((differ + 1))
    echo "  DIFFERENT or FAILED: the demo ($sound) with --threads 2: $(head -3 "$work/wasm/err.txt")"
  fi
done
rm -rf "$work/native" "$work/wasm"
echo "WAV bytes, WebAssembly under node against x86-64: $same identical, $differ different"
sung_at=$(date +%s)

passed=0
failed=0
for test in "${tests[@]}"; do
  if (cd "$work" && "$node" "$root/build-wasm/$test.js" --gtest_filter="$(filter "$test")" >"$work/$test.log" 2>&1); then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    grep -B3 -A12 "Failure" "$work/$test.log" | head -60 || true
    tail -5 "$work/$test.log"
    echo "  FAILED under node: $test"
  fi
done
cases=$(cat "$work"/test_*.log | sed -n 's/^\[  PASSED  \] \([0-9]*\) tests\{0,1\}\..*/\1/p' | awk '{s += $1} END {print s + 0}')
echo "Unit tests under node: $passed programs passed, $failed failed; $cases cases passed"
failed_cases=$(cat "$work"/test_*.log | grep -c '^\[  FAILED  \] .* ([0-9]* ms)$' || true)
[ "$failed" -gt 0 ] && [ "$failed_cases" -eq 0 ] && failed_cases=$failed
echo "wasm: $cases passed, $failed_cases failed"
ended=$(date +%s)
echo "Times: build $((built_at - started)) s, singing $((sung_at - built_at)) s, tests $((ended - sung_at)) s"

if [ "$differ" -eq 0 ] && [ "$failed" -eq 0 ]; then
  echo "VERDICT WebAssembly: the same WAV bytes as x86-64 on all $same runs; $passed test programs passed under node."
else
  echo "VERDICT WebAssembly: $differ of $((same + differ)) runs differ or fail, $failed test programs failed under node." >&2
  exit 1
fi
