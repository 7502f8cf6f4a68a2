#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kelvora/core/bus_hardware_id.hpp"
#include "kelvora/core/bus_hardware_options.hpp"
#include "kelvora/core/callbacks.hpp"
#include "kelvora/core/device_handle.hpp"
#include "kelvora/core/device_id.hpp"
#include "kelvora/core/log_types.hpp"
#include "kelvora/core/object_dictionary.hpp"
#include "kelvora/core/od_index.hpp"
#include "kelvora/core/od_library.hpp"
#include "kelvora/core/profinet_dcp.hpp"
#include "kelvora/core/result.hpp"
#include "kelvora/core/sampler_interface.hpp"

namespace kvc {

/// The one object through which an application does everything: bus
/// hardware, devices, their objects, uploads, dictionaries, Profinet DCP and
/// the sampler. Every operation runs on the caller's thread; all but the
/// getters of owned services, getProtocolSpecificAccessor and
/// unsetLoggingCallback hold the accessor's recursive lock for their whole
/// run.
///
/// Failures come back inside the returned result (its error code, extended
/// code and text), not as exceptions; what can still come out of an
/// operation is an exception a callback of the application threw (see each
/// callback) and a plug-in's exception in the sampler's operations (see
/// SamplerInterface). An operation that takes a device
/// handle checks it first: 602 "Invalid device handle" for a handle that is
/// not (or no longer) in the device table; one that talks to the device also
/// needs it connected: 601 "Device ... is not connected". Otherwise the
/// plug-in serving the device's bus answers, and its result is returned
/// unchanged.
//
// The slot order is relied on by code that calls through the table
// (dictionaries, the Java binding).
class KV_API KelvoraAccessor {
public:
    virtual ~KelvoraAccessor() = default;

    /// Sets the level of the core logger and of every plug-in's logger; a
    /// number beyond Off counts as Off. Cannot fail. A second copy of the
    /// library in the same process (another file of it, loaded beside the
    /// first) logs into the same files through a core logger of its own, so
    /// each copy's level governs only that copy's records.
    /// \param logLevel the lowest level that is logged
    virtual void setLoggingLevel(LogLevel logLevel) = 0;
    /// Hands every log record of one module to a callback. At most one
    /// logging callback is in force at a time: setting one first removes the
    /// one before, whatever its module, and waits for its calls still running
    /// on other threads exactly where unsetLoggingCallback does. Cannot fail.
    /// \param callback called once per record, synchronously on the thread
    /// that logs it, inside the operation that logs (often the caller's own
    /// thread, holding the accessor's lock); kept until it is unset or
    /// replaced; null for the core module only removes the one before. For
    /// another module it is handed to the plug-ins, which call it on threads
    /// of their own: the library cannot see those calls and never waits for
    /// them, so such a callback must stay valid for as long as the plug-ins
    /// are loaded, which is until the process ends
    /// \param logModule KelvoraCore for the library's own records, another
    /// module for the records of the plug-ins of that protocol family;
    /// setting any module's callback removes the callback of every other
    /// module. With a second copy of the library in the same process (see
    /// setLoggingLevel), the second copy's core records also reach the
    /// first copy's core callback, while the first copy's records never
    /// reach the second copy's
    virtual void setLoggingCallback(KvcLoggingCallback* callback, const LogModule& logModule) = 0;
    /// Removes the logging callback: no call of it begins afterwards. Whether
    /// it waits for the calls already running depends on the calling thread
    /// and the module. Called on a thread that does not hold the accessor's
    /// lock (an application's own thread, or a logging callback's for a
    /// record logged outside every accessor operation), it returns only once
    /// no call of the removed core callback runs on any other thread, so the
    /// callback may be freed then; the caller must not hold anything such a
    /// call may wait for. Called on a thread that holds the accessor's lock
    /// (inside a scan or transfer callback, a logging callback for a record
    /// logged during an accessor operation, or a plug-in's notification
    /// while the plug-in holds the lock it was handed), it does not wait, as
    /// a running call may be waiting for that lock: calls already running on
    /// other threads may go on after it returns, and the callback must stay
    /// valid until they have returned. A callback handed to the plug-ins (any
    /// module but KelvoraCore) is taken from them without waiting in either
    /// case: they deliver on threads of their own, which the library cannot
    /// wait for. A call on the calling thread itself (a callback removing
    /// itself) ends after this returns. Cannot fail.
    virtual void unsetLoggingCallback() = 0;

