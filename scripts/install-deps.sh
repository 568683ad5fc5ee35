#!/usr/bin/env bash
# Installs every Debian package KelvoAgent needs to build, run and test.
# Idempotent: only missing packages are installed, and the package lists are
# refreshed only when something is missing.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build ccache pkg-config clang libclang-rt-14-dev clang-format
  # the manual pages, written from each program's --help
  help2man
  # the build's version, from its commit (and its test's scratch repository)
  git
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  # libraries
  libboost1.81-dev libboost-json1.81-dev libboost-url1.81-dev libssl-dev
  qt6-base-dev qt6-svg-dev libgl-dev
  libx11-dev libxext-dev libxtst-dev libxrandr-dev libxfixes-dev libxres-dev libxcomposite-dev
  libxdamage-dev libxi-dev
  libatspi2.0-dev libsecret-1-dev libglib2.0-dev libturbojpeg0-dev libpng-dev libicu-dev
  libavcodec-dev libavformat-dev libavutil-dev libswscale-dev libx264-dev
  # desktop session for tests and for running without a display
  xvfb xauth openbox dbus dbus-x11 at-spi2-core gnome-keyring libsecret-tools
  xterm x11-utils gtk-3-examples ffmpeg zsh procps libglib2.0-bin
  # compositing managers, under which the answer hold must still see what covers a window
  picom xcompmgr
  # a second window manager, for the desktop tests run under it (KELVO_SESSION_WM)
  metacity
  # package tests: the kelvo: handler registration and xdg-open's generic mode, Debian's checks
  desktop-file-utils xdg-utils lintian
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "install-deps: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
