#include "net/profinet_dcp_impl.hpp"

#include "core/logger.hpp"

namespace kvc {

namespace {
const char* const NOT_YET = "Profinet DCP is not implemented yet.";
}

std::shared_ptr<spdlog::logger> ProfinetDCPImpl::logger = kvlog::Logger::getLogger(kvlog::KELVORA_CORE);

ResultVoid ProfinetDCPImpl::isServiceAvailable(const BusHardwareId&) {
    return ResultVoid(KvcErrorCode::OperationNotSupported, NOT_YET);
}

ResultProfinetDevices ProfinetDCPImpl::scanProfinetDevices(const BusHardwareId&, const BusHardwareOptions&) {
    return ResultProfinetDevices(KvcErrorCode::OperationNotSupported, NOT_YET);
}

ResultVoid ProfinetDCPImpl::setupProfinetDevice(const BusHardwareId&, const ProfinetDevice&, bool) {
    return ResultVoid(KvcErrorCode::OperationNotSupported, NOT_YET);
}

ResultVoid ProfinetDCPImpl::resetProfinetDevice(const BusHardwareId&, const ProfinetDevice&) {
    return ResultVoid(KvcErrorCode::OperationNotSupported, NOT_YET);
}

ResultVoid ProfinetDCPImpl::blinkProfinetDevice(const BusHardwareId&, const ProfinetDevice&) {
    return ResultVoid(KvcErrorCode::OperationNotSupported, NOT_YET);
}

ResultVoid ProfinetDCPImpl::validateProfinetDeviceIp(const BusHardwareId&, const ProfinetDevice&) {
    return ResultVoid(KvcErrorCode::OperationNotSupported, NOT_YET);
}

} // namespace kvc
