#!/usr/bin/env bash
# Takes the pictures of the everyday interface into docs/images/: the welcome window of a new
# owner (no connection yet), the main window of a linked computer with two connections, a day of
# activity and two live agents, and the tray panel over the same state. Each runs the program on
# the simulated desktop inside the private session of scripts/desktop-session.sh, seeded through
# its settings file and secret store, and grabs the window by its place on the screen. A small
# stand-in service on 127.0.0.1 takes the linked program's connection and names the live agents.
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
service=
finish() {
  local pid
  for pid in $agent $service; do
    kill -TERM "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap finish EXIT
mkdir -p "$repo/docs/images"

# A stored list of the settings file: its JSON text as a data value.
data() { python3 -c 'import base64, json, sys; print(json.dumps({"$data": base64.b64encode(sys.argv[1].encode()).decode()}))' "$1"; }

# The stand-in service: accepts the program's WebSocket, names two live agents, answers pings and
# ignores everything else.
cat >"$work/service.py" <<'EOF'
import base64, hashlib, json, socketserver, struct

AGENTS = {"id": "agents", "method": "agents.update", "params": {
    "holder": {"ref": "a1", "name": "Inbox helper", "task": "Answering mail",
               "connectionId": "conn_1", "since": "2026-01-01T10:00:00.000Z"},
    "waiting": [{"ref": "a2", "name": "Report writer", "connectionId": "conn_2",
                 "since": "2026-01-01T10:01:00.000Z"}],
    "paused": []}}

def frame(opcode, payload):
    head = bytes([0x80 | opcode])
    if len(payload) < 126:
        head += bytes([len(payload)])
    elif len(payload) < 65536:
        head += bytes([126]) + struct.pack(">H", len(payload))
    else:
        head += bytes([127]) + struct.pack(">Q", len(payload))
    return head + payload

class Handler(socketserver.StreamRequestHandler):
    def handle(self):
        key = None
        while True:
            line = self.rfile.readline()
            if line in (b"", b"\r\n"):
                break
            name, _, value = line.decode("latin-1").partition(":")
            if name.strip().lower() == "sec-websocket-key":
                key = value.strip()
        if key is None:
            self.wfile.write(b"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n")
            return
        accept = base64.b64encode(hashlib.sha1(
            (key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11").encode()).digest()).decode()
        self.wfile.write(("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                          "Connection: Upgrade\r\nSec-WebSocket-Accept: " + accept +
                          "\r\n\r\n").encode())
        self.wfile.write(frame(1, json.dumps(AGENTS).encode()))
        while True:
            head = self.rfile.read(2)
            if len(head) < 2:
                return
            opcode, length = head[0] & 0x0F, head[1] & 0x7F
            if length == 126:
                length = struct.unpack(">H", self.rfile.read(2))[0]
            elif length == 127:
                length = struct.unpack(">Q", self.rfile.read(8))[0]
            mask = self.rfile.read(4) if head[1] & 0x80 else b"\0\0\0\0"
            payload = bytes(b ^ mask[i % 4] for i, b in enumerate(self.rfile.read(length)))
            if opcode == 8:
                return
            if opcode == 9:
                self.wfile.write(frame(10, payload))

class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True

server = Server(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
EOF
python3 "$work/service.py" >"$work/port" &
service=$!
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.1; done
port=$(head -n 1 "$work/port")

# Starts the program with the settings file given as JSON text, the scenario's permissions and,
# when $3 is "linked", a machine token in its secret store.
start() {
  local settings=$1 permissions=$2 secrets='[]'
  [ "${3:-}" = linked ] &&
    secrets='[{"service": "dev.kelvo.agent", "account": "machine_token", "value": "sample"}]'
  [ -n "$agent" ] && { kill -TERM "$agent"; wait "$agent" 2>/dev/null || true; }
  printf '%s\n' "$settings" >"$work/settings.json"
  printf '{"permissions": %s, "secrets": %s}\n' "$permissions" "$secrets" >"$work/scenario.json"
  rm -f "$work/control"
  mkfifo "$work/control"
  echo "{\"KelvoGatewayURL\": \"ws://127.0.0.1:$port/\"}" >"$work/info.json"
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

# 2. Linked and connected: two connections, today's activity and two live agents.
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
start "$seeded" '{"accessibility": true, "screenRecording": true}' linked
shoot "Kelvo" main-window.png

# 3. The tray panel over the same state, opened as a click on the tray icon would.
echo "panel open" >"$work/control"
shoot "KelvoAgent" tray-panel.png
