#pragma once

#include <cstdint>

#include "kelvora/core/bus_hardware_id.hpp"
#include "kelvora/core/bus_hardware_options.hpp"
#include "kelvora/core/profinet_device.hpp"
#include "kelvora/core/result.hpp"

namespace kvc {

/// Finds and configures Profinet devices on one network adapter with
/// Profinet DCP (raw Ethernet: root or CAP_NET_RAW on Linux, the packet
/// capture library on Windows). The adapter is named by the bus hardware
/// identifier's hardware specifier. Each operation runs on the caller's
/// thread and opens the adapter for its own duration.
///
/// Errors every operation that talks on the network may give: 602 "Invalid
/// bus hardware." for an empty hardware specifier; 100 "The ... network
/// interface controller does not exist or is not configured to support
/// IPv4." for an adapter that is not there; 603 or 605 when raw Ethernet is
/// not allowed or not available; 200 "Failed to send packet." and the like
/// when the network fails.
class KV_API ProfinetDCP {
public:
    virtual ~ProfinetDCP() = default;
    /// How long a scan listens for answers, in milliseconds. Cannot fail.
    virtual uint32_t getScanTimeout() const = 0;
    /// Sets how long a scan listens for answers. Cannot fail: any value is
    /// taken, also one below the 2000 ms that the scan option "Profinet DCP
    /// Scan Timeout" requires (0 makes a scan read only once).
    /// \param timeoutMsec milliseconds
    virtual void setScanTimeout(uint32_t timeoutMsec) = 0;
    /// How long a set request waits for the device's answer, in
    /// milliseconds. Cannot fail.
    virtual uint32_t getResponseTimeout() const = 0;
    /// Sets how long a set request waits for the device's answer. Cannot
    /// fail: any value is taken, also one below the 1000 ms that the scan
    /// option "Profinet DCP Response Timeout" requires.
    /// \param timeoutMsec milliseconds
    virtual void setResponseTimeout(uint32_t timeoutMsec) = 0;
    /// Whether Profinet DCP can be used on the adapter: it exists, and raw
    /// Ethernet may be used. Sends nothing.
    /// \param busHardwareId the network adapter
    /// \return success, or the errors above
    virtual ResultVoid isServiceAvailable(const BusHardwareId& busHardwareId) = 0;
    /// Asks every Profinet device on the adapter's network to identify
    /// itself and collects the answers for the scan time-out, counted from
    /// when the request went out. Every answer that reached the adapter
    /// within the time-out is listed, also one the calling thread could read
    /// only later (held up by a busy machine, or by a logging callback that
    /// takes its time); answers that come later are not, however many keep
    /// coming. On Windows, where a capture's clock need not be the system's,
    /// reading after the time-out ends at the latest a second after the
    /// calling thread got there.
    /// \param busHardwareId the network adapter
    /// \param options the scan and response time-outs in milliseconds:
    /// "Profinet DCP Scan Timeout" from 2000 and "Profinet DCP Response
    /// Timeout" from 1000, each up to 4294967295; given ones are kept for
    /// later calls (as setScanTimeout and setResponseTimeout would), a
    /// refused one changes nothing
    /// \return the devices found, in the order their answers arrived; error
    /// 602 for a bad option: "Option '...': value '...' is not a valid
    /// integer", "Option '...': value ... is out of range [0, 4294967295]"
    /// or "Option '...': value ... is below minimum of 2000" (1000 for the
    /// response time-out); 607 "No devices were found within the specified
    /// time interval."; the errors above. When the system dropped answers
    /// for want of queue room by the time-out, the list lacks those devices
    /// and a warning with their number is logged. Only this scan's answers take room in
    /// the queue; where the system cannot keep other frames out (a packet
    /// capture library without filters, on Windows), the warning counts
    /// every frame dropped during the scan and says that devices may be
    /// missing.
    virtual ResultProfinetDevices scanProfinetDevices(const BusHardwareId& busHardwareId,
                                                      const BusHardwareOptions& options = BusHardwareOptions()) = 0;
    /// Gives a device its name, IP address, network mask and gateway, all
    /// four at once. An empty name is sent as it is and erases the device's
    /// station name, the name by which its controller finds it: to change
    /// only the addresses, give the name the device has (as
    /// scanProfinetDevices lists it).
    ///
    /// Of a name the library checks only its length (at most 240 bytes),
    /// its first character (an ASCII letter or digit) and its last (not
    /// "-"). Any other character passes, dots, capitals, blanks and bytes
    /// outside ASCII among them; a device whose own rules refuse such a
    /// name makes the call fail with error 300.
    /// \param busHardwareId the network adapter
    /// \param profinetDevice the device (by its MAC address) with the new
    /// settings; an empty deviceName erases the station name
    /// \param savePermanent whether the device keeps them across a restart
    /// \return error 602 "Invalid physical address.", "Invalid device
    /// name.", "Invalid IP address.", "Invalid network mask.", "Invalid
    /// gateway." or "Device name is too long." before anything is sent; 300
    /// "The device refused option ..." when it refuses; 607 "There is no
    /// response from the device within the specified time interval."; the
    /// errors above
    virtual ResultVoid setupProfinetDevice(const BusHardwareId& busHardwareId, const ProfinetDevice& profinetDevice,
                                           bool savePermanent) = 0;
    /// Resets a device to its factory settings.
    /// \param busHardwareId the network adapter
    /// \param profinetDevice the device, by its MAC address
    /// \return error 602 "Invalid physical address."; 300 when the device
    /// refuses; 607 when it does not answer in time; the errors above
    virtual ResultVoid resetProfinetDevice(const BusHardwareId& busHardwareId,
                                           const ProfinetDevice& profinetDevice) = 0;
    /// Has a device blink its signal light, to find it.
    /// \param busHardwareId the network adapter
    /// \param profinetDevice the device, by its MAC address
    /// \return error 602 "Invalid physical address."; 300 when the device
    /// refuses; 607 when it does not answer in time; the errors above
    virtual ResultVoid blinkProfinetDevice(const BusHardwareId& busHardwareId,
                                           const ProfinetDevice& profinetDevice) = 0;
    /// Checks whether a device's IP address and network mask fit the
    /// adapter's IPv4 network. Sends nothing.
    /// \param busHardwareId the network adapter
    /// \param profinetDevice the device's settings
    /// \return error 602 "Invalid network mask.", "Invalid IP address.", "The
    /// IP address matches the address of the network adapter.", "The IP
    /// address is outside the network bounds." or "The IP address is the
    /// network or broadcast address of the adapter's network."; the adapter
    /// errors above
    virtual ResultVoid validateProfinetDeviceIp(const BusHardwareId& busHardwareId,
                                                const ProfinetDevice& profinetDevice) = 0;
};

} // namespace kvc
