// Several writers of one log file, each through a sink of its own, as two
// copies of the library in one process or two processes write: no record is
// lost or broken, and together they keep each file within the size limit.
// Built for Linux and for Windows (run under wine).
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <spdlog/logger.h>

#include "core/log_file_sink.hpp"
#include "fixtures/log_writers.hpp"

namespace kvlog {
namespace {

namespace fs = boost::filesystem;

// Record `number` of writer `writer`; `padding` makes records longer.
std::string record(char writer, int number, std::size_t padding = 0) {
    char text[48];
    std::snprintf(text, sizeof text, "writer %c record %05d", writer, number);
    return text + std::string(padding, '.');
}

class SharedLogFile : public ::testing::Test {
protected:
    SharedLogFile() { fs::create_directories(folder); }
    ~SharedLogFile() override {
        boost::system::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    // A logger writing bare records through a sink of its own on the file,
    // flushing after records of flushLevel and above.
    std::shared_ptr<spdlog::logger> writer(std::size_t maxSize, std::size_t maxFiles,
                                           spdlog::level::level_enum flushLevel = spdlog::level::off,
                                           LogFileSink::Clock clock = {}) {
        auto logger = kvtest::logFileWriter(logPath.string(), maxSize, maxFiles, nullptr, std::move(clock));
        logger->flush_on(flushLevel);
        logger->set_error_handler([](const std::string& message) { ADD_FAILURE() << message; });
        return logger;
    }

    // The log file and the rotated ones, newest first, with their contents.
    std::vector<std::pair<std::string, std::string>> files() const {
        std::vector<std::pair<std::string, std::string>> found;
        for (int index = 0;; ++index) {
            const fs::path file = index == 0 ? logPath : folder / ("test." + std::to_string(index) + ".log");
            if (!fs::exists(file)) {
                return found;
            }
            found.emplace_back(file.filename().string(), kvtest::fileText(file.string()));
        }
    }

    // Checks that every line of the files is one whole record and that each
    // record of `expected` is there exactly once.
    void expectRecordsWhole(const std::set<std::string>& expected) const {
        std::map<std::string, int> seen;
        for (const auto& file : files()) {
            std::istringstream lines(file.second);
            std::string line;
            while (std::getline(lines, line)) {
                if (!line.empty() && line.back() == '\r') {
                    line.pop_back();
                }
                if (expected.count(line) == 0) {
                    ADD_FAILURE() << "broken line in " << file.first << ": \"" << line << "\"";
                    continue;
                }
                ++seen[line];
            }
        }
        std::size_t missing = 0;
        for (const std::string& line : expected) {
            const int times = seen.count(line) != 0 ? seen[line] : 0;
            missing += times == 0 ? 1 : 0;
            EXPECT_LE(times, 1) << line;
        }
        EXPECT_EQ(missing, 0u) << "of " << expected.size() << " records";
    }

    const fs::path folder = fs::temp_directory_path() / fs::unique_path("kv_log_writers_%%%%%%%%");
    const fs::path logPath = folder / "test.log";
};

TEST_F(SharedLogFile, RecordsOfTwoWritersAtOnceAreAllKeptWhole) {
    constexpr int RECORDS = 4000;
    const struct {
        const char* what;
        spdlog::level::level_enum flushLevel;
    } cases[] = {
        // Records that a buffer in the sink would gather and cut at its end.
        {"flushed at the end", spdlog::level::off},
        // Each record written at once, as error records are: the most writes
        // that can meet.
        {"each record flushed", spdlog::level::trace},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(folder);
        fs::create_directories(folder);
        std::set<std::string> expected;
        {
            const std::shared_ptr<spdlog::logger> writers[] = {writer(64 << 20, 3, c.flushLevel),
                                                               writer(64 << 20, 3, c.flushLevel)};
            std::atomic<int> ready{0};
            std::vector<std::thread> threads;
            for (int w = 0; w < 2; ++w) {
                const char name = static_cast<char>('A' + w);
                for (int i = 0; i < RECORDS; ++i) {
                    // Lengths that do not divide any buffer's size.
                    expected.insert(record(name, i, static_cast<std::size_t>(i % 37)));
                }
                threads.emplace_back([&, w, name] {
                    ++ready;
                    while (ready < 2) {
                    }
                    for (int i = 0; i < RECORDS; ++i) {
                        writers[w]->info(record(name, i, static_cast<std::size_t>(i % 37)));
                    }
                    writers[w]->flush();
                });
            }
            for (std::thread& thread : threads) {
                thread.join();
            }
        }
        expectRecordsWhole(expected);
    }
}

// Records a millisecond apart, so that each writer looks at the file before
// each one and sees what the other wrote: the file is rotated when the two
// together would take it past the limit, and a writer whose file the other
// rotated away goes on in the new one. Written in turns, so that the files
// come out the same every run.
TEST_F(SharedLogFile, TwoWritersRotateTheFileTogetherWithinItsLimit) {
    constexpr std::size_t LIMIT = 1000;
    constexpr int RECORDS = 150; // each; about eight files in all
    std::chrono::steady_clock::time_point now{};
    const auto ticking = [&now] { return now += std::chrono::milliseconds(1); };
    std::set<std::string> expected;
    {
        auto a = writer(LIMIT, 20, spdlog::level::off, ticking);
        auto b = writer(LIMIT, 20, spdlog::level::off, ticking);
        for (int i = 0; i < RECORDS; ++i) {
            for (const auto& turn : {std::make_pair('A', a.get()), std::make_pair('B', b.get())}) {
                expected.insert(record(turn.first, i));
                turn.second->info(record(turn.first, i));
            }
        }
    }
    const auto written = files();
    EXPECT_GT(written.size(), 5u);
    for (const auto& file : written) {
        EXPECT_LE(file.second.size(), LIMIT) << file.first;
    }
    expectRecordsWhole(expected);
}

// A writer looks at its file with a record that comes a millisecond or more
// after its last look, and goes on in the file that has the name then, even
// when its own file still had room for the record: nothing it writes is lost
// in a deleted file or lands in one the name has left.
TEST_F(SharedLogFile, AWriterGoesOnInTheFileThatHasTheNameNow) {
    constexpr std::size_t LIMIT = 100;
    const fs::path renamed = folder / "renamed.log";
    const fs::path rotated = folder / "test.1.log";
    const struct {
        const char* what;
        std::function<void()> happen;
        const fs::path* keepsTheFirst; // where the first record stays, if anywhere
    } cases[] = {
        {"deleted", [&] { fs::remove(logPath); }, nullptr},
        {"renamed", [&] { fs::rename(logPath, renamed); }, &renamed},
        {"rotated away by another writer",
         [&] {
             // Its second record does not fit beside the first two; the
             // other writer's would still have.
             auto other = writer(LIMIT, 3);
             other->info(std::string(60, 'b'));
             other->info(std::string(40, 'c'));
         },
         &rotated},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
#if defined(_WIN32)
        if (std::string(c.what) == "deleted") {
            // wine keeps a file deleted while another handle holds it until
            // that handle goes, and tells that handle nothing of it.
            std::printf("wine cannot show a writer that its file was deleted: case left out\n");
            continue;
        }
#endif
        fs::remove_all(folder);
        fs::create_directories(folder);
        std::chrono::steady_clock::time_point now{};
        {
            auto logger = writer(LIMIT, 3, spdlog::level::off, [&now] { return now; });
            logger->info("first");
            c.happen();
            now += std::chrono::milliseconds(1);
            logger->info("second");
        }
        const auto found = files();
        ASSERT_FALSE(found.empty());
        EXPECT_EQ(found[0].first, "test.log");
        EXPECT_NE(found[0].second.find("second"), std::string::npos) << found[0].second;
        EXPECT_EQ(found[0].second.find("first"), std::string::npos) << found[0].second;
        if (c.keepsTheFirst != nullptr) {
            const std::string kept = kvtest::fileText(c.keepsTheFirst->string());
            EXPECT_EQ(kept.substr(0, 5), "first") << kept;
            EXPECT_EQ(kept.find("second"), std::string::npos) << kept;
        }
    }
}

} // namespace
} // namespace kvlog
