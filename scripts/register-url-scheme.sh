#!/usr/bin/env bash
# Registers a built KelvoAgent as this user's handler of "kelvo:" link addresses: a launcher
# that starts the build, and a desktop entry of its own, dev.kelvo.agent.build.desktop, made the
# default handler. Its own id keeps it apart from the installed package's dev.kelvo.agent.desktop,
# which it would otherwise hide. README.md (Installing) says how to remove it.
# Usage: scripts/register-url-scheme.sh /absolute/path/to/KelvoAgent
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

binary="$(realpath "$1")"
data="${XDG_DATA_HOME:-$HOME/.local/share}"
applications="$data/applications"
launcher="$data/kelvo-agent/KelvoAgent-build"
mkdir -p "$applications" "$(dirname "$launcher")"

# The entry starts the launcher rather than the build: a build's path may hold spaces or quotes,
# which openers that split the Exec value at spaces (xdg-open's generic mode, on every desktop
# it does not know) cannot pass on. A build is never where the program is installed, so it asks
# nothing about moving itself there.
q="'"
{
  echo '#!/bin/sh'
  echo '# The build that scripts/register-url-scheme.sh registered as the "kelvo:" handler.'
  printf 'KELVO_SKIP_LOCATION_CHECK=1 exec %s "$@"\n' "$q${binary//$q/$q\\$q$q}$q"
} >"$launcher.new"
chmod 755 "$launcher.new"
mv -f "$launcher.new" "$launcher"
cmake -DPROGRAM="$launcher" -DOUTPUT="$applications/dev.kelvo.agent.build.desktop" \
  -P cmake/KelvoDesktopExec.cmake

# Earlier versions of this script wrote the build's entry under the package's id.
old="$applications/dev.kelvo.agent.desktop"
if [ -f "$old" ] && grep -q KELVO_SKIP_LOCATION_CHECK "$old"; then
  rm -f "$old"
fi

icons="$data/icons/hicolor/scalable/apps"
mkdir -p "$icons" && cp resources/icons/dev.kelvo.agent.svg "$icons/"
if command -v xdg-mime >/dev/null 2>&1; then
  xdg-mime default dev.kelvo.agent.build.desktop x-scheme-handler/kelvo || true
fi
if command -v update-desktop-database >/dev/null 2>&1; then
  update-desktop-database "$applications" >/dev/null 2>&1 || true
fi