    /// Lists the bus hardware of every plug-in beside the library (loaded on
    /// first use).
    /// \return the bus hardware found, empty when there are no plug-ins;
    /// error 1 with the text of a plug-in's exception
    virtual ResultBusHwIds listAvailableBusHardware() = 0;
    /// Opens a bus hardware with the plug-in that offers it. Opening an open
    /// bus again with equal options only counts one more user.
    /// \param busHwId the bus hardware, as listAvailableBusHardware gives it
    /// \param busHwOptions the options (baud rate and the like) for the bus
    /// \return error 1 "BUS already open with different options. ..." naming
    /// both option sets; 1 "The plug-in management failed to load all
    /// necessary classes." when no plug-in offers the bus; otherwise the
    /// plug-in's result
    virtual ResultVoid openBusHardwareWithProtocol(const BusHardwareId& busHwId,
                                                   const BusHardwareOptions& busHwOptions) = 0;
    /// Closes a bus hardware for one user: disconnects and removes every
    /// device of the bus, and closes the bus when it was its last user.
    /// \param busHwId the open bus hardware
    /// \return error 1 "Given bus hardware id ... is not available." when the
    /// bus is not open; otherwise the first failure of the plug-in while the
    /// devices were taken away or the bus closed
    virtual ResultVoid closeBusHardware(const BusHardwareId& busHwId) = 0;
    /// Sets the state of an open bus (the names are the plug-ins', such as
    /// the CANopen NMT services).
    /// \param busHwId the open bus hardware
    /// \param state the state's name
    /// \return error 601 "Given bus hardware id ... is not available." when
    /// the bus is not open; otherwise the plug-in's result
    virtual ResultVoid setBusState(const BusHardwareId& busHwId, const std::string& state) = 0;

