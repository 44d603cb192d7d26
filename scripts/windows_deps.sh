#!/usr/bin/env bash
# Builds the libraries of the 64-bit Windows program from Debian's own source
# packages with MinGW-w64 (posix threads), into a prefix kept outside the
# clone so that every clone on the machine shares it:
#
#   ${XDG_CACHE_HOME:-$HOME/.cache}/velmora/
#     src/<package>_<version>/    unpacked Debian sources (shared by all keys)
#     win64-<key>/                one prefix per dependency set:
#       bin/ lib/ include/ share/ the installed libraries (DLLs in bin/)
#       stamps/<dep>              written last, after a dependency installed
#       logs/<dep>.log            the whole build output of one dependency
#       logs/times.txt            one line per build: dependency, seconds
#     win64-<key>.lock            held while a run fills that prefix
#
# <key> hashes the source versions, the compiler's version and the toolchain
# file, so a new Debian point release or compiler gets a fresh prefix while
# every clone with the same inputs reuses the built one. Each stamp holds a
# hash of its dependency's recipe and of the stamps it builds on: a changed
# recipe rebuilds that dependency and what depends on it, a failed run
# resumes at the dependency that failed, a run with nothing to do takes
# seconds.
#
# Usage: scripts/windows_deps.sh             build what is missing, print the prefix
#        scripts/windows_deps.sh --prefix    print the prefix only (no build)
# Environment: VELMORA_WIN_SNDFILE_CODECS=0 builds libsndfile with WAV only
# (no FLAC/Ogg/Vorbis/Opus) when the cold build must be shorter.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
toolchain="$here/cmake/mingw-w64-x86_64.cmake"
triple=x86_64-w64-mingw32
jobs="$(nproc)"
codecs="${VELMORA_WIN_SNDFILE_CODECS:-1}"

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

log() { echo "windows_deps: $*" >&2; }

# --- Host tools -------------------------------------------------------------
# scripts/setup.sh installs them (and sets the posix thread model).
check_host_tools() {
  local tool
  for tool in "$triple-gcc-posix" "$triple-g++-posix" "$triple-objdump" tclsh dpkg-source; do
    if ! command -v "$tool" >/dev/null; then
      log "$tool is missing: run scripts/setup.sh first"
      exit 1
    fi
  done
}

# --- Source packages --------------------------------------------------------
# Debian source package of each dependency. Order matters: a dependency comes
# after what it builds on.
DEPS=(zlib libpng freetype sdl2 samplerate mpg123 ogg flac vorbis opus
      sndfile curl gtest sqlite3 json readerwriterqueue)
declare -A SOURCE=(
  [zlib]=zlib [libpng]=libpng1.6 [freetype]=freetype [sdl2]=libsdl2
  [samplerate]=libsamplerate [mpg123]=mpg123 [ogg]=libogg [flac]=flac
  [vorbis]=libvorbis [opus]=opus [sndfile]=libsndfile [curl]=curl
  [gtest]=googletest [sqlite3]=sqlite3 [json]=nlohmann-json3
  [readerwriterqueue]=libreaderwriterqueue-dev
)
# Header-only libraries taken from the host's installed Debian package, the
# same headers on every platform. (The archive here lacks readerwriterqueue's
# debian.tar.xz, so its source package cannot be unpacked.)
declare -A FROM_HOST=([readerwriterqueue]=/usr/include/readerwriterqueue)
declare -A NEEDS=(
  [libpng]="zlib" [freetype]="zlib libpng" [vorbis]="ogg" [flac]="ogg"
  [opus]="" [sndfile]="ogg flac vorbis opus"
)

declare -A VERSION=() SRCDIR=()

