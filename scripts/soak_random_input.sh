#!/usr/bin/env bash
# Random input for hours: the random-input test of a build run again and
# again, each run with the next seed, until the time is up. The log of
# every failed run is kept (its bursts and the program's standard error),
# so it replays:
#   BRELM_RANDOM_INPUT_REPLAY=DIR/seed-N.log BRELM_RANDOM_INPUT_SEED=N \
#     tests/with_x.sh --a11y BUILD/tests/a11y_listener BUILD/tests/test_random_input
#
#   scripts/soak_random_input.sh [BUILD] [MINUTES] [FIRST_SEED] [SECONDS_PER_MODE]
# BUILD defaults to build-asan (./setup.sh asan makes it), MINUTES to 60,
# FIRST_SEED to 1, SECONDS_PER_MODE to 60. Logs go to $BRELM_SOAK_DIR or
# a new directory in /tmp. Exits 1 when any run failed.
set -u
cd "$(dirname "$0")/.."
build=${1:-build-asan}
minutes=${2:-60}
seed=${3:-1}
per_mode=${4:-60}
program=$build/tests/test_random_input
listener=$build/tests/a11y_listener
if [ ! -x "$program" ] || [ ! -x "$listener" ]; then
  echo "soak: no $program or $listener; build the tests first (./setup.sh asan)" >&2
  exit 2
fi
dir=${BRELM_SOAK_DIR:-$(mktemp -d /tmp/brelm-soak.XXXXXX)}
mkdir -p "$dir"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1:detect_odr_violation=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
# Folds from the tree pane's keys too, which the CI run leaves out.
export BRELM_RANDOM_INPUT_PANE_KEYS=${BRELM_RANDOM_INPUT_PANE_KEYS:-1}
end=$(($(date +%s) + 60 * minutes))
runs=0
failed=0
while [ "$(date +%s)" -lt "$end" ]; do
  log=$dir/seed-$seed.log
  if BRELM_RANDOM_INPUT_SEED=$seed BRELM_RANDOM_INPUT_SECONDS=$per_mode \
    BRELM_RANDOM_INPUT_LOG=$log tests/with_x.sh --a11y "$listener" "$program" \
    >"$dir/seed-$seed.out" 2>&1; then
    rm -f "$log".* "$dir/seed-$seed.out"
  else
    failed=$((failed + 1))
    echo "soak: seed $seed failed; see $dir/seed-$seed.out"
    grep -h "the program ended\|stopped answering\|Failure" "$dir/seed-$seed.out" | head -n 3
  fi
  runs=$((runs + 1))
  seed=$((seed + 1))
done
echo "soak: $runs runs, $failed failed (logs in $dir)"
[ "$failed" -eq 0 ]
