#!/usr/bin/env bash
# Makes the Octave package (scripts/octave_package.sh) and installs it in a fresh Octave whose
# home and package prefix are temporary directories (matlab/tests/test_package.m).
#   bash tests/octave_package.sh OCTAVE_CLI
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
octave="${1:-octave-cli}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
tarball="$(bash "$root/scripts/octave_package.sh" "$work")"
mkdir "$work/home"
cd "$work"
HOME="$work/home" "$octave" --no-history --norc --path "$root/matlab/tests" \
  --eval "test_package('$tarball', '$work/pkg')"
