#!/usr/bin/env bash
# Builds what the Windows (mingw-w64) build needs from Debian and keeps it in
# a cache outside the clone, one folder per set of versions, so a machine
# builds it once and a fresh machine builds it from scratch in a few minutes.
#
#   scripts/windows_deps.sh        prints the folder (include/ and lib/) on its
#                                  last line, building it first when missing
#
# Headers: spdlog and fmt (used header-only), Boost, GoogleTest/GoogleMock,
# jni.h from the JDK with the project's own jni_md.h for Windows. Only these
# are staged: the cross build never sees the Linux system include folder.
# Libraries, compiled here with mingw-w64 from Debian's sources: tinyxml2 and
# Boost.Filesystem from their source packages (apt-get source), GoogleTest
# and GoogleMock from the sources Debian's googletest package installs.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cache="${KV_WINDOWS_DEPS_CACHE:-/var/cache/kelvora/windows-deps}"
jobs="${KV_JOBS:-$(nproc)}"
cxx=x86_64-w64-mingw32-g++-posix
ar=x86_64-w64-mingw32-ar

jdk_include="$(dirname "$(readlink -f "$(command -v javac)")")/../include"
own_jni_md="$root/platform/windows/jni_md.h"

version_of() { dpkg-query -W -f='${source:Package}=${source:Version}' "$1"; }

tinyxml2_source="$(version_of libtinyxml2-dev)"
# libboost-filesystem-dev is the version-less alias; the real source comes
# from the versioned package it depends on.
boost_source="$(version_of "$(dpkg-query -W -f='${Depends}' libboost-filesystem-dev | sed 's/[ ,(].*//')")"

# Everything that changes what lands in the cache names the folder.
key="$( {
  cat "${BASH_SOURCE[0]}" "$own_jni_md"
  for p in g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev libspdlog-dev libfmt-dev libboost-dev googletest; do
    version_of "$p"; echo
  done
  echo "$tinyxml2_source $boost_source"
  sha256sum "$jdk_include/jni.h"
} | sha256sum | cut -c1-16)"
prefix="$cache/$key"

if [ -f "$prefix/ready" ]; then
  echo "$prefix"
  exit 0
fi

# apt-get source needs source entries; Debian 12 images often have none.
ensure_deb_src() {
  if apt-get source --print-uris "${tinyxml2_source}" >/dev/null 2>&1; then
    return
  fi
  local list=/etc/apt/sources.list.d/kelvora-deb-src.sources
  echo "Enabling Debian source packages in $list" >&2
  cat >"$list" <<'SOURCES'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
  apt-get -o DPkg::Lock::Timeout=600 update -qq >&2
}

started=$SECONDS
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
stage="$work/stage"
mkdir -p "$stage/include" "$stage/lib"

ensure_deb_src
cd "$work"

# Headers. Links, not copies: the key names the package versions behind them.
ln -s /usr/include/spdlog "$stage/include/spdlog"
ln -s /usr/include/fmt "$stage/include/fmt"
ln -s /usr/include/boost "$stage/include/boost"
ln -s /usr/src/googletest/googletest/include/gtest "$stage/include/gtest"
ln -s /usr/src/googletest/googlemock/include/gmock "$stage/include/gmock"
cp "$jdk_include/jni.h" "$own_jni_md" "$stage/include/"

flags=(-O2 -g0 -std=c++17 -I"$stage/include")

# tinyxml2 from its source package, patches applied.
apt-get source -qq "$tinyxml2_source" >/dev/null 2>&1
tinyxml2_dir="$(find "$work" -maxdepth 1 -type d -name 'tinyxml2-*' | head -1)"
cp "$tinyxml2_dir/tinyxml2.h" "$stage/include/"
"$cxx" "${flags[@]}" -c "$tinyxml2_dir/tinyxml2.cpp" -o tinyxml2.o
"$ar" rcs "$stage/lib/libtinyxml2.a" tinyxml2.o &

# Boost.Filesystem from Boost's source package: only its own sources are
# unpacked and compiled, against the same version's headers staged above,
# with Boost's error texts in UTF-8 as the library's build has them.
apt-get source -qq --download-only "$boost_source" >/dev/null 2>&1
boost_orig="$(ls "$work"/boost*.orig.tar.xz)"
tar -xJf "$boost_orig" --wildcards '*/libs/filesystem/src/*'
boost_fs_src="$(find "$work" -path '*/libs/filesystem/src' -type d | head -1)"
tar -xJf "$(ls "$work"/boost*.debian.tar.xz)"
# Debian's patches that touch Boost.Filesystem's sources.
for patch in $(grep -v '^#' debian/patches/series 2>/dev/null || true); do
  if grep -q '^+++ .*libs/filesystem/src/' "debian/patches/$patch" 2>/dev/null; then
    (cd "$(dirname "$(dirname "$(dirname "$boost_fs_src")")")" && patch -p1 -s <"$work/debian/patches/$patch")
  fi
done
mkdir -p boost_fs
for source in "$boost_fs_src"/*.cpp; do
  echo "$source"
done | xargs -P "$jobs" -I{} sh -c "$cxx ${flags[*]} -DBOOST_ALL_NO_LIB -DBOOST_FILESYSTEM_STATIC_LINK=1 -DBOOST_SYSTEM_USE_UTF8 -DBOOST_FILESYSTEM_SOURCE -c {} -o boost_fs/\$(basename {} .cpp).o"
"$ar" rcs "$stage/lib/libboost_filesystem.a" boost_fs/*.o

# GoogleTest and GoogleMock from the sources of Debian's googletest package.
gtest_flags=("${flags[@]}" -I/usr/src/googletest/googletest -I/usr/src/googletest/googlemock)
"$cxx" "${gtest_flags[@]}" -c /usr/src/googletest/googletest/src/gtest-all.cc -o gtest-all.o &
"$cxx" "${gtest_flags[@]}" -c /usr/src/googletest/googletest/src/gtest_main.cc -o gtest_main.o &
"$cxx" "${gtest_flags[@]}" -c /usr/src/googletest/googlemock/src/gmock-all.cc -o gmock-all.o &
wait
"$ar" rcs "$stage/lib/libgtest.a" gtest-all.o
"$ar" rcs "$stage/lib/libgtest_main.a" gtest_main.o
"$ar" rcs "$stage/lib/libgmock.a" gmock-all.o

echo "$tinyxml2_source $boost_source" >"$stage/sources"
touch "$stage/ready"
mkdir -p "$cache"
rm -rf "$prefix"
mv "$stage" "$prefix"
echo "Built the Windows dependencies in $((SECONDS - started)) s" >&2
echo "$prefix"
