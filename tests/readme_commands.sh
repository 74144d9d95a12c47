#!/usr/bin/env bash
# Runs the Octave build commands of docs/building.md (the shell block after the line
# "<!-- commands tested by tests/readme_commands.sh -->") as they stand, in a copy of the
# sources in a temporary directory, then calls both modules in a fresh Octave.
#   bash tests/readme_commands.sh OCTAVE_CLI
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
octave="${1:-octave-cli}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

commands="$(awk '/<!-- commands tested by tests\/readme_commands.sh -->/ { found = 1; next }
                 found && /^```/ { if (inside) exit; inside = 1; next }
                 inside { print }' "$root/docs/building.md")"
if ! grep -q 'mkoctfile --mex' <<<"$commands"; then
  echo "no mkoctfile --mex commands found in docs/building.md" >&2
  exit 1
fi
mkdir "$work/src"
cp -r "$root/include" "$root/solver" "$root/misc" "$root/robust" "$root/camera" "$root/gateway" "$root/matlab" "$work/src/"
rm -f "$work/src/matlab/"*.mex
cd "$work/src"
echo "$commands"
bash -euo pipefail -c "$commands"
"$octave" --no-history --norc --path "$work/src/matlab" --eval "
  assert(strncmp(which('quorv_mex'), '$work', numel('$work')), 'quorv_mex was not built');
  assert(strncmp(which('quorv_ransac'), '$work', numel('$work')), 'quorv_ransac was not built');
  g = [0.12; 0.98; -0.16]; w = [0.08; -0.15; 0.05];
  [X, u] = quorv_make_scene(g, 0.6, w, [0.1; 0.02; -0.06], [0.4; -0.3; 1.2], ...
                            [-0.42 0.31 0.05 -0.18 0.47; -0.35 -0.12 0.08 0.29 0.41], ...
                            [3.1 4.6 2.4 6.8 5.2], 1);
  [~, W] = quorv_mex(g, X, u, 0);
  assert(any(sum(abs(W - w), 1) < 1e-9), 'quorv_mex does not find the truth');
  [X12, u12] = quorv_make_scene(g, 0.6, w, [0.1; 0.02; -0.06], [0.4; -0.3; 1.2], ...
                                [-0.42 0.31 0.05 -0.18 0.47 -0.5 0.2 0.36 -0.07 0.12 -0.3 0.55; ...
                                 -0.35 -0.12 0.08 0.29 0.41 0.5 -0.44 0.02 -0.25 0.33 0.15 -0.05], ...
                                [3.1 4.6 2.4 6.8 5.2 3.7 5.9 2.8 4.1 7.3 6.2 3.3], 1);
  [~, wr, ~, ~, ~, info] = quorv_ransac(g, X12, u12, 1e-3);
  assert(info.success && norm(wr - w) < 1e-9, 'quorv_ransac failed');
  disp('the commands of docs/building.md build working modules');"