# Unpacks one source package version under $cache/src; fails when the archive
# no longer has it.
fetch_source() {
  local pkg="$1" version="$2"
  # No colon (an epoch) in paths: windres and make misread it.
  local dir="$cache/src/${pkg}_${version//:/_}"
  [ -f "$dir/.unpacked" ] && return 0
  local work dsc
  work="$(mktemp -d "$cache/src/.fetch.XXXXXX")"
  # apt-get source exits 100 for mpg123 over a missing signature file
  # although every file arrives; apt has checked each file it fetched against
  # the signed Sources index, so dpkg-source need not check again.
  (cd "$work" && apt-get source -qq --download-only "$pkg=$version" >apt.log 2>&1) || true
  dsc="$(ls "$work"/*.dsc 2>/dev/null | head -n 1)"
  if [ -z "$dsc" ] || ! (cd "$work" && dpkg-source -q -x --no-check "$dsc" src >/dev/null 2>&1); then
    rm -rf "$work"
    return 1
  fi
  rm -rf "$dir"
  mv "$work/src" "$dir"
  rm -rf "$work"
  touch "$dir/.unpacked"
}

# The newest version of a source package that the archive really serves.
# The security mirror lists updates (zlib's +deb12u1) whose files it does not
# hold, so older versions are tried in turn; one already unpacked wins at once.
# Versions that failed are remembered for a day: each failed fetch costs
# seconds, and a rerun with nothing to do must not pay them again.
resolve_source() {  # sets VERSION[dep] and SRCDIR[dep]
  local dep="$1" pkg="${SOURCE[$1]}" v
  local missing="$cache/src/.unavailable"
  if [ -n "${FROM_HOST[$dep]:-}" ]; then
    VERSION[$dep]="$(dpkg-query -W -f='${Version}' "$pkg")"
    SRCDIR[$dep]="${FROM_HOST[$dep]}"
    return 0
  fi
  for v in $(awk -v p="$pkg" '$1 == p {print $2}' <<<"$ARCHIVE_VERSIONS" | sort -V -r -u); do
    if [ ! -f "$cache/src/${pkg}_${v//:/_}/.unpacked" ] &&
       grep -qxF "$pkg=$v" "$missing" 2>/dev/null; then
      continue
    fi
    if fetch_source "$pkg" "$v"; then
      VERSION[$dep]="$v"
      SRCDIR[$dep]="$cache/src/${pkg}_${v//:/_}"
      return 0
    fi
    echo "$pkg=$v" >>"$missing"
  done
  log "no source of $pkg could be fetched (is deb-src enabled? run scripts/setup.sh)"
  return 1
}

# --- Build helpers ----------------------------------------------------------
# Every DLL carries libgcc statically, so only the DLLs built here and
# Windows' own are needed beside the program.
WIN_LDFLAGS="-static-libgcc -static-libstdc++"

cmake_build() {  # cmake_build <source dir> <build dir> [cmake options...]
  local src="$1" build="$2"
  shift 2
  rm -rf "$build"
  cmake -S "$src" -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_CROSSCOMPILING_EMULATOR= \
    -DVELMORA_WIN_DEPS="$prefix" \
    -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_SHARED_LINKER_FLAGS="$WIN_LDFLAGS" \
    -DCMAKE_EXE_LINKER_FLAGS="$WIN_LDFLAGS" \
    -DCMAKE_POLICY_DEFAULT_CMP0074=NEW \
    "$@"
  cmake --build "$build" -j "$jobs"
  cmake --install "$build"
}

# --- Recipes: build_<dep> <source dir> <build dir> --------------------------
# Static zlib only, for libpng and FreeType's DLL. Debian's dfsg tarball drops
# win32/ with the DLL's resource file, so only the static target builds.
build_zlib() {
  local src="$1" build="$2"
  rm -rf "$build"
  cmake -S "$src" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_CROSSCOMPILING_EMULATOR= -DCMAKE_BUILD_TYPE=Release
  cmake --build "$build" -j "$jobs" --target zlibstatic
  mkdir -p "$prefix/lib" "$prefix/include"
  cp "$build/libzlibstatic.a" "$prefix/lib/libz.a"
  cp "$src/zlib.h" "$build/zconf.h" "$prefix/include/"
}

build_libpng() {
  cmake_build "$1" "$2" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF \
    -DPNG_EXECUTABLES=OFF -DZLIB_LIBRARY="$prefix/lib/libz.a" \
    -DZLIB_INCLUDE_DIR="$prefix/include" -DCMAKE_POSITION_INDEPENDENT_CODE=ON
}

