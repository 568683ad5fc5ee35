#!/usr/bin/env bash
# Takes docs/images/agent-cursor.png, working-frame.png, diagnostics-window.png and
# tray-icon-dark-panel.png, tray-icon-light-panel.png and update-status.png: the tests that put
# the agent pointer, the working frame, the diagnostics window, the tray icon and the main window
# of an update waiting for the restart on show keep their pictures when KELVO_DOCS_IMAGES names a
# folder. The pointer, the frame and the tray icon (the program in a test's tray) are drawn on
# the private desktop session of scripts/desktop-session.sh; the two windows are drawn off screen.
# Usage: scripts/docs-pictures.sh [BUILD_DIR] (default: build)
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(dirname "$here")
build=$(cd "${1:-$repo/build}" && pwd)

mkdir -p "$repo/docs/images"
export KELVO_DOCS_IMAGES="$repo/docs/images"
bash "$here/desktop-session.sh" ctest --test-dir "$build" -L desktop \
  -R "AgentCursorViewTest|WorkingIndicatorViewTest|TheTrayIconStandsOutFromDarkAndLightPanels" \
  --output-on-failure
ctest --test-dir "$build" -L unit \
  -R "DiagnosticsWindowTest.SectionsInTheirOrder|MainWindowTest.AnUpdateWaitingOffersTheRestart" \
  --output-on-failure
echo "wrote docs/images/agent-cursor.png, working-frame.png, diagnostics-window.png," \
  "tray-icon-dark-panel.png, tray-icon-light-panel.png and update-status.png"
