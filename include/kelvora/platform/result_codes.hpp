#pragma once

#include <cstdint>

// 32-bit result codes of the platform services. Non-negative values are
// success; failures have the top bit set. Each build has its own values for
// the failures; plug-ins compare against these names, never against numbers.
// kvResultFromErrno combines a platform error number (errno on POSIX, the
// Windows last error on Windows) into a failure passed through from the
// system.

#if !defined(_WIN32)

typedef int32_t HRESULT;

#define KV_RESULT(value) static_cast<HRESULT>(static_cast<uint32_t>(value))

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1; // success with a negative answer
// The library's own failures: 0x80040000 combined with an errno number.
inline constexpr HRESULT E_POINTER = KV_RESULT(0x8004000Eu);    // EFAULT
inline constexpr HRESULT E_INVALIDARG = KV_RESULT(0x80040016u); // EINVAL
inline constexpr HRESULT E_OUTOFMEMORY = KV_RESULT(0x8004000Cu); // ENOMEM
inline constexpr HRESULT E_NOINTERFACE = KV_RESULT(0x80040026u); // ENOSYS
inline constexpr HRESULT E_HANDLE = KV_RESULT(0x80040009u);     // EBADF
inline constexpr HRESULT E_FAIL = KV_RESULT(0x8004FFFFu);
inline constexpr HRESULT E_UNEXPECTED = KV_RESULT(0x8000FFFFu);
inline constexpr HRESULT E_NOTIMPL = KV_RESULT(0x80070026u);
inline constexpr HRESULT E_ACCESSDENIED = KV_RESULT(0x8004000Du);       // EACCES
inline constexpr HRESULT E_ILLEGAL_METHOD_CALL = KV_RESULT(0x8004004Du); // EBADFD
inline constexpr HRESULT STRSAFE_E_INSUFFICIENT_BUFFER = KV_RESULT(0x80040069u); // ENOBUFS

// What AddRef and Release leave in errno when they refuse to change a count.
inline constexpr int KV_REFERENCE_ERROR = 109; // ETOOMANYREFS
// QueryInterface could not add a reference: 0x80040000 | KV_REFERENCE_ERROR.
inline constexpr HRESULT KV_E_REFERENCE_LIMIT = KV_RESULT(0x8004006Du);

// A failure passed through from the system: 0x80070000 combined with errno.
inline constexpr HRESULT kvResultFromErrno(int error) {
    return KV_RESULT(0x80070000u | static_cast<uint32_t>(error));
}

#undef KV_RESULT

#else

// The Windows SDK's own values: the system formats and compares them itself.
#include <windef.h>
#include <winerror.h>

#ifndef STRSAFE_E_INSUFFICIENT_BUFFER
#define STRSAFE_E_INSUFFICIENT_BUFFER ((HRESULT)0x8007007AL) // as strsafe.h
#endif
#ifndef E_ILLEGAL_METHOD_CALL
#define E_ILLEGAL_METHOD_CALL ((HRESULT)0x8000000EL)
#endif

// What AddRef and Release leave as the thread's last error when they refuse
// to change a count.
inline constexpr int KV_REFERENCE_ERROR = 1003; // ERROR_CAN_NOT_COMPLETE
// QueryInterface could not add a reference: 0x80040000 | KV_REFERENCE_ERROR.
inline constexpr HRESULT KV_E_REFERENCE_LIMIT = static_cast<HRESULT>(0x800403EBu);

// A failure passed through from the system: 0x80070000 combined with the
// Windows error number (GetLastError).
inline constexpr HRESULT kvResultFromErrno(int error) {
    return static_cast<HRESULT>(0x80070000u | static_cast<uint32_t>(error));
}

#endif

inline constexpr bool KV_SUCCEEDED(HRESULT result) { return result >= 0; }
inline constexpr bool KV_FAILED(HRESULT result) { return result < 0; }
