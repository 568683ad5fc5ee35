#!/usr/bin/env bash
# Builds KelvoAgent and starts it on the current display; without a reachable
# display, inside a private virtual desktop. Arguments go to the program.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja >/dev/null
# The program and everything installed with it, so `cmake --install build` and cpack work after.
cmake --build build --target installable
# A build is never where the program is installed: no question about moving it.
export KELVO_SKIP_LOCATION_CHECK=1
# Link addresses ("kelvo://link?token=...") from the browser start this build.
bash scripts/register-url-scheme.sh build/KelvoAgent

if [ -n "${DISPLAY:-}" ] && xprop -root >/dev/null 2>&1; then
  exec build/KelvoAgent "$@"
fi
echo "run: no display reachable; starting KelvoAgent inside a virtual desktop" >&2
KELVO_SESSION_ANNOUNCE=1 exec bash scripts/desktop-session.sh build/KelvoAgent "$@"
