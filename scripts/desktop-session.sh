#!/usr/bin/env bash
# Runs a command inside a private desktop session and stops everything it
# started, by pid, when the command ends (also when it fails or is signalled):
#   Xvfb (display chosen with -displayfd), a D-Bus session bus (dbus-run-session),
#   the accessibility bus, an unlocked gnome-keyring, openbox,
#   with private HOME and XDG_* folders and GSETTINGS_BACKEND=memory.
# Usage: scripts/desktop-session.sh COMMAND [ARG...]
# The command's exit status is the script's. KELVO_SESSION_SCREEN sets the
# screen geometry (default 1920x1080x24); KELVO_SESSION_WM the window manager's
# command (default openbox --sm-disable; metacity --replace, for one).
set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
pids=()

stop_started() {
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill -TERM "${pids[i]}" 2>/dev/null
  done
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    local n=0
    while kill -0 "${pids[i]}" 2>/dev/null && [ $n -lt 30 ]; do
      sleep 0.1
      n=$((n + 1))
    done
    kill -KILL "${pids[i]}" 2>/dev/null
    wait "${pids[i]}" 2>/dev/null
  done
  pids=()
}

wait_for() {  # wait_for <tenths of a second> <command...>
  local limit=$1 n=0
  shift
  until "$@" >/dev/null 2>&1; do
    n=$((n + 1))
    [ $n -ge "$limit" ] && return 1
    sleep 0.1
  done
}

if [ "${1:-}" = "--inside-bus" ]; then
  # Second stage: runs under dbus-run-session with DISPLAY already set.
  shift
  trap stop_started EXIT
  trap 'exit 143' TERM INT

  record() {  # the outer stage stops these too, should this stage be cut short
    pids+=("$1")
    echo "$1" >>"$KELVO_SESSION_ROOT/pids"
  }
  echo $$ >>"$KELVO_SESSION_ROOT/pids"

  /usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
  record $!

  keyring_password=$(head -c 24 /dev/urandom | base64)
  gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 \
    <<<"$keyring_password" &
  record $!
  unset keyring_password

  # Split into words on purpose: a command and its arguments.
  # shellcheck disable=SC2086
  ${KELVO_SESSION_WM:-openbox --sm-disable} >/dev/null 2>&1 &
  record $!

  wait_for 100 dbus-send --session --print-reply --dest=org.freedesktop.DBus / \
    org.freedesktop.DBus.GetNameOwner string:org.freedesktop.secrets ||
    echo "desktop-session: the keyring did not start" >&2
  wait_for 100 dbus-send --session --print-reply --dest=org.freedesktop.DBus / \
    org.freedesktop.DBus.GetNameOwner string:org.a11y.Bus ||
    echo "desktop-session: the accessibility bus did not start" >&2
  # xprop says "no such atom" with success: the window's id is what tells.
  wait_for 100 sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"' ||
    echo "desktop-session: the window manager did not start" >&2

  "$@" &
  command_pid=$!
  record "$command_pid"
  wait "$command_pid"
  status=$?
  exit $status
fi

if [ $# -eq 0 ]; then
  echo "usage: $0 COMMAND [ARG...]" >&2
  exit 2
fi

root=$(mktemp -d "${TMPDIR:-/tmp}/kelvo-session.XXXXXX")
cleanup() {
  if [ -f "$root/pids" ]; then
    while read -r pid; do pids+=("$pid"); done <"$root/pids"
  fi
  stop_started
  rm -rf "$root"
}
trap cleanup EXIT
trap 'exit 143' TERM INT

export KELVO_SESSION_ROOT="$root"
export HOME="$root/home"
export XDG_CONFIG_HOME="$root/config" XDG_DATA_HOME="$root/data" XDG_CACHE_HOME="$root/cache"
export XDG_STATE_HOME="$root/state" XDG_RUNTIME_DIR="$root/runtime"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_STATE_HOME" \
  "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
export GSETTINGS_BACKEND=memory
export NO_AT_BRIDGE=0 QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
unset DBUS_SESSION_BUS_ADDRESS SESSION_MANAGER XDG_SESSION_ID WAYLAND_DISPLAY

Xvfb -displayfd 3 -screen 0 "${KELVO_SESSION_SCREEN:-1920x1080x24}" -nolisten tcp \
  +extension RANDR 3>"$root/display" >/dev/null 2>&1 &
pids+=($!)
# Tests that bound what the server does for a window count its time apart from other work's.
export KELVO_SESSION_X_PID=$!
if ! wait_for 100 test -s "$root/display"; then
  echo "desktop-session: Xvfb did not start" >&2
  exit 1
fi
export DISPLAY=":$(head -n 1 "$root/display")"
if [ -n "${KELVO_SESSION_ANNOUNCE:-}" ]; then
  echo "desktop-session: virtual desktop on DISPLAY=$DISPLAY" \
    "(${KELVO_SESSION_SCREEN:-1920x1080x24}, private HOME $HOME)" >&2
fi

dbus-run-session -- "$here/desktop-session.sh" --inside-bus "$@" &
pids+=($!)
wait "${pids[-1]}"
status=$?
exit $status