# FreeType needs PNG for the colour-emoji strike (its glyphs are PNG images).
build_freetype() {
  cmake_build "$1" "$2" -DBUILD_SHARED_LIBS=ON \
    -DFT_REQUIRE_ZLIB=ON -DFT_REQUIRE_PNG=ON \
    -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BROTLI=ON \
    -DZLIB_LIBRARY="$prefix/lib/libz.a" -DZLIB_INCLUDE_DIR="$prefix/include" \
    -DPNG_LIBRARY="$prefix/lib/libpng16.a" -DPNG_PNG_INCLUDE_DIR="$prefix/include"
}

# Shared only: the program links SDL2.dll's import library, never the static
# SDL2 with its list of system libraries; SDL2main stays a static library.
build_sdl2() {
  cmake_build "$1" "$2" -DSDL_SHARED=ON -DSDL_STATIC=OFF -DSDL_TEST=OFF
}

build_samplerate() {
  cmake_build "$1" "$2" -DBUILD_SHARED_LIBS=ON -DBUILD_TESTING=OFF \
    -DLIBSAMPLERATE_EXAMPLES=OFF -DLIBSAMPLERATE_INSTALL=ON
}

# Debian's tarball carries mpg123's own CMake port, much quicker to configure
# than its autotools build; only the decoder library is needed.
build_mpg123() {
  cmake_build "$1/ports/cmake" "$2" -DBUILD_SHARED_LIBS=ON \
    -DBUILD_LIBOUT123=OFF -DBUILD_PROGRAMS=OFF
}

# Static, linked into the FLAC and libsndfile DLLs: its shared build names
# itself ogg.dll in win32/ogg.def but installs libogg.dll.
build_ogg() {
  cmake_build "$1" "$2" -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF \
    -DINSTALL_DOCS=OFF
}

build_flac() {
  cmake_build "$1" "$2" -DBUILD_SHARED_LIBS=ON -DBUILD_TESTING=OFF \
    -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOCS=OFF \
    -DBUILD_CXXLIBS=OFF -DINSTALL_MANPAGES=OFF -DWITH_OGG=ON
}

# Static, linked into libsndfile's DLL: the shared build lists win32/*.def
# files whose bare LIBRARY line MinGW's linker rejects.
build_vorbis() {
  cmake_build "$1" "$2" -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF
}

# Autotools: the 1.3.1 tarball lacks opus_buildtype.cmake, which its
# CMakeLists includes. Static, linked into libsndfile's DLL. Without stack
# hardening: its _FORTIFY_SOURCE calls want libssp, which MinGW links apart.
build_opus() {
  local src="$1" build="$2"
  rm -rf "$build"
  mkdir -p "$build"
  (cd "$build" && "$src/configure" --host="$triple" --prefix="$prefix" \
     CC="$triple-gcc-posix" CFLAGS="-O2 -D_FORTIFY_SOURCE=0" --disable-shared --enable-static --disable-doc \
     --disable-extra-programs --disable-stack-protector >/dev/null &&
   make -j "$jobs" >/dev/null && make install >/dev/null)
}

# libsndfile turns FLAC, Ogg, Vorbis and Opus on only all together. MP3 goes
# through mpg123 directly in the program, so libsndfile's own MPEG support
# (which would also want LAME) stays off.
build_sndfile() {
  local ext=ON
  if [ "$codecs" = 0 ]; then ext=OFF; fi
  cmake_build "$1" "$2" -DBUILD_SHARED_LIBS=ON -DBUILD_TESTING=OFF \
    -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF -DENABLE_CPACK=OFF \
    -DENABLE_EXTERNAL_LIBS="$ext" -DENABLE_MPEG=OFF -DINSTALL_MANPAGES=OFF \
    -DENABLE_PACKAGE_CONFIG=ON -DINSTALL_PKGCONFIG_MODULE=ON
}

# Schannel: HTTPS checks certificates against the Windows store. Without
# CA_BUNDLE/CA_PATH=none the Linux host's bundle path is baked into the DLL.
build_curl() {
  cmake_build "$1" "$2" -DBUILD_SHARED_LIBS=ON -DBUILD_CURL_EXE=OFF \
    -DBUILD_TESTING=OFF -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF \
    -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none -DCURL_ZLIB=OFF \
    -DCURL_USE_LIBSSH2=OFF -DUSE_LIBIDN2=OFF -DUSE_NGHTTP2=OFF \
    -DCURL_DISABLE_LDAP=ON -DENABLE_MANUAL=OFF -DHTTP_ONLY=ON
}

