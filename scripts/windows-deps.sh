#!/usr/bin/env bash
# Cross-builds the static x64 Windows libraries the core links (OpenSSL 3,
# libcurl, libsodium, libzip, libdeflate) from Debian's own source packages
# with mingw-w64, so that Windows runs the very library versions Linux runs.
# zlib comes ready-made from Debian (libz-mingw-w64-dev).
#
# The result is cached outside the clone, in a folder keyed by the source
# versions, the compiler and this script, so a machine builds them once:
#   ${ORLUNE_WIN_DEPS_CACHE:-/var/cache/orlune/win-deps}/<key>/{include,lib}
# When that folder is complete the script only prints its path.
#
#   scripts/windows-deps.sh            build if needed, print the prefix
#   scripts/windows-deps.sh --prefix   print the prefix only if it is built
#
# Sources come through a private apt configuration (its own deb-src list,
# lists and cache folders) pointing at the archive the machine already uses;
# the machine's own apt sources stay untouched.
set -euo pipefail
shopt -s inherit_errexit
cd "$(dirname "$0")/.."
root=$PWD

cache=${ORLUNE_WIN_DEPS_CACHE:-/var/cache/orlune/win-deps}
triplet=x86_64-w64-mingw32
cc=$triplet-gcc-posix
jobs=${ORLUNE_JOBS:-2}

# Linux package whose source the Windows build takes, per source package.
declare -A linux_package=(
  [openssl]=libssl-dev [curl]=libcurl4-openssl-dev [libsodium]=libsodium-dev
  [libzip]=libzip-dev [libdeflate]=libdeflate-dev
)
sources=(openssl curl libsodium libzip libdeflate)

log() { echo "windows-deps: $*" >&2; }

# ---- the private apt configuration ----------------------------------------
apt_dir=$cache/apt
apt_opts=(
  -o "Dir::Etc::SourceList=$apt_dir/sources.list"
  -o "Dir::Etc::SourceParts=/nonexistent"
  -o "Dir::State::Lists=$apt_dir/lists"
  -o "Dir::State::Status=/var/lib/dpkg/status"
  -o "Dir::Cache=$apt_dir/cache"
  -o "Debug::NoLocking=1"
  -o "APT::Get::List-Cleanup=0"
  -o "APT::Sandbox::User=root"
)

# One deb-src line per deb822 stanza of the machine's own sources (or of
# sources.list lines), same URIs, suites, components and keyring.
write_sources_list() {
  local out=$1
  : >"$out"
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk -v out="$out" '
      function flush() {
        if (uris != "" && types ~ /deb/) {
          n = split(uris, u, " "); m = split(suites, s, " ")
          for (i = 1; i <= n; i++) for (j = 1; j <= m; j++)
            printf "deb-src%s %s %s %s\n", (key != "" ? " [signed-by=" key "]" : ""), u[i], s[j], comps >> out
        }
        types = uris = suites = comps = key = ""
      }
      /^[ \t]*$/ { flush(); next }
      /^#/ { next }
      /^Types:/ { sub(/^Types:[ \t]*/, ""); types = $0 }
      /^URIs:/ { sub(/^URIs:[ \t]*/, ""); uris = $0 }
      /^Suites:/ { sub(/^Suites:[ \t]*/, ""); suites = $0 }
      /^Components:/ { sub(/^Components:[ \t]*/, ""); comps = $0 }
      /^Signed-By:/ { sub(/^Signed-By:[ \t]*/, ""); key = $0 }
      END { flush() }' "$f"
  done
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    sed -n 's/^[ \t]*deb\([ \t]\)/deb-src\1/p' "$f" >>"$out"
  done
  sort -u -o "$out" "$out"
  [ -s "$out" ] || { log "no Debian archive found in /etc/apt"; exit 1; }
}

# The cache may need creating with the administrator's rights.
ensure_cache() {
  mkdir -p "$cache" 2>/dev/null || sudo install -d -o "$(id -u)" -g "$(id -g)" "$cache"
}

apt_update() {
  ensure_cache
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
  write_sources_list "$apt_dir/sources.list"
  log "reading the source package lists"
  apt-get "${apt_opts[@]}" -qq update
}

offered_versions() {
  apt-cache "${apt_opts[@]}" showsrc --only-source "$1" 2>/dev/null | sed -n 's/^Version: //p' | sort -u
}

# The version the Windows build uses: the one the Linux build has installed
# when the archive still offers it, otherwise the newest on offer.
source_version() {
  local src=$1 wanted available
  wanted=$(dpkg-query -W -f='${source:Version}' "${linux_package[$src]}" 2>/dev/null || true)
  available=$(offered_versions "$src")
  [ -n "$available" ] || return 1
  if [ -n "$wanted" ] && grep -qxF "$wanted" <<<"$available"; then
    echo "$wanted"
    return
  fi
  local best="" v
  while read -r v; do
    if [ -z "$best" ] || dpkg --compare-versions "$v" gt "$best"; then best=$v; fi
  done <<<"$available"
  [ -z "$wanted" ] || log "$src $wanted is no longer in the archive; using $best"
  echo "$best"
}

