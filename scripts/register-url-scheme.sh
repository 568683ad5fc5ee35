#!/usr/bin/env bash
# Registers a built KelvoAgent as this user's handler of "kelvo:" link addresses: writes the
# desktop entry to ~/.local/share/applications and makes it the default handler.
# Usage: scripts/register-url-scheme.sh /absolute/path/to/KelvoAgent
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

binary="$(realpath "$1")"
applications="${XDG_DATA_HOME:-$HOME/.local/share}/applications"
mkdir -p "$applications"
# Desktop-entry Exec values quote arguments with double quotes. A build started from a link
# asks no question about moving it to the installed location.
escaped="env KELVO_SKIP_LOCATION_CHECK=1 \"${binary//\"/\\\"}\""
sed "s|@KELVO_EXEC@|${escaped//|/\\|}|" resources/dev.kelvo.agent.desktop.in \
  > "$applications/dev.kelvo.agent.desktop"
icons="${XDG_DATA_HOME:-$HOME/.local/share}/icons/hicolor/scalable/apps"
mkdir -p "$icons" && cp resources/icons/dev.kelvo.agent.svg "$icons/"
if command -v xdg-mime >/dev/null 2>&1; then
  xdg-mime default dev.kelvo.agent.desktop x-scheme-handler/kelvo || true
fi
if command -v update-desktop-database >/dev/null 2>&1; then
  update-desktop-database "$applications" >/dev/null 2>&1 || true
fi