    /// Adds a device found by a scan to the device table; it is not connected
    /// yet.
    /// \param deviceId the device, on an open bus
    /// \return the device's handle for every other device operation; error
    /// 601 "Device already exists", 1 "Too much devices." when the table is
    /// full, 602 "Bus hardware id not found." when its bus is not open, or
    /// the plug-in's error
    virtual ResultDeviceHandle addDevice(const DeviceId& deviceId) = 0;
    /// Removes a device (disconnecting it first when connected); its handle
    /// and its dictionary are no longer valid.
    /// \param deviceHandle the device
    /// \return error 602 "Invalid device handle"; the plug-in's answers are
    /// not reported
    virtual ResultVoid removeDevice(const DeviceHandle deviceHandle) = 0;
    /// The device's identifier as its plug-in reports it.
    /// \param deviceHandle the device
    /// \return error 602 "Invalid device handle", or the plug-in's result
    virtual ResultDeviceId getDeviceId(const DeviceHandle deviceHandle) = 0;
    /// The identifiers of every device in the table, in slot order. Cannot
    /// fail.
    virtual ResultDeviceIds getDeviceIds() = 0;
    /// Connects a device through its plug-in.
    /// \param deviceHandle the device
    /// \return error 602 "Invalid device handle", 1 "Device ... already
    /// connected", or the plug-in's result
    virtual ResultVoid connectDevice(const DeviceHandle deviceHandle) = 0;
    /// Disconnects a device; it counts as disconnected whatever the plug-in
    /// answers.
    /// \param deviceHandle the device
    /// \return error 602 "Invalid device handle", 1 "Device ... already
    /// disconnected", or the plug-in's result
    virtual ResultVoid disconnectDevice(const DeviceHandle deviceHandle) = 0;
    /// Reboots a connected device.
    /// \param deviceHandle the device
    /// \return error 602 "Invalid device handle", 601 "Device ... is not
    /// connected", or the plug-in's result
    virtual ResultVoid rebootDevice(const DeviceHandle deviceHandle) = 0;
    /// The device's vendor identifier, from its plug-in; the device need not
    /// be connected.
    /// \param deviceHandle the device
    /// \return error 602 "Invalid device handle", or the plug-in's result
    virtual ResultInt getDeviceVendorId(const DeviceHandle deviceHandle) = 0;
    /// The device's product code, from its plug-in; the device need not be
    /// connected.
    /// \param deviceHandle the device
    /// \return error 602 "Invalid device handle", or the plug-in's result
    virtual ResultInt getDeviceProductCode(const DeviceHandle deviceHandle) = 0;
    /// The device's name, from its plug-in (the name dictionaries are chosen
    /// by); the device need not be connected.
    /// \param deviceHandle the device
    /// \return error 602 "Invalid device handle", or the plug-in's result
    virtual ResultString getDeviceName(const DeviceHandle deviceHandle) = 0;
    /// The device's hardware version, from its plug-in; the device need not
    /// be connected.
    /// \param deviceHandle the device
    /// \return error 602 "Invalid device handle", or the plug-in's result
    virtual ResultString getDeviceHardwareVersion(const DeviceHandle deviceHandle) = 0;
    /// The device's firmware build identifier, from its plug-in (the build
    /// dictionaries are chosen by); the device need not be connected.
    /// \param deviceHandle the device
    /// \return error 602 "Invalid device handle", or the plug-in's result
    virtual ResultString getDeviceFirmwareBuildId(const DeviceHandle deviceHandle) = 0;
    /// The device's bootloader build identifier, from its plug-in; the
    /// device need not be connected.
    /// \param deviceHandle the device
    /// \return error 602 "Invalid device handle", or the plug-in's result
    virtual ResultString getDeviceBootloaderBuildId(const DeviceHandle deviceHandle) = 0;
    /// The device's serial number, from its plug-in; the device need not be
    /// connected.
    /// \param deviceHandle the device
    /// \return error 602 "Invalid device handle", or the plug-in's result
    virtual ResultString getDeviceSerialNumber(const DeviceHandle deviceHandle) = 0;
    /// The device's unique identifier bytes, from its plug-in; the device
    /// need not be connected.
    /// \param deviceHandle the device
    /// \return error 602 "Invalid device handle", or the plug-in's result
    virtual ResultArrayByte getDeviceUid(const DeviceHandle deviceHandle) = 0;
    /// The device's bootloader version, from its plug-in; the device need not
    /// be connected.
    /// \param deviceHandle the device
    /// \return error 602 "Invalid device handle", or the plug-in's result
    virtual ResultInt getDeviceBootloaderVersion(const DeviceHandle deviceHandle) = 0;
    /// The device's hardware group, from its plug-in; the device need not be
    /// connected.
    /// \param deviceHandle the device
    /// \return error 602 "Invalid device handle", or the plug-in's result
    virtual ResultInt getDeviceHardwareGroup(const DeviceHandle deviceHandle) = 0;
    /// The connection state the plug-in last saw (its values are the
    /// plug-in's).
    /// \param deviceHandle the device
    /// \return error 602 "Invalid device handle" with state 0, or the
    /// plug-in's result
    virtual ResultConnectionState getConnectionState(const DeviceHandle deviceHandle) = 0;
    /// Has the plug-in check the connection to the device now and returns the
    /// state found (its values are the plug-in's).
    /// \param deviceHandle the device
    /// \return error 602 "Invalid device handle" with state 0, or the
    /// plug-in's result
    virtual ResultConnectionState checkConnectionState(const DeviceHandle deviceHandle) = 0;
    /// The state of a connected device, as its plug-in names it (such as an
    /// EtherCAT state).
    /// \param deviceHandle the device
    /// \return error 602 "Invalid device handle", 601 "Device ... is not
    /// connected", or the plug-in's result
    virtual ResultString getDeviceState(const DeviceHandle deviceHandle) = 0;
    /// Sets the state of a connected device, by a name its plug-in knows.
    /// \param deviceHandle the device
    /// \param state the state's name
    /// \return error 602 "Invalid device handle", 601 "Device ... is not
    /// connected", or the plug-in's result
    virtual ResultVoid setDeviceState(const DeviceHandle deviceHandle, const std::string& state) = 0;
    /// Scans an open bus for devices; the plug-in reports its progress to
    /// the callback while the scan runs.
    /// \param busHwId the open bus hardware
    /// \param callback told of the scan's progress, or null for none
    /// \return the devices found; error 1 "Bus hardware with id ... is not
    /// open."; 1 with the text of an exception thrown during the scan (also
    /// one a Java callback threw); otherwise the plug-in's result
    virtual ResultDeviceIds scanDevices(const BusHardwareId& busHwId, KvcScanBusCallback* callback) = 0;

