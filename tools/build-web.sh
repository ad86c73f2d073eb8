#!/usr/bin/env bash
# The page: builds Varnelo with Debian's emscripten into the static site build-web/site/:
# index.html with its script, style and worker, and varnelo.js, varnelo.wasm and
# varnelo.data (the bundled dictionary, and the part of the machine's espeak-ng-data that the
# languages the page offers need). The libraries it links come from Debian's source
# packages through tools/wasm-deps.sh, as for tools/wasm-test.sh. Any static server serves
# the site, for example
#   python3 -m http.server -d build-web/site
# Runs without a terminal; exits 1 when anything fails.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc 2>/dev/null || echo 2)
. tools/wasm-deps.sh
[ -f "$espeak_data/phontab" ] || tools/setup.sh

echo "Building the page (build-web/)"
mkdir -p build-web
emcmake cmake -S . -B build-web -DCMAKE_BUILD_TYPE=Release -DVARNELO_WERROR=ON -DVARNELO_TESTS=OFF \
  -DVARNELO_BENCH=OFF -DVARNELO_ESPEAK=ON -DVARNELO_WEB=ON -DCMAKE_FIND_ROOT_PATH="$prefix" \
  -DVARNELO_WEB_ESPEAK_DATA="$espeak_data" -DVARNELO_WEB_ESPEAK_FOLDER="$espeak_page_data" \
  >build-web/configure.log 2>&1 ||
  { tail -40 build-web/configure.log; echo "Configuring the page's build failed (build-web/configure.log)"; exit 1; }
emmake cmake --build build-web -j "$jobs" --target varnelo_web >build-web/build.log 2>&1 ||
  { grep -B2 -A12 "error" build-web/build.log | head -80; echo "The page's build failed (build-web/build.log)"; exit 1; }

site=build-web/site
rm -rf "$site"
mkdir -p "$site"
cp web/index.html web/page.js web/worker.js web/style.css "$site/"
cp build-web/web/varnelo.js build-web/web/varnelo.wasm build-web/web/varnelo.data "$site/"
echo "The page: $site/ ($(du -sh "$site" | cut -f1)); serve it with: python3 -m http.server -d $site"
