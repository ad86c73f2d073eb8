#!/usr/bin/env bash
# Configures and builds one configuration: tools/build.sh release|sanitize
set -euo pipefail
cd "$(dirname "$0")/.."
kind=${1:-release}
jobs=$(nproc 2>/dev/null || echo 2)
case "$kind" in
  release) cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DVARNELO_WERROR=ON >/dev/null ;;
  sanitize) cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Release -DVARNELO_WERROR=ON -DVARNELO_SANITIZE=ON -DVARNELO_BENCH=OFF >/dev/null ;;
  *) echo "usage: tools/build.sh release|sanitize" >&2; exit 2 ;;
esac
dir=build; [ "$kind" = sanitize ] && dir=build-sanitize
cmake --build "$dir" -j "$jobs"
