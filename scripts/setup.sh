#!/usr/bin/env bash
# Installs the Debian packages the project needs (as root), or prints the apt-get line and
# stops. Extra packages may be named as arguments.
set -euo pipefail

packages=(cmake g++ make libeigen3-dev octave liboctave-dev libgtest-dev "$@")

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}" >/dev/null
else
  echo "These packages are missing. Install them as root, then run this command again:" >&2
  echo "  apt-get install -y ${missing[*]}" >&2
  exit 1
fi
