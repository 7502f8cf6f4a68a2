#pragma once

#include <cstdint>

namespace kvc {

/// Error codes carried by every result. The set is open: plug-ins may return
/// any 32-bit value and results carry it unchanged.
enum class KvcErrorCode : int32_t {
    /// 0: no error.
    Success = 0,
    /// 1: a failure without a code of its own, the text says which: a result
    /// made from a text alone, an exception caught from a plug-in (or
    /// anything else) that carries no code, "Dictionary is not assigned".
    GeneralError = 1,
    /// 100: the bus hardware or network adapter cannot be used (an adapter
    /// without a usable address, for one).
    BusUnavailable = 100,
    /// 200: sending or receiving failed.
    CommunicationError = 200,
    /// 300: the device or the protocol reported an error (from the
    /// plug-ins).
    ProtocolError = 300,
    /// 400: the object, entry or dictionary does not exist.
    ODDoesNotExist = 400,
    /// 402: the object's data type does not fit the operation.
    TypeMismatch = 402,
    /// 500: the operation was aborted.
    OperationAborted = 500,
    /// 600: the operation is not offered.
    OperationNotSupported = 600,
    /// 601: not possible in the present state: a device not connected, a bus
    /// not open, a device already added, a dictionary not bound to a device.
    InvalidState = 601,
    /// 602: an argument is not valid: a device handle not (or no longer) in
    /// the table, a value, bit length, option, path or data.
    InvalidArgument = 602,
    /// 603: access was refused by the system (missing rights, for raw
    /// Ethernet among others).
    AccessDenied = 603,
    /// 604: a file, dictionary or other resource was not found, or an index
    /// is out of range.
    ResourceNotFound = 604,
    /// 605: a file or other resource cannot be used: an upload file that
    /// cannot be opened or read, a device's name or firmware build that is
    /// not available.
    ResourceUnavailable = 605,
    /// 606: not enough memory ("Not enough memory.").
    OutOfMemory = 606,
    /// 607: nothing answered in time.
    Timeout = 607,
};

static_assert(sizeof(KvcErrorCode) == 4, "KvcErrorCode is shared with plug-ins as 32 bits");

} // namespace kvc
