#!/usr/bin/env bash
# Makes the Octave package quorv-VERSION.tar.gz (VERSION from CMakeLists.txt) in OUTDIR
# (default build/): DESCRIPTION, INDEX, COPYING, the help texts and the C++ sources with a
# Makefile that builds both modules. Octave users then install it with
#   pkg install quorv-VERSION.tar.gz
#   pkg load quorv
#   bash scripts/octave_package.sh [OUTDIR]
set -euo pipefail
cd "$(dirname "$0")/.."
out="$(mkdir -p "${1:-build}" && cd "${1:-build}" && pwd)"
version="$(sed -n 's/^project(quorv VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)"
[ -n "$version" ] || { echo "no version in CMakeLists.txt" >&2; exit 1; }

stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT
pkg="$stage/quorv"
mkdir -p "$pkg/inst" "$pkg/src"

cat >"$pkg/DESCRIPTION" <<DESCRIPTION
Name: quorv
Version: $version
Date: $(date -u +%Y-%m-%d)
Author: the quorv authors
Maintainer: the quorv authors
Title: Rolling-shutter absolute pose with a known vertical direction
Description: Absolute pose of a rolling-shutter camera with a known vertical
 direction: quorv_mex solves it from five 2D-3D correspondences (every real
 solution, at most eight); quorv_ransac estimates it robustly from many
 correspondences, some of them wrong.
Depends: octave (>= 6.1.0)
License: BSD-3-Clause
DESCRIPTION

cat >"$pkg/INDEX" <<'INDEX'
quorv >> Rolling-shutter absolute pose
Overview
 quorv
Pose estimation
 quorv_mex
 quorv_ransac
Scenes
 quorv_make_scene
INDEX

cp LICENSE "$pkg/COPYING"
# pkg install copies the help texts to the package's directory and the modules to the
# architecture's; post_install.m then moves the help texts beside the modules. pre_install.m
# and post_install.m say when the compilation starts and when the package is ready.
cp matlab/quorv.m matlab/quorv_mex.m matlab/quorv_ransac.m matlab/quorv_make_scene.m "$pkg/inst/"
cp octave/Makefile "$pkg/src/Makefile"
cp octave/pre_install.m octave/post_install.m "$pkg/"
mkdir -p "$pkg/src/include"
cp -r include/quorv "$pkg/src/include/"
find gateway solver misc robust camera \( -name "*.cpp" -o -name "*.h" \) -exec cp --parents {} "$pkg/src/" \;

tar -C "$stage" -czf "$out/quorv-$version.tar.gz" quorv
echo "$out/quorv-$version.tar.gz"
