// Processes that share one rotating log file, as applications of several
// users logging into the shared log folder do: each child process writes
// through sinks of its own (two of them standing for two copies of the
// library), and the test reads back what the files kept.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures/child_process.hpp"
#include "fixtures/log_writers.hpp"
#include "fixtures/privileged.hpp"
#include "fixtures/temp_folder.hpp"

namespace {

using kvtest::LogHistory;

// Runs body in a child process, which ends with body's result.
pid_t startChild(const std::function<int()>& body) {
    const pid_t child = ::fork();
    if (child == 0) {
        ::_exit(body());
    }
    return child;
}

int exitCodeOf(pid_t child) {
    const int status = kvtest::waitForChild(child, std::chrono::seconds(60));
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class LogFileProcesses : public ::testing::Test {
protected:
    kvtest::TempFolder folder{"kv_log_processes"};
    const std::string base = folder.file("test");
    const std::string logPath = base + ".log";
};

TEST_F(LogFileProcesses, EveryWriterKeepsItsNewestRecordsWithoutAGapAndRotatedFilesAreFull) {
    constexpr int PROCESSES = 4;
    constexpr int COPIES = 2;
    constexpr long RECORDS = 5000; // each writer's; about fourteen files in all
    constexpr std::size_t LIMIT = 128 * 1024;
    constexpr std::size_t FILES = 3;
    // The children start writing together, when the pipe is closed.
    int start[2];
    ASSERT_EQ(::pipe(start), 0);
    std::vector<pid_t> children;
    for (int p = 0; p < PROCESSES; ++p) {
        children.push_back(startChild([&, p] {
            ::close(start[1]);
            char byte = 0;
            (void)::read(start[0], &byte, 1);
            return kvtest::writeNumberedRecords(logPath, LIMIT, FILES, "p" + std::to_string(p), COPIES, RECORDS);
        }));
    }
    ::close(start[0]);
    ::close(start[1]);
    for (const pid_t child : children) {
        EXPECT_EQ(exitCodeOf(child), 0) << "sink failures in a child";
    }

    const LogHistory history = LogHistory::read(base, FILES);
    EXPECT_TRUE(history.brokenLines.empty()) << history.brokenLines.front();
    EXPECT_TRUE(history.warnings.empty()) << history.warnings.front();
    for (int p = 0; p < PROCESSES; ++p) {
        for (int c = 0; c < COPIES; ++c) {
            EXPECT_EQ(history.gapsOf("p" + std::to_string(p) + "c" + std::to_string(c), RECORDS), "");
        }
    }
    EXPECT_EQ(history.files.size(), FILES + 1);
    for (const std::string& small : history.rotatedBelow(LIMIT, 0.9)) {
        ADD_FAILURE() << small;
    }
}

// In a folder every user may write to, with the sticky bit, only a file's
// owner may rename it: another user's writer cannot rotate the owner's file,
// and must leave it as it is.
TEST_F(LogFileProcesses, AnotherUserWhoCannotRotateTheFileInAStickyFolderEmptiesNothing) {
    if (::geteuid() != 0) {
        KV_SKIP_UNPRIVILEGED("a second user needs root");
    }
    constexpr std::size_t LIMIT = 2000;
    constexpr uid_t OTHER_USER = 4242;
    const std::string shared = folder.file("shared");
    ASSERT_EQ(::mkdir(shared.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    // The folder's parent lets the other user through.
    ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
    const std::string sharedBase = shared + "/test";

    // The owner's file, which every user may write (the owner's umask is 0).
    EXPECT_EQ(exitCodeOf(startChild([&] {
                  ::umask(0);
                  return kvtest::writeNumberedRecords(sharedBase + ".log", LIMIT, 3, "owner", 1, 50);
              })),
              0);
    EXPECT_EQ(exitCodeOf(startChild([&] {
                  if (::setgid(OTHER_USER) != 0 || ::setuid(OTHER_USER) != 0) {
                      return 100;
                  }
                  // More than the file has room for.
                  return kvtest::writeNumberedRecords(sharedBase + ".log", LIMIT, 3, "other", 1, 100);
              })),
              0);

    const LogHistory history = LogHistory::read(sharedBase, 3);
    EXPECT_EQ(history.gapsOf("ownerc0", 50), "");
    EXPECT_EQ(history.gapsOf("otherc0", 100), "");
    ASSERT_EQ(history.files.size(), 1u) << "nothing could be rotated";
    EXPECT_GT(history.files[0].second, LIMIT);
    ASSERT_EQ(history.warnings.size(), 1u);
    EXPECT_NE(history.warnings[0].find("cannot rename " + sharedBase + ".log to " + sharedBase +
                                       ".1.log: Operation not permitted"),
              std::string::npos)
        << history.warnings[0];
}

// Another process (a cleaner of the shared folder, say) deletes the log file
// while a writer logs without a pause. The writer goes on in a new file
// under the name; what it wrote into the deleted one before it noticed is
// read here through a descriptor kept open on it.
TEST_F(LogFileProcesses, AWriterGoesOnInANewFileWhenAnotherProcessDeletesItsFile) {
    int ready[2];
    int stop[2];
    int written[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe2(stop, O_NONBLOCK), 0);
    ASSERT_EQ(::pipe(written), 0);
    const pid_t child = startChild([&] {
        auto logger = kvtest::logFileWriter(logPath, 64 << 20, 3);
        long number = 0;
        char byte = 0;
        for (; number % 64 != 0 || ::read(stop[0], &byte, 1) != 1; ++number) {
            logger->info(kvtest::numberedRecord("w", number));
            if (number == 1000) {
                (void)::write(ready[1], "r", 1);
            }
        }
        logger.reset();
        return ::write(written[1], &number, sizeof number) == sizeof number ? 0 : 1;
    });
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    const int deleted = ::open(logPath.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(deleted, 0);
    ASSERT_EQ(::unlink(logPath.c_str()), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(::write(stop[1], "s", 1), 1);
    ASSERT_EQ(exitCodeOf(child), 0);
    long records = 0;
    ASSERT_EQ(::read(written[0], &records, sizeof records), static_cast<ssize_t>(sizeof records));

    std::string before;
    char chunk[65536];
    for (ssize_t got; (got = ::read(deleted, chunk, sizeof chunk)) > 0;) {
        before.append(chunk, static_cast<std::size_t>(got));
    }
    ::close(deleted);
    LogHistory history = LogHistory::read(base, 3);
    ASSERT_FALSE(history.numbers.empty()) << "no new file under the name";
    const long firstInTheNewFile = history.numbers["w"].front();
    EXPECT_EQ(history.gapsOf("w", records), "") << "in the new file";
    history.add(before);
    EXPECT_EQ(history.gapsOf("w", records), "") << "in the two files";
    EXPECT_EQ(*std::min_element(history.numbers["w"].begin(), history.numbers["w"].end()), 0);
    EXPECT_GT(firstInTheNewFile, 1000);
}

} // namespace
