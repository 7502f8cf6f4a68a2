// One process's writers of a shared log file, for the tests of several
// processes under wine:
//
//   log_file_writer_probe <path> <limit> <files> <name> <copies> <records>
//                         <start> <pause at> <resume> <stop>
//
// writes up to <records> records of each copy (kvtest::writeNumberedRecords):
// it waits for the file <start> before the first record, and for the file
// <resume> before record <pause at> (its sinks open and quiet meanwhile), and
// stops early once the file <stop> exists (looked for every 64 records); "-"
// names no file. The exit status is twice the number of records each copy
// wrote, plus one when a sink failed.
#include <windows.h>

#include <cstdlib>
#include <string>

#include "fixtures/log_writers.hpp"
#include "windows_test_support.hpp"

namespace {

void waitFor(const std::string& file) {
    while (file != "-" && !kvtest::exists(file)) {
        ::Sleep(2);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 11) {
        return 3;
    }
    const std::string start = argv[7];
    const long pauseAt = std::atol(argv[8]);
    const std::string resume = argv[9];
    const std::string stop = argv[10];
    const kvtest::WriterRun run = kvtest::writeNumberedRecords(
        argv[1], std::strtoul(argv[2], nullptr, 10), std::strtoul(argv[3], nullptr, 10), argv[4], std::atoi(argv[5]),
        std::atol(argv[6]), [&](long number) {
            if (number == 0) {
                waitFor(start);
            }
            if (number == pauseAt) {
                waitFor(resume);
            }
            return number % 64 != 0 || stop == "-" || !kvtest::exists(stop);
        });
    return static_cast<int>(2 * run.written + (run.errors != 0 ? 1 : 0));
}
