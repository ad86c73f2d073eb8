#!/usr/bin/env bash
# The page in a real browser: builds the site (tools/build-web.sh) and the native program
# when missing, installs Debian's chromium where it is missing and the test's puppeteer-core
# (pinned in web/test/package-lock.json, `npm ci`), and runs web/test/page.test.mjs under
# node's test runner: the page sings the demo and a part of the hymn, each WAV compared byte
# for byte with the command line's, and a broken score shows its message.
#   tools/web-test.sh                 the screenshot goes to build-web/web_page.png
#   tools/web-test.sh --screenshot    ... to docs/web_page.png, the README's
# Runs without a terminal; exits 1 when a test fails.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
screenshot=$root/build-web/web_page.png
[ "${1:-}" = --screenshot ] && screenshot=$root/docs/web_page.png
export DEBIAN_FRONTEND=noninteractive
if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi

missing=()
command -v chromium >/dev/null || missing+=(chromium)
command -v node >/dev/null || missing+=(nodejs)
command -v npm >/dev/null || missing+=(npm)
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  $sudo apt-get install -y "${missing[@]}" </dev/null ||
    { $sudo apt-get update </dev/null && $sudo apt-get install -y "${missing[@]}" </dev/null; }
fi

[ -x build/varnelo ] || { tools/setup.sh && tools/build.sh release; }
tools/build-web.sh

echo "The page in headless Chromium ($(chromium --version 2>/dev/null | head -1))"
(cd web/test && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
VARNELO_ROOT=$root VARNELO_SCREENSHOT=$screenshot CHROMIUM=$(command -v chromium) \
  node --test --test-reporter=tap web/test/page.test.mjs 2>&1 | tee "$log" || status=$?
passed=$(sed -n 's/^# pass \([0-9]*\)$/\1/p' "$log")
failed=$(sed -n 's/^# fail \([0-9]*\)$/\1/p' "$log")
echo "web: ${passed:-0} passed, ${failed:-0} failed"
exit "$status"