# Static libraries: the test executables carry GoogleTest inside.
build_gtest() {
  cmake_build "$1" "$2" -DBUILD_SHARED_LIBS=OFF -DBUILD_GMOCK=ON \
    -DINSTALL_GTEST=ON -Dgtest_disable_pthreads=OFF
}

# Debian's sqlite3 source has no amalgamation: it is generated natively with
# tclsh, then cross-compiled as one file into sqlite3.dll. The options follow
# Debian's own build so the database behaves as on Linux.
build_sqlite3() {
  local src="$1" build="$2"
  rm -rf "$build"
  mkdir -p "$build/native"
  (cd "$build/native" && "$src/configure" --disable-tcl >/dev/null && make -j "$jobs" sqlite3.c sqlite3.h)
  local version
  version="$(sed -n 's/^#define SQLITE_VERSION  *"\(.*\)"/\1/p' "$build/native/sqlite3.h")"
  local defines=(-DSQLITE_THREADSAFE=1 -DSQLITE_ENABLE_COLUMN_METADATA
                 -DSQLITE_ENABLE_FTS3 -DSQLITE_ENABLE_FTS3_PARENTHESIS
                 -DSQLITE_ENABLE_FTS4 -DSQLITE_ENABLE_FTS5 -DSQLITE_ENABLE_RTREE
                 -DSQLITE_ENABLE_UNLOCK_NOTIFY -DSQLITE_ENABLE_DBSTAT_VTAB
                 -DSQLITE_SECURE_DELETE -DSQLITE_MAX_VARIABLE_NUMBER=250000
                 -DSQLITE_API=__declspec\(dllexport\))
  "$triple-gcc-posix" -O2 -shared "${defines[@]}" -o "$build/libsqlite3-0.dll" \
    "$build/native/sqlite3.c" -Wl,--out-implib,"$build/libsqlite3.dll.a" $WIN_LDFLAGS
  mkdir -p "$prefix/bin" "$prefix/lib/pkgconfig" "$prefix/include"
  cp "$build/libsqlite3-0.dll" "$prefix/bin/"
  cp "$build/libsqlite3.dll.a" "$prefix/lib/"
  cp "$build/native/sqlite3.h" "$src/src/sqlite3ext.h" "$prefix/include/" 2>/dev/null ||
    cp "$build/native/sqlite3.h" "$prefix/include/"
  cat >"$prefix/lib/pkgconfig/sqlite3.pc" <<EOF
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: SQLite
Description: SQL database engine
Version: $version
Libs: -L\${libdir} -lsqlite3
Cflags: -I\${includedir}
EOF
}

# Header-only: the install gives the CMake package nlohmann_json.
build_json() {
  cmake_build "$1" "$2" -DJSON_BuildTests=OFF -DJSON_Install=ON
}

