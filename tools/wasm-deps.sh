#!/usr/bin/env bash
# The libraries Varnelo needs, built for WebAssembly; sourced by tools/wasm-test.sh and
# tools/build-web.sh (after `set -euo pipefail`, with $root the checkout and $jobs set):
#   1. installs Debian's emscripten where it is missing, and sets NODE_PATH for its tools;
#   2. fetches the Debian source packages of zlib, libzip, pugixml, libebur128 and espeak-ng
#      into build-wasm/deps/ and builds each with emcmake/emconfigure as a static library
#      into build-wasm/deps/prefix/ ($prefix; espeak-ng's library alone, by
#      cmake/espeak-ng/), with GoogleTest from /usr/src/googletest and CLI11's headers from
#      the machine's package (built ones are kept: delete the folder to rebuild them).
# $node is the node that runs the programs; $espeak_data the machine's espeak-ng-data, and
# $espeak_page_data the folder where the espeak-ng built here looks for its data when
# ESPEAK_DATA_PATH names none (where the page preloads it).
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
# espeak-ng's data: the machine's espeak-ng-data package, the bytes the native build reads.
espeak_data=/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/espeak-ng-data
espeak_page_data=/usr/share/espeak-ng-data

# --- The dependencies, from Debian's source packages ------------------------------------
deps=$root/build-wasm/deps
prefix=$deps/prefix
mkdir -p "$prefix"
# espeak-ng's source from trixie (1.52): bookworm's own (1.51+dfsg-10+deb12u2, the version of
# the native build's libespeak-ng-dev) cannot be had from the mirror, its upstream tarball
# missing there, nor bookworm-backports' 1.52. It reads bookworm's espeak-ng-data and
# translates to the same phonemes but for a word in tens of thousands (README: WebAssembly).
espeak_suites=trixie

# apt_options SUITES: apt-get's options for a sources list of those Debian suites of its own
# (deb-src only, in build-wasm/deps/: the machine's own lists are left alone), in apt_source.
apt_options() {
  local dir=$deps/apt-${1// /+}
  mkdir -p "$dir/lists/partial"
  cat >"$dir/sources.sources" <<EOF
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: $1
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
  apt_source=(-o Dir::Etc::sourcelist="$dir/sources.sources" -o Dir::Etc::sourceparts=/nonexistent
              -o Dir::State::Lists="$dir/lists" -o APT::Sandbox::User=root)
}

# fetch PACKAGE [SUITES]: the newest source of PACKAGE in those suites (bookworm and its
# updates) unpacked in build-wasm/deps/src/; prints its folder. A missing
# Debian part (its patches) is reported, and the upstream tarball, checked against the .dsc,
# is used alone; a source that cannot be fetched at all ends the check.
fetch() {
  local package=$1 suites=${2:-bookworm bookworm-updates} dsc dir
  dsc=$(ls "$deps/download/${package}"_*.dsc 2>/dev/null | head -1 || true)
  if [ -z "$dsc" ]; then
    apt_options "$suites"
    apt-get "${apt_source[@]}" update </dev/null >"$deps/apt-update.log" 2>&1 ||
      { cat "$deps/apt-update.log" >&2
        echo "apt-get update of the Debian source lists ($suites) failed: is the Debian mirror reachable?" >&2; exit 1; }
    mkdir -p "$deps/download"
    (cd "$deps/download" && apt-get "${apt_source[@]}" source --download-only "$package" </dev/null \
       >"$deps/fetch-$package.log" 2>&1) || true
    dsc=$(ls "$deps/download/${package}"_*.dsc 2>/dev/null | head -1 || true)
    [ -n "$dsc" ] || { cat "$deps/fetch-$package.log" >&2
                       echo "Could not fetch the source of $package ($suites) with apt-get source" >&2; exit 1; }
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
if ! built espeak-ng; then
  # Its library alone, by our own small CMake (cmake/espeak-ng/): no sound output, sonic,
  # mbrola or asynchronous mode. Where it looks for its data when ESPEAK_DATA_PATH names
  # none: the folder a web page preloads the data into.
  source=$(fetch espeak-ng "$espeak_suites")
  cmake_dep espeak-ng "$root/cmake/espeak-ng" -DESPEAK_NG_SOURCE="$source" -DESPEAK_NG_DATA="$espeak_page_data"
  done_dep espeak-ng "$(basename "$source")"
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
