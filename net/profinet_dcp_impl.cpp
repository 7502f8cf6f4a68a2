#include "net/profinet_dcp_impl.hpp"

#include <chrono>
#include <cstring>
#include <optional>

#include <fmt/format.h>

#include "core/bus_hardware_options_util.hpp"
#include "core/logger.hpp"
#include "core/result_from_exception.hpp"
#include "kelvora/core/bus_hw_options_default.hpp"
#include "kelvora/platform/kvcom.hpp"
#include "net/profinet_dcp_identify.hpp"
#include "net/profinet_dcp_requests.hpp"
#include "platform/ethernet_api_srv.hpp"

namespace kvc {

// A literal: this runs during static initialisation.
std::shared_ptr<spdlog::logger> ProfinetDCPImpl::logger = kvlog::Logger::getLogger("kelvora_core");

namespace {

constexpr uint32_t FILTER_ANY_NOT_LOOPBACK = 0;
constexpr uint32_t FILTER_IPV4 = 4;
constexpr size_t MAX_STATION_NAME_LENGTH = 240;
constexpr size_t MAX_LOGGED_RESPONSE_BYTES = 512;
constexpr uint16_t OPTION_RESPONSE = wireOrder16(0x05, 0x04);
constexpr uint32_t RESPONSE_DATA_LENGTH = 3; // option, suboption, BlockError

bool isAlphanumeric(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// What the socket lets into its queue besides frames of DCP's EtherType to
// the adapter: answers of the kind `frameId` names and, for a scan, only
// those to this request (the devices repeat its Xid). A Set's answer is
// taken by its Xid later, so that one to an earlier request is seen, and
// set aside, there.
platform::any::FramePattern answersTo(const ProfinetDCPPacket& request, uint16_t frameId, bool sameXid) {
    platform::any::FramePattern answers;
    answers.require(dcp::OFFSET_FRAME_ID, &frameId, 2);
    if (sameXid) {
        const uint32_t xid = request.getTransmisionId();
        answers.require(dcp::OFFSET_XID, &xid, 4);
    }
    return answers;
}

// The first refusal in a Set answer, as a text naming the option and the
// BlockError, or "" when every block was accepted.
std::string blockErrorOf(const ProfinetDCPPacket& answer) {
    for (const DCP_OPTION* block : answer.getDcpOptions()) {
        uint16_t pair = 0;
        std::memcpy(&pair, block, 2);
        if (pair != OPTION_RESPONSE || block->getBlockLength() < RESPONSE_DATA_LENGTH) {
            continue;
        }
        // A response block carries no BlockInfo: the answered option pair
        // and the error follow the length directly.
        const auto* data = reinterpret_cast<const uint8_t*>(block) + 4;
        if (data[2] != 0) {
            return fmt::format("The device refused option {:02X} {:02X} with block error {}.", data[0], data[1],
                               data[2]);
        }
    }
    return "";
}

// The error result of the exception being handled, converted as at every
// public boundary: no exception (an allocation failure above all) may leave
// an operation of the service.
template <class R>
R resultFromCurrentException() {
    return resultFromException<R>([]() -> R { throw; });
}

} // namespace

ResultVoid ProfinetDCPImpl::logAndReturnError(KvcErrorCode code, const std::string& message,
                                              int32_t extendedCode) const {
    logger->error("{}", message);
    return ResultVoid(code, static_cast<unsigned>(extendedCode), message);
}

ResultVoid ProfinetDCPImpl::getAdapterName(std::string& name, const BusHardwareId& busHardwareId) const {
    logger->trace("ProfinetDCPImpl::getAdapterName({})", busHardwareId.toString());
    name = busHardwareId.getHardwareSpecifier();
    if (name.empty()) {
        return logAndReturnError(KvcErrorCode::InvalidArgument, "Invalid bus hardware.", 0);
    }
    return ResultVoid();
}

ResultVoid ProfinetDCPImpl::startCommunication(EthernetTransport& transport, const BusHardwareId& busHardwareId) const {
    logger->trace("ProfinetDCPImpl::startCommunication({})", busHardwareId.toString());
    std::string name;
    ResultVoid named = getAdapterName(name, busHardwareId);
    if (named.hasError()) {
        return named;
    }
    return transport.create(name);
}

std::string ProfinetDCPImpl::validateDevice(const ProfinetDevice& device, bool full) {
    // A group address (multicast or broadcast) is never one device's: a Set
    // sent there would reconfigure every device that listens.
    if (!isNormalMACAddress(device.macAddress.data()) || (device.macAddress[0] & 0x01) != 0) {
        return "Invalid physical address.";
    }
    if (!full) {
        return "";
    }
    const std::string& name = device.deviceName;
    if (!name.empty() &&
        (name.size() > MAX_STATION_NAME_LENGTH || name.front() == '-' || name.back() == '-' ||
         !isAlphanumeric(name.front()))) {
        return "Invalid device name.";
    }
    if (device.ipAddress == 0 || device.ipAddress == 0xFFFFFFFF) {
        return "Invalid IP address.";
    }
    if (device.netMask == 0 || device.netMask == 0xFFFFFFFF) {
        return "Invalid network mask.";
    }
    if (device.defaultGateway == 0xFFFFFFFF) {
        return "Invalid gateway.";
    }
    return "";
}

ResultVoid ProfinetDCPImpl::validateDeviceArgument(const ProfinetDevice& device, bool full) {
    const std::string problem = validateDevice(device, full);
    if (!problem.empty()) {
        logger->error("{}", problem);
        return ResultVoid(KvcErrorCode::InvalidArgument, problem);
    }
    return ResultVoid();
}

ResultVoid ProfinetDCPImpl::isServiceAvailable(const BusHardwareId& busHardwareId) try {
    logger->trace("ProfinetDCPImpl::isServiceAvailable({})", busHardwareId.toString());
    std::string name;
    ResultVoid named = getAdapterName(name, busHardwareId);
    if (named.hasError()) {
        return named;
    }
    EthernetTransport::AdapterInfo info;
    ResultVoid found = EthernetTransport::getAdapterInfo(info, name, FILTER_ANY_NOT_LOOPBACK);
    if (found.hasError()) {
        return found;
    }
    const HRESULT access = referenceEthernetAPI();
    if (access != S_OK) {
        char text[256] = {};
        if (PlatformGetErrorText(static_cast<uint32_t>(access), text, sizeof text) < 0) {
            text[0] = '\0';
        }
        return ResultVoid(access == E_ACCESSDENIED ? KvcErrorCode::AccessDenied : KvcErrorCode::ResourceUnavailable,
                          static_cast<unsigned>(access), text);
    }
    dereferenceEthernetAPI();
    return ResultVoid();
} catch (const std::exception&) {
    return resultFromCurrentException<ResultVoid>();
}

ResultVoid ProfinetDCPImpl::validateProfinetDeviceIp(const BusHardwareId& busHardwareId,
                                                     const ProfinetDevice& profinetDevice) try {
    logger->trace("ProfinetDCPImpl::validateProfinetDeviceIp({}, [ip: {:08X}, mask: {:08X}])",
                  busHardwareId.toString(), profinetDevice.ipAddress, profinetDevice.netMask);
    std::string name;
    ResultVoid named = getAdapterName(name, busHardwareId);
    if (named.hasError()) {
        return named;
    }
    const uint32_t ip = profinetDevice.ipAddress;
    if (profinetDevice.netMask == 0 || profinetDevice.netMask == 0xFFFFFFFF) {
        return logAndReturnError(KvcErrorCode::InvalidArgument, "Invalid network mask.", 0);
    }
    if (ip == 0 || ip == 0xFFFFFFFF) {
        return logAndReturnError(KvcErrorCode::InvalidArgument, "Invalid IP address.", 0);
    }
    EthernetTransport::AdapterInfo adapter;
    ResultVoid found = EthernetTransport::getAdapterInfo(adapter, name, FILTER_IPV4);
    if (found.hasError()) {
        return found;
    }
    if (ip == adapter.address) {
        return logAndReturnError(KvcErrorCode::InvalidArgument,
                                 "The IP address matches the address of the network adapter.", 0);
    }
    const uint32_t network = adapter.address & adapter.mask;
    const uint32_t broadcast = adapter.address | ~adapter.mask;
    if (ip < network || ip > broadcast) {
        return logAndReturnError(KvcErrorCode::InvalidArgument, "The IP address is outside the network bounds.", 0);
    }
    // A /31 or /32 network has no network and broadcast address of its own.
    if (broadcast - network >= 3 && (ip == network || ip == broadcast)) {
        return logAndReturnError(KvcErrorCode::InvalidArgument,
                                 "The IP address is the network or broadcast address of the adapter's network.", 0);
    }
    return ResultVoid();
} catch (const std::exception&) {
    return resultFromCurrentException<ResultVoid>();
}

ResultVoid ProfinetDCPImpl::blinkProfinetDevice(const BusHardwareId& busHardwareId,
                                                const ProfinetDevice& profinetDevice) try {
    logger->trace("ProfinetDCPImpl::blinkProfinetDevice({}, {})", busHardwareId.toString(),
                  castMACToString(profinetDevice.macAddress.data()));
    return setRequest(busHardwareId, profinetDevice, false, &buildBlinkRequest);
} catch (const std::exception&) {
    return resultFromCurrentException<ResultVoid>();
}

ResultVoid ProfinetDCPImpl::resetProfinetDevice(const BusHardwareId& busHardwareId,
                                                const ProfinetDevice& profinetDevice) try {
    logger->trace("ProfinetDCPImpl::resetProfinetDevice({}, {})", busHardwareId.toString(),
                  castMACToString(profinetDevice.macAddress.data()));
    return setRequest(busHardwareId, profinetDevice, false, &buildResetRequest);
} catch (const std::exception&) {
    return resultFromCurrentException<ResultVoid>();
}

ResultVoid ProfinetDCPImpl::setupProfinetDevice(const BusHardwareId& busHardwareId,
                                                const ProfinetDevice& profinetDevice, bool savePermanent) try {
    logger->trace("ProfinetDCPImpl::setupProfinetDevice({}, [MAC: {}, name: \"{}\", ip: {:08X}, mask: {:08X}, "
                  "gateway: {:08X}])",
                  busHardwareId.toString(), castMACToString(profinetDevice.macAddress.data()),
                  kvlog::escaped(profinetDevice.deviceName), profinetDevice.ipAddress, profinetDevice.netMask,
                  profinetDevice.defaultGateway);
    return setRequest(busHardwareId, profinetDevice, true,
                      [&](ProfinetDCPPacket& request, const uint8_t* destination, const uint8_t* source) {
                          return buildSetupRequest(request, destination, source, profinetDevice, savePermanent);
                      });
} catch (const std::exception&) {
    return resultFromCurrentException<ResultVoid>();
}

ResultVoid ProfinetDCPImpl::setRequest(const BusHardwareId& busHardwareId, const ProfinetDevice& device, bool full,
                                       const SetRequestBuilder& build) {
    ResultVoid valid = validateDeviceArgument(device, full);
    if (valid.hasError()) {
        return valid;
    }
    EthernetTransport transport(dcp::ETHER_TYPE);
    ResultVoid started = startCommunication(transport, busHardwareId);
    if (started.hasError()) {
        return started;
    }
    ProfinetDCPPacket request;
    // Only a station name can make the blocks too large for one frame.
    if (!build(request, device.macAddress.data(), transport.getMac().data())) {
        return logAndReturnError(KvcErrorCode::InvalidArgument, "Device name is too long.", 0);
    }
    transport.receiveOnly(answersTo(request, dcp::FRAME_ID_SET, false));
    return transactDcpSet(transport, request);
}

ResultVoid ProfinetDCPImpl::transactDcpSet(const EthernetTransport& transport, const ProfinetDCPPacket& request) {
    logger->trace("ProfinetDCPImpl::transactDcpSet({} - {} byte(s) -> {})", castMACToString(transport.getMac().data()),
                  request.size(), castMACToString(request.getDestinationMACPtr()));
    ResultVoid sent = transport.sendData(request.getData());
    if (sent.hasError()) {
        return sent;
    }
    return waitResponse(transport, request, dcp::FRAME_ID_SET, dcp::SERVICE_SET_RESPONSE);
}

ResultVoid ProfinetDCPImpl::waitResponse(const EthernetTransport& transport, const ProfinetDCPPacket& request,
                                         uint16_t frameId, uint16_t service) {
    logger->trace("ProfinetDCPImpl::waitResponse({} <- {})", castMACToString(transport.getMac().data()),
                  castMACToString(request.getDestinationMACPtr()));
    // The outcome when `frame` is the answer; none for another frame.
    auto answered = [&](const std::vector<uint8_t>& frame) -> std::optional<ResultVoid> {
        const ProfinetDCPPacket answer(frame);
        if (!answer.isFrame(request.getSourceMACPtr(), request.getDestinationMACPtr(), frameId, service,
                            request.getTransmisionId())) {
            logger->debug("ProfinetDCPImpl::waitResponse: Other frame received.");
            logResponseBytes(frame);
            return std::nullopt;
        }
        if (!answer.isValid()) {
            logger->debug("ProfinetDCPImpl::waitResponse: Invalid packet received.");
            logResponseBytes(frame);
            return std::nullopt;
        }
        const std::string refused = blockErrorOf(answer);
        if (!refused.empty()) {
            return logAndReturnError(KvcErrorCode::ProtocolError, refused, 0);
        }
        return ResultVoid();
    };
    // The answer comes after the request went out: the wait starts then,
    // not after whatever took time since (logging above all).
    const auto deadline = transport.lastSent() + std::chrono::milliseconds(getResponseTimeout());
    transport.closeAt(deadline);
    std::vector<uint8_t> frame;
    for (;;) {
        // An answer that came in time counts though this thread was held up
        // until after the deadline; one that came later does not.
        ResultVoid received = transport.recvData(frame, deadline);
        if (received.hasError()) {
            return received;
        }
        if (frame.empty()) {
            return logAndReturnError(KvcErrorCode::Timeout,
                                     "There is no response from the device within the specified time interval.", 0);
        }
        if (auto outcome = answered(frame)) {
            return *outcome;
        }
    }
}

ResultProfinetDevices ProfinetDCPImpl::scanProfinetDevices(const BusHardwareId& busHardwareId,
                                                           const BusHardwareOptions& options) try {
    logger->debug("ProfinetDCPImpl::scanProfinetDevices on bus hw id: {} with the options {}",
                  busHardwareId.toString(), options.toString());
    const auto& timeouts = busHwOptionsDefaults.profinetDcpBus.timeoutOptions;
    std::optional<unsigned> scanTimeout;
    std::optional<unsigned> responseTimeout;
    ResultVoid read = BusHardwareOptionsUtil::getValidatedUint32FromKey(
        options, timeouts.SCAN_TIMEOUT_OPTION_NAME, timeouts.DEFAULT_SCAN_TIMEOUT_MSEC, scanTimeout);
    if (!read.hasError()) {
        read = BusHardwareOptionsUtil::getValidatedUint32FromKey(options, timeouts.RESPONSE_TIMEOUT_OPTION_NAME,
                                                                 timeouts.DEFAULT_RESPONSE_TIMEOUT_MSEC,
                                                                 responseTimeout);
    }
    if (read.hasError()) {
        return ResultProfinetDevices(read);
    }
    // Stored for every later operation, not only this scan.
    if (scanTimeout) {
        setScanTimeout(*scanTimeout);
    }
    if (responseTimeout) {
        setResponseTimeout(*responseTimeout);
    }

    EthernetTransport transport(dcp::ETHER_TYPE);
    ResultVoid started = startCommunication(transport, busHardwareId);
    if (started.hasError()) {
        return ResultProfinetDevices(started);
    }
    ProfinetDCPPacket request;
    buildIdentifyAllRequest(request, transport.getMac().data());
    // Profinet's cyclic frames share DCP's EtherType, and other scans on the
    // adapter draw answers too: kept out of the queue, they neither take
    // the room this scan's answers need nor count among its drops.
    const bool answersOnly = transport.receiveOnly(answersTo(request, dcp::FRAME_ID_IDENTIFY_RESPONSE, true));
    ResultVoid sent = transport.sendData(request.getData());
    if (sent.hasError()) {
        return ResultProfinetDevices(sent);
    }

    std::vector<ProfinetDevice> devices;
    auto collect = [&](const std::vector<uint8_t>& frame) {
        ProfinetDevice device;
        if (processIdentifyResponse(device, request, frame)) {
            devices.push_back(device);
        }
    };
    // Answers come after the request went out: the scan listens from then
    // on, not from after whatever took time since (logging above all).
    // Answers that came in time belong to the scan even when this thread
    // did not get to them by the deadline (held up by a busy machine, or by
    // a logging callback that takes its time): they wait in the queue, and
    // the queue stops taking frames at the deadline, so answers that keep
    // coming cannot stretch the scan.
    const auto deadline = transport.lastSent() + std::chrono::milliseconds(getScanTimeout());
    transport.closeAt(deadline);
    std::vector<uint8_t> frame;
    for (;;) {
        ResultVoid received = transport.recvData(frame, deadline);
        if (received.hasError()) {
            return ResultProfinetDevices(received);
        }
        if (frame.empty()) {
            break;
        }
        collect(frame);
    }
    // Answers that found the socket's queue full are lost without a trace
    // but this count, of those lost by the deadline: later ones would not
    // have been listed anyway. Where the system could not keep other frames
    // out, it counts those too, and tells only that devices may be missing.
    const uint64_t dropped = transport.takeDroppedFrames();
    if (dropped != 0 && answersOnly) {
        logger->warn("The system dropped {} answer(s) to the scan for want of queue room: the list lacks the "
                     "devices that sent them.",
                     dropped);
    } else if (dropped != 0) {
        logger->warn("The system dropped {} received frame(s) during the scan for want of queue room: devices may "
                     "be missing from the list.",
                     dropped);
    }
    if (devices.empty()) {
        logger->warn("No devices were found within the specified time interval.");
        return ResultProfinetDevices(KvcErrorCode::Timeout, "No devices were found within the specified time interval.");
    }
    return ResultProfinetDevices(devices);
} catch (const std::exception&) {
    return resultFromCurrentException<ResultProfinetDevices>();
}

bool ProfinetDCPImpl::processIdentifyResponse(ProfinetDevice& device, const ProfinetDCPPacket& request,
                                              const std::vector<uint8_t>& frame) const {
    std::string reason;
    if (!parseIdentifyResponse(device, request, frame, reason)) {
        logFailedProcessIdentifyResponse(reason, frame);
        return false;
    }
    const std::string problem = validateDevice(device, false);
    if (!problem.empty()) {
        logFailedProcessIdentifyResponse(problem, frame);
        return false;
    }
    return true;
}

void ProfinetDCPImpl::logFailedProcessIdentifyResponse(const std::string& text, const std::vector<uint8_t>& frame) {
    logger->debug("Invalid identify response: {}", text);
    logResponseBytes(frame);
}

void ProfinetDCPImpl::logResponseBytes(const std::vector<uint8_t>& frame) {
    if (!logger->should_log(spdlog::level::trace) || frame.empty()) {
        return;
    }
    std::string text = fmt::format("{} byte(s) response", frame.size());
    size_t count = frame.size();
    if (count > MAX_LOGGED_RESPONSE_BYTES) {
        text += fmt::format(". First {} bytes:", MAX_LOGGED_RESPONSE_BYTES);
        count = MAX_LOGGED_RESPONSE_BYTES;
    }
    text += ":";
    for (size_t i = 0; i < count; ++i) {
        text += fmt::format(" {:02X}", frame[i]);
    }
    logger->trace("{}", text);
}

} // namespace kvc