    /// Not offered by this library.
    /// \param busHwId any bus hardware
    /// \return always error 600 "The requested operation is not supported."
    virtual ResultVoid getProtocolSpecificAccessor(const BusHardwareId& busHwId) = 0;
    /// Whether a bus hardware is open (by this or another user). Cannot fail.
    /// \param busHwId the bus hardware
    virtual bool isBusHardwareOpen(const BusHardwareId& busHwId) const = 0;

    /// Reads a number from an object of a connected device.
    /// \param deviceHandle the device
    /// \param odIndex the object's index and sub-index
    /// \return the value; error 602 "Invalid device handle", 601 "Device ...
    /// is not connected", or the plug-in's result
    virtual ResultInt readNumber(const DeviceHandle deviceHandle, const OdIndex odIndex) = 0;
    /// Reads a text from an object of a connected device.
    /// \param deviceHandle the device
    /// \param odIndex the object's index and sub-index
    /// \return the text; error 602 "Invalid device handle", 601 "Device ...
    /// is not connected", or the plug-in's result
    virtual ResultString readString(const DeviceHandle deviceHandle, const OdIndex odIndex) = 0;
    /// Reads the raw bytes of an object of a connected device.
    /// \param deviceHandle the device
    /// \param odIndex the object's index and sub-index
    /// \return the bytes; error 602 "Invalid device handle", 601 "Device ...
    /// is not connected", or the plug-in's result
    virtual ResultArrayByte readBytes(const DeviceHandle deviceHandle, const OdIndex odIndex) = 0;
    /// Writes a number to an object of a connected device.
    /// \param deviceHandle the device
    /// \param value the number; it must fit the bit length, signed or
    /// unsigned
    /// \param odIndex the object's index and sub-index
    /// \param bitLength 8, 16 or 32
    /// \return error 602 "Invalid device handle", 601 "Device ... is not
    /// connected", 602 "Invalid bit length", 602 "Invalid value" for a value
    /// that does not fit, or the plug-in's result
    virtual ResultVoid writeNumber(const DeviceHandle deviceHandle, int64_t value, const OdIndex odIndex,
                                   unsigned int bitLength) = 0;
    /// Writes raw bytes to an object of a connected device.
    /// \param deviceHandle the device
    /// \param data the bytes
    /// \param odIndex the object's index and sub-index
    /// \return error 602 "Invalid device handle", 601 "Device ... is not
    /// connected", or the plug-in's result
    virtual ResultVoid writeBytes(const DeviceHandle deviceHandle, const std::vector<uint8_t>& data,
                                  const OdIndex odIndex) = 0;
    /// Reads every sub-index of an object of a connected device as numbers.
    /// \param deviceHandle the device
    /// \param index the object's index
    /// \return the numbers by sub-index; error 602 "Invalid device handle",
    /// 601 "Device ... is not connected", or the plug-in's result
    virtual ResultArrayInt readNumberArray(const DeviceHandle deviceHandle, const uint16_t index) = 0;