declare -A version
resolve_versions() {
  local src
  for src in "${sources[@]}"; do
    version[$src]=$(source_version "$src") || return 1
  done
}

# The cache key: source versions, the compiler and the build recipe.
cache_key() {
  {
    local src
    for src in "${sources[@]}"; do echo "$src ${version[$src]}"; done
    dpkg-query -W -f='libz-mingw-w64-dev ${Version}\n' libz-mingw-w64-dev
    "$cc" --version | head -1
    # The build recipe: this script from the build section on.
    sed -n '/^# ---- the build ---/,$p' "$root/scripts/windows-deps.sh"
  } | sha256sum | cut -c1-16
}

if [ ! -d "$apt_dir/lists" ] || ! resolve_versions 2>/dev/null; then
  [ "${1:-}" != --prefix ] || exit 1
  apt_update
  resolve_versions || { log "a source package is missing from the archive"; exit 1; }
fi
prefix=$cache/$(cache_key)
if [ -f "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi
[ "${1:-}" != --prefix ] || exit 1

# ---- the build -------------------------------------------------------------
command -v "$cc" >/dev/null || { log "$cc is missing (g++-mingw-w64-x86-64-posix)"; exit 1; }
zlib_lib=/usr/$triplet/lib/libz.a
[ -f "$zlib_lib" ] || { log "$zlib_lib is missing (libz-mingw-w64-dev)"; exit 1; }

# The archives must come out the same on every machine: ar and ranlib store
# no dates, owners or groups (Debian's binutils default, checked here because
# the libraries' own build files call ar without a mode).
$triplet-ar --help 2>&1 | grep -q 'D.*zero for timestamps.*(default)' ||
  { log "$triplet-ar does not make deterministic archives by default"; exit 1; }

ensure_cache
work=$(mktemp -d "${TMPDIR:-/tmp}/orlune-win-deps.XXXXXX")
trap 'rm -rf "$work"' EXIT
# A library whose stamp is in the prefix was built by an earlier, interrupted
# run of this same recipe and is kept.
mkdir -p "$prefix"
started=$(date +%s)

# Runs one build step quietly; its output is shown only when it fails.
quietly() {
  local output=$work/step.log
  if ! "$@" >"$output" 2>&1; then
    tail -n 40 "$output" >&2
    log "failed: $*"
    return 1
  fi
}

# Unpacks one source package and prints its folder. A mirror may list a
# version it does not hold; then the next older listed version is taken.
fetch() {
  local src=$1 v
  for v in $(offered_versions "$src" | sort -r -V); do
    dpkg --compare-versions "$v" le "${version[$src]}" || continue
    log "fetching $src $v"
    if (cd "$work" && apt-get "${apt_opts[@]}" -qq source --only-source "$src=$v" >/dev/null 2>&1); then
      echo "$src $v" >"$prefix/.version-$src"
      find "$work" -maxdepth 1 -type d -name "$src-*" | head -1
      return
    fi
    log "$src $v could not be fetched"
  done
  log "no version of $src could be fetched"
  return 1
}

# Every library is compiled through this wrapper, which maps the folders of
# this machine away: the temporary build folder (named by mktemp) and the
# cache (named by the caller) would otherwise reach the libraries through
# __FILE__ and debug information, and from them the executables. OpenSSL
# records its compiler command in the library, so the mapping sits inside
# the wrapper, whose name is the same everywhere, not on its command line.
mapped_cc=$triplet-gcc-mapped
mkdir -p "$work/bin"
printf '#!/bin/bash\nexec %q -ffile-prefix-map=%q=. -ffile-prefix-map=%q=win-deps "$@"\n' \
  "$(command -v "$cc")" "$work" "$prefix" >"$work/bin/$mapped_cc"
chmod +x "$work/bin/$mapped_cc"
export PATH=$work/bin:$PATH

# Unpacks one source package into the caller's variable dir, and takes the
# date its sources were released (their Debian changelog's, as Debian's own
# build of the package does) as the build date any library records.
unpack() {
  dir=$(fetch "$1")
  SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l "$dir/debian/changelog" -S Timestamp)
  export SOURCE_DATE_EPOCH
}

# A CMake cross toolchain for the dependency builds.
cat >"$work/toolchain.cmake" <<EOF
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER $mapped_cc)
set(CMAKE_CXX_COMPILER $triplet-g++-posix)
set(CMAKE_RC_COMPILER $triplet-windres)
set(CMAKE_FIND_ROOT_PATH $prefix /usr/$triplet)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
EOF

