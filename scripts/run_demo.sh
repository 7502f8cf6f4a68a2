#!/usr/bin/env bash
# Runs the Java demo (examples/KelvoraDemo.java) from a build:
#
#   scripts/run_demo.sh <build folder> [--profinet-scan <adapter>]
#
# Plug-ins are loaded from the library's own folder, so the demo runs a copy
# of the library in a temporary folder with the simulated protocol plug-in (a
# test fixture, never installed) beside it. The plug-in sets the demo's scene
# when KV_SIM_SCENE=demo: two drives on its bus. The folder also gets the
# drive's dictionary and a small firmware file to upload.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "$1" && pwd)"
shift

folder="$(mktemp -d "${TMPDIR:-/tmp}/kelvora_demo_XXXXXX")"
trap 'rm -rf "$folder"' EXIT
cp "$build/libkelvora_java.so" "$folder/"
cp "$build/tests/fixtures/sim_plugin/kv_sim_plugin.so" "$folder/libkelvoram_sim.so"
mkdir "$folder/dictionaries"
cp "$root/examples/dictionaries/demo_drive.xml" "$folder/dictionaries/"
head -c 4096 /dev/urandom >"$folder/demo_firmware.bin"

export KV_SIM_SCENE=demo
java -Djava.library.path="$folder" \
  -cp "$build/kelvora_java.jar:$build/examples/kelvora_java_demo.jar" \
  KelvoraDemo --dictionaries "$folder/dictionaries" --firmware "$folder/demo_firmware.bin" "$@"
