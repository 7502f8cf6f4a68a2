#include "core/logger.hpp"

#include <array>
#include <exception>
#include <vector>

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include "core/log_directory.hpp"
#include "core/log_file_sink.hpp"

namespace kvlog {

namespace {

constexpr std::size_t MAX_LOG_FILE_SIZE = 2048000;
constexpr std::size_t MAX_LOG_FILES = 3;

// The core logger's permanent distributing sink: the application's callback
// sink is added and removed through it, which is safe while other threads log.
std::shared_ptr<CallbackDistributor>& coreDistributor() {
    static std::shared_ptr<CallbackDistributor> distributor;
    return distributor;
}

std::shared_ptr<spdlog::logger> createLogger(const std::string& name) {
    std::vector<spdlog::sink_ptr> sinks{std::make_shared<spdlog::sinks::stdout_sink_mt>()};
    std::string fileProblem;

    const std::string directory = getLogDirectory();
    const std::string filePath = directory + name + ".log";
    try {
        createLogDirectory(directory);
        sinks.push_back(std::make_shared<LogFileSink>(filePath, MAX_LOG_FILE_SIZE, MAX_LOG_FILES));
    } catch (const std::exception& e) {
        // Loading the library must never fail because a log file cannot be
        // written; standard output keeps working.
        fileProblem = e.what();
    }

    if (name == "kelvora_core") {
        coreDistributor() = std::make_shared<CallbackDistributor>();
        sinks.push_back(coreDistributor());
    }

    auto logger = std::make_shared<spdlog::logger>(name, sinks.begin(), sinks.end());
    logger->flush_on(spdlog::level::err);
    logger->set_formatter(
        std::make_unique<spdlog::pattern_formatter>(LOG_PATTERN, spdlog::pattern_time_type::local, LOG_EOL));

    if (name == "kelvora_core") {
        logger->set_level(spdlog::level::info);
        spdlog::set_default_logger(logger);
    } else {
        auto defaultLogger = spdlog::default_logger();
        logger->set_level(defaultLogger ? defaultLogger->level() : spdlog::level::info);
        try {
            spdlog::register_logger(logger);
        } catch (const spdlog::spdlog_ex&) {
            // Registered meanwhile by someone sharing the registry: use theirs.
            if (auto existing = spdlog::get(name)) {
                return existing;
            }
        }
    }

    if (!fileProblem.empty()) {
        logger->warn("Cannot write the log file \"{}\" ({}); logging to standard output only.", filePath,
                     fileProblem);
    }
    return logger;
}

// Another copy of this library in the process registered the core logger in
// the logging library they share, and its threads read that logger's sink
// list for every record without a lock: the list must never change. This
// copy logs through a logger of its own instead, unregistered, with the same
// name, level and sinks (so into the same files) and its own distributor, so
// that its callback receives its own core records.
std::shared_ptr<spdlog::logger> adoptCoreLogger(const spdlog::logger& registered) {
    std::vector<spdlog::sink_ptr> sinks = registered.sinks();
    coreDistributor() = std::make_shared<CallbackDistributor>();
    sinks.push_back(coreDistributor());
    auto own = std::make_shared<spdlog::logger>(registered.name(), sinks.begin(), sinks.end());
    own->set_level(registered.level());
    own->flush_on(registered.flush_level());
    return own;
}

} // namespace

std::shared_ptr<CallbackDistributor> getCoreCallbackDistributor() {
    Logger::getLogger("kelvora_core");
    return coreDistributor();
}

Logger::Logger(std::string name) {
    try {
        logger = spdlog::get(name);
        if (!logger) {
            logger = createLogger(name);
        } else if (name == "kelvora_core") {
            logger = adoptCoreLogger(*logger);
        }
    } catch (const std::exception&) {
        // Last resort: a logger that is usable even if nothing else is.
        std::vector<spdlog::sink_ptr> sinks{std::make_shared<spdlog::sinks::stdout_sink_mt>()};
        if (name == "kelvora_core") {
            coreDistributor() = std::make_shared<CallbackDistributor>();
            sinks.push_back(coreDistributor());
        }
        logger = std::make_shared<spdlog::logger>(name, sinks.begin(), sinks.end());
    }
}

Logger::~Logger() {
    try {
        if (logger) {
            logger->flush();
        }
    } catch (...) {
    }
}

std::shared_ptr<spdlog::logger> Logger::getLogger(std::string module) {
    if (module == "kelvora_core") {
        static Logger core("kelvora_core");
        return core.logger;
    }
    if (module == "kelvora_canopen") {
        static Logger canopen("kelvora_canopen");
        return canopen.logger;
    }
    if (module == "kelvora_modbus") {
        static Logger modbus("kelvora_modbus");
        return modbus.logger;
    }
    if (module == "kelvora_ethercat") {
        static Logger ethercat("kelvora_ethercat");
        return ethercat.logger;
    }
    if (module == "kelvora_restful_api") {
        static Logger rest("kelvora_restful_api");
        return rest.logger;
    }
    if (module == "kelvora_usbmsc") {
        static Logger usbmsc("kelvora_usbmsc");
        return usbmsc.logger;
    }
    if (module == "kelvora_test") {
        static Logger test("kelvora_test");
        return test.logger;
    }
    static Logger unknown("kelvora_unknown");
    return unknown.logger;
}

} // namespace kvlog
