#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <spdlog/logger.h>

#include "core/log_file_sink.hpp"
#include "fixtures/temp_folder.hpp"

namespace kvlog {
namespace {

namespace fs = boost::filesystem;

const std::string PRECIOUS = "precious\n";

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every record of these tests is 20 bytes with its line end, so a file of
// 100 bytes holds five.
std::string record(int number) {
    char text[32];
    std::snprintf(text, sizeof text, "record number %05d", number);
    return text;
}

class LogFileSinkTest : public ::testing::Test {
protected:
    // A logger writing bare messages through a sink on "<folder>/test.log"
    // that keeps 100-byte files; failures of the sink land in `errors`.
    std::shared_ptr<spdlog::logger> loggerOn(std::size_t maxFiles, const spdlog::file_event_handlers& handlers = {},
                                             LogFileSink::Clock clock = {}, const std::string& path = {}) {
        auto logger = std::make_shared<spdlog::logger>(
            "file test",
            std::make_shared<LogFileSink>(path.empty() ? logPath : path, 100, maxFiles, handlers, std::move(clock)));
        logger->set_pattern("%v");
        logger->set_error_handler([this](const std::string& message) { errors.push_back(message); });
        return logger;
    }

    void expectRecords(const std::string& path, int first, int last) {
        std::string expected;
        for (int i = first; i <= last; ++i) {
            expected += record(i) + "\n";
        }
        EXPECT_EQ(readFile(path), expected) << path;
    }

    kvtest::TempFolder folder{"kv_log_file"};
    const std::string logPath = folder.file("test.log");
    const std::string victim = folder.write("victim", PRECIOUS);
    std::vector<std::string> errors;
};

TEST_F(LogFileSinkTest, RotatesAtTheSizeLimitKeepingTheNewestFiles) {
    auto logger = loggerOn(2);
    for (int i = 0; i < 16; ++i) {
        logger->info(record(i));
    }
    logger->flush();
    expectRecords(logPath, 15, 15);
    expectRecords(folder.file("test.1.log"), 10, 14);
    expectRecords(folder.file("test.2.log"), 5, 9);
    EXPECT_FALSE(fs::exists(folder.file("test.3.log")));
    EXPECT_TRUE(errors.empty());
}

TEST_F(LogFileSinkTest, CreatesTheMissingFoldersOfItsPath) {
    const std::string nested = folder.file("one/two/three/test.log");
    auto logger = loggerOn(1, {}, {}, nested);
    logger->info(record(0));
    logger->flush();
    expectRecords(nested, 0, 0);
}

TEST_F(LogFileSinkTest, AppendsToAnExistingFileAndCountsItsSize) {
    folder.write("test.log", record(0) + "\n" + record(1) + "\n" + record(2) + "\n" + record(3) + "\n");
    auto logger = loggerOn(1);
    logger->info(record(4));
    logger->info(record(5));
    logger->flush();
    expectRecords(folder.file("test.1.log"), 0, 4);
    expectRecords(logPath, 5, 5);
}

TEST_F(LogFileSinkTest, RefusesWhatIsNotARegularFileWithoutWritingThroughIt) {
    const std::string fifo = folder.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A reader makes the FIFO writable: nothing but its type refuses it.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);

