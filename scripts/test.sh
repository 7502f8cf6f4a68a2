#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test: the plain build,
# the Windows build under wine, the unit tests and the Java tests (those of
# ownership, callbacks, vectors and dictionaries among them) again under
# AddressSanitizer+UBSan (the sanitizer's runtime preloaded into each JVM),
# and the ThreadSanitizer stress tests.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/install_deps.sh"

jobs="$(nproc)"

build() {
  local dir="$1"; shift
  cmake -S "$root" -B "$root/$dir" -G Ninja "$@" >/dev/null
  cmake --build "$root/$dir" -j "$jobs"
}

build build
(cd "$root/build" && ctest --output-on-failure -j "$jobs" --timeout 600)

# The Windows build, cross-built with mingw-w64 and tested under wine (one
# wineserver for the whole run, see tests/platform/windows/).
windows_deps="$("$root/scripts/windows_deps.sh")"
# Release: debug information would make the DLL 25 times larger and its
# link slower, and nothing under wine reads it.
build build-windows -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DKV_WINDOWS_DEPS="$windows_deps" -DKV_BUILD_BENCHMARKS=OFF -DCMAKE_BUILD_TYPE=Release
(cd "$root/build-windows" && ctest --output-on-failure -j "$jobs" --timeout 600 -L windows)

# The sanitizer build uses clang so the libFuzzer targets can run in it. The
# Java tests labelled java-asan (tests/java/CMakeLists.txt) run the library
# under the sanitizers inside a JVM, where a Java object's native side freed
# too early shows.
CC=clang CXX=clang++ build build-asan -DKV_SANITIZE=address,undefined -DKV_BUILD_BENCHMARKS=OFF -DKV_BUILD_FUZZERS=ON
(cd "$root/build-asan" && ctest --output-on-failure -j "$jobs" --timeout 900 -L 'unit|java-asan')

build build-tsan -DKV_SANITIZE=thread -DKV_BUILD_BENCHMARKS=OFF
(cd "$root/build-tsan" && ctest --output-on-failure -j "$jobs" --timeout 900 -L tsan)