# Included as <readerwriterqueue/...> as on Linux.
build_readerwriterqueue() {
  mkdir -p "$prefix/include/readerwriterqueue"
  cp "$1"/*.h "$prefix/include/readerwriterqueue/"
}

# --- Key and prefix ---------------------------------------------------------
cache="${XDG_CACHE_HOME:-$HOME/.cache}/velmora"

compute_key() {  # sets VERSION and key
  mkdir -p "$cache/src"
  find "$cache/src" -maxdepth 1 -name .unavailable -mmin +1440 -delete
  # "<source package> <version>" for every version the archive lists, in one
  # apt-cache call (each call costs over half a second).
  local pkgs=() dep
  for dep in "${DEPS[@]}"; do
    [ -n "${FROM_HOST[$dep]:-}" ] || pkgs+=("${SOURCE[$dep]}")
  done
  ARCHIVE_VERSIONS="$(apt-cache showsrc --only-source "${pkgs[@]}" 2>/dev/null |
                      awk '/^Package:/{p=$2} /^Version:/{print p, $2}')"
  for dep in "${DEPS[@]}"; do resolve_source "$dep" || exit 1; done
  key="$({
    for dep in "${DEPS[@]}"; do echo "${SOURCE[$dep]}=${VERSION[$dep]}"; done
    "$triple-gcc-posix" --version | head -n 1
    "$triple-g++-posix" --version | head -n 1
    cat "$toolchain"
  } | sha256sum | cut -c1-16)"
}

stamp_content() {  # what the stamp of <dep> must hold to be current
  local dep="$1" need
  {
    echo "${SOURCE[$dep]}=${VERSION[$dep]} codecs=$codecs"
    declare -f "build_$dep" cmake_build
    echo "$WIN_LDFLAGS"
    for need in ${NEEDS[$dep]:-}; do
      cat "$prefix/stamps/$need" 2>/dev/null || echo missing
    done
  } | sha256sum | cut -c1-64
}

# Any import of a built DLL must be one built here or a DLL that Windows
# provides (cmake/windows_system_dlls.txt, shared with the package's install
# step and its check).
is_system_dll() {
  local name="${1,,}" pattern
  while read -r pattern; do
    case "$pattern" in ''|'#'*) continue ;; esac
    # shellcheck disable=SC2053  # the list's patterns are globs
    [[ "$name" == $pattern ]] && return 0
  done <"$here/cmake/windows_system_dlls.txt"
  return 1
}

check_imports() {
  local bad=0 dll dep
  for dll in "$prefix"/bin/*.dll; do
    [ -e "$dll" ] || continue
    while read -r dep; do
      if [ -e "$prefix/bin/$dep" ] || is_system_dll "$dep"; then continue; fi
      log "$(basename "$dll") imports $dep, neither built here nor part of Windows"
      bad=1
    done < <("$triple-objdump" -p "$dll" | sed -n 's/^\s*DLL Name: //p')
  done
  return "$bad"
}

main() {
  check_host_tools
  compute_key
  prefix="$cache/win64-$key"
  if [ "${1:-}" = "--prefix" ]; then
    echo "$prefix"
    return 0
  fi
  mkdir -p "$cache/src" "$prefix/stamps" "$prefix/logs" "$prefix/build"
  # One run at a time per prefix; another clone waits, then finds it built.
  exec 9>"$cache/win64-$key.lock"
  flock 9

  local dep want start seconds rc total_start=$SECONDS built=0
  for dep in "${DEPS[@]}"; do
    if [ "$codecs" = 0 ]; then
      case "$dep" in ogg|flac|vorbis|opus) continue ;; esac
    fi
    want="$(stamp_content "$dep")"
    if [ "$(cat "$prefix/stamps/$dep" 2>/dev/null)" = "$want" ]; then continue; fi
    rm -f "$prefix/stamps/$dep"
    log "building $dep (${SOURCE[$dep]} ${VERSION[$dep]}), log in $prefix/logs/$dep.log"
    start=$SECONDS
    # A subshell of its own: errexit is off inside a tested command.
    set +e
    (set -e; "build_$dep" "${SRCDIR[$dep]}" "$prefix/build/$dep") >"$prefix/logs/$dep.log" 2>&1
    rc=$?
    set -e
    if [ "$rc" -ne 0 ]; then
      log "$dep failed after $((SECONDS - start)) s; last lines of $prefix/logs/$dep.log:"
      tail -n 30 "$prefix/logs/$dep.log" >&2 || true
      exit 1
    fi
    seconds=$((SECONDS - start))
    rm -rf "$prefix/build/$dep"
    echo "$want" >"$prefix/stamps/$dep"
    echo "$dep ${VERSION[$dep]} ${seconds}s $(date -Is)" >>"$prefix/logs/times.txt"
    log "$dep built in ${seconds} s"
    built=$((built + 1))
  done
  check_imports
  if [ "$built" -gt 0 ]; then log "$built dependencies built in $((SECONDS - total_start)) s"; fi
  echo "$prefix"
}

# One line, exit included: bash reads a script as it runs, and a rebuild takes
# long enough for the file to be edited under a running copy.
main "$@"; exit
