#!/usr/bin/env bash
# Label-heavy frames with the glyph atlas against the one-bit font of
# before, in one run: bench_labels and bench_labels_old alternate, three
# rounds each in MapV and TreeV, and each figure is the best of its rounds;
# then the cost of a whole tree's glyphs and the atlas it leaves.
#   bench/labels.sh [BUILD_DIR [VIEW_DIR [NAMES_DIR]]]
#                   (default build, /usr/share, /usr)
set -euo pipefail
build=${1:-build}
view=${2:-/usr/share}
names=${3:-/usr}
new=$build/bench/bench_labels
old=$build/bench/bench_labels_old
[ -x "$old" ] || { echo "labels.sh: $old was not built (no git history)" >&2; exit 1; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
x() { xvfb-run -a -s "-screen 0 1024x768x24 +extension GLX" "$@"; }

for round in 1 2 3; do
  for mode in mapv treev; do
    x "$old" "$mode" "$view" >>"$out/old" 2>/dev/null
    x "$new" "$mode" "$view" >>"$out/new" 2>/dev/null
  done
done
x "$new" names "$names" >"$out/names" 2>/dev/null

best() { awk -v k="$1" '$1 == k && (m == "" || $2 < m) { m = $2 } END { print m }' "$2"; }
printf '%-14s %10s %10s %7s\n' frame old new ratio
for key in mapv_first mapv_second mapv_steady treev_first treev_second treev_steady; do
  o=$(best "$key" "$out/old")
  n=$(best "$key" "$out/new")
  printf '%-14s %10s %10s %7.2f\n' "$key" "$o" "$n" "$(echo "$n / $o" | bc -l)"
done
echo "view: $view, $(awk '$1 == "nodes" { print $2; exit }' "$out/new") nodes"
echo "names of $names:"
cat "$out/names"