    /// Uploads a firmware file to a connected device. Before reading the
    /// file the library calls the callback once itself (info 0, data 0); an
    /// error it returns ends the upload with that error.
    /// \param deviceHandle the device
    /// \param firmwarePath the firmware file (see uploadBootloaderFirmwareFromFile
    /// for the paths refused)
    /// \param callback told of the upload's progress, or null
    /// \return error 605 "Error while opening file ..." for a file that cannot
    /// be opened or a path refused, or "Error ... while reading firmware file
    /// ..." for a file that cannot be read; otherwise as uploadFirmware
    virtual ResultVoid uploadFirmwareFromFile(const DeviceHandle deviceHandle, const std::string& firmwarePath,
                                              KvcDataTransferCallback* callback) = 0;
    /// Uploads firmware to a connected device; the plug-in reports the
    /// progress to the callback.
    /// \param deviceHandle the device
    /// \param fwData the firmware
    /// \param callback told of the upload's progress, or null
    /// \return error 602 "Invalid device handle", 601 "Device ... is not
    /// connected", or the plug-in's result
    virtual ResultVoid uploadFirmware(const DeviceHandle deviceHandle, const std::vector<uint8_t>& fwData,
                                      KvcDataTransferCallback* callback) = 0;
    /// Uploads a bootloader file to a connected device. Before reading the
    /// file the library calls the callback once itself (info 0, data 1); an
    /// error it returns ends the upload with that error.
    /// \param deviceHandle the device
    /// \param bootloaderPath the bootloader file (see
    /// uploadBootloaderFirmwareFromFile for the paths refused)
    /// \param callback told of the upload's progress, or null
    /// \return error 605 "Error while opening file ..." for a file that cannot
    /// be opened or a path refused, or "Error ... while reading file ..." for
    /// a file that cannot be read; otherwise as uploadBootloader
    virtual ResultVoid uploadBootloaderFromFile(const DeviceHandle deviceHandle, const std::string& bootloaderPath,
                                                KvcDataTransferCallback* callback) = 0;
    /// Uploads a bootloader to a connected device; the plug-in reports the
    /// progress to the callback.
    /// \param deviceHandle the device
    /// \param btData the bootloader
    /// \param callback told of the upload's progress, or null
    /// \return error 602 "Invalid device handle", 601 "Device ... is not
    /// connected", or the plug-in's result
    virtual ResultVoid uploadBootloader(const DeviceHandle deviceHandle, const std::vector<uint8_t>& btData,
                                        KvcDataTransferCallback* callback) = 0;
    /// Uploads a bootloader file and a firmware file to a connected device.
    /// The firmware file is read first, then the bootloader file; before
    /// reading each the library calls the callback once itself (info 0, data
    /// 0 for the firmware, 1 for the bootloader), and an error it returns
    /// ends the upload with that error. A path holding a NUL character, or
    /// from Java an unpaired surrogate, is refused as one that names no file:
    /// the system would open the file named by the text before the NUL, or
    /// by something else in place of the surrogate. Any other bytes from C++
    /// are a name, those of a legacy encoding included (on Windows, text of
    /// the ANSI code page). This holds for every upload from a file.
    /// \param deviceHandle the device
    /// \param bootloaderPath the bootloader file
    /// \param firmwarePath the firmware file
    /// \param callback told of the upload's progress, or null
    /// \return error 605 "Error while opening file ..." for the first file
    /// that cannot be opened or whose path is refused, or "Error ... while
    /// reading file ..." for the first that cannot be read; otherwise as
    /// uploadBootloaderFirmware
    virtual ResultVoid uploadBootloaderFirmwareFromFile(const DeviceHandle deviceHandle,
                                                        const std::string& bootloaderPath,
                                                        const std::string& firmwarePath,
                                                        KvcDataTransferCallback* callback) = 0;
    /// Uploads a bootloader and a firmware to a connected device; the
    /// plug-in reports the progress to the callback.
    /// \param deviceHandle the device
    /// \param btData the bootloader
    /// \param fwData the firmware
    /// \param callback told of the upload's progress, or null
    /// \return error 602 "Invalid device handle", 601 "Device ... is not
    /// connected", or the plug-in's result
    virtual ResultVoid uploadBootloaderFirmware(const DeviceHandle deviceHandle, const std::vector<uint8_t>& btData,
                                                const std::vector<uint8_t>& fwData,
                                                KvcDataTransferCallback* callback) = 0;
    /// Uploads a program file to a connected device. The device is checked
    /// before the file is read; then the library calls the callback once
    /// itself (info 0, data 0), and an error it returns ends the upload with
    /// that error.
    /// \param deviceHandle the device
    /// \param ovrixPath the program file (see uploadBootloaderFirmwareFromFile
    /// for the paths refused)
    /// \param callback told of the upload's progress, or null
    /// \return error 602 "Invalid device handle", 601 "Device ... is not
    /// connected", 605 "Error while opening file ..." (also for a path
    /// refused) or "Error ... while reading file ..."; otherwise as
    /// uploadOvrix
    virtual ResultVoid uploadOvrixFromFile(const DeviceHandle deviceHandle, const std::string& ovrixPath,
                                           KvcDataTransferCallback* callback) = 0;
    /// Uploads a program to a connected device; the plug-in reports the
    /// progress to the callback.
    /// \param deviceHandle the device
    /// \param ovrixData the program
    /// \param callback told of the upload's progress, or null
    /// \return error 602 "Invalid device handle", 601 "Device ... is not
    /// connected", or the plug-in's result
    virtual ResultVoid uploadOvrix(const DeviceHandle deviceHandle, const std::vector<uint8_t>& ovrixData,
                                   KvcDataTransferCallback* callback) = 0;

