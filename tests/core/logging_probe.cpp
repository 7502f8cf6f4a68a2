// Runs one logging scenario in a process of its own: the loggers, the log
// folder and the accessor are process-wide. Prints "callback: ..." lines for
// what the logging callback received; the test reads them and the log files.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

#include "core/logger.hpp"
#include "kelvora/core/kelvora_accessor.hpp"

using namespace kvc;

namespace {

// Prints one "callback: ..." line on stderr for each delivery, and can be set to throw once, to
// log through the core logger, or to detach itself during the call; each scenario below sets at
// most one of these.
struct PrintingCallback : KvcLoggingCallback {
    bool throwOnce = false;
    bool logInside = false;
    KelvoraAccessor* unsetInside = nullptr;
    void callback(const std::string& payload, const std::string& formatted, const std::string& loggerName,
                  unsigned level, uint64_t timeSinceEpoch, size_t threadId) override {
        // The flag is cleared before the throw, so only the first delivery fails and later ones
        // print as usual.
        if (throwOnce) {
            throwOnce = false;
            throw std::runtime_error("callback failed");
        }
        // Prints flags instead of the formatted text: eol is 1 when that text ends in '\n', the
        // next flag is 1 when the payload followed by '\n' occurs in it, and thread is 1 for any
        // nonzero id, so the line does not change with the thread.
        const bool lineEnd = !formatted.empty() && formatted.back() == '\n';
        std::fprintf(stderr, "callback: level=%u logger=%s payload=[%s] eol=%d formattedEndsWithPayload=%d time=%llu "
                             "thread=%d\n",
                     level, loggerName.c_str(), payload.c_str(), lineEnd ? 1 : 0,
                     formatted.find(payload + "\n") != std::string::npos ? 1 : 0,
                     static_cast<unsigned long long>(timeSinceEpoch), threadId != 0 ? 1 : 0);
        // Logs through the core logger while its own delivery is still under way.
        if (logInside) {
            kvlog::Logger::getLogger("kelvora_core")->info("logged inside the callback");
        }
        // Detaches from inside the delivery; the "callback-unsets" scenario then logs one more
        // record after it.
        if (unsetInside != nullptr) {
            unsetInside->unsetLoggingCallback();
        }
    }
};

} // namespace

// Takes the scenario name as its only argument and exits with 2 when the name is missing or
// unknown, 3 when there is no accessor, and 0 after any known scenario.
int main(int argc, char** argv) {
    if (argc < 2) {
        return 2;
    }
    const std::string scenario = argv[1];
    KelvoraAccessor* accessor = getKelvoraAccessor();
    if (accessor == nullptr) {
        std::fprintf(stderr, "no accessor\n");
        return 3;
    }
    auto core = kvlog::Logger::getLogger("kelvora_core");
    PrintingCallback callback;

    if (scenario == "write") {
        core->info("probe record");
    } else if (scenario == "rotate") {
        const std::string filler(200, 'x');
        for (int i = 0; i < 40000; ++i) { // about 8 MB: several rotations
            core->info("{} {}", i, filler);
        }
    } else if (scenario == "flush-on-error") {
        core->info("before the error");
        core->error("the error");
        _exit(0); // no orderly flush: only flush-on-error can have written it
    } else if (scenario == "callback-level") {
        // Warning is set before the attach and Trace after it, so the debug record shows whether
        // the later level applies while the callback is attached.
        accessor->setLoggingLevel(LogLevel::Warning);
        accessor->setLoggingCallback(&callback, LogModule::KelvoraCore);
        accessor->setLoggingLevel(LogLevel::Trace);
        core->debug("debug after attach");
        core->warn("warning after attach");
        accessor->unsetLoggingCallback();
        core->warn("warning after detach");
    } else if (scenario == "callback-throws") {
        callback.throwOnce = true;
        accessor->setLoggingCallback(&callback, LogModule::KelvoraCore);
        core->info("first record");
        core->info("second record");
        accessor->unsetLoggingCallback();
    } else if (scenario == "callback-logs") {
        callback.logInside = true;
        accessor->setLoggingCallback(&callback, LogModule::KelvoraCore);
        core->info("record before the callback logs");
        accessor->unsetLoggingCallback();
    } else if (scenario == "callback-unsets") {
        callback.unsetInside = accessor;
        accessor->setLoggingCallback(&callback, LogModule::KelvoraCore);
        core->info("record that unsets");
        core->info("record after the unset");
    } else if (scenario == "switch-to-plugins") {
        accessor->setLoggingLevel(LogLevel::Debug);
        accessor->setLoggingCallback(&callback, LogModule::KelvoraCore);
        // A second attach for another module follows the first, and the next record shows where
        // core records then go.
        accessor->setLoggingCallback(&callback, LogModule::KelvoraModbus);
        core->info("record after switch");
        accessor->unsetLoggingCallback();
    } else if (scenario == "unset-without-sink") {
        accessor->setLoggingLevel(LogLevel::Debug);
        // Detaches when nothing was attached.
        accessor->unsetLoggingCallback();
        core->info("done");
    } else if (scenario == "level-out-of-range") {
        // Casts 7 to the level type; the level the core logger ends with is printed for the test
        // to check.
        accessor->setLoggingLevel(static_cast<LogLevel>(7));
        core->critical("must not appear");
        std::fprintf(stderr, "level=%d\n", static_cast<int>(core->level()));
    } else if (scenario == "null-callback") {
        // Attaches a null callback and then logs.
        accessor->setLoggingCallback(nullptr, LogModule::KelvoraCore);
        core->info("logged without a callback");
    } else {
        return 2;
    }
    return 0;
}
