#!/usr/bin/env bash
# Installs what is missing, builds the library and runs its demo, which loads
# libkelvora_java.so the way a JVM does and shows what the accessor answers.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/install_deps.sh"
cmake -S "$root" -B "$root/build" -G Ninja >/dev/null
cmake --build "$root/build" -j "$(nproc)" --target kelvora_demo kelvora_java
exec "$root/build/demo/kelvora_demo" "$@"
