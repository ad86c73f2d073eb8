#!/usr/bin/env bash
# Sets up, builds and sings the demo song into demo.wav in the project folder.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
tools/build.sh release
./build/varnelo examples/demo.musicxml -o demo.wav --log demo-debug.txt --no-pause
echo "The demo song is in $(pwd)/demo.wav"
