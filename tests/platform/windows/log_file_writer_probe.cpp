// One process's writers of a shared log file, for the tests of several
// processes under wine:
//
//   log_file_writer_probe <path> <limit> <files> <name> <copies> <records> [<pause at> <go file>]
//
// writes records 0 to records-1 of each copy (kvtest::writeNumberedRecords);
// with a pause, it waits before record <pause at>, its sinks open and quiet,
// until the go file exists. The exit status is 0 when no sink failed.
#include <windows.h>

#include <cstdlib>
#include <string>

#include "fixtures/log_writers.hpp"

int main(int argc, char** argv) {
    if (argc != 7 && argc != 9) {
        return 2;
    }
    const std::string goFile = argc == 9 ? argv[8] : "";
    const int errors = kvtest::writeNumberedRecords(
        argv[1], std::strtoul(argv[2], nullptr, 10), std::strtoul(argv[3], nullptr, 10), argv[4], std::atoi(argv[5]),
        std::atol(argv[6]), argc == 9 ? std::atol(argv[7]) : -1, [&goFile] {
            while (::GetFileAttributesA(goFile.c_str()) == INVALID_FILE_ATTRIBUTES) {
                ::Sleep(5);
            }
        });
    return errors == 0 ? 0 : 1;
}
