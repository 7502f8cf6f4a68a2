#pragma once

#include <cstdint>

namespace kvc {

/// Error codes carried by every result. The set is open: plug-ins may return
/// any 32-bit value and results carry it unchanged.
enum class KvcErrorCode : int32_t {
    Success = 0,
    GeneralError = 1,
    BusUnavailable = 100,
    CommunicationError = 200,
    ProtocolError = 300,
    ODDoesNotExist = 400,
    TypeMismatch = 402,
    OperationAborted = 500,
    OperationNotSupported = 600,
    InvalidState = 601,
    InvalidArgument = 602,
    AccessDenied = 603,
    ResourceNotFound = 604,
    ResourceUnavailable = 605,
    OutOfMemory = 606,
    Timeout = 607,
};

static_assert(sizeof(KvcErrorCode) == 4, "KvcErrorCode is shared with plug-ins as 32 bits");

} // namespace kvc
