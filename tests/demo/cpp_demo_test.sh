#!/usr/bin/env bash
# Runs the C++ demo (demo/kelvora_demo.cpp) as an application would run it:
# a copy of the library in a folder of its own with the simulated protocol
# plug-in beside it, whose demo scene opens its bus only with option names
# of the vocabulary. Every step the demo shows must succeed but the one
# write that is meant to be refused, and the demo must leave the library's
# folder as it found it and nothing in the temporary folder.
#
#   cpp_demo_test.sh <kelvora_demo> <libkelvora_java.so> <simulated plug-in>
set -euo pipefail
demo=$1
library=$2
plugin=$3

work="$(mktemp -d "${TMPDIR:-/tmp}/kv_cpp_demo_XXXXXX")"
trap 'rm -rf "$work"' EXIT
mkdir "$work/library" "$work/tmp"
cp "$library" "$work/library/libkelvora_java.so"
cp "$plugin" "$work/library/libkelvoram_sim.so"
before="$(ls -A "$work/library")"

status=0
TMPDIR="$work/tmp" KV_SIM_SCENE=demo "$demo" "$work/library/libkelvora_java.so" >"$work/output" 2>&1 || status=$?
cat "$work/output"

failed=0
fail() {
  echo "FAILED: $*" >&2
  failed=1
}
[ "$status" -eq 0 ] || fail "the demo exited with status $status"
for step in openBusHardwareWithProtocol scanDevices addDevice connectDevice "readString 1008:00" \
  "readNumber 6064:00" "writeNumber 6040:00 = 6" autoAssignObjectDictionary uploadFirmwareFromFile \
  disconnectDevice removeDevice closeBusHardware; do
  grep -Eq "^$step: +ok\$" "$work/output" || fail "$step did not succeed"
done
grep -Eq "^writeNumber 6040:00 = 70000: +error" "$work/output" ||
  fail "the write that does not fit its bit length was not refused"
[ "$(ls -A "$work/library")" = "$before" ] || fail "the demo changed the library's folder: $(ls -A "$work/library")"
[ -z "$(ls -A "$work/tmp")" ] || fail "the demo left in the temporary folder: $(ls -A "$work/tmp")"
exit "$failed"
