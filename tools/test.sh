#!/usr/bin/env bash
# Sets up, builds the release and the sanitizer configuration and runs every test of both,
# and builds and checks the example program against the installed release library.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
jobs=$(nproc 2>/dev/null || echo 2)
tools/build.sh release
(cd build && ctest --output-on-failure -j "$jobs")
tools/library-test.sh
tools/build.sh sanitize
(cd build-sanitize && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 ctest --output-on-failure -j "$jobs")
echo "All tests passed in both configurations and against the installed library."
