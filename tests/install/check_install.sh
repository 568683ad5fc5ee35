#!/usr/bin/env bash
# Installs the build into a scratch DESTDIR under a prefix and checks the layout;
# with "package", also builds the Debian package and checks its control data.
# Usage: check_install.sh <build dir> [package]
set -euo pipefail
build="$1"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

prefix=/opt/kelvo-test
DESTDIR="$scratch/root" cmake --install "$build" --prefix "$prefix" >/dev/null
root="$scratch/root$prefix"

for f in libexec/kelvo-agent/KelvoAgent bin/kelvo-rest-schema; do
  [[ -x "$root/$f" && ! -L "$root/$f" ]] || fail "$f is not an installed executable"
done
[[ -f "$root/libexec/kelvo-agent/KelvoAgent.info.json" ]] || fail "info file not beside the program"
[[ "$(readlink "$root/bin/KelvoAgent")" == ../libexec/kelvo-agent/KelvoAgent ]] ||
  fail "bin/KelvoAgent is not a relative link to the program"
[[ -f "$root/share/icons/hicolor/scalable/apps/dev.kelvo.agent.svg" ]] || fail "icon missing"
desktop="$root/share/applications/dev.kelvo.agent.desktop"
[[ -f "$desktop" ]] || fail "desktop entry missing"
grep -qx "Exec=\"$prefix/bin/KelvoAgent\" %u" "$desktop" || fail "desktop Exec: $(grep Exec "$desktop")"
grep -qx 'MimeType=x-scheme-handler/kelvo;' "$desktop" || fail "no kelvo: handler"
grep -qx 'Icon=dev.kelvo.agent' "$desktop" || fail "desktop Icon"
# Nothing else: no tests, benchmarks or fuzz targets.
unexpected="$(cd "$root" && find . -type f -o -type l | sort | grep -v -x -e ./bin/KelvoAgent \
  -e ./bin/kelvo-rest-schema -e ./libexec/kelvo-agent/KelvoAgent \
  -e ./libexec/kelvo-agent/KelvoAgent.info.json -e ./share/applications/dev.kelvo.agent.desktop \
  -e ./share/icons/hicolor/scalable/apps/dev.kelvo.agent.svg || true)"
[[ -z "$unexpected" ]] || fail "unexpected installed files: $unexpected"

if [[ "${2:-}" == package ]]; then
  (cd "$scratch" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/pkg" >/dev/null)
  deb="$(ls "$scratch"/pkg/*.deb)"
  info="$(dpkg-deb -I "$deb")"
  echo "$info"
  grep -q '^ Package: kelvo-agent$' <<<"$info" || fail "package name"
  depends="$(grep '^ Depends:' <<<"$info")" || fail "no Depends"
  for dep in libqt6widgets6 libx11-6 libxtst6 libsecret-1-0 qt6-qpa-plugins libavformat libswscale; do
    grep -q "$dep" <<<"$depends" || fail "Depends lacks $dep"
  done
  contents="$(dpkg-deb -c "$deb")"
  grep -q '/libexec/kelvo-agent/KelvoAgent.info.json$' <<<"$contents" ||
    fail "package lacks the info file"
  grep -q '/bin/KelvoAgent -> ../libexec/kelvo-agent/KelvoAgent$' <<<"$contents" ||
    fail "package lacks the program link"
fi
echo OK
