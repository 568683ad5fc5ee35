#!/usr/bin/env bash
# Installs the build under a scratch prefix and checks the layout;
# with "package", also builds the Debian package and checks its control data,
# its paths, its documentation, that it upgrades the package of the previous
# commit while that one runs, and that its "kelvo:" handler is registered and
# opened by xdg-open's generic mode. Nothing is installed on this system: dpkg
# installs into a scratch root of its own.
# Usage: check_install.sh <build dir> [package]
set -euo pipefail
build="$1"
here="$(cd "$(dirname "$0")" && pwd)"
scratch="$(mktemp -d)"
started=()
cleanup() {
  for pid in "${started[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# The desktop entry's Exec value: the path bare unless it holds a character the
# entry format reserves (openers such as xdg-open's generic mode cannot read a
# quoted one), then quoted and escaped.
cat >"$scratch/exec.cmake" <<'CMAKE'
include("${SOURCE}/cmake/KelvoDesktopExec.cmake")
function(check path expected)
  kelvo_desktop_exec("${path}" value)
  if(NOT value STREQUAL expected)
    message(FATAL_ERROR "Exec for ${path}: ${value}, expected ${expected}")
  endif()
endfunction()
check("/usr/bin/KelvoAgent" "/usr/bin/KelvoAgent")
check("/opt/k=v/é/KelvoAgent" "/opt/k=v/é/KelvoAgent")
check("/opt/100%/KelvoAgent" "/opt/100%%/KelvoAgent")
check("/opt/my apps/KelvoAgent" "\"/opt/my apps/KelvoAgent\"")
check("/opt/a;b/KelvoAgent" "\"/opt/a;b/KelvoAgent\"")
check("/opt/~k/KelvoAgent" "\"/opt/~k/KelvoAgent\"")
check("/opt/a\tb/KelvoAgent" "\"/opt/a\\tb/KelvoAgent\"")
# ", `, $ and \ escaped for the quoting, then every \ doubled for the string value.
check("/opt/a\"b/KelvoAgent" "\"/opt/a\\\\\"b/KelvoAgent\"")
check("/opt/a`b/KelvoAgent" "\"/opt/a\\\\`b/KelvoAgent\"")
check("/opt/$HOME/KelvoAgent" "\"/opt/\\\\$HOME/KelvoAgent\"")
check("/opt/a\\b/KelvoAgent" "\"/opt/a\\\\\\\\b/KelvoAgent\"")
CMAKE
cmake -DSOURCE="$here/../.." -P "$scratch/exec.cmake" || fail "desktop Exec quoting"

# DESTDIR is exercised by the package below; this install under a plain prefix
# holds a program that the opener check can start.
prefix="$scratch/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
root="$prefix"

for f in libexec/kelvo-agent/KelvoAgent bin/kelvo-rest-schema; do
  [[ -x "$root/$f" && ! -L "$root/$f" ]] || fail "$f is not an installed executable"
done
[[ -f "$root/libexec/kelvo-agent/KelvoAgent.info.json" ]] || fail "info file not beside the program"
[[ "$(readlink "$root/bin/KelvoAgent")" == ../libexec/kelvo-agent/KelvoAgent ]] ||
  fail "bin/KelvoAgent is not a relative link to the program"
[[ -f "$root/share/icons/hicolor/scalable/apps/dev.kelvo.agent.svg" ]] || fail "icon missing"
desktop="$root/share/applications/dev.kelvo.agent.desktop"
[[ -f "$desktop" ]] || fail "desktop entry missing"
grep -qx "Exec=$prefix/bin/KelvoAgent %u" "$desktop" || fail "desktop Exec: $(grep Exec "$desktop")"
grep -qx 'MimeType=x-scheme-handler/kelvo;' "$desktop" || fail "no kelvo: handler"
grep -qx 'Icon=dev.kelvo.agent' "$desktop" || fail "desktop Icon"
# Nothing else: no tests, benchmarks or fuzz targets.
unexpected="$(cd "$root" && find . -type f -o -type l | sort | grep -v -x -e ./bin/KelvoAgent \
  -e ./bin/kelvo-rest-schema -e ./libexec/kelvo-agent/KelvoAgent \
  -e ./libexec/kelvo-agent/KelvoAgent.info.json -e ./share/applications/dev.kelvo.agent.desktop \
  -e ./share/icons/hicolor/scalable/apps/dev.kelvo.agent.svg -e ./share/man/man1/KelvoAgent.1.gz \
  -e ./share/man/man1/kelvo-rest-schema.1.gz || true)"
[[ -z "$unexpected" ]] || fail "unexpected installed files: $unexpected"

# The packaging steps build `installable` and nothing else (scripts/run.sh), so
# every program installed must be one of its targets.
if [[ -f "$build/build.ninja" ]]; then
  built="$(ninja -C "$build" -t query installable | sed -n '/input:/,/outputs:/{s/^ *//;p}')"
  while IFS= read -r program; do
    grep -qx "$(basename "$program")" <<<"$built" || fail "installable does not build $program"
  done < <(cd "$root" && find . -type f -perm -u+x)
fi

# Opens `link` with xdg-open's generic mode (every desktop it does not know), or with `gio open`
# as the first argument says, for a user whose home is $scratch/home and whose data folders
# are `data dirs`. The entry's program records in $scratch/opened what it was given.
open_link() {
  local opener="$1" data_dirs="$2" link="$3"
  rm -f "$scratch/opened"
  mkdir -p "$scratch/home"
  local command=(xdg-open "$link")
  [[ "$opener" == gio ]] && command=(gio open "$link")
  env -i PATH="$PATH" HOME="$scratch/home" DISPLAY=:99 XDG_DATA_HOME="$scratch/home/data" \
    XDG_DATA_DIRS="$data_dirs" XDG_CONFIG_HOME="$scratch/home/config" \
    XDG_CONFIG_DIRS="$scratch/home/config" "${command[@]}" || return 1
  # gio hands the start to a child of its own.
  for _ in $(seq 50); do [[ -s "$scratch/opened" ]] && return 0; sleep 0.1; done
}

if ! command -v update-desktop-database >/dev/null || ! command -v xdg-open >/dev/null; then
  echo "SKIP: desktop-file-utils or xdg-utils missing: the kelvo: handlers are not checked" >&2
  openers=false
else
  openers=true
fi

# The build's own handler (scripts/register-url-scheme.sh, which scripts/run.sh runs): an entry
# of its own id, so an installed package's entry is not hidden by it (one that an earlier version
# wrote under the package's id goes), that every opener starts from a build folder whose path
# holds a space and a quote; the build asks nothing about moving itself.
if $openers; then
  build_copy="$scratch/my builds/it's here/KelvoAgent"
  mkdir -p "$(dirname "$build_copy")"
  printf '#!/bin/sh\n{ echo "skip=$KELVO_SKIP_LOCATION_CHECK"; printf "%%s\\n" "$@"; } > "%s"\n' \
    "$scratch/opened" >"$build_copy"
  chmod +x "$build_copy"
  mkdir -p "$scratch/home/data/applications"
  printf '[Desktop Entry]\nExec=env KELVO_SKIP_LOCATION_CHECK=1 /old/KelvoAgent %%u\n' \
    >"$scratch/home/data/applications/dev.kelvo.agent.desktop"
  env -i PATH="$PATH" HOME="$scratch/home" XDG_DATA_HOME="$scratch/home/data" \
    XDG_CONFIG_HOME="$scratch/home/config" bash "$here/../../scripts/register-url-scheme.sh" \
    "$build_copy" || fail "register-url-scheme.sh"
  build_entry="$scratch/home/data/applications/dev.kelvo.agent.build.desktop"
  [[ -f "$build_entry" ]] || fail "the build's entry is not dev.kelvo.agent.build.desktop"
  [[ ! -e "$scratch/home/data/applications/dev.kelvo.agent.desktop" ]] ||
    fail "the build's entry of an earlier version hides the package's"
  desktop-file-validate "$build_entry" || fail "the build's desktop entry does not validate"
  for opener in xdg-open gio; do
    open_link "$opener" "$scratch/no-data" 'kelvo://link?token=build' ||
      fail "$opener did not open the link with the build's entry: $(grep Exec "$build_entry")"
    [[ "$(cat "$scratch/opened" 2>/dev/null)" == $'skip=1\nkelvo://link?token=build' ]] ||
      fail "$opener: the build was not given the link as it should: $(cat "$scratch/opened" 2>/dev/null)"
  done
  rm -rf "$scratch/home"
fi

if [[ "${2:-}" != package ]]; then
  echo OK
  exit 0
fi

# The package of this tree, whatever prefix it was configured for (a default
# tree has /usr/local).
echo "build prefix: $(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")"
(cd "$scratch" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/pkg" >/dev/null)
deb="$(ls "$scratch"/pkg/*.deb)"
dpkg-deb -I "$deb"
[[ "$(dpkg-deb -f "$deb" Package)" == kelvo-agent ]] || fail "package name"
depends="$(dpkg-deb -f "$deb" Depends)"
for dep in libqt6widgets6 libx11-6 libxtst6 libsecret-1-0 qt6-qpa-plugins libavformat libswscale \
  zsh; do
  grep -qE "(^|, )$dep" <<<"$depends" || fail "Depends lacks $dep"
done
recommends="$(dpkg-deb -f "$deb" Recommends)"
for rec in xdg-utils desktop-file-utils 'gnome-keyring \| '; do
  grep -qE "(^|, )$rec" <<<"$recommends" || fail "Recommends lacks $rec: $recommends"
done

# Every path under /usr, owned by root; the only directories of the package's
# own are its program's and its documentation's, the rest are the system's.
listing="$(dpkg-deb -c "$deb")"
paths="$(awk '{print $6}' <<<"$listing")"
[[ -z "$(awk '$2 != "root/root"' <<<"$listing")" ]] || fail "not owned by root: $listing"
outside="$(grep -v -e '^\./$' -e '^\./usr/' <<<"$paths" || true)"
[[ -z "$outside" ]] || fail "paths outside /usr: $outside"
grep -q '^\./usr/local/' <<<"$paths" && fail "paths under /usr/local: $paths"
directories="$(grep '/$' <<<"$paths" | grep -v -x -e ./ -e ./usr/ -e ./usr/bin/ -e ./usr/libexec/ \
  -e ./usr/share/ -e ./usr/share/applications/ -e ./usr/share/doc/ -e ./usr/share/icons/ \
  -e ./usr/share/icons/hicolor/ -e ./usr/share/icons/hicolor/scalable/ \
  -e ./usr/share/icons/hicolor/scalable/apps/ -e ./usr/share/man/ -e ./usr/share/man/man1/ || true)"
[[ "$directories" == $'./usr/libexec/kelvo-agent/\n./usr/share/doc/kelvo-agent/' ]] ||
  fail "directories of the package's own: $directories"
files="$(grep -v '/$' <<<"$paths" | sort)"
[[ "$files" == "./usr/bin/KelvoAgent
./usr/bin/kelvo-rest-schema
./usr/libexec/kelvo-agent/KelvoAgent
./usr/libexec/kelvo-agent/KelvoAgent.info.json
./usr/share/applications/dev.kelvo.agent.desktop
./usr/share/doc/kelvo-agent/changelog.gz
./usr/share/doc/kelvo-agent/copyright
./usr/share/icons/hicolor/scalable/apps/dev.kelvo.agent.svg
./usr/share/man/man1/KelvoAgent.1.gz
./usr/share/man/man1/kelvo-rest-schema.1.gz" ]] || fail "package files: $files"
grep -q '/bin/KelvoAgent -> ../libexec/kelvo-agent/KelvoAgent$' <<<"$listing" ||
  fail "package lacks the program link"

unpacked="$scratch/unpacked"
dpkg-deb -x "$deb" "$unpacked"
# The program's installed location is the package's (a default tree compiles /usr/local in).
grep -qaF /usr/libexec/kelvo-agent/KelvoAgent "$unpacked/usr/libexec/kelvo-agent/KelvoAgent" ||
  fail "the program does not know the package's location"
packaged_desktop="$unpacked/usr/share/applications/dev.kelvo.agent.desktop"
grep -qx 'Exec=/usr/bin/KelvoAgent %u' "$packaged_desktop" ||
  fail "packaged desktop Exec: $(grep Exec "$packaged_desktop")"

# Documentation: the copyright file, and the changelog as Debian compresses it
# (gzip -9n: no name, no time stamp), its last entry this package's version.
doc="$unpacked/usr/share/doc/kelvo-agent"
head -1 "$doc/copyright" | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/' ||
  fail "copyright file"
gzip -t "$doc/changelog.gz" || fail "changelog is not gzip"
[[ "$(od -An -tx1 -j3 -N5 "$doc/changelog.gz" | tr -d ' ')" == 0000000000 ]] ||
  fail "changelog keeps a name or a time stamp"
version="$(dpkg-deb -f "$deb" Version)"
zcat "$doc/changelog.gz" | head -1 | grep -qF "kelvo-agent ($version) " ||
  fail "changelog's last entry is not $version: $(zcat "$doc/changelog.gz" | head -1)"

# Debian's own checks of a package: no error and no warning.
command -v lintian >/dev/null || fail "lintian is missing (scripts/install-deps.sh installs it)"
lintian --fail-on error,warning "$deb" || fail "lintian finds errors or warnings in the package"

# The package's version is the build's (cmake/KelvoVersion.cmake), as the program says it.
info_version() { sed -n 's/.*"CFBundleShortVersionString": *"\([^"]*\)".*/\1/p' "$1"; }
[[ "$version" == "$(info_version "$build/KelvoAgent.info.json")" ]] ||
  fail "package version $version is not the build's $(info_version "$build/KelvoAgent.info.json")"

# An upgrade from the package of the previous commit while its program runs, as an owner's apt
# does. That package is this one stamped with the previous commit's version (its control data
# and its info file, which the program reads its version from): building the previous commit
# again would double the time of the suite. dpkg installs both into a scratch root with a
# database of its own, which holds no other package: the dependencies are this system's.
release="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"
cmake -DSOURCE="$here/../.." -DRELEASE="$release" -DCOMMIT=HEAD~1 \
  -DVERSION_OUT="$scratch/previous" -P "$here/../../cmake/KelvoVersion.cmake"
previous="$(cat "$scratch/previous")"
# Without the previous commit (a source archive, a first commit): an earlier release.
dpkg --compare-versions "$version" gt "$previous" || previous=0
earlier="$scratch/earlier"
dpkg-deb -R "$deb" "$earlier"
sed -i "s/^Version: .*/Version: $previous/" "$earlier/DEBIAN/control"
info="$earlier/usr/libexec/kelvo-agent/KelvoAgent.info.json"
sed -i "s/\"CFBundleShortVersionString\": *\"[^\"]*\"/\"CFBundleShortVersionString\": \"$previous\"/" "$info"
[[ "$(info_version "$info")" == "$previous" ]] || fail "the earlier package's info file: $(cat "$info")"
(cd "$earlier" && find usr -type f -exec md5sum {} + >DEBIAN/md5sums)
dpkg-deb --root-owner-group -Znone -b "$earlier" "$scratch/earlier.deb" >/dev/null
rm -rf "$earlier"

root="$scratch/root"
mkdir -p "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/info"
touch "$root/var/lib/dpkg/status"
in_root() {
  PATH="$PATH:/usr/sbin:/sbin" dpkg --root="$root" --log="$scratch/dpkg.log" --force-depends \
    --force-not-root --force-script-chrootless "$@" >>"$scratch/dpkg.out" 2>&1 ||
    fail "dpkg $*: $(cat "$scratch/dpkg.out")"
}
installed_version() { dpkg-query --admindir="$root/var/lib/dpkg" -W -f '${Version}' kelvo-agent; }
in_root -i "$scratch/earlier.deb"
[[ "$(installed_version)" == "$previous" ]] || fail "installed: $(installed_version)"

# The program as the owner's desktop runs it, here on the simulated desktop, with settings and a
# runtime folder of its own.
mkdir -p "$scratch/home" && mkdir -m 0700 "$scratch/runtime"
echo '{"kelvo.welcomeSeen": true}' >"$scratch/settings.json"
run_installed() {  # run_installed <log>: starts the installed program; its pid in $last
  env -u DISPLAY -u WAYLAND_DISPLAY -u KELVO_INFO_FILE HOME="$scratch/home" \
    XDG_RUNTIME_DIR="$scratch/runtime" XDG_CONFIG_HOME="$scratch/home/config" \
    KELVO_SETTINGS_FILE="$scratch/settings.json" KELVO_BACKEND=sim KELVO_SKIP_LOCATION_CHECK=1 \
    "$root/usr/bin/KelvoAgent" >"$1" 2>&1 &
  last=$!
  started+=("$last")
}
says() {  # says <log> <text> <tenths of a second>
  for _ in $(seq "$3"); do grep -qF -- "$2" "$1" && return 0; sleep 0.1; done
  return 1
}
ended() {  # ended <pid> <tenths of a second>
  for _ in $(seq "$2"); do kill -0 "$1" 2>/dev/null || return 0; sleep 0.1; done
  return 1
}
run_installed "$scratch/earlier.log"
earlier_pid=$last
says "$scratch/earlier.log" "version $previous started" 600 ||
  fail "the earlier program did not start: $(cat "$scratch/earlier.log")"

in_root -i "$deb"
[[ "$(installed_version)" == "$version" ]] || fail "not upgraded: $(installed_version)"
grep -qF "Unpacking kelvo-agent ($version) over ($previous)" "$scratch/dpkg.out" ||
  fail "not installed as an upgrade of $previous: $(cat "$scratch/dpkg.out")"
# The running program notices and tells the owner how to finish.
says "$scratch/earlier.log" "Kelvo was updated; restart it to finish" 300 ||
  fail "the running program did not notice the upgrade: $(cat "$scratch/earlier.log")"
# The owner starts the program again: the new version takes over, the earlier one ends well.
run_installed "$scratch/later.log"
later_pid=$last
ended "$earlier_pid" 600 || fail "the earlier program still runs: $(cat "$scratch/earlier.log")"
wait "$earlier_pid" || fail "the earlier program ended with $?: $(cat "$scratch/earlier.log")"
says "$scratch/later.log" "version $version started" 600 ||
  fail "the later program did not start: $(cat "$scratch/later.log")"
[[ "$("$root/usr/bin/KelvoAgent" --version)" == "KelvoAgent $version" ]] ||
  fail "the installed program says $("$root/usr/bin/KelvoAgent" --version)"
kill -TERM "$later_pid"
ended "$later_pid" 300 || fail "the later program does not quit: $(cat "$scratch/later.log")"
wait "$later_pid" || fail "the later program ended with $?: $(cat "$scratch/later.log")"

# Registering and opening the handler needs desktop-file-utils and xdg-utils.
if ! $openers; then
  echo OK
  exit 0
fi
desktop-file-validate "$packaged_desktop" || fail "the packaged desktop entry does not validate"
# What desktop-file-utils' trigger does on install: the handler lands in the cache.
update-desktop-database "$unpacked/usr/share/applications"
grep -qx 'x-scheme-handler/kelvo=dev.kelvo.agent.desktop;' \
  "$unpacked/usr/share/applications/mimeinfo.cache" || fail "kelvo: handler not registered"

# xdg-open's generic mode (every desktop it does not know) reads the entry's Exec
# itself: the installed program is replaced by one that records what it was given.
opener="$prefix"
rm "$opener/bin/KelvoAgent"
printf '#!/bin/sh\nprintf "%%s\\n" "$@" > "%s"\n' "$scratch/opened" >"$opener/bin/KelvoAgent"
chmod +x "$opener/bin/KelvoAgent"
update-desktop-database "$opener/share/applications"
open_link xdg-open "$opener/share" 'kelvo://link?token=abc' ||
  fail "xdg-open in its generic mode did not open the link: $(grep Exec "$opener"/share/applications/*.desktop)"
[[ "$(cat "$scratch/opened" 2>/dev/null)" == 'kelvo://link?token=abc' ]] ||
  fail "the program was not given the link: $(cat "$scratch/opened" 2>/dev/null)"
echo OK
