#!/usr/bin/env bash
# Installs the release build into build/install, builds examples/library against the
# installed package, and checks that it sings the very bytes the varnelo command writes.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -x build/varnelo ] || tools/build.sh release
prefix=$PWD/build/install
rm -rf "$prefix" build/library-example
cmake --install build --prefix "$prefix" >/dev/null
cmake -S examples/library -B build/library-example -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build build/library-example -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
# Installed beside varnelo, the example finds the installed dictionary as it does.
cmake --install build/library-example --prefix "$prefix" >/dev/null

# Both run in a folder of their own, where no CMU_DICTIONARY.txt stands and the command
# line's debug.txt and error file may go.
root=$PWD
out=build/library-example/runs
rm -rf "$out" && mkdir -p "$out" && cd "$out"
for score in examples/demo.musicxml tests/fixtures/scores/musescore_song.mxl; do
  name=$(basename "$score")
  "$root/build/varnelo" "$root/$score" -o "$name.cli.wav" --no-pause -q
  "$prefix/bin/sing-score" "$root/$score" "$name.library.wav"
  cmp "$name.cli.wav" "$name.library.wav"
done
# A bad score: the command line's message, exit status 1, no file.
printf '<score-partwise><part' > bad.musicxml
expected=$("$root/build/varnelo" bad.musicxml -o bad.cli.wav --no-pause -q 2>&1) && exit 1
status=0
actual=$("$prefix/bin/sing-score" bad.musicxml bad.library.wav 2>&1) || status=$?
if [ "$status" -ne 1 ] || [ "VarneloError: $actual" != "$expected" ] || [ -e bad.library.wav ]; then
  echo "library-test: the bad score gave status $status and '$actual', expected '$expected'" >&2
  exit 1
fi
echo "The installed library sings the same bytes as the varnelo command."
