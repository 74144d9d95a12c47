#!/usr/bin/env bash
# Set-up, build, and the demo: a synthetic scene solved through the Octave module.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
octave-cli --no-history --norc --path build --path matlab --eval demo_quorv