    /// The library of loaded dictionaries: the same object on every call,
    /// living as long as the process. Cannot fail.
    virtual OdLibrary& getObjectDictionaryLibrary() = 0;
    /// Gives a connected device a copy of a loaded dictionary, bound to the
    /// device so that its objects read and write the device.
    /// \param deviceHandle the device
    /// \param objectDictionary a dictionary from the dictionary library
    /// \return the device's new dictionary (it reaches the device until
    /// another is assigned or the device is removed); error 602 "Invalid
    /// device handle", 601 "Device ... is not connected", or 1 when the copy
    /// cannot be made
    virtual ResultObjectDictionary assignObjectDictionary(const DeviceHandle deviceHandle,
                                                          const ObjectDictionary& objectDictionary) = 0;
    /// Finds the dictionary that fits a connected device's name and firmware
    /// build, among the loaded ones or else in the XML files of a folder and
    /// its subfolders, and assigns it to the device as
    /// assignObjectDictionary does.
    /// \param deviceHandle the device
    /// \param dictionariesLocationPath the folder to search; empty for the
    /// library's own folder. A folder holding a NUL character or, from Java,
    /// an unpaired surrogate (as for uploadBootloaderFirmwareFromFile) is not
    /// searched, as one that does not exist, rather than another folder
    /// \return the device's new dictionary; error 602 "Invalid device
    /// handle", 601 "Device ... is not connected", 605 "Device name not
    /// available." or "Device firmware build ID not available.", 604 "No
    /// files found." when no dictionary fits, 605 "No accessible files
    /// found." when some files could not be read
    virtual ResultObjectDictionary autoAssignObjectDictionary(const DeviceHandle deviceHandle,
                                                              const std::string& dictionariesLocationPath) = 0;
    /// The dictionary of a connected device: an empty one until a dictionary
    /// is assigned (its objects are then found on the device itself).
    /// \param deviceHandle the device
    /// \return error 602 "Invalid device handle", 601 "Device ... is not
    /// connected"
    virtual ResultObjectDictionary getAssignedObjectDictionary(const DeviceHandle deviceHandle) = 0;
    /// The Profinet DCP service: the same object on every call, living as
    /// long as the process. Cannot fail.
    virtual ProfinetDCP& getProfinetDCP() = 0;
    /// The sampler: the same object on every call, living as long as the
    /// process, for the devices of every bus. Cannot fail.
    virtual SamplerInterface& getSamplerInterface() = 0;
};

/// The accessor's bootloader commands.
class KV_API KelvoraAccessorEx : public KelvoraAccessor {
public:
    /// Starts the bootloader of a connected device.
    /// \param deviceHandle the device
    /// \return error 602 "Invalid device handle", 601 "Device ... is not
    /// connected", or the plug-in's result
    virtual ResultVoid activateBootloader(const DeviceHandle deviceHandle) = 0;
    /// Sends a bootloader command to a connected device without waiting for
    /// an answer.
    /// \param deviceHandle the device
    /// \param data the command's bytes
    /// \param timeout the time-out, passed to the plug-in unchanged
    /// \param expectReboot whether the device reboots on the command, passed to
    /// the plug-in unchanged
    /// \return error 602 "Invalid device handle", 601 "Device ... is not
    /// connected", or the plug-in's result
    virtual ResultVoid sendBootloaderCmdWithoutResponse(const DeviceHandle deviceHandle,
                                                        const std::vector<uint8_t>& data, unsigned int timeout,
                                                        bool expectReboot) = 0;
    /// Sends a bootloader command to a connected device and returns its
    /// answer.
    /// \param deviceHandle the device
    /// \param data the command's bytes
    /// \param timeout the time-out, passed to the plug-in unchanged
    /// \return the answer's bytes; error 602 "Invalid device handle", 601
    /// "Device ... is not connected", or the plug-in's result
    virtual ResultArrayByte sendBootloaderCmd(const DeviceHandle deviceHandle, const std::vector<uint8_t>& data,
                                              unsigned int timeout) = 0;
};

} // namespace kvc

/// The one process-wide accessor; null only before the library's static
/// initialisation has run.
extern "C" KV_EXPORT kvc::KelvoraAccessor* getKelvoraAccessor();

/// The process-wide accessor with its bootloader commands; null when it does
/// not offer them.
inline kvc::KelvoraAccessorEx* getKelvoraAccessorEx() {
    return dynamic_cast<kvc::KelvoraAccessorEx*>(getKelvoraAccessor());
}
