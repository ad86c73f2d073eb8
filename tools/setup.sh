#!/usr/bin/env bash
# Installs the Debian packages the build needs, where they are missing.
set -euo pipefail
packages=(cmake g++ make libcli11-dev libgtest-dev libgmock-dev libbenchmark-dev libpugixml-dev libzip-dev zipcmp zipmerge ziptool zlib1g-dev libebur128-dev clang libclang-rt-14-dev libespeak-ng-dev espeak-ng-data libsndfile1-dev pkg-config)
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get install -y "${missing[@]}" </dev/null || { $sudo apt-get update </dev/null && $sudo apt-get install -y "${missing[@]}" </dev/null; }
fi
