#!/usr/bin/env bash
# Sets up, builds the release configuration and runs the benchmark pinned to two cores.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
tools/build.sh release
cpus=0,1
[ "$(nproc)" -ge 2 ] || cpus=0
exec taskset -c "$cpus" build/bench/varnelo_bench "$(pwd)/build/varnelo" "${1:-9}"
