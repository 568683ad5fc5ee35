#!/usr/bin/env bash
# Takes the pictures of the everyday interface into docs/images/: the welcome window of a new
# owner (no connection yet), the main window with two connections and a day of activity, and the
# tray panel over the same state. Each runs the program on the simulated desktop inside the private
# session of scripts/desktop-session.sh, seeded through its settings file, and grabs the window
# by its place on the screen.
# Usage: scripts/interface-screenshots.sh [BUILD_DIR] (default: build)
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(dirname "$here")
build=$(cd "${1:-$repo/build}" && pwd)

if [ -z "${KELVO_SESSION_ROOT:-}" ]; then
  exec env KELVO_SESSION_SCREEN=${KELVO_SESSION_SCREEN:-1280x800x24} \
    bash "$here/desktop-session.sh" bash "$here/interface-screenshots.sh" "$build"
fi

work=$(mktemp -d)
agent=
finish() {
  if [ -n "$agent" ]; then
    kill -TERM "$agent" 2>/dev/null || true
    wait "$agent" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap finish EXIT
mkdir -p "$repo/docs/images"

# A stored list of the settings file: its JSON text as a data value.
data() { python3 -c 'import base64, json, sys; print(json.dumps({"$data": base64.b64encode(sys.argv[1].encode()).decode()}))' "$1"; }

# Starts the program with the settings file given as JSON text and the scenario's permissions.
start() {
  local settings=$1 permissions=$2
  [ -n "$agent" ] && { kill -TERM "$agent"; wait "$agent" 2>/dev/null || true; }
  printf '%s\n' "$settings" >"$work/settings.json"
  printf '{"permissions": %s}\n' "$permissions" >"$work/scenario.json"
  rm -f "$work/control"
  mkfifo "$work/control"
  # No service answers: the gateway address points at a closed port.
  echo '{"KelvoGatewayURL": "ws://127.0.0.1:9/"}' >"$work/info.json"
  KELVO_SETTINGS_FILE="$work/settings.json" KELVO_INFO_FILE="$work/info.json" \
    KELVO_SIM_SCENARIO="$work/scenario.json" KELVO_SIM_CONTROL="$work/control" \
    KELVO_SKIP_LOCATION_CHECK=1 "$build/KelvoAgent" --backend=sim 2>"$work/agent.log" &
  agent=$!
}

# The top-level window that the program names $1 (its title; the untitled tray panel is named
# after the program), as xwininfo's window selection.
window() {
  local id
  id=$(xwininfo -root -tree 2>/dev/null | grep -F "\"$1\": (\"KelvoAgent\"" | awk '{print $1; exit}')
  [ -n "$id" ] && echo "-id $id"
}

# Waits for the mapped window named $1 and grabs it into docs/images/$2.
shoot() {
  local file=$2 info= which=
  for _ in $(seq 200); do
    which=$(window "$1" || true)
    [ -n "$which" ] && info=$(xwininfo $which 2>/dev/null || true)
    grep -q 'Map State: IsViewable' <<<"$info" && break
    sleep 0.1
  done
  grep -q 'Map State: IsViewable' <<<"$info" || { cat "$work/agent.log" >&2; exit 1; }
  sleep 1  # let it paint
  info=$(xwininfo $which)
  local x y w h
  x=$(awk '/Absolute upper-left X/ {print $4}' <<<"$info")
  y=$(awk '/Absolute upper-left Y/ {print $4}' <<<"$info")
  w=$(awk '/Width:/ {print $2}' <<<"$info")
  h=$(awk '/Height:/ {print $2}' <<<"$info")
  ffmpeg -loglevel error -y -f x11grab -draw_mouse 0 -video_size "${w}x${h}" -i "$DISPLAY+$x,$y" \
    -frames:v 1 -pix_fmt rgb24 "$repo/docs/images/$file"
  echo "wrote docs/images/$file"
}

# 1. A new owner: the display is readable, the accessibility bus is off, nothing linked.
start '{}' '{"accessibility": false, "screenRecording": true}'
shoot "Welcome to Kelvo" welcome-window.png

# 2. Two connections and today's activity.
now=$(date +%s)
at() { echo $(( now - 978307200 - $1 )); }
connections=$(data '[{"id": "conn_1", "platformName": "Acme Agents", "scopes": ["screen", "input", "shell"], "policy": {}},
  {"id": "conn_2", "platformName": "Northwind Ops", "scopes": ["screen", "files", "record"], "policy": {}}]')
activity=$(data "[
  {\"id\": \"6F1C1D8E-6C55-4B0E-9E0A-000000000006\", \"at\": $(at 60), \"platformName\": \"Acme Agents\", \"summary\": \"Clicked Send in Mail\", \"kind\": \"actions\", \"agentName\": \"Inbox helper\"},
  {\"id\": \"6F1C1D8E-6C55-4B0E-9E0A-000000000005\", \"at\": $(at 300), \"platformName\": \"Acme Agents\", \"summary\": \"Ran git status\", \"kind\": \"terminal\", \"detail\": \"On branch main\\nnothing to commit\"},
  {\"id\": \"6F1C1D8E-6C55-4B0E-9E0A-000000000004\", \"at\": $(at 900), \"platformName\": \"Northwind Ops\", \"summary\": \"Took a screenshot\", \"kind\": \"screen\"},
  {\"id\": \"6F1C1D8E-6C55-4B0E-9E0A-000000000003\", \"at\": $(at 1800), \"platformName\": \"Northwind Ops\", \"summary\": \"Recording saved\", \"kind\": \"recording\"},
  {\"id\": \"6F1C1D8E-6C55-4B0E-9E0A-000000000002\", \"at\": $(at 3600), \"platformName\": \"Northwind Ops\", \"summary\": \"Connected\", \"kind\": \"connection\", \"detail\": \"screen, files, record\"},
  {\"id\": \"6F1C1D8E-6C55-4B0E-9E0A-000000000001\", \"at\": $(at 3700), \"platformName\": \"Acme Agents\", \"summary\": \"Connected\", \"kind\": \"connection\"}]")
seeded="{\"kelvo.welcomeSeen\": true, \"kelvo.recording.mode\": \"local\", \"kelvo.connections\": $connections, \"kelvo.activity\": $activity}"
start "$seeded" '{"accessibility": true, "screenRecording": true}'
shoot "Kelvo" main-window.png

# 3. The tray panel over the same state, opened as a click on the tray icon would.
echo "panel open" >"$work/control"
shoot "KelvoAgent" tray-panel.png
