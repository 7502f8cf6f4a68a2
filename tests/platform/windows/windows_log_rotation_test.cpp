// Writers of one rotating log file under Windows' rules for open files:
// several processes (each with two sinks, as two copies of the DLL write), a
// second writer that logs a little and then holds its file quietly, and a
// viewer that holds a log file open without letting it be renamed or
// deleted. The writer processes are log_file_writer_probe.exe, built beside
// this program.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures/log_writers.hpp"
#include "windows_test_support.hpp"

namespace {

using kvtest::LogHistory;

std::string programFolder() {
    wchar_t path[MAX_PATH] = {};
    const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    const std::wstring program(path, length);
    return kvtest::utf8(program.substr(0, program.find_last_of(L"\\/") + 1));
}

// A log_file_writer_probe process with these arguments.
class WriterProcess {
public:
    explicit WriterProcess(const std::vector<std::string>& arguments) {
        std::wstring line = L"\"" + kvtest::wide(programFolder() + "log_file_writer_probe.exe") + L"\"";
        for (const std::string& argument : arguments) {
            line += L" \"" + kvtest::wide(argument) + L"\"";
        }
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION information{};
        if (::CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                             &information)) {
            ::CloseHandle(information.hThread);
            process = information.hProcess;
        }
    }
    ~WriterProcess() {
        if (process != nullptr) {
            ::TerminateProcess(process, 1);
            ::CloseHandle(process);
        }
    }
    WriterProcess(const WriterProcess&) = delete;
    WriterProcess& operator=(const WriterProcess&) = delete;

    // What the probe wrote, once it has ended; -1 records when it could not
    // be started or did not end within a minute.
    kvtest::WriterRun finish() {
        kvtest::WriterRun run;
        run.written = -1;
        DWORD status = 0;
        if (process != nullptr && ::WaitForSingleObject(process, 60000) == WAIT_OBJECT_0 &&
            ::GetExitCodeProcess(process, &status)) {
            run.written = static_cast<long>(status / 2);
            run.errors = static_cast<int>(status % 2);
        }
        return run;
    }

private:
    HANDLE process = nullptr;
};

class WindowsLogRotation : public ::testing::Test {
protected:
    kvtest::WindowsTempFolder root;
    const std::string base = root / "test";
    const std::string logPath = base + ".log";
};

// The writers start together and are stopped together, so that every
// writer's newest records are among the newest of the file.
TEST_F(WindowsLogRotation, EveryWriterKeepsItsNewestRecordsWithoutAGapAndRotatedFilesAreFull) {
    constexpr int PROCESSES = 3;
    constexpr long PROGRESS = 2000; // each writer's at least; about eight files in all
    constexpr std::size_t LIMIT = 48 * 1024;
    const std::string start = root / "start";
    const std::string stop = root / "stop";
    std::vector<std::unique_ptr<WriterProcess>> writers;
    for (int p = 0; p < PROCESSES; ++p) {
        writers.push_back(std::make_unique<WriterProcess>(std::vector<std::string>{
            logPath, std::to_string(LIMIT), "3", "p" + std::to_string(p), "2", "1000000000", start, "-1", "-", stop}));
    }
    kvtest::writeFile(start, "");
    // Until each has written its share, as far as the files tell.
    for (int wait = 0; wait < 600; ++wait) {
        const LogHistory progress = LogHistory::read(base, 3);
        int done = 0;
        for (const auto& writer : progress.numbers) {
            done += *std::max_element(writer.second.begin(), writer.second.end()) >= PROGRESS ? 1 : 0;
        }
        if (done == 2 * PROCESSES) {
            break;
        }
        ::Sleep(100);
    }
    kvtest::writeFile(stop, "");
    std::map<std::string, long> written;
    for (int p = 0; p < PROCESSES; ++p) {
        const kvtest::WriterRun run = writers[static_cast<std::size_t>(p)]->finish();
        EXPECT_EQ(run.errors, 0);
        EXPECT_GE(run.written, PROGRESS);
        for (int c = 0; c < 2; ++c) {
            written["p" + std::to_string(p) + "c" + std::to_string(c)] = run.written;
        }
    }
    kvtest::expectWritersKeptTogether(base, LIMIT, written);
}

