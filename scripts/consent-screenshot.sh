#!/usr/bin/env bash
# Takes docs/images/consent-window.png: the consent window as the owner sees it when a link
# arrives, on the private desktop session of scripts/desktop-session.sh. A small stand-in service
# on 127.0.0.1 answers the link's resolve call with a sample offer.
# Usage: scripts/consent-screenshot.sh [BUILD_DIR] (default: build)
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(dirname "$here")
build=$(cd "${1:-$repo/build}" && pwd)

if [ -z "${KELVO_SESSION_ROOT:-}" ]; then
  exec env KELVO_SESSION_SCREEN=${KELVO_SESSION_SCREEN:-640x560x24} \
    bash "$here/desktop-session.sh" bash "$here/consent-screenshot.sh" "$build"
fi

work=$(mktemp -d)
pids=()
finish() {
  local pid
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap finish EXIT

# The stand-in service: one answer for the resolve call, 404 for anything else.
cat >"$work/service.py" <<'EOF'
import http.server, json, sys
OFFER = {"platform": {"name": "Acme Agents", "verifiedDomain": "acme.example"},
         "requestedScopes": ["screen", "input", "shell", "files"], "machineId": "m-1"}
class Handler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        self.rfile.read(int(self.headers.get("Content-Length", 0)))
        ok = self.path.endswith("/machines/link/resolve")
        body = json.dumps(OFFER if ok else {"error": {"message": "not here"}}).encode()
        self.send_response(200 if ok else 404)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *args):
        pass
server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
EOF
python3 "$work/service.py" >"$work/port" &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.1; done
port=$(head -n 1 "$work/port")

echo "{\"KelvoGatewayURL\": \"ws://127.0.0.1:$port/\"}" >"$work/info.json"
# The welcome window of a new owner would come up over it.
echo '{"kelvo.welcomeSeen": true}' >"$work/settings.json"
KELVO_SETTINGS_FILE="$work/settings.json" KELVO_INFO_FILE="$work/info.json" \
  KELVO_SKIP_LOCATION_CHECK=1 "$build/KelvoAgent" --backend=sim "kelvo://link?token=sample" 2>"$work/agent.log" &
pids+=($!)

# The offer is on show once the program says so; give the window a moment to paint.
for _ in $(seq 200); do grep -q "Link resolved" "$work/agent.log" && break; sleep 0.1; done
grep -q "Link resolved" "$work/agent.log" || { cat "$work/agent.log" >&2; exit 1; }
sleep 1

mkdir -p "$repo/docs/images"
ffmpeg -loglevel error -y -f x11grab -i "$DISPLAY" -frames:v 1 "$repo/docs/images/consent-window.png"
echo "wrote docs/images/consent-window.png"
