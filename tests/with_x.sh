#!/usr/bin/env bash
# Runs one test program on an X server of its own (1024 x 768, with GLX),
# so that tests running side by side never cover each other's windows.
set -u
fifo_dir=$(mktemp -d)
mkfifo "$fifo_dir/fd"
Xvfb -displayfd 3 -screen 0 1024x768x24 +extension GLX -nolisten tcp -noreset \
  3>"$fifo_dir/fd" >/dev/null 2>&1 &
xvfb=$!
read -r -t 30 display <"$fifo_dir/fd"
rm -rf "$fifo_dir"
if [ -z "${display:-}" ]; then
  echo "with_x: Xvfb did not start" >&2
  kill "$xvfb" 2>/dev/null
  exit 1
fi
export DISPLAY=":$display"
unset WAYLAND_DISPLAY
# No accessibility bus in tests: GTK would look for one at every start.
export NO_AT_BRIDGE=1
# Nor a settings daemon: dialogs keep their settings in memory.
export GSETTINGS_BACKEND=memory
# A home of its own: what a test saves (~/.brelmrc) never reaches the
# user's settings nor another test.
export HOME=$(mktemp -d)
"$@"
status=$?
rm -rf "$HOME"
kill "$xvfb" 2>/dev/null
wait "$xvfb" 2>/dev/null
exit $status