    const struct {
        const char* what;
        std::function<void()> plant;
    } cases[] = {
        {"link to a file", [&] { fs::create_symlink(victim, logPath); }},
        {"link to nothing", [&] { fs::create_symlink(folder.file("created"), logPath); }},
        {"FIFO with a reader", [&] { fs::rename(fifo, logPath); }},
        {"directory", [&] { fs::create_directory(logPath); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.plant();
        EXPECT_THROW(LogFileSink(logPath, 100, 3), spdlog::spdlog_ex);
        fs::remove(logPath);
    }
    char byte = 0;
    EXPECT_EQ(::read(reader, &byte, 1), 0) << "something was written into the FIFO";
    ::close(reader);
    EXPECT_EQ(readFile(victim), PRECIOUS);
    EXPECT_FALSE(fs::exists(folder.file("created")));
}

TEST_F(LogFileSinkTest, LinkPlantedJustBeforeAnOpenIsNeverFollowed) {
    // Planted between whatever check came before and the open itself: at the
    // first open, and at the open that starts a new file after a rotation.
    for (const int plantedAt : {1, 2}) {
        SCOPED_TRACE(plantedAt == 1 ? "first open" : "open after a rotation");
        errors.clear();
        int opens = 0;
        spdlog::file_event_handlers handlers;
        handlers.before_open = [&](const std::string& path) {
            if (++opens == plantedAt) {
                fs::remove(path);
                fs::create_symlink(victim, path);
            }
        };
        if (plantedAt == 1) {
            EXPECT_THROW(loggerOn(3, handlers), spdlog::spdlog_ex);
        } else {
            auto logger = loggerOn(3, handlers);
            for (int i = 0; i < 12; ++i) {
                logger->info(record(i));
            }
            logger->flush();
            // The failure is reported once; while the link stays, later
            // records are not written anywhere but to the logger's other
            // sinks.
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_NE(errors[0].find("symbolic link"), std::string::npos) << errors[0];
            expectRecords(folder.file("test.1.log"), 0, 4);
        }
        EXPECT_EQ(readFile(victim), PRECIOUS);
        EXPECT_TRUE(fs::is_symlink(logPath));
        fs::remove(logPath);
        fs::remove(folder.file("test.1.log"));
    }
}

// What took the name while a rotation started the new file is refused then
// and at every later attempt, but once it is gone the file log goes on.
TEST_F(LogFileSinkTest, RefusedFileIsTriedAgainAtMostOnceASecond) {
    using namespace std::chrono_literals;
    const struct {
        const char* what;
        std::function<void()> plant;
    } cases[] = {
        {"link", [&] { fs::create_symlink(victim, logPath); }},
        {"directory", [&] { fs::create_directory(logPath); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        errors.clear();
        std::chrono::steady_clock::time_point now{};
        int opens = 0;
        spdlog::file_event_handlers handlers;
        handlers.before_open = [&](const std::string& path) {
            if (++opens == 2) {
                fs::remove(path);
                c.plant();
            }
        };
        auto logger = loggerOn(3, handlers, [&] { return now; });
        for (int i = 0; i < 7; ++i) { // the sixth record starts a new file
            logger->info(record(i));
        }
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(opens, 2);

        now += 1s;
        logger->info(record(7)); // tried again, still refused
        EXPECT_EQ(opens, 3);
        fs::remove(logPath);
        now += 999ms;
        logger->info(record(8)); // too soon for another try
        now += 1ms;
        logger->info(record(9));
        logger->info(record(10));
        logger->flush();

        EXPECT_EQ(opens, 4);
        EXPECT_EQ(errors.size(), 1u) << "only the first refusal is reported";
        expectRecords(folder.file("test.1.log"), 0, 4);
        expectRecords(logPath, 9, 10);
        EXPECT_EQ(readFile(victim), PRECIOUS);
        logger.reset();
        fs::remove(logPath);
        fs::remove(folder.file("test.1.log"));
    }
}

TEST_F(LogFileSinkTest, LinkPlantedAtARotatedNameIsReplacedNotFollowed) {
    fs::create_symlink(victim, folder.file("test.1.log"));
    fs::create_symlink(victim, folder.file("test.2.log"));
    auto logger = loggerOn(2);
    for (int i = 0; i < 11; ++i) {
        logger->info(record(i));
    }
    logger->flush();
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(readFile(victim), PRECIOUS);
    EXPECT_FALSE(fs::is_symlink(folder.file("test.1.log")));
    EXPECT_FALSE(fs::is_symlink(folder.file("test.2.log")));
    expectRecords(folder.file("test.2.log"), 0, 4);
    expectRecords(folder.file("test.1.log"), 5, 9);
    expectRecords(logPath, 10, 10);
}

// The rotation fails before it has moved anything: a folder at the oldest
// file's name cannot be removed, or someone else holds the rotation lock (a
// writer waits for it only a short while). The file keeps every record and
// grows past its limit, says so once, and is rotated once the way is clear
// again.
TEST_F(LogFileSinkTest, FileThatCannotBeRotatedKeepsEveryRecordAndSaysSoOnce) {
    using namespace std::chrono_literals;
    int holder = -1;
    const struct {
        const char* what;
        std::function<void()> block;
        std::string problem;
        std::function<void()> clear;
    } cases[] = {
        {"a folder at the oldest file's name", [&] { folder.write("test.2.log/inside", "x"); },
         "cannot remove " + folder.file("test.2.log") + ": Is a directory",
         [&] { fs::remove_all(folder.file("test.2.log")); }},
        {"the rotation lock held by someone else",
         [&] {
             holder = ::open(logPath.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
             ASSERT_EQ(::flock(holder, LOCK_EX), 0);
         },
         "another writer holds its rotation lock", [&] { ::close(holder); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        errors.clear();
        folder.write("test.1.log", "older\n");
        c.block();
        std::chrono::steady_clock::time_point now{};
        auto logger = loggerOn(2, {}, [&] { return now; });
        for (int i = 0; i < 7; ++i) { // the sixth record does not fit
            logger->info(record(i));
        }
        now += 1s;
        logger->info(record(7)); // tried again, silently
        logger->flush();
        EXPECT_TRUE(errors.empty()) << errors.front();
        EXPECT_EQ(readFile(folder.file("test.1.log")), "older\n");
        const std::string kept = readFile(logPath);
        std::string expected;
        for (int i = 0; i < 8; ++i) {
            if (i == 5) {
                expected += "The log file \"" + logPath + "\" cannot be rotated (" + c.problem +
                            "); it grows past 100 bytes until it can.\n";
            }
            expected += record(i) + "\n";
        }
        EXPECT_EQ(kept, expected);

        c.clear();
        now += 1s;
        logger->info(record(8));
        logger->flush();
        EXPECT_EQ(readFile(folder.file("test.2.log")), "older\n");
        EXPECT_EQ(readFile(folder.file("test.1.log")), kept);
        expectRecords(logPath, 8, 8);
        logger.reset();
        for (const char* name : {"test.log", "test.1.log", "test.2.log"}) {
            fs::remove(folder.file(name));
        }
    }
}

} // namespace
} // namespace kvlog
