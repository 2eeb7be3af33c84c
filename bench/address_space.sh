#!/usr/bin/env bash
# The window's address space: VmSize and VmPeak with a tiny tree, and with
# a generated scan file of N entries (default 5,000,000) opened under a
# limit of the address space (ulimit -v, default 4000000 kB), as a person on
# a shared machine might run it. Each figure is read once the program has
# finished loading (its processor time stands still).
#   bench/address_space.sh [BUILD_DIR [ENTRIES [LIMIT_KB]]]   (default build)
set -euo pipefail
# Without a display, on an X server of its own.
[ -n "${DISPLAY:-}" ] ||
  exec xvfb-run -a -s "-screen 0 1024x768x24 +extension GLX" "$0" "$@"
build=${1:-build}
entries=${2:-5000000}
limit=${3:-4000000}
brelm=$build/brelm
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
mkdir -p "$out/tiny/a" && echo hi > "$out/tiny/a/f"

# A bushy tree: directories of 50 directories of 49 files.
python3 - "$out/big.json" "$entries" <<'PY'
import sys
out, entries = open(sys.argv[1], 'w'), int(sys.argv[2])
out.write('[1,2,{"progname":"address_space.sh"},\n[{"name":"/big","asize":4096,"ino":1}')
ino, n = 2, 1
while n < entries:
    out.write(',\n[{"name":"a%d","asize":4096,"ino":%d}' % (ino, ino)); ino += 1; n += 1
    for b in range(50):
        if n >= entries: break
        out.write(',\n[{"name":"b%d","asize":4096,"ino":%d}' % (b, ino)); ino += 1; n += 1
        files = min(49, entries - n)
        out.write(''.join(',{"name":"f%d","asize":%d,"ino":%d}' % (c, 100 + c, ino + c)
                          for c in range(files)))
        ino += files; n += files
        out.write(']')
    out.write(']')
out.write(']]\n')
PY

# measure NAME ARGS...: starts the program, waits for its load to end, and
# prints its VmSize and VmPeak (or how it ended).
measure() {
  local name=$1
  shift
  "$brelm" "$@" > "$out/log" 2>&1 &
  local pid=$! last=-1 still=0
  while kill -0 "$pid" 2> /dev/null && [ $still -lt 3 ]; do
    sleep 1
    local cpu
    cpu=$(awk '{ print $14 + $15 }' "/proc/$pid/stat" 2> /dev/null || echo -1)
    if [ "$cpu" = "$last" ]; then still=$((still + 1)); else still=0; fi
    last=$cpu
  done
  if kill -0 "$pid" 2> /dev/null; then
    awk -v n="$name" '/^VmSize|^VmPeak/ { v[$1] = $2 } END {
      printf "%-34s VmSize %8.0f MB  VmPeak %8.0f MB\n", n, v["VmSize:"] / 1024, v["VmPeak:"] / 1024 }' \
      "/proc/$pid/status"
    kill "$pid"
    wait "$pid" 2> /dev/null || true
  else
    wait "$pid" && status=0 || status=$?
    printf '%-34s ended with status %d: %s\n' "$name" "$status" "$(head -c 200 "$out/log")"
  fi
}

measure "tiny tree" "$out/tiny"
(ulimit -v "$limit" && measure "$entries entries, ulimit -v $limit" -f "$out/big.json")
