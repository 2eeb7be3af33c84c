#!/usr/bin/env bash
# Runs one test program with no display at all (no X server, no Wayland),
# for the tests of what needs none, in the settings with_x.sh gives: the C
# locale's texts, settings in memory, a home of its own.
#   headless.sh PROGRAM [ARGS]
set -u
unset DISPLAY WAYLAND_DISPLAY
export GSETTINGS_BACKEND=memory
export LC_ALL=C.UTF-8
unset LANGUAGE
test_home=$(mktemp -d)
export HOME=$test_home
"$@"
status=$?
rm -rf "$test_home"
exit $status
