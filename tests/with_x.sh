#!/usr/bin/env bash
# Runs one test program on an X server of its own (1024 x 768, with GLX,
# or the size XVFB_SCREEN gives, as WIDTHxHEIGHTxDEPTH), so that tests
# running side by side never cover each other's windows.
#   with_x.sh [--a11y LISTENER] PROGRAM [ARGS]
# With --a11y the program runs on a D-Bus session bus of its own with the
# accessibility bridge loaded and LISTENER (tests/a11y_listener.cpp) on the
# accessibility bus, as under a screen reader.
# The run fails, saying why, when the server does not start or cannot give
# OpenGL: a test that cannot draw must not pass untested.
set -u
listener=
if [ "${1:-}" = --a11y ]; then
  listener=$2
  shift 2
fi
fifo_dir=$(mktemp -d)
mkfifo "$fifo_dir/fd"
Xvfb -displayfd 3 -screen 0 "${XVFB_SCREEN:-1024x768x24}" +extension GLX -nolisten tcp -noreset \
  3>"$fifo_dir/fd" >/dev/null 2>&1 &
xvfb=$!
# Opened for reading and writing, the pipe's opening never waits for the
# server, so the timeout of the read bounds the whole wait.
exec 4<>"$fifo_dir/fd"
read -r -t 30 -u 4 display
exec 4<&-
rm -rf "$fifo_dir"
stop_x() {
  kill "$xvfb" 2>/dev/null
  wait "$xvfb" 2>/dev/null
  if [ -n "${test_home:-}" ]; then rm -rf "$test_home"; fi
}
if [ -z "${display:-}" ]; then
  echo "with_x: FATAL: Xvfb did not start" >&2
  stop_x
  exit 1
fi
export DISPLAY=":$display"
# X11 even in a Wayland session, whose compositor GTK would otherwise find
# at its default socket (tests/with_wayland.sh sets its own).
unset WAYLAND_DISPLAY
export GDK_BACKEND=x11
# Mesa's software renderer starts a drawing thread per core; test programs
# run side by side, so a few each keep a loaded machine from thrashing.
export LP_NUM_THREADS=${LP_NUM_THREADS:-2}

# A context made and current, with a renderer: GL really starts.
if ! command -v glxinfo >/dev/null; then
  echo "with_x: FATAL: glxinfo (package mesa-utils) is missing; cannot check OpenGL" >&2
  stop_x
  exit 1
fi
if ! gl=$(timeout 60 glxinfo -B 2>&1) || ! grep -q "OpenGL renderer string" <<<"$gl"; then
  echo "with_x: FATAL: the X server $DISPLAY gives no OpenGL through GLX:" >&2
  echo "$gl" >&2
  stop_x
  exit 1
fi

# Nor a settings daemon: dialogs keep their settings in memory.
export GSETTINGS_BACKEND=memory
# The C locale's texts and number forms, whatever the caller's locale;
# tests of other languages set theirs.
export LC_ALL=C.UTF-8
unset LANGUAGE
# A home of its own: what a test saves (~/.brelmrc) never reaches the
# user's settings nor another test.
test_home=$(mktemp -d)
export HOME=$test_home
if [ -n "$listener" ]; then
  if [ ! -x "$listener" ]; then
    echo "with_x: FATAL: no accessibility listener at $listener" >&2
    stop_x
    exit 1
  fi
  unset NO_AT_BRIDGE
  # The listener's start asks the session bus for the accessibility bus, so
  # a missing at-spi2-core fails here, loudly. The program starts only once
  # the listener listens: the bridge emits events only to listeners.
  dbus-run-session -- bash -c '
    listener=$1
    shift
    coproc LISTENER { exec "$listener"; }
    if ! read -r -t 30 ready <&"${LISTENER[0]}" || [ "$ready" != listening ]; then
      echo "with_x: FATAL: no accessibility bus (package at-spi2-core): $ready" >&2
      exit 1
    fi
    "$@"
    status=$?
    kill "$LISTENER_PID" 2>/dev/null
    exit $status' with_x "$listener" "$@" 2> >(grep -v "^dbus-daemon\[" >&2)
  status=$?
else
  # No accessibility bus: GTK would look for one at every start.
  export NO_AT_BRIDGE=1
  "$@"
  status=$?
fi
stop_x
exit $status
