#!/usr/bin/env bash
# Takes docs/images/agent-cursor.png, working-frame.png and diagnostics-window.png: the tests that
# put the agent pointer, the working frame and the diagnostics window on show keep their pictures
# when KELVO_DOCS_IMAGES names a folder. The pointer and the frame are drawn on the private desktop
# session of scripts/desktop-session.sh; the diagnostics window is drawn off screen.
# Usage: scripts/docs-pictures.sh [BUILD_DIR] (default: build)
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(dirname "$here")
build=$(cd "${1:-$repo/build}" && pwd)

mkdir -p "$repo/docs/images"
export KELVO_DOCS_IMAGES="$repo/docs/images"
bash "$here/desktop-session.sh" ctest --test-dir "$build" -L desktop \
  -R "AgentCursorViewTest|WorkingIndicatorViewTest" --output-on-failure
ctest --test-dir "$build" -L unit -R "DiagnosticsWindowTest.SectionsInTheirOrder" --output-on-failure
echo "wrote docs/images/agent-cursor.png, working-frame.png and diagnostics-window.png"
