// The accessor as a whole: what loading the library does to the process.

#include <gtest/gtest.h>

#include <errno.h>
#include <signal.h>
#include <unistd.h>

#include "device_scenario.hpp"

using namespace kvc;
using namespace kvtest;

TEST(AccessorScenario, WritingToAPipeWithoutReaderFailsInsteadOfEndingTheProcess) {
    runInOwnProcess([] {
        ::signal(SIGPIPE, SIG_DFL);
        Scenario scenario;
        scenario.load();

        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        ::close(ends[0]);
        errno = 0;
        // Without SIGPIPE ignored this ends the process with that signal.
        EXPECT_EQ(::write(ends[1], "x", 1), -1);
        EXPECT_EQ(errno, EPIPE);
        ::close(ends[1]);
    });
}