// The quiet writer's handle stays on its file while the busy writer rotates
// it to the last place and then out: the file must go all the same, and the
// busy writer keeps every record the kept files have room for. Back at work,
// the quiet writer goes on in the current file.
TEST_F(WindowsLogRotation, AQuietWriterHoldingAnOldFileCostsTheBusyOneNoRecord) {
    constexpr std::size_t LIMIT = 16 * 1024;
    constexpr long BUSY_RECORDS = 5000; // about six files
    const std::string go = root / "go";
    WriterProcess quiet({logPath, std::to_string(LIMIT), "3", "q", "1", "6", "-", "3", go, "-"});
    // Its first three records are written.
    for (int wait = 0; wait < 6000 && kvtest::fileText(logPath).find("qc0 0000002") == std::string::npos; ++wait) {
        ::Sleep(5);
    }
    ASSERT_NE(kvtest::fileText(logPath).find("qc0 0000002"), std::string::npos);
    EXPECT_EQ(kvtest::writeNumberedRecords(logPath, LIMIT, 3, "b", 1, BUSY_RECORDS).errors, 0);
    kvtest::writeFile(go, "");
    const kvtest::WriterRun quietRun = quiet.finish();
    EXPECT_EQ(quietRun.written, 6);
    EXPECT_EQ(quietRun.errors, 0);

    LogHistory history = LogHistory::read(base, 3);
    EXPECT_TRUE(history.warnings.empty()) << history.warnings.front();
    EXPECT_EQ(history.gapsOf("bc0", BUSY_RECORDS), "");
    for (const std::string& small : history.rotatedBelow(LIMIT, 0.9)) {
        ADD_FAILURE() << small;
    }
    // Its first records went with the oldest file; the later ones are in the
    // current one.
    LogHistory current;
    current.add(kvtest::fileText(logPath));
    EXPECT_EQ(current.numbers["qc0"], (std::vector<long>{3, 4, 5}));
}

// A viewer holds a file open without delete sharing, so that it can be
// neither renamed nor removed: the log keeps every record and grows past its
// limit, saying once why in the system's own words, until the viewer lets go.
TEST_F(WindowsLogRotation, AViewerWithoutDeleteSharingCostsNoRecord) {
    constexpr std::size_t LIMIT = 2000;
    constexpr long RECORDS = 1500;
    const struct {
        const char* what;
        std::string viewed;
        std::string renamed; // the rename that fails
    } cases[] = {
        {"viewing the log file", logPath, logPath + " to " + base + ".1.log"},
        {"viewing an older file", base + ".2.log", base + ".2.log to " + base + ".3.log"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        kvtest::writeFile(base + ".1.log", "older one\r\n");
        kvtest::writeFile(base + ".2.log", "older two\r\n");
        std::chrono::steady_clock::time_point now{};
        {
            int errors = 0;
            auto writer = kvtest::logFileWriter(logPath, LIMIT, 3, &errors, [&now] { return now; });
            writer->info(kvtest::numberedRecord("w", 0));
            HANDLE viewer = ::CreateFileW(kvtest::wide(c.viewed).c_str(), GENERIC_READ,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                          FILE_ATTRIBUTE_NORMAL, nullptr);
            ASSERT_NE(viewer, INVALID_HANDLE_VALUE);
            for (long number = 1; number < RECORDS; ++number) {
                writer->info(kvtest::numberedRecord("w", number));
            }
            LogHistory history = LogHistory::read(base, 3);
            EXPECT_EQ(history.gapsOf("w", RECORDS), "");
            EXPECT_GT(history.files[0].second, LIMIT * 10);
            ASSERT_EQ(history.warnings.size(), 1u);
            EXPECT_NE(history.warnings[0].find("cannot rename " + c.renamed + ": " +
                                               kvtest::systemText(ERROR_SHARING_VIOLATION)),
                      std::string::npos)
                << history.warnings[0];
            EXPECT_EQ(errors, 0);

            // Once the viewer lets go, the next rotation a second later goes
            // through.
            ::CloseHandle(viewer);
            now += std::chrono::seconds(1);
            writer->info(kvtest::numberedRecord("w", RECORDS));
            history = LogHistory::read(base, 3);
            EXPECT_EQ(history.gapsOf("w", RECORDS + 1), "");
            EXPECT_EQ(kvtest::fileText(logPath), kvtest::numberedRecord("w", RECORDS) + "\r\n");
        }
        for (const char* name : {"test.log", "test.1.log", "test.2.log", "test.3.log"}) {
            ::DeleteFileW(kvtest::wide(root / name).c_str());
        }
    }
}

} // namespace
