#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kelvora/core/device_id.hpp"
#include "kelvora/core/result.hpp"
#include "kelvora/core/sampler_types.hpp"

namespace kvc {

/// The kind of an upload progress report. The library itself passes only 0,
/// when it calls the callback before it reads an upload file; the other
/// values are the plug-ins'.
enum class DataTransferInfo : int32_t {};
/// The kind of a scan progress report; the values are the plug-ins'.
enum class BusScanInfo : int32_t {};

// Callback interfaces an application implements (in Java: a subclass that
// overrides the method). Plug-ins call them on the thread that runs the
// operation (the sampler: on a thread of its choice).

/// A callback without arguments; no operation of the library takes one.
class KV_API KvcCallback {
public:
    virtual ~KvcCallback() = default;
    /// Called by whoever was given the callback.
    /// \return success, or an error for the caller to act on
    virtual ResultVoid callback() = 0;
};

/// Told of an upload's progress, on the thread that runs the upload.
///
/// Return promptly: the upload, and every other caller of the accessor, waits
/// while it runs (the accessor holds its lock across the upload).
///
/// It runs while the accessor's lock is held (by the thread that runs the
/// upload). Never wait inside it for another thread that calls the library,
/// nor take a lock of the application's that such a thread may hold: that
/// thread waits for the accessor's lock, this call waits for that thread,
/// and neither ever returns. Hand such work to another thread and return.
///
/// Do not end the virtual machine (System.exit, Runtime.halt) from inside a
/// call on a thread of a plug-in's own: a plug-in that joins its threads as
/// it is unloaded at exit would wait for the thread that is ending the
/// process.
class KV_API KvcDataTransferCallback {
public:
    virtual ~KvcDataTransferCallback() = default;
    /// One progress report of an upload. The uploads from a file call it
    /// once themselves before reading each file, with info 0 and data 0 (a
    /// firmware or program file) or 1 (a bootloader file); an error returned
    /// to that call ends the upload with that error. Every other call comes
    /// from the plug-in, whose upload progress it reports.
    ///
    /// An exception the callback throws (in Java, any Throwable) also ends
    /// the upload, in one of three ways. Thrown in the library's own call of
    /// an upload from a file, it ends the upload with error 605 "Error ...
    /// while reading firmware file ..." with its message and the file's path
    /// (uploadFirmwareFromFile; the others say "while reading file ..."),
    /// although nothing was wrong with the file. Thrown in a plug-in's call
    /// on the thread that runs the upload, it passes through the plug-in
    /// unless the plug-in catches it, and comes out of the upload method
    /// instead of a result (in Java as an exception of its class with its
    /// message). Thrown on a thread of the plug-in's own, it is logged and
    /// the plug-in receives error 1 with its message.
    /// \param info the kind of report: 0 for the library's own call, the
    /// plug-in's kinds otherwise
    /// \param data the report's value: the file kind for the library's own
    /// call; from the plug-ins, the upload's progress in percent (0 to 100)
    /// \return success to go on; what a plug-in makes of an error is its own
    /// affair
    virtual ResultVoid callback(DataTransferInfo info, int data) = 0;
};

/// Told of a device scan's progress, on the thread that runs the scan.
///
/// Return promptly: the scan, and every other caller of the accessor, waits
/// while it runs (the accessor holds its lock across the scan).
///
/// It runs while the accessor's lock is held (by the thread that runs the
/// scan). Never wait inside it for another thread that calls the library,
/// nor take a lock of the application's that such a thread may hold: that
/// thread waits for the accessor's lock, this call waits for that thread,
/// and neither ever returns. Hand such work to another thread, with copies
/// of the devices it needs (see devicesFound), and return.
///
/// Do not end the virtual machine (System.exit, Runtime.halt) from inside a
/// call on a thread of a plug-in's own: a plug-in that joins its threads as
/// it is unloaded at exit would wait for the thread that is ending the
/// process.
class KV_API KvcScanBusCallback {
public:
    virtual ~KvcScanBusCallback() = default;
    /// One progress report of a scan, called by the plug-in that scans.
    /// \param info the kind of report, the plug-in's
    /// \param devicesFound the devices found so far, the plug-in's own: valid
    /// during the call only. In Java, it and every object taken from it (a
    /// DeviceId, its extra id) raise the NullPointerException "Attempt to use
    /// a deleted ..." once the call has returned; copy what you keep (new
    /// DeviceId(device)) before the call returns, also what you hand to
    /// another thread
    /// \param data the scan's progress in percent (0 to 100), as the plug-ins
    /// report it
    /// \return success to go on; what a plug-in makes of an error is its own
    /// affair
    virtual ResultVoid callback(BusScanInfo info, const std::vector<DeviceId>& devicesFound, int data) = 0;
};

/// Receives the log records of a module; set with
/// KelvoraAccessor::setLoggingCallback.
///
/// Return promptly: each record is handed over inside the operation that
/// logs it, which waits meanwhile, often holding the accessor's lock (and so
/// keeping every other caller out).
///
/// A record may be handed over while the accessor's lock is held, by the
/// thread that logs it or by another that this thread waits for. Never wait
/// inside it for another thread that calls the library, nor take a lock of
/// the application's that such a thread may hold: that thread waits for the
/// accessor's lock, this call waits for that thread, and neither ever
/// returns. Hand such work to another thread and return.
///
/// Do not end the virtual machine (System.exit, Runtime.halt) from inside a
/// call on a thread of a plug-in's own (a plug-in's records arrive there): a
/// plug-in that joins its threads as it is unloaded at exit would wait for
/// the thread that is ending the process. For the same reason, a call still
/// running there 2 s after the virtual machine began to exit keeps it from
/// exiting.
class KV_API KvcLoggingCallback {
public:
    virtual ~KvcLoggingCallback() = default;
    /// One log record. Runs synchronously on whichever thread logs the
    /// record, inside the operation that logs it: often the caller's own
    /// thread, in the middle of an accessor operation that holds the
    /// accessor's lock; for a plug-in's records, the plug-in's thread. So it
    /// may run on several threads at once; no lock of the library's logging
    /// is held, and it may call the accessor. Records logged on its thread while it runs are written to
    /// the log but not handed to it. Once the callback is unset or replaced
    /// it is not called again, and the operation waits for calls still
    /// running on other threads: a call that then waits for the accessor
    /// would wait for ever.
    /// \param payload the message alone
    /// \param formatted the formatted line, line end included
    /// \param loggerName the logger's name, such as "kelvora_core"
    /// \param level the LogLevel number (0 Trace to 5 Critical)
    /// \param timeSinceEpoch the record's time in milliseconds since
    /// 1970-01-01 UTC
    /// \param threadId the id of the thread that logged the record
    virtual void callback(const std::string& payload, const std::string& formatted, const std::string& loggerName,
                          unsigned level, uint64_t timeSinceEpoch, size_t threadId) = 0;
};

/// Receives a sampler's samples; given to SamplerInterface::start.
///
/// Return promptly: the plug-in's sampler waits for each notification, and
/// may hold the accessor's lock meanwhile (keeping every other caller out).
///
/// A notification may run while its plug-in holds the accessor's lock (the
/// plug-in may deliver under it). Never wait inside it for another thread
/// that calls the library, nor take a lock of the application's that such a
/// thread may hold: that thread waits for the accessor's lock, this call
/// waits for that thread, and neither ever returns; nor can the process end
/// then, as unloading the plug-in at exit waits for the notification's
/// blocked thread. Hand such work to another thread, with copies of the
/// values it needs (see sampleDatas), and return.
///
/// Do not end the virtual machine (System.exit, Runtime.halt) from inside a
/// notification: it runs on a thread of the plug-in's own, and a plug-in that
/// joins its threads as it is unloaded at exit would wait for the thread that
/// is ending the process. For the same reason, a notification still running
/// 2 s after the virtual machine began to exit keeps it from exiting.
class KV_API SamplerNotify {
public:
    virtual ~SamplerNotify() = default;
    /// Called by the plug-in's sampler while it runs, on a thread of the
    /// plug-in's choosing. The plug-ins' samplers end a run with a
    /// notification that carries no samples and the state the run ended in.
    /// \param lastError the sampler's last error, or success; valid during
    /// the call only, as sampleDatas (new ResultVoid(lastError) copies it)
    /// \param samplerState the sampler's state (the values are the
    /// plug-in's)
    /// \param sampleDatas the samples taken since the last notification, the
    /// plug-in's own: valid during the call only. In Java, it and every object
    /// taken from it (a SampleData, its values) raise the NullPointerException
    /// "Attempt to use a deleted ..." once the call has returned; copy what
    /// you keep (new SampleDataVector(sampleDatas), or the values) before the
    /// call returns, also what you hand to another thread
    /// \param applicationData the value given to SamplerInterface::start
    virtual void notify(const ResultVoid& lastError, SamplerState samplerState,
                        const std::vector<SampleData>& sampleDatas, int64_t applicationData) = 0;
};

static_assert(sizeof(DataTransferInfo) == 4 && sizeof(BusScanInfo) == 4, "shared with plug-ins as 32 bits");

} // namespace kvc
