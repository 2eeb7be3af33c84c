#!/usr/bin/env bash
# Installs what brelm needs on Debian, builds it, and runs the program or
# the tests.
#   ./setup.sh run [DIR] [OPTIONS]   build and start brelm (needs a display)
#   ./setup.sh test                  build and run the tests under Xvfb (and
#                                    the window's again under weston)
#   ./setup.sh asan                  the tests again, built with the address
#                                    and undefined-behaviour sanitizers
#   ./setup.sh core                  build core alone (GLib only, no toolkit,
#                                    X11 or OpenGL) and run its tests
#   ./setup.sh bench [DIR]           build and run the scan benchmark
#   ./setup.sh package               build the Debian package in build-deb/
set -euo pipefail
cd "$(dirname "$0")"

# What building and running brelm need.
run_packages=(
  g++ cmake make pkg-config gettext
  libgtk-3-dev libgl-dev libglu1-mesa-dev libx11-dev
  # On Wayland the 3-D view draws through EGL on a surface of its own.
  libegl-dev libwayland-dev libegl-mesa0
  # Scan files are read with RapidJSON's streaming reader.
  rapidjson-dev
  # Compressed scan files (zstd, gzip).
  libzstd-dev zlib1g-dev
  libgl1-mesa-dri libglx-mesa0
  # The labels of the 3-D view: DejaVu Sans Mono Bold (Arabic and Hebrew
  # too), CJK and colour emoji by fallback.
  fonts-dejavu-core fonts-droid-fallback fonts-noto-color-emoji
)
# What the tests and benchmarks need besides: GoogleTest, an X server of
# their own, X tools, and the validators of the installed desktop files.
test_packages=(
  libgtest-dev libxtst-dev
  # The German and French locales the translation tests run under, and
  # GLib's own catalogues, which translate the units of sizes.
  locales-all libglib2.0-data
  xvfb xauth xdotool imagemagick x11-utils mesa-utils
  # The Wayland compositor the window tests run on a second time.
  weston
  dbus at-spi2-core libatspi2.0-dev
  desktop-file-utils appstream groff-base
  # The disk-usage tools whose scan files brelm reads and writes.
  ncdu gdu
  # What shows that an export writes nothing but its output.
  strace
)
# What core alone and its tests need: no toolkit, X11 or OpenGL.
core_packages=(
  g++ cmake make pkg-config libglib2.0-dev rapidjson-dev libzstd-dev zlib1g-dev libgtest-dev
)
# What making the Debian package needs besides (dpkg-shlibdeps,
# dpkg-buildflags, file), and its checker.
package_packages=(dpkg-dev file lintian)

install_packages() {
  local missing=()
  for p in "$@"; do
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

# build DIR [CMAKE OPTIONS]
build() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" > /dev/null
  cmake --build "$dir" -j"$(nproc)"
}

# The package installs under /usr, so it is configured for /usr. It is
# built with Debian's hardening flags (fortified functions, stack
# protector, read-only relocations bound at start), and any warning they
# bring up fails the build.
make_package() {
  (
    export DEB_BUILD_MAINT_OPTIONS=hardening=+all
    CXXFLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
    LDFLAGS="$(dpkg-buildflags --get LDFLAGS)"
    export CXXFLAGS LDFLAGS
    # CMake takes the flags from the environment when it first configures.
    rm -f build-deb/CMakeCache.txt build-deb/brelm_*.deb
    build build-deb -DCMAKE_INSTALL_PREFIX=/usr -DBRELM_DEBIAN_PACKAGE=ON \
      -DBRELM_TESTS=OFF -DBRELM_BENCH=OFF -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
  )
  (cd build-deb && cpack -G DEB > /dev/null)
  ls "$PWD"/build-deb/brelm_*.deb
}

# run_tests DIR: each test program starts its own X server (tests/with_x.sh).
run_tests() {
  (cd "$1" && ctest --output-on-failure -j"$(nproc)")
}

# The whole suite once more with the address and undefined-behaviour
# sanitizers, in a build of its own. The toolkit's own leaks are not ours,
# so leak detection is off; any undefined behaviour ends the program.
sanitize_flags="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
run_sanitized_tests() {
  build build-asan -DBRELM_TESTS=ON -DBRELM_BENCH=OFF \
    -DCMAKE_CXX_FLAGS="$sanitize_flags" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined"
  # Random input a minute per mode here, where a stray write shows.
  ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:detect_odr_violation=0 \
    UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    BRELM_RANDOM_INPUT_SECONDS=60 \
    run_tests build-asan
}

# Core alone, in a build of its own, and the proof that nothing of the
# toolkit, X11 or OpenGL reached a compile or link line of it.
build_core() {
  build build-core -DBRELM_CORE_ONLY=ON -DBRELM_TESTS=ON
  if grep -rlE 'gtk|gdk|X11|libGL|-lGL|GLX|pango|cairo|atk' build-core \
    --include=flags.make --include=link.txt; then
    echo "core's build names the toolkit, X11 or OpenGL (files above)" >&2
    exit 1
  fi
  run_tests build-core
}

cmd="${1:-run}"
[ $# -gt 0 ] && shift
case "$cmd" in
  run)
    install_packages "${run_packages[@]}"
    build build -DBRELM_TESTS=OFF
    exec ./build/brelm "$@"
    ;;
  test)
    install_packages "${run_packages[@]}" "${test_packages[@]}"
    build build -DBRELM_TESTS=ON
    run_tests build
    ;;
  asan)
    install_packages "${run_packages[@]}" "${test_packages[@]}"
    run_sanitized_tests
    ;;
  bench)
    # The scan benchmark runs the disk-usage peers on the same tree.
    install_packages "${run_packages[@]}" "${test_packages[@]}" ncdu gdu
    build build -DBRELM_TESTS=ON
    xvfb-run -a -s "-screen 0 1024x768x24 +extension GLX" ./build/bench/bench_scan "$@"
    ;;
  package)
    install_packages "${run_packages[@]}" "${package_packages[@]}"
    make_package
    ;;
  core)
    install_packages "${core_packages[@]}"
    build_core
    ;;
  *) echo "usage: $0 run [DIR] | test | asan | bench [DIR] | package | core" >&2; exit 2 ;;
esac
