#pragma once

#include <cstdint>
#include <string>

#include "kelvora/core/export.hpp"

namespace kvc {

/// The levels of log records, lowest first; Off logs nothing.
enum class LogLevel : int32_t {
    Trace = 0,
    Debug = 1,
    Info = 2,
    Warning = 3,
    Error = 4,
    Critical = 5,
    Off = 6,
};

constexpr int LOG_LEVEL_TRACE = 0;
constexpr int LOG_LEVEL_DEBUG = 1;
constexpr int LOG_LEVEL_INFO = 2;
constexpr int LOG_LEVEL_WARN = 3;
constexpr int LOG_LEVEL_ERROR = 4;
constexpr int LOG_LEVEL_CRITICAL = 5;
constexpr int LOG_LEVEL_OFF = 6;

/// The modules whose records a logging callback receives: the library's
/// own (KelvoraCore) or the plug-ins of one protocol family.
enum class LogModule : int32_t {
    KelvoraCore = 0, ///< the library's own records
    KelvoraCanopen = 1, ///< the CANopen plug-ins' records
    KelvoraModbus = 2, ///< the Modbus plug-ins' records
    KelvoraEthercat = 3, ///< the EtherCAT plug-ins' records
    KelvoraRestfulApi = 4, ///< the RESTful plug-ins' records
    KelvoraUsbmsc = 5, ///< the USB mass-storage plug-ins' records
};

/// Names of log levels.
class KV_API LogLevelConverter {
public:
    /// The level's name, such as "Info"; "Unkown log level" for a number
    /// that is none.
    /// \param level the level
    static std::string toString(LogLevel level) {
        switch (static_cast<int32_t>(level)) {
        case 0: return "Trace";
        case 1: return "Debug";
        case 2: return "Info";
        case 3: return "Warning";
        case 4: return "Error";
        case 5: return "Critical";
        case 6: return "Off";
        default: return "Unkown log level";
        }
    }
};

/// Names of log modules.
class KV_API LogModuleConverter {
public:
    /// The module's logger name, such as "kelvora_core"; "kelvora_unknown"
    /// for a number that is none.
    /// \param module the module
    static std::string toString(LogModule module) {
        switch (static_cast<int32_t>(module)) {
        case 0: return "kelvora_core";
        case 1: return "kelvora_canopen";
        case 2: return "kelvora_modbus";
        case 3: return "kelvora_ethercat";
        case 4: return "kelvora_restful_api";
        case 5: return "kelvora_usbmsc";
        default: return "kelvora_unknown";
        }
    }
};

} // namespace kvc

namespace kvlog {

// Module names. Each translation unit holds its own copies.
static const std::string KELVORA_CORE = "kelvora_core";
static const std::string KELVORA_CANOPEN = "kelvora_canopen";
static const std::string KELVORA_MODBUS = "kelvora_modbus";
static const std::string KELVORA_ETHERCAT = "kelvora_ethercat";
static const std::string KELVORA_REST = "kelvora_restful_api";
static const std::string KELVORA_USB = "kelvora_usbmsc";
static const std::string KELVORA_TEST = "kelvora_test";
static const std::string KELVORA_UNKNOWN = "kelvora_unknown";

} // namespace kvlog
