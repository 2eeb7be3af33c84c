#!/usr/bin/env bash
# Installs what brelm needs on Debian, builds it, and runs the program or
# the tests.
#   ./setup.sh run [DIR] [OPTIONS]   build and start brelm (needs a display)
#   ./setup.sh test                  build and run the tests under Xvfb
#   ./setup.sh bench [DIR]           build and run the scan benchmark
set -euo pipefail
cd "$(dirname "$0")"

packages=(
  g++ cmake make pkg-config gettext
  libgtk-3-dev libgl-dev libglu1-mesa-dev libx11-dev
  libgl1-mesa-dri libglx-mesa0
  libgtest-dev
  xvfb xauth xdotool imagemagick x11-utils
  # The labels of the 3-D view: DejaVu Sans Mono Bold, and CJK by fallback.
  fonts-dejavu-core fonts-droid-fallback
)

install_packages() {
  local missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' ||
      missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  echo "Installing: ${missing[*]}"
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq \
    "${missing[@]}"
}

build() {
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
  cmake --build build -j"$(nproc)"
}

# Each test program starts its own X server (tests/with_x.sh).
run_tests() {
  cd build
  ctest --output-on-failure -j"$(nproc)"
}

cmd="${1:-run}"
[ $# -gt 0 ] && shift
install_packages
build
case "$cmd" in
  run) exec ./build/brelm "$@" ;;
  test) run_tests ;;
  bench) xvfb-run -a -s "-screen 0 1024x768x24 +extension GLX" ./build/bench/bench_scan "$@" ;;
  *) echo "usage: $0 run [DIR] | test | bench [DIR]" >&2; exit 2 ;;
esac
