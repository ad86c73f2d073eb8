#!/usr/bin/env bash
# Sings the demo on another platform and compares the bytes with the native x86-64 build.
#
#   tools/cross-test.sh aarch64           cross-compiles with g++-aarch64-linux-gnu into
#                                         build-aarch64/, runs every test and the demo under
#                                         qemu-aarch64, compares the WAV with the native one
#   tools/cross-test.sh x86-64-baseline   the native build on the scalar kernels and on
#                                         glibc's baseline (non-FMA, non-AVX) libm variants
#
# Installs what it needs where missing, runs without a terminal, exits 1 when any file differs.
set -euo pipefail
cd "$(dirname "$0")/.."
target=${1:-}
jobs=$(nproc 2>/dev/null || echo 2)
export DEBIAN_FRONTEND=noninteractive
if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }

install_missing() {
  local missing=() package
  for package in "$@"; do installed "$package" || missing+=("$package"); done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  $sudo apt-get install -y "${missing[@]}" </dev/null ||
    { $sudo apt-get update </dev/null && $sudo apt-get install -y "${missing[@]}" </dev/null; }
}

# The native release build, the reference every other platform is compared with.
native_build() {
  if [ ! -x build/varnelo ]; then
    tools/setup.sh
    tools/build.sh release
  fi
}

failures=0
# compare NAME REFERENCE OTHER: cmp, and for a WAV the first differing sample and its frame.
compare() {
  local name=$1 reference=$2 other=$3 first
  if cmp -s "$reference" "$other"; then
    echo "  same bytes: $name"
    return 0
  fi
  failures=$((failures + 1))
  first=$(cmp "$reference" "$other" 2>&1 | head -1 || true)
  echo "  DIFFERENT:  $name: $first"
  case "$reference" in
    *.wav)
      # 44 header bytes, then 16-bit samples; a frame is 441 samples (10 ms).
      local byte
      byte=$(cmp "$reference" "$other" 2>/dev/null | head -1 | sed -n 's/.* byte \([0-9]*\).*/\1/p')
      if [ -n "$byte" ] && [ "$byte" -gt 44 ]; then
        local sample=$(((byte - 45) / 2))
        echo "              first differing sample $sample, frame $((sample / 441))"
      fi ;;
    *) diff "$reference" "$other" | head -6 | sed 's/^/              /' || true ;;
  esac
}

# sing OUTDIR NAME COMMAND...: the demo with its frames table and listing, both renderers,
# and the hymn's four parts in a mix in each sound.
sing() {
  local dir=$1 name=$2
  shift 2
  "$@" examples/demo.musicxml -o "$dir/$name.wav" --frames "$dir/$name.frames" --log "$dir/$name.log" --no-pause -q
  "$@" examples/demo.musicxml -o "$dir/$name-plain.wav" --log "$dir/$name-plain.log" --renderer plain --no-pause -q
  "$@" examples/hymn.musicxml --part all --emphasize Alto --stereo -o "$dir/$name-mix.wav" --log "$dir/$name-mix.log" --no-pause -q
  "$@" examples/hymn.musicxml --part all --sound classic -o "$dir/$name-classic-mix.wav" --log "$dir/$name-classic-mix.log" \
    --no-pause -q
}

compare_with_native() {
  local dir=$1 name=$2
  compare "frames table ($name)" "$dir/native.frames" "$dir/$name.frames"
  compare "diagnostic listing ($name)" "$dir/native.log" "$dir/$name.log"
  compare "demo WAV, fast renderer ($name)" "$dir/native.wav" "$dir/$name.wav"
  compare "demo WAV, plain renderer ($name)" "$dir/native.wav" "$dir/$name-plain.wav"
  compare "hymn mix, natural, stereo ($name)" "$dir/native-mix.wav" "$dir/$name-mix.wav"
  compare "hymn mix, classic ($name)" "$dir/native-classic-mix.wav" "$dir/$name-classic-mix.wav"
}

verdict() {
  if [ "$failures" -eq 0 ]; then
    echo "VERDICT $1: the same bytes as x86-64 ($(md5sum <"$2" | cut -d' ' -f1))."
  else
    echo "VERDICT $1: $failures file(s) differ from x86-64 (above)." >&2
    exit 1
  fi
}

case "$target" in
  aarch64)
    native_build
    dpkg --print-foreign-architectures | grep -qx arm64 ||
      { echo "Adding the arm64 architecture"; $sudo dpkg --add-architecture arm64; $sudo apt-get update </dev/null; }
    install_missing cmake make g++-aarch64-linux-gnu qemu-user libcli11-dev \
      libgtest-dev:arm64 libgmock-dev:arm64 libpugixml-dev:arm64 libzip-dev:arm64 zlib1g-dev:arm64 \
      libebur128-dev:arm64 libespeak-ng-dev:arm64 espeak-ng-data:arm64 libsndfile1-dev:arm64 pkg-config
    cmake -S . -B build-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake \
      -DCMAKE_BUILD_TYPE=Release -DVARNELO_WERROR=ON -DVARNELO_BENCH=OFF >/dev/null
    cmake --build build-aarch64 -j "$jobs"
    # ctest starts every test binary through the toolchain file's emulator, and the tests
    # start the aarch64 varnelo through it as well (VARNELO_EMULATOR).
    (cd build-aarch64 && ctest --output-on-failure -j "$jobs")
    emulator=(qemu-aarch64 -L /usr/aarch64-linux-gnu
              -E LD_LIBRARY_PATH=/usr/aarch64-linux-gnu/lib:/usr/lib/aarch64-linux-gnu)
    out=build-aarch64/compare
    rm -rf "$out" && mkdir -p "$out"
    sing "$out" native build/varnelo
    sing "$out" aarch64 "${emulator[@]}" build-aarch64/varnelo
    echo "aarch64 under qemu against native x86-64:"
    compare_with_native "$out" aarch64
    verdict aarch64 "$out/aarch64.wav"
    ;;
  x86-64-baseline)
    native_build
    # glibc picks its FMA/AVX2 variants of exp, cos, sin and pow at load time; these
    # tunables make it take the baseline x86-64 ones (glibc 2.33 and later names).
    baseline=glibc.cpu.hwcaps=-AVX2,-FMA,-AVX
    (cd build && VARNELO_KERNELS=scalar GLIBC_TUNABLES=$baseline ctest --output-on-failure -j "$jobs")
    out=build/compare-baseline
    rm -rf "$out" && mkdir -p "$out"
    sing "$out" native build/varnelo
    VARNELO_KERNELS=scalar sing "$out" scalar build/varnelo
    GLIBC_TUNABLES=$baseline sing "$out" libm-baseline build/varnelo
    VARNELO_KERNELS=scalar GLIBC_TUNABLES=$baseline sing "$out" scalar-libm-baseline build/varnelo
    echo "x86-64 variants against the default run (AVX2 kernels where the processor has them):"
    compare_with_native "$out" scalar
    compare_with_native "$out" libm-baseline
    compare_with_native "$out" scalar-libm-baseline
    verdict x86-64-baseline "$out/scalar-libm-baseline.wav"
    ;;
  *)
    echo "usage: tools/cross-test.sh aarch64|x86-64-baseline" >&2
    exit 2
    ;;
esac
