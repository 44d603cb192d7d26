#!/usr/bin/env bash
# Installs what Velmora needs on Debian 12 and fetches Dear ImGui 1.86 from
# Debian's own source package into third_party/imgui (ignored by git).
# Then builds the Windows program's libraries from Debian's source packages
# into a cache outside the clone (scripts/windows_deps.sh): the first run on
# a machine takes a while, later runs find them built.
# Idempotent: a second run with everything present takes a few seconds.
#
# Usage: scripts/setup.sh              everything (the test command's set-up)
#        scripts/setup.sh --linux      the Linux program only (the run command)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
windows=1
if [ "${1:-}" = "--linux" ]; then windows=0; fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

PACKAGES=(
  build-essential cmake ninja-build pkg-config git dpkg-dev
  clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libsdl2-dev libgl-dev libgl1-mesa-dri libfreetype-dev libfontconfig-dev
  fonts-dejavu-core fonts-noto-color-emoji
  libsqlite3-dev sqlite3 libcurl4-openssl-dev nlohmann-json3-dev
  libserialport-dev libmpg123-dev libsndfile1-dev libsamplerate0-dev
  libreaderwriterqueue-dev libgtk-3-dev
  libx11-dev xdg-utils xvfb openbox xdotool x11-utils imagemagick
  pulseaudio socat libhamlib-utils python3 locales
)
# The Windows program: cross-compilers (posix threads), Wine to run its
# tests, tclsh to generate SQLite's amalgamation, zip for its package and
# the font files it ships (Windows has no fontconfig).
WINDOWS_PACKAGES=(
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools
  wine wine64 libwine tcl zip
  fonts-dejavu-extra
)
if [ "$windows" = 1 ]; then PACKAGES+=("${WINDOWS_PACKAGES[@]}"); fi

missing=()
# One dpkg-query for all: each call costs a quarter of a second.
installed="$(dpkg-query -W -f='${Package} ${Status}\n' "${PACKAGES[@]}" 2>/dev/null |
             awk '/install ok installed/{print $1}')"
for p in "${PACKAGES[@]}"; do
  if ! grep -qxF "$p" <<<"$installed"; then missing+=("$p"); fi
done
if [ "${#missing[@]}" -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# A decimal-comma locale, so that the tests showing that numbers in the
# settings ignore the process locale can run.
if ! locale -a 2>/dev/null | grep -qi '^fr_FR\.utf-\?8$'; then
  if [ -f /etc/locale.gen ] && grep -q '^# *fr_FR.UTF-8 UTF-8' /etc/locale.gen; then
    $SUDO sed -i 's/^# *\(fr_FR.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  elif ! grep -q '^fr_FR.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null; then
    echo 'fr_FR.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
  fi
  $SUDO locale-gen >/dev/null
fi

# Debian's source packages (Dear ImGui, the Windows libraries): source lines
# for the archive this machine already uses, derived from its own binary
# entries (deb822 and one-line formats).
if ! apt-get indextargets 2>/dev/null | grep -q '^Identifier: Sources'; then
  src_list=/etc/apt/sources.list.d/velmora-deb-src.sources
  tmp="$(mktemp)"
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    [ "$f" = "$src_list" ] && continue
    awk 'BEGIN{RS=""; ORS="\n\n"} /(^|\n)Types:[^\n]*deb/ && !/deb-src/ {
           if ($0 ~ /(^|\n)Enabled: *no/) next;
           sub(/Types:[^\n]*/, "Types: deb-src"); print }' "$f" >>"$tmp"
  done
  if [ -f /etc/apt/sources.list ]; then
    grep -E '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' >"$tmp.list" || true
    if [ -s "$tmp.list" ]; then $SUDO cp "$tmp.list" /etc/apt/sources.list.d/velmora-deb-src.list; fi
    rm -f "$tmp.list"
  fi
  if [ -s "$tmp" ]; then $SUDO cp "$tmp" "$src_list"; fi
  rm -f "$tmp"
  $SUDO apt-get update -qq
fi

# Dear ImGui 1.86 from Debian's source package.
imgui_dir="$here/third_party/imgui"
if [ ! -f "$imgui_dir/imgui.h" ]; then
  work="$(mktemp -d)"
  (cd "$work" && apt-get source -qq --download-only imgui >/dev/null && dpkg-source -x --no-check imgui_*.dsc imgui-src >/dev/null)
  version="$(sed -n 's/^#define IMGUI_VERSION *"\(.*\)"/\1/p' "$work/imgui-src/imgui.h")"
  if [ "$version" != "1.86" ]; then
    echo "setup: Debian's imgui source is $version, Velmora needs 1.86" >&2
    exit 1
  fi
  mkdir -p "$here/third_party"
  rm -rf "$imgui_dir"
  mv "$work/imgui-src" "$imgui_dir"
  rm -rf "$work"
fi

if [ "$windows" = 1 ]; then
  # The win32 thread model lacks std::thread and std::mutex in GCC 12.
  triple=x86_64-w64-mingw32
  for tool in gcc g++; do
    if [ "$(readlink -f "/usr/bin/$triple-$tool")" != "/usr/bin/$triple-$tool-posix" ]; then
      $SUDO update-alternatives --set "$triple-$tool" "/usr/bin/$triple-$tool-posix" >/dev/null
    fi
  done
  "$here/scripts/windows_deps.sh" >/dev/null
fi
