#pragma once

#include <cstdint>

#include "kelvora/core/callbacks.hpp"
#include "kelvora/core/device_handle.hpp"
#include "kelvora/core/result.hpp"
#include "kelvora/core/sampler_types.hpp"

namespace kvc {

/// A device's sampler: records the values of chosen objects over time (a
/// trace). The sampling is done by the plug-in that serves the device's bus;
/// the accessor's sampler (KelvoraAccessor::getSamplerInterface) hands every
/// call to it.
///
/// Every operation needs a connected device: error 602 "The handle of the
/// device is invalid." for a handle not in the device table, 601 "The device
/// is not connected." for one that is not connected. Otherwise the plug-in
/// answers, and its result (also its failure to offer a sampler) is returned
/// unchanged.
///
/// A plug-in's sampler may also fail by throwing instead of answering: the
/// operation lets that through, so the failure arrives as an exception (in
/// Java an unchecked one, java.lang.RuntimeException with the plug-in's
/// text, such as "Resource temporarily unavailable" from a start whose
/// plug-in cannot start its thread).
//
// The accessor's facade and every plug-in's sampler implement this table;
// its order is shared with the plug-ins.
class KV_API SamplerInterface {
public:
    virtual ~SamplerInterface() = default;
    /// Configures the device's sampler for the next run.
    /// \param deviceHandle the device
    /// \param samplerConfiguration what to sample, how often, how long and
    /// with which triggers
    /// \return error 602, 601 (above), or the plug-in's result
    virtual ResultVoid configure(const DeviceHandle deviceHandle, const SamplerConfiguration& samplerConfiguration) = 0;
    /// Starts a run of the device's sampler as configured. A plug-in's
    /// failure may arrive as an exception (above) rather than a result.
    ///
    /// From Java, the notification object needs no reference of the
    /// application's: the binding holds it from the start until the start
    /// fails, or until the device's bus is closed (the binding cannot tell a
    /// run's last notification, but a closed bus's plug-in notifies no more),
    /// and frees its native part only once no notification into it is
    /// running. The run may notify after stop has returned (its closing
    /// notification, from the plug-in's thread): the object's delete()
    /// while the binding holds it only marks it, so it is deleted for the
    /// application at once, may still receive notifications, and its native
    /// part is freed when the binding lets it go. It holds one object once
    /// per device however often it is started, so one object reused for
    /// periodic runs costs nothing more; a new object for every run is held,
    /// with all it refers to, until the bus is closed.
    /// \param deviceHandle the device
    /// \param samplerNotify told of the samples while the sampler runs, or
    /// null; kept by the plug-in's sampler while it may call it
    /// \param applicationData handed back in every notification
    /// \return error 602, 601 (above), or the plug-in's result
    virtual ResultVoid start(const DeviceHandle deviceHandle, SamplerNotify* samplerNotify,
                             int64_t applicationData) = 0;
    /// The samples taken and not fetched yet.
    /// \param deviceHandle the device
    /// \return the samples; error 602, 601 (above) with no samples, or the
    /// plug-in's result
    virtual ResultSampleDataArray getData(const DeviceHandle deviceHandle) = 0;
    /// Stops the device's sampler.
    /// \param deviceHandle the device
    /// \return error 602, 601 (above), or the plug-in's result
    virtual ResultVoid stop(const DeviceHandle deviceHandle) = 0;
    /// The state of the device's sampler (the values are the plug-in's).
    /// \param deviceHandle the device
    /// \return the state; error 602, 601 (above) with state 0, or the
    /// plug-in's result
    virtual ResultSamplerState getState(const DeviceHandle deviceHandle) = 0;
    /// The last error of the device's sampler, as a result.
    /// \param deviceHandle the device
    /// \return the sampler's last error or success; error 602, 601 (above)
    virtual ResultVoid getLastError(const DeviceHandle deviceHandle) = 0;
};

} // namespace kvc
