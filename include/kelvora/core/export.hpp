#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Types and functions that other binaries (plug-ins, the JVM glue) see keep
// default visibility so their type information matches across modules; what
// the shared library actually exports is decided by its version script.
//
// A Windows DLL exports exactly what is marked dllexport, so there KV_API
// marks nothing and KV_EXPORT marks the few names the DLL exports, and only
// while the library itself is built (KELVORA_BUILDING_LIBRARY): plug-ins
// include the same headers and must neither export nor import our names.
#if defined(_WIN32)
#define KV_API
#if defined(KELVORA_BUILDING_LIBRARY)
#define KV_EXPORT __declspec(dllexport)
#else
#define KV_EXPORT
#endif
#else
#define KV_API __attribute__((visibility("default")))
#define KV_EXPORT KV_API
#endif

// Layouts shared with plug-ins are fixed for x86-64 with libstdc++, the
// standard library the plug-ins are built against (mingw-w64's on Windows).
#if !defined(SWIG) && (defined(__x86_64__) || defined(_M_X64)) && defined(__GLIBCXX__)
#define KV_CHECK_LAYOUT 1
#else
#define KV_CHECK_LAYOUT 0
#endif

// offsetof on polymorphic classes is conditionally supported; GCC and Clang
// support it and the checks below are only compiled with them.
#define KV_LAYOUT_CHECKS_BEGIN \
    _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Winvalid-offsetof\"")
#define KV_LAYOUT_CHECKS_END _Pragma("GCC diagnostic pop")
