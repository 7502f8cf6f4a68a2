/*
 * Checks the logger's file and callback behaviour by running a separate probe program once per
 * scenario in a forked child, so each run starts with fresh logging state and its own
 * KELVORA_LOG_DIR. The LoggingProcess fixture owns a temporary folder. run() forks, sets or clears
 * the variable, points the child's stdout and stderr at probe.out and probe.err in that folder,
 * executes the probe with the scenario name and waits with a 60-second limit. The tests then match
 * texts in the log file the probe wrote and in the captured streams. The two plain Logger tests
 * run in this process and query the logger registry and the name converters directly.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include <boost/filesystem.hpp>

#include <spdlog/spdlog.h>

#include "core/logger.hpp"
#include "fixtures/child_process.hpp"
#include "fixtures/temp_folder.hpp"
#include "kelvora/core/log_types.hpp"

namespace fs = boost::filesystem;
using namespace kvc;

namespace {

// Outcome of one probe run: how it ended plus the complete text it printed on each stream.
struct ProbeRun {
    // Set by run() to the child's exit status, or to 128 plus the signal number when a signal
    // ended it; 120 and 121 are the child's own codes for failed redirection and failed exec.
    int exitCode = -1;
    std::string stdoutText;
    std::string stderrText;
};

// Reads the whole file in binary mode so line endings stay as written. A file that cannot be
// opened inserts no characters and yields an empty string without throwing, so a missing log file
// shows up as a failed find check.
std::string readFile(const fs::path& path) {
    std::ifstream in(path.string(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class LoggingProcess : public ::testing::Test {
protected:
    // Runs the probe with KELVORA_LOG_DIR set to `logDir` (unset when null).
    ProbeRun run(const std::string& scenario, const char* logDir) {
        // Both files are reused by every run of one test; the child opens them with "w", which
        // truncates them, so each ProbeRun holds only its own run's output.
        const fs::path out = root / "probe.out";
        const fs::path err = root / "probe.err";
        const pid_t pid = fork();
        // Child branch: environment changes here affect only the child, so the test process keeps
        // its own KELVORA_LOG_DIR.
        if (pid == 0) {
            if (logDir != nullptr) {
                // The overwrite flag 1 replaces any value inherited from the test runner.
                setenv("KELVORA_LOG_DIR", logDir, 1);
            } else {
                unsetenv("KELVORA_LOG_DIR");
            }
            // Redirection must happen before execl so the probe inherits the files as its standard
            // streams.
            if (!freopen(out.c_str(), "w", stdout) || !freopen(err.c_str(), "w", stderr)) {
                // _exit leaves the child without running atexit handlers or flushing stdio buffers
                // copied from the test process, which would otherwise be written a second time.
                _exit(120);
            }
            // The variadic list ends with a null pointer cast to char*, as execl requires; the
            // probe path serves both as the file to run and as argv[0].
            execl(KV_LOGGING_PROBE, KV_LOGGING_PROBE, scenario.c_str(), static_cast<char*>(nullptr));
            // Reached only when execl fails to start the probe.
            _exit(121);
        }
        const int status = kvtest::waitForChild(pid, std::chrono::seconds(60));
        ProbeRun result;
        // A signal maps above 128, e.g. SIGKILL (9) gives 137, so a killed probe never passes an
        // exit-code check for 0.
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        result.stdoutText = readFile(out);
        result.stderrText = readFile(err);
        return result;
    }

    // folder is declared before root so it is constructed first; root is a reference into it and
    // would refer to an unconstructed object if the order were swapped.
    kvtest::TempFolder folder{"kv_logging"};
    const fs::path& root = folder.path();
};

} // namespace

// KELVORA_LOG_DIR is used as a raw prefix of kelvora_core.log with no separator added. With a
// trailing slash the file lands inside logs; without one the last component becomes part of the
// name, e.g. root/x gives root/xkelvora_core.log.
TEST_F(LoggingProcess, LogFolderIsUsedVerbatimAsPrefix) {
    const std::string withSlash = (root / "logs").string() + "/";
    auto run1 = run("write", withSlash.c_str());
    ASSERT_EQ(run1.exitCode, 0) << run1.stderrText;
    const std::string file = readFile(root / "logs" / "kelvora_core.log");
    // Each file line must read [HH:MM:SS.micro] [I] text with six fractional digits; the same
    // record also has to appear on standard output.
    EXPECT_TRUE(std::regex_search(file, std::regex(R"(\[\d\d:\d\d:\d\d\.\d{6}\] \[I\] probe record\n)"))) << file;
    EXPECT_NE(run1.stdoutText.find("probe record"), std::string::npos);

    const std::string withoutSlash = (root / "x").string();
    auto run2 = run("write", withoutSlash.c_str());
    ASSERT_EQ(run2.exitCode, 0);
    EXPECT_NE(readFile(root / "xkelvora_core.log").find("probe record"), std::string::npos);
}

// All three missing levels under root must be created, and the fallback notice must not be
// printed.
TEST_F(LoggingProcess, MissingFoldersOfTheLogFolderAreCreated) {
    const std::string logDir = (root / "one" / "two" / "three").string() + "/";
    auto result = run("write", logDir.c_str());
    ASSERT_EQ(result.exitCode, 0) << result.stderrText;
    EXPECT_EQ(result.stdoutText.find("logging to standard output only"), std::string::npos) << result.stdoutText;
    const std::string file = readFile(root / "one" / "two" / "three" / "kelvora_core.log");
    EXPECT_NE(file.find("probe record"), std::string::npos) << file;
}

TEST_F(LoggingProcess, UnwritableFolderFallsBackToStandardOutput) {
    // A regular file in the way makes the folder impossible even for root.
    std::ofstream(root.string() + "/blocker") << "x";
    // The trailing slash makes blocker a folder component that can never be created. The probe
    // must still exit 0, print the fallback notice and send the record to standard output.
    const std::string logDir = (root / "blocker").string() + "/";
    auto result = run("write", logDir.c_str());
    ASSERT_EQ(result.exitCode, 0) << result.stderrText;
    EXPECT_NE(result.stdoutText.find("logging to standard output only"), std::string::npos) << result.stdoutText;
    EXPECT_NE(result.stdoutText.find("probe record"), std::string::npos);
}

// A symbolic link already at the log file's name must make file logging fail rather than be
// written through: the target stays empty, the link stays a link and the fallback notice appears.
TEST_F(LoggingProcess, SymbolicLinkIsNeverFollowed) {
    fs::create_directories(root / "logs");
    std::ofstream(root.string() + "/victim") << "";
    fs::create_symlink(root / "victim", root / "logs" / "kelvora_core.log");
    const std::string logDir = (root / "logs").string() + "/";
    auto result = run("write", logDir.c_str());
    ASSERT_EQ(result.exitCode, 0) << result.stderrText;
    EXPECT_EQ(readFile(root / "victim"), "");
    EXPECT_TRUE(fs::is_symlink(root / "logs" / "kelvora_core.log"));
    EXPECT_NE(result.stdoutText.find("logging to standard output only"), std::string::npos);
}

TEST_F(LoggingProcess, FifoNamedLikeTheLogFileNeitherBlocksLoadingNorGetsRecords) {
    const struct {
        const char* what;
        bool withReader;
    } cases[] = {{"without a reader (opening it for writing would wait)", false}, {"with a reader", true}};
    // Each case gets its own folder, so the second FIFO does not collide with the first.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path logs = root / (c.withReader ? "read" : "unread");
        fs::create_directories(logs);
        const std::string fifo = (logs / "kelvora_core.log").string();
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        // Opening the read end non-blocking returns at once even though no writer exists yet. With
        // a reader present a write open would succeed, so this case shows the probe refuses the
        // FIFO for what it is, not just because the open would wait.
        const int reader = c.withReader ? ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
        auto result = run("write", (logs.string() + "/").c_str());
        EXPECT_EQ(result.exitCode, 0) << result.stderrText;
        EXPECT_NE(result.stdoutText.find("logging to standard output only"), std::string::npos) << result.stdoutText;
        EXPECT_NE(result.stdoutText.find("probe record"), std::string::npos);
        if (reader >= 0) {
            char byte = 0;
            // A read of 0 means end of file: the probe has exited and no byte was left in the
            // pipe.
            EXPECT_EQ(::read(reader, &byte, 1), 0) << "records went into the FIFO";
            ::close(reader);
        }
    }
}

// After the rotate scenario, the current file and exactly three rotated ones, .1 to .3, must
// exist, each within the size limit checked below; no .4 file may be kept.
TEST_F(LoggingProcess, FilesRotateAtTheSizeLimitKeepingThree) {
    const std::string logDir = root.string() + "/";
    auto result = run("rotate", logDir.c_str());
    ASSERT_EQ(result.exitCode, 0);
    for (const char* name : {"kelvora_core.log", "kelvora_core.1.log", "kelvora_core.2.log", "kelvora_core.3.log"}) {
        ASSERT_TRUE(fs::exists(root / name)) << name;
        EXPECT_LE(fs::file_size(root / name), 2048000u) << name;
    }
    EXPECT_FALSE(fs::exists(root / "kelvora_core.4.log"));
}

// Both the info record written before the error and the error record itself must be in the file,
// each tagged with its level letter.
TEST_F(LoggingProcess, ErrorRecordsAreFlushedAtOnce) {
    const std::string logDir = root.string() + "/";
    auto result = run("flush-on-error", logDir.c_str());
    ASSERT_EQ(result.exitCode, 0);
    const std::string file = readFile(root / "kelvora_core.log");
    EXPECT_NE(file.find("[I] before the error"), std::string::npos) << file;
    EXPECT_NE(file.find("[E] the error"), std::string::npos) << file;
}

// The callback's level is fixed when it is attached. A debug record afterwards reaches the file
// but not the callback, whose calls the probe prints to stderr. A warning arrives with level 3,
// the logger name, the payload, an end-of-line flag and formatted text ending in the payload.
// After detaching, nothing more reaches stderr, and the file notes the removal.
TEST_F(LoggingProcess, CallbackLevelIsFrozenWhenAttached) {
    const std::string logDir = root.string() + "/";
    auto result = run("callback-level", logDir.c_str());
    ASSERT_EQ(result.exitCode, 0) << result.stderrText;
    const std::string file = readFile(root / "kelvora_core.log");
    EXPECT_NE(file.find("[D] debug after attach"), std::string::npos);
    EXPECT_EQ(result.stderrText.find("debug after attach"), std::string::npos) << result.stderrText;
    EXPECT_NE(result.stderrText.find("callback: level=3 logger=kelvora_core payload=[warning after attach] eol=1 "
                                     "formattedEndsWithPayload=1"),
              std::string::npos)
        << result.stderrText;
    EXPECT_EQ(result.stderrText.find("warning after detach"), std::string::npos);
    EXPECT_NE(file.find("Callback sink removed from logger \"kelvora_core\""), std::string::npos);
}

// An exception from the callback on the first record must not stop later records from reaching the
// file or the callback.
TEST_F(LoggingProcess, ThrowingCallbackDoesNotStopLogging) {
    const std::string logDir = root.string() + "/";
    auto result = run("callback-throws", logDir.c_str());
    ASSERT_EQ(result.exitCode, 0) << result.stderrText;
    const std::string file = readFile(root / "kelvora_core.log");
    EXPECT_NE(file.find("first record"), std::string::npos);
    EXPECT_NE(file.find("second record"), std::string::npos);
    EXPECT_NE(result.stderrText.find("payload=[second record]"), std::string::npos) << result.stderrText;
}

// A record logged from inside the callback reaches the file but is not passed back into the
// callback, so the callback is never re-entered.
TEST_F(LoggingProcess, RecordLoggedInsideTheCallbackIsWrittenButNotHandedBack) {
    const std::string logDir = root.string() + "/";
    auto result = run("callback-logs", logDir.c_str());
    ASSERT_EQ(result.exitCode, 0) << result.stderrText;
    const std::string file = readFile(root / "kelvora_core.log");
    EXPECT_NE(file.find("[I] record before the callback logs"), std::string::npos) << file;
    EXPECT_NE(file.find("[I] logged inside the callback"), std::string::npos) << file;
    EXPECT_NE(result.stderrText.find("payload=[record before the callback logs]"), std::string::npos)
        << result.stderrText;
    EXPECT_EQ(result.stderrText.find("payload=[logged inside the callback]"), std::string::npos) << result.stderrText;
}

// The record whose callback call unsets the callback is still delivered; the next record reaches
// only the file.
TEST_F(LoggingProcess, CallbackMayUnsetItself) {
    const std::string logDir = root.string() + "/";
    auto result = run("callback-unsets", logDir.c_str());
    ASSERT_EQ(result.exitCode, 0) << result.stderrText;
    EXPECT_NE(result.stderrText.find("payload=[record that unsets]"), std::string::npos) << result.stderrText;
    EXPECT_EQ(result.stderrText.find("payload=[record after the unset]"), std::string::npos) << result.stderrText;
    EXPECT_NE(readFile(root / "kelvora_core.log").find("[I] record after the unset"), std::string::npos);
}

// Switching to the plug-in callback attaches a Debug sink and removes the core callback sink, so
// later records no longer reach the probe's stderr.
TEST_F(LoggingProcess, CallbackForPluginsReplacesTheCoreSink) {
    const std::string logDir = root.string() + "/";
    auto result = run("switch-to-plugins", logDir.c_str());
    ASSERT_EQ(result.exitCode, 0) << result.stderrText;
    const std::string file = readFile(root / "kelvora_core.log");
    EXPECT_NE(file.find("Sink with log level \"Debug\" has been attached to logger \"kelvora_core\""),
              std::string::npos)
        << file;
    EXPECT_NE(file.find("Callback sink removed from logger \"kelvora_core\""), std::string::npos);
    EXPECT_EQ(result.stderrText.find("record after switch"), std::string::npos);
}

// Unsetting when no callback was ever attached must not log a removal message.
TEST_F(LoggingProcess, UnsetWithoutSinkLogsNothing) {
    const std::string logDir = root.string() + "/";
    auto result = run("unset-without-sink", logDir.c_str());
    ASSERT_EQ(result.exitCode, 0);
    EXPECT_EQ(readFile(root / "kelvora_core.log").find("Callback sink removed"), std::string::npos);
}

// A level past the table is reported with the converter's unknown-level text, and the records
// after it are dropped. The callback then sees level 6, which is Off in the converter table tested
// below.
TEST_F(LoggingProcess, LevelAboveOffTurnsCoreLoggingOff) {
    const std::string logDir = root.string() + "/";
    auto result = run("level-out-of-range", logDir.c_str());
    ASSERT_EQ(result.exitCode, 0);
    const std::string file = readFile(root / "kelvora_core.log");
    EXPECT_NE(file.find("Setting logging level \"Unkown log level\" to Kelvora Core."), std::string::npos) << file;
    EXPECT_EQ(file.find("must not appear"), std::string::npos);
    EXPECT_NE(result.stderrText.find("level=6"), std::string::npos);
}

// A null callback passed in must behave like none: the probe exits 0 and records still reach the
// file.
TEST_F(LoggingProcess, NullCallbackIsTreatedAsNone) {
    const std::string logDir = root.string() + "/";
    auto result = run("null-callback", logDir.c_str());
    EXPECT_EQ(result.exitCode, 0) << result.stderrText;
    EXPECT_NE(readFile(root / "kelvora_core.log").find("logged without a callback"), std::string::npos);
}

// Any unrecognised name, including the empty one, gives the one shared kelvora_unknown logger. The
// core logger is the same object whether looked up by name or by KELVORA_CORE, and it is spdlog's
// default logger.
TEST(Logger, UnknownModulesShareOneLoggerAndCoreIsTheDefault) {
    auto a = kvlog::Logger::getLogger("no such module");
    auto b = kvlog::Logger::getLogger("");
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->name(), "kelvora_unknown");
    auto core = kvlog::Logger::getLogger("kelvora_core");
    EXPECT_EQ(core, kvlog::Logger::getLogger(kvlog::KELVORA_CORE));
    EXPECT_EQ(core, spdlog::default_logger());
    EXPECT_EQ(kvlog::Logger::getLogger("kelvora_modbus")->name(), "kelvora_modbus");
    EXPECT_NE(kvlog::Logger::getLogger("kelvora_test"), a);
}

TEST(Logger, ConverterTexts) {
    // Values 0 to 6 name the levels; 7 and -1 both give the unknown text, so out-of-range values
    // on either side are handled.
    const char* levels[] = {"Trace", "Debug", "Info", "Warning", "Error", "Critical", "Off", "Unkown log level"};
    for (int i = 0; i <= 7; ++i) {
        EXPECT_EQ(LogLevelConverter::toString(static_cast<LogLevel>(i)), levels[i]);
    }
    EXPECT_EQ(LogLevelConverter::toString(static_cast<LogLevel>(-1)), "Unkown log level");
    // Module values 0 to 6 map to these logger names in order, ending with kelvora_unknown.
    const char* modules[] = {"kelvora_core",        "kelvora_canopen", "kelvora_modbus", "kelvora_ethercat",
                             "kelvora_restful_api", "kelvora_usbmsc",  "kelvora_unknown"};
    for (int i = 0; i <= 6; ++i) {
        EXPECT_EQ(LogModuleConverter::toString(static_cast<LogModule>(i)), modules[i]);
    }
}