cmake_build() {
  local dir=$1
  shift
  quietly cmake -S "$dir" -B "$dir/_build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$work/toolchain.cmake" -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DCMAKE_INSTALL_LIBDIR=lib -DBUILD_SHARED_LIBS=OFF "$@"
  quietly cmake --build "$dir/_build" -j "$jobs"
  quietly cmake --install "$dir/_build"
}

# An autotools package: configure for the cross target, build, install.
autotools_build() {
  local dir=$1
  shift
  cd "$dir"
  # Some Debian sources carry no generated configure script.
  [ -x configure ] || quietly autoreconf -fi
  quietly ./configure --host=$triplet CC="$mapped_cc" --prefix="$prefix" --libdir="$prefix/lib" \
    --disable-shared --enable-static --disable-dependency-tracking "$@"
}

# The folder OpenSSL's library names for its configuration file, certificates,
# engines and modules. Left at its default it would be this cache's path, which
# on Windows means that path on whatever drive is current, a folder any user
# can create. It holds "|", which no Windows name can, so no such folder can
# ever exist. The installer never reads an OpenSSL configuration anyway
# (no-autoload-config, and libcurl is told not to load one either).
no_openssl_folder='|no OpenSSL folder|'

build_openssl() {
  local dir
  unpack openssl
  cd "$dir"
  quietly ./Configure mingw64 --cross-compile-prefix=$triplet- CC="${mapped_cc#"$triplet-"}" \
    --prefix="$prefix" --libdir=lib no-shared no-tests no-legacy no-engine no-dso \
    no-autoload-config
  # The folders are make variables that reach the compiler as -D definitions;
  # installing below still goes to the prefix.
  quietly make -j "$jobs" build_libs OPENSSLDIR="$no_openssl_folder" \
    ENGINESDIR="$no_openssl_folder" MODULESDIR="$no_openssl_folder"
  quietly make install_dev
}

build_libsodium() {
  local dir
  unpack libsodium
  autotools_build "$dir"
  quietly make -j "$jobs"
  quietly make install
}

build_libdeflate() {
  local dir
  unpack libdeflate
  cd "$dir"
  # A plain Makefile; for mingw targets it names the static library
  # libdeflatestatic.lib.
  quietly make -j "$jobs" CC="$mapped_cc" AR=$triplet-ar libdeflatestatic.lib
  install -D -m 644 libdeflate.h "$prefix/include/libdeflate.h"
  install -D -m 644 libdeflatestatic.lib "$prefix/lib/libdeflate.a"
}

build_libzip() {
  local dir
  unpack libzip
  # Only deflate and store are used; no crypto back end, no tools.
  cmake_build "$dir" -DZLIB_LIBRARY="$zlib_lib" -DZLIB_INCLUDE_DIR=/usr/$triplet/include \
    -DENABLE_COMMONCRYPTO=OFF -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF -DENABLE_OPENSSL=OFF \
    -DENABLE_WINDOWS_CRYPTO=OFF -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF \
    -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF
}

build_curl() {
  local dir
  unpack curl
  # HTTP and HTTPS over OpenSSL with gzip; no other protocol, no CA bundle
  # or path (the installer hands its own roots to every transfer).
  autotools_build "$dir" \
    --with-openssl="$prefix" --with-zlib=/usr/$triplet \
    --without-ca-bundle --without-ca-path --without-ca-fallback \
    --without-libpsl --without-libidn2 --without-brotli --without-zstd \
    --without-nghttp2 --without-libssh2 --without-librtmp --without-libgsasl \
    --disable-ftp --disable-file --disable-ldap --disable-ldaps --disable-rtsp \
    --disable-dict --disable-telnet --disable-tftp --disable-pop3 --disable-imap \
    --disable-smb --disable-smtp --disable-gopher --disable-mqtt \
    --disable-manual --disable-openssl-auto-load-config \
    LIBS="-lws2_32 -lcrypt32 -lbcrypt"
  quietly make -j "$jobs" -C lib
  quietly make -C lib install
  quietly make -C include install
}

log "building into $prefix"
# In dependency order: libcurl needs OpenSSL.
for src in openssl libsodium libdeflate libzip curl; do
  [ -f "$prefix/.built-$src" ] && continue
  step_start=$(date +%s)
  log "building $src"
  (build_"$src")
  touch "$prefix/.built-$src"
  log "$src built in $(($(date +%s) - step_start)) s"
done

cat "$prefix"/.version-* >"$prefix/versions.txt"
touch "$prefix/.complete"
log "built in $(($(date +%s) - started)) s into $prefix"
echo "$prefix"
