#!/usr/bin/env bash
# Installs what is missing, builds the library with its Java binding and runs
# the Java demo (examples/KelvoraDemo.java).
#
#   scripts/demo.sh [--profinet-scan <adapter>]
#
# scripts/run_demo.sh runs it from the build.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/install_deps.sh"
cmake -S "$root" -B "$root/build" -G Ninja -DKV_BUILD_TESTS=ON >/dev/null
cmake --build "$root/build" -j "$(nproc)" --target kelvora_java kelvora_java_jar kelvora_java_demo kv_sim_plugin

exec "$root/scripts/run_demo.sh" "$root/build" "$@"
