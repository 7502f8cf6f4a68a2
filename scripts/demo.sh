#!/usr/bin/env bash
# Installs what is missing, builds the library and runs its demo, which loads
# libkelvora_java.so the way a JVM does and shows what the accessor answers.
# Plug-ins are loaded from the library's own folder, so the demo runs a copy
# of the library in a temporary folder with the simulated protocol plug-in
# (a test fixture, never installed) beside it.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/install_deps.sh"
cmake -S "$root" -B "$root/build" -G Ninja -DKV_BUILD_TESTS=ON >/dev/null
cmake --build "$root/build" -j "$(nproc)" --target kelvora_demo kelvora_java kv_sim_plugin

folder="$(mktemp -d "${TMPDIR:-/tmp}/kelvora_demo_XXXXXX")"
trap 'rm -rf "$folder"' EXIT
cp "$root/build/libkelvora_java.so" "$folder/"
cp "$root/build/tests/fixtures/sim_plugin/kv_sim_plugin.so" "$folder/libkelvoram_sim.so"
"$root/build/demo/kelvora_demo" "$folder/libkelvora_java.so"
