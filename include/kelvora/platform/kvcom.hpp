#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include <spdlog/logger.h>

#include "kelvora/core/export.hpp"
#include "kelvora/platform/unknown.hpp"

// The name of the environment variable that carries the address of
// KvGetClassObject as 16 upper-case hexadecimal digits.
inline constexpr const char* KV_GET_CLASS_OBJECT_VARIABLE = "KvGetClassObject";

extern "C" {

// Creates a new service object for iid and hands it out in out with one
// reference, which the caller ends with Release. E_NOINTERFACE when no
// service is registered for iid, E_OUTOFMEMORY, E_UNEXPECTED for any other
// exception, or the service's own creation failure; out is null on failure.
// logger may be empty; failures are logged on it otherwise. Never throws.
KV_EXPORT HRESULT KvGetClassObject(IUnknown*& out, const _GUID& iid, const std::shared_ptr<spdlog::logger>& logger);

// The signature plug-ins cast the environment variable's address to.
typedef HRESULT (*KvGetClassObjectFunction)(IUnknown*& out, const _GUID& iid,
                                            const std::shared_ptr<spdlog::logger>& logger);

// Writes the text of an errno number or of a result code into buffer.
// E_POINTER for a null buffer, E_INVALIDARG for length 0,
// STRSAFE_E_INSUFFICIENT_BUFFER when the text does not fit (any non-zero code
// needs at least 32 bytes); a code without a system text gets a generic one.
KV_API HRESULT PlatformGetErrorText(uint32_t code, char* buffer, size_t length);

} // extern "C"
