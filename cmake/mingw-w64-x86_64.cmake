# Cross build for Windows x64 with Debian's mingw-w64 (posix thread model, so
# std::thread and std::mutex work), tests run under wine.
#
#   cmake -S . -B build-windows -G Ninja \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#     -DKV_WINDOWS_DEPS="$(scripts/windows_deps.sh)"
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KV_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KV_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KV_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${KV_MINGW}-windres)
set(CMAKE_AR ${KV_MINGW}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${KV_MINGW}-ranlib CACHE FILEPATH "")
set(KV_DLLTOOL ${KV_MINGW}-dlltool CACHE FILEPATH "")
set(KV_OBJDUMP ${KV_MINGW}-objdump CACHE FILEPATH "")

# The cross-built dependencies (scripts/windows_deps.sh) and the mingw-w64
# runtime are the only places searched; the Linux system folders never are.
set(KV_WINDOWS_DEPS "" CACHE PATH "Folder printed by scripts/windows_deps.sh")
set(CMAKE_FIND_ROOT_PATH /usr/${KV_MINGW} ${KV_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# wine has no libwinpthread-1.dll or mingw C++ runtime of its own: every
# program and DLL carries its runtime statically.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine64)
