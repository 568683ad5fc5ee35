#!/usr/bin/env bash
# The build's version (cmake/KelvoVersion.cmake): on a scratch repository, each new commit gets a
# different version that orders after the one before, by dpkg and by the program's own order
# (compared by the program's location check, see app_location_test); without a repository of
# its own the release version alone. The build's program says the version of the source tree's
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

echo one >"$repo/file" && git -C "$repo" add file && git -C "$repo" commit -qm one
first="$(version_of "$repo")"
echo two >"$repo/file" && git -C "$repo" commit -qam two
second="$(version_of "$repo")"
[[ "$first" =~ ^0\.1\.0\+1\.g[0-9a-f]{12}$ ]] || fail "first commit's version: $first"
[[ "$second" =~ ^0\.1\.0\+2\.g[0-9a-f]{12}$ ]] || fail "second commit's version: $second"
[[ "$first" == "0.1.0+1.g$(git -C "$repo" rev-parse --short=12 HEAD~1)" ]] ||
  fail "the first version does not name its commit: $first"
dpkg --compare-versions "$second" gt "$first" || fail "$second does not upgrade $first"
dpkg --compare-versions "$first" gt 0.1.0 || fail "$first does not upgrade the release"
[[ "$(version_of "$repo" HEAD~1)" == "$first" ]] || fail "an earlier commit asked for by name"

# A branch merged back: the merge still comes after both of its parents.
git -C "$repo" checkout -qb side HEAD~1
echo side >"$repo/other" && git -C "$repo" add other && git -C "$repo" commit -qm side
git -C "$repo" checkout -q -
git -C "$repo" merge -q --no-edit side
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
