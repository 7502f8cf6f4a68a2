#!/usr/bin/env bash
# Installs every Debian package the project needs to build, test and run its
# demo. Safe to run again: when everything is present it touches nothing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libspdlog-dev libfmt-dev libtinyxml2-dev
  libboost-dev libboost-filesystem-dev libboost-system-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  openjdk-17-jdk-headless swig junit5
  clang libclang-rt-14-dev
  iproute2 libcap2-bin procps python3
  g++-mingw-w64-x86-64-posix wine64 dpkg-dev xz-utils patch
  # wine's own wpcap.dll, which the Windows DCP test uses, needs libpcap;
  # wine only recommends it.
  libpcap0.8
  # The sources of the locales the Windows tests generate: wine takes a
  # program's ANSI code page from its locale.
  locales
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -eq 0 ]; then
  exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi

# A machine that is still installing its own updates holds the package
# manager's lock for a while: wait for it instead of failing at once.
apt_get=("${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600)

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${apt_get[@]}" update -qq
"${apt_get[@]}" install -y -qq --no-install-recommends "${missing[@]}"
