#!/usr/bin/env bash
# The build's version (cmake/KelvoVersion.cmake): on a scratch repository, each new commit gets a
# version of its commit time in UTC that orders after the one before, by dpkg and by the
# program's own order (compared by the program's location check, see app_location_test), and
# after every version counted in commits before; a shallow clone's build has the full clone's
# version; without a repository of its own the release version alone. The build's program says the version of the source tree's
# commit. The package's version is checked by check_install.sh.
# Usage: check_version.sh <build dir> <release version>
set -euo pipefail
build="$1"
release="$2"
here="$(cd "$(dirname "$0")" && pwd)"
source_dir="$here/../.."
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# The version the script gives the folder $1 (at commit $2, HEAD when empty).
version_of() {
  cmake -DSOURCE="$1" -DRELEASE=0.1.0 ${2:+-DCOMMIT="$2"} -DVERSION_OUT="$scratch/version" \
    -P "$source_dir/cmake/KelvoVersion.cmake" || fail "KelvoVersion.cmake failed on $1"
  cat "$scratch/version"
}

# The repository's owner and settings are this test's, whatever the machine's git says.
export GIT_CONFIG_GLOBAL=/dev/null GIT_CONFIG_NOSYSTEM=1
export GIT_AUTHOR_NAME=Test GIT_AUTHOR_EMAIL=test@example.com
export GIT_COMMITTER_NAME=Test GIT_COMMITTER_EMAIL=test@example.com
repo="$scratch/repo"
mkdir -p "$repo"
git -C "$repo" init -q
[[ "$(version_of "$repo")" == 0.1.0 ]] || fail "a repository without a commit: $(version_of "$repo")"

# Each commit at a time of its own, given in another zone than UTC, which the version is in.
commit_at() { GIT_COMMITTER_DATE="$1" git -C "$repo" commit -q "${@:2}"; }
echo one >"$repo/file" && git -C "$repo" add file && commit_at 2026-01-02T05:04:05+02:00 -m one
first="$(version_of "$repo")"
echo two >"$repo/file" && commit_at 2026-01-02T05:04:06+02:00 -am two
second="$(version_of "$repo")"
[[ "$first" == "0.1.0+20260102030405.g$(git -C "$repo" rev-parse --short=12 HEAD~1)" ]] ||
  fail "the first version does not name its commit's UTC time and the commit: $first"
[[ "$second" =~ ^0\.1\.0\+20260102030406\.g[0-9a-f]{12}$ ]] || fail "second commit's version: $second"
# Whatever the zone the build runs in.
[[ "$(TZ=Asia/Tokyo version_of "$repo")" == "$second" ]] || fail "the build's time zone counts"
dpkg --compare-versions "$second" gt "$first" || fail "$second does not upgrade $first"
dpkg --compare-versions "$first" gt 0.1.0 || fail "$first does not upgrade the release"
# A build counted in commits, as versions were before: a few thousand at most.
dpkg --compare-versions "$first" gt 0.1.0+99999.gffffffffffff ||
  fail "$first does not upgrade a version counted in commits"
[[ "$(version_of "$repo" HEAD~1)" == "$first" ]] || fail "an earlier commit asked for by name"

# A shallow clone knows one commit of the history: its build has the full clone's version.
git clone -q --depth 1 "file://$repo" "$scratch/shallow"
[[ "$(git -C "$scratch/shallow" rev-parse --is-shallow-repository)" == true ]] ||
  fail "the clone is not shallow"
[[ "$(version_of "$scratch/shallow")" == "$second" ]] ||
  fail "the shallow clone's version $(version_of "$scratch/shallow") is not $second"

# A branch merged back: the merge still comes after both of its parents.
git -C "$repo" checkout -qb side HEAD~1
echo side >"$repo/other" && git -C "$repo" add other && commit_at 2026-01-02T05:04:07+02:00 -m side
git -C "$repo" checkout -q -
GIT_COMMITTER_DATE=2026-01-02T05:04:08+02:00 git -C "$repo" merge -q --no-edit side
merged="$(version_of "$repo")"
dpkg --compare-versions "$merged" gt "$second" || fail "the merge $merged does not upgrade $second"

# A source archive: no repository, or one it merely lies in, gives the release alone.
mkdir -p "$scratch/archive" "$repo/unpacked"
[[ "$(version_of "$scratch/archive")" == 0.1.0 ]] || fail "without a repository"
[[ "$(version_of "$repo/unpacked")" == 0.1.0 ]] || fail "inside another repository"

# The program built says the version of the source tree's commit, and so does its info file.
expected="$(cmake -DSOURCE="$source_dir" -DRELEASE="$release" -DVERSION_OUT="$scratch/tree" \
  -P "$source_dir/cmake/KelvoVersion.cmake" && cat "$scratch/tree")"
said="$(env -u KELVO_INFO_FILE "$build/KelvoAgent" --version)"
[[ "$said" == "KelvoAgent $expected" ]] || fail "--version says \"$said\", not $expected"
echo OK
