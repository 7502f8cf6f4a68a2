#pragma once

#include <cstdint>

namespace kvc {

/// Error codes carried by every result. The set is open: plug-ins may return
/// any 32-bit value and results carry it unchanged.
enum class KvcErrorCode : int32_t {
    Success = 0, ///< no error
    GeneralError = 1, ///< a failure without a code of its own (the text says which)
    BusUnavailable = 100, ///< the bus hardware or network adapter cannot be used
    CommunicationError = 200, ///< sending or receiving failed
    ProtocolError = 300, ///< the device answered with an error
    ODDoesNotExist = 400, ///< the object does not exist
    TypeMismatch = 402, ///< the object's data type does not fit the operation
    OperationAborted = 500, ///< the operation was aborted
    OperationNotSupported = 600, ///< the operation is not offered
    InvalidState = 601, ///< not possible in the present state (a device not connected, a bus not open)
    InvalidArgument = 602, ///< an argument is not valid (a device handle among them)
    AccessDenied = 603, ///< access was refused (by the system)
    ResourceNotFound = 604, ///< a file or other resource was not found
    ResourceUnavailable = 605, ///< a file or other resource cannot be used (cannot be read)
    OutOfMemory = 606, ///< not enough memory
    Timeout = 607, ///< no answer in time
};

static_assert(sizeof(KvcErrorCode) == 4, "KvcErrorCode is shared with plug-ins as 32 bits");

} // namespace kvc
