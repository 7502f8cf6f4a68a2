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
#include <climits>
#include <cstdint>
#include <functional>
#include <map>
#include <stdexcept>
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

// Child processes that write numbered records (kvtest::writeNumberedRecords)
// until the test stops them all at once, so that every writer's newest
// records are among the newest of the file, whenever each one started.
class WritingChildren {
public:
    WritingChildren() {
        if (::pipe2(stop, O_NONBLOCK | O_CLOEXEC) != 0) {
            throw std::runtime_error("no pipe");
        }
    }
    ~WritingChildren() {
        stopAll();
        for (const Child& child : children) {
            ::close(child.progress);
            ::close(child.result);
        }
    }

    // A child with `copies` sinks on path, named "<name>c<copy>", that tells
    // when it has written `progressAt` records.
    void start(const std::string& path, std::size_t limit, const std::string& name, int copies, long progressAt) {
        int progress[2];
        int result[2];
        if (::pipe2(progress, O_CLOEXEC) != 0 || ::pipe2(result, O_CLOEXEC) != 0) {
            throw std::runtime_error("no pipe");
        }
        const pid_t pid = startChild([&] {
            ::close(stop[1]);
            const kvtest::WriterRun run =
                kvtest::writeNumberedRecords(path, limit, 3, name, copies, LONG_MAX, [&](long number) {
                    if (number == progressAt) {
                        (void)::write(progress[1], "p", 1);
                    }
                    char byte = 0;
                    // A byte, or the end of the pipe, stops it.
                    return number % 64 != 0 || ::read(stop[0], &byte, 1) < 0;
                });
            return ::write(result[1], &run, sizeof run) == sizeof run ? 0 : 1;
        });
        ::close(progress[1]);
        ::close(result[1]);
        children.push_back({pid, progress[0], result[0]});
    }

    // Waits until each child has written its `progressAt` records.
    void awaitProgress() {
        for (const Child& child : children) {
            char byte = 0;
            ASSERT_EQ(::read(child.progress, &byte, 1), 1) << "a child ended early";
        }
    }

    void stopAll() {
        if (stop[1] >= 0) {
            ::close(stop[1]);
            stop[1] = -1;
        }
    }

    // What each child wrote, in the order they were started, once they all
    // have ended.
    std::vector<kvtest::WriterRun> results() {
        stopAll();
        std::vector<kvtest::WriterRun> runs;
        for (const Child& child : children) {
            kvtest::WriterRun run;
            EXPECT_EQ(::read(child.result, &run, sizeof run), static_cast<ssize_t>(sizeof run));
            EXPECT_EQ(exitCodeOf(child.pid), 0);
            runs.push_back(run);
        }
        return runs;
    }

private:
    struct Child {
        pid_t pid;
        int progress;
        int result;
    };
    int stop[2] = {-1, -1};
    std::vector<Child> children;
};

class LogFileProcesses : public ::testing::Test {
protected:
    kvtest::TempFolder folder{"kv_log_processes"};
    const std::string base = folder.file("test");
    const std::string logPath = base + ".log";
};

TEST_F(LogFileProcesses, EveryWriterKeepsItsNewestRecordsWithoutAGapAndRotatedFilesAreFull) {
    constexpr int PROCESSES = 4;
    constexpr int COPIES = 2;
    constexpr long PROGRESS = 3000; // each writer's at least; about ten files in all
    constexpr std::size_t LIMIT = 128 * 1024;
    std::vector<kvtest::WriterRun> runs;
    {
        WritingChildren children;
        for (int p = 0; p < PROCESSES; ++p) {
            children.start(logPath, LIMIT, "p" + std::to_string(p), COPIES, PROGRESS);
        }
        children.awaitProgress();
        runs = children.results();
    }

    std::map<std::string, long> written;
    for (int p = 0; p < PROCESSES; ++p) {
        EXPECT_EQ(runs[static_cast<std::size_t>(p)].errors, 0);
        for (int c = 0; c < COPIES; ++c) {
            written["p" + std::to_string(p) + "c" + std::to_string(c)] = runs[static_cast<std::size_t>(p)].written;
        }
    }
    kvtest::expectWritersKeptTogether(base, LIMIT, written);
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
                  return kvtest::writeNumberedRecords(sharedBase + ".log", LIMIT, 3, "owner", 1, 50).errors;
              })),
              0);
    EXPECT_EQ(exitCodeOf(startChild([&] {
                  if (::setgid(OTHER_USER) != 0 || ::setuid(OTHER_USER) != 0) {
                      return 100;
                  }
                  // More than the file has room for.
                  return kvtest::writeNumberedRecords(sharedBase + ".log", LIMIT, 3, "other", 1, 100).errors;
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
    int deleted = -1;
    kvtest::WriterRun run;
    {
        WritingChildren child;
        child.start(logPath, 64 << 20, "w", 1, 1000);
        child.awaitProgress();
        deleted = ::open(logPath.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(deleted, 0);
        ASSERT_EQ(::unlink(logPath.c_str()), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        run = child.results().at(0);
    }
    const long records = run.written;
    EXPECT_EQ(run.errors, 0);

    std::string before;
    char chunk[65536];
    for (ssize_t got; (got = ::read(deleted, chunk, sizeof chunk)) > 0;) {
        before.append(chunk, static_cast<std::size_t>(got));
    }
    ::close(deleted);
    LogHistory history = LogHistory::read(base, 3);
    ASSERT_FALSE(history.numbers.empty()) << "no new file under the name";
    const long firstInTheNewFile = history.numbers["wc0"].front();
    EXPECT_EQ(history.gapsOf("wc0", records), "") << "in the new file";
    history.add(before);
    EXPECT_EQ(history.gapsOf("wc0", records), "") << "in the two files";
    EXPECT_EQ(*std::min_element(history.numbers["wc0"].begin(), history.numbers["wc0"].end()), 0);
    EXPECT_GE(firstInTheNewFile, 1000) << "written before the deletion";
}

} // namespace
