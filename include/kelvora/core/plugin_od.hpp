/*
 * Declares the table through which the library reads and writes objects on a plug-in's devices and
 * hands it firmware, bootloader and ovrix images to upload. Each call names the device by the
 * plug-in's own handle and gets its outcome back by value in one of the Result classes. Objects
 * are addressed by OdIndex, except in readNumberArray.
 */
#pragma once

#include <cstdint>
#include <vector>

#include "kelvora/core/callbacks.hpp"
#include "kelvora/core/device_handle.hpp"
#include "kelvora/core/od_index.hpp"
#include "kelvora/core/result.hpp"

namespace kvc {

// Object access and uploads of a protocol plug-in, on the plug-in's own
// device handles. Transfer progress goes to the callback on the calling
// thread. No destructor slot: the object is a static of the plug-in.
class IPluginOd {
public:
    virtual ResultInt readNumber(const DeviceHandle deviceHandle, const OdIndex odIndex) = 0;
    virtual ResultString readString(const DeviceHandle deviceHandle, const OdIndex odIndex) = 0;
    virtual ResultArrayByte readBytes(const DeviceHandle deviceHandle, const OdIndex odIndex) = 0;
    // The number travels as a 64-bit value, and bitLength tells the plug-in how many bits of it to
    // write.
    virtual ResultVoid writeNumber(const DeviceHandle deviceHandle, int64_t value, const OdIndex odIndex,
                                   unsigned bitLength) = 0;
    virtual ResultVoid writeBytes(const DeviceHandle deviceHandle, const std::vector<uint8_t>& data,
                                  const OdIndex odIndex) = 0;
    // Only the 16-bit index is given here, with no sub-index.
    virtual ResultArrayInt readNumberArray(const DeviceHandle deviceHandle, const uint16_t index) = 0;
    virtual ResultVoid uploadFirmware(const DeviceHandle deviceHandle, const std::vector<uint8_t>& fwData,
                                      KvcDataTransferCallback* callback) = 0;
    virtual ResultVoid uploadBootloader(const DeviceHandle deviceHandle, const std::vector<uint8_t>& btData,
                                        KvcDataTransferCallback* callback) = 0;
    virtual ResultVoid uploadBootloaderFirmware(const DeviceHandle deviceHandle, const std::vector<uint8_t>& btData,
                                                const std::vector<uint8_t>& fwData,
                                                KvcDataTransferCallback* callback) = 0;
    virtual ResultVoid uploadOvrix(const DeviceHandle deviceHandle, const std::vector<uint8_t>& ovrixData,
                                   KvcDataTransferCallback* callback) = 0;

protected:
    // Being protected, these let only the plug-in's derived class create, copy or destroy the
    // object, so no one can delete it through an IPluginOd pointer.
    IPluginOd() = default;
    IPluginOd(const IPluginOd&) = default;
    IPluginOd& operator=(const IPluginOd&) = default;
    ~IPluginOd() = default;
};

// A data member added to this class would change its size and fail this check.
static_assert(sizeof(IPluginOd) == sizeof(void*), "a table pointer and nothing else");

} // namespace kvc
