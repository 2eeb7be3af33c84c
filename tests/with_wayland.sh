#!/usr/bin/env bash
# Runs one test program on a Wayland compositor of its own, with no X
# display in its environment, so that GTK opens its Wayland backend.
#   with_wayland.sh [--a11y LISTENER] PROGRAM [ARGS]
# --a11y is as in with_x.sh. The compositor is weston with its GL renderer
# on Mesa, 1024 x 768 (or WESTON_SIZE, as WIDTHxHEIGHT) at the output scale
# WESTON_SCALE (1 by default), with the kiosk shell, which shows every
# top-level window full-screen at the output's origin, so that a test knows
# where to read it on the screen (or the shell WESTON_SHELL names, such as
# desktop-shell.so, where windows take the sizes they ask for). Its headless backend has no seat, and GTK 3
# cannot run without one, so weston runs in a window on an X server of the
# run's own (with_x.sh's), from which it has its keyboard and pointer;
# only weston talks to that server.
# The run fails, saying why, when the compositor does not start: a test
# that cannot draw must not pass untested.
set -u
here=$(cd "$(dirname "$0")" && pwd)
if [ "${1:-}" != --inside ]; then
  options=()
  if [ "${1:-}" = --a11y ]; then
    options=(--a11y "$2")
    shift 2
  fi
  if ! command -v weston >/dev/null; then
    echo "with_wayland: FATAL: weston (package weston) is missing" >&2
    exit 1
  fi
  size=${WESTON_SIZE:-1024x768}
  scale=${WESTON_SCALE:-1}
  # The X server a little larger than the compositor's window.
  XVFB_SCREEN="$((${size%x*} * scale + 64))x$((${size#*x} * scale + 64))x24" \
    exec "$here/with_x.sh" "${options[@]}" "$0" --inside "$@"
fi
shift
# The socket lives in a runtime directory of the run's own, which only its
# owner may enter, as the protocol asks.
runtime=$(mktemp -d)
chmod 700 "$runtime"
size=${WESTON_SIZE:-1024x768}
scale=${WESTON_SCALE:-1}
# The pointer off the compositor's window (at the X screen's origin), where
# weston draws no cursor over the pictures tests read.
xdotool mousemove $((${size%x*} * scale + 32)) $((${size#*x} * scale + 32))
XDG_RUNTIME_DIR=$runtime weston --backend=x11-backend.so --shell="${WESTON_SHELL:-kiosk-shell.so}" \
  --width="${size%x*}" --height="${size#*x}" --scale="$scale" \
  --socket=wayland-test --idle-time=0 --no-config --log="$runtime/weston.log" \
  >/dev/null 2>&1 &
weston=$!
stop_weston() {
  kill "$weston" 2>/dev/null
  wait "$weston" 2>/dev/null
  rm -rf "$runtime"
}
# The socket appears once the compositor listens.
for _ in $(seq 300); do
  [ -S "$runtime/wayland-test" ] && break
  kill -0 "$weston" 2>/dev/null || break
  sleep 0.1
done
if [ ! -S "$runtime/wayland-test" ]; then
  echo "with_wayland: FATAL: weston did not start:" >&2
  cat "$runtime/weston.log" >&2 2>/dev/null
  stop_weston
  exit 1
fi
export XDG_RUNTIME_DIR=$runtime WAYLAND_DISPLAY=wayland-test GDK_BACKEND=wayland
# The compositor's X server stays the compositor's.
export WESTON_X_DISPLAY=$DISPLAY
unset DISPLAY
"$@"
status=$?
stop_weston
exit $status
