#include "Platform/Process.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace {

// Death tests start a fresh copy of the test program: forking this one, with its run loop and
// client threads, could leave the child holding a lock forever.
class ProcessDeathTest : public testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Buffered output on standard output and the C stream, then the exit; standard output is sent to
// standard error, which the death test reads.
[[noreturn]] void writeBufferedOutputAndExit(int status) {
    std::fflush(stdout);
    dup2(STDERR_FILENO, STDOUT_FILENO);
    std::atexit([] { std::fputs("[exit handler]", stderr); });
    std::cout << "[stream]";
    std::printf("[stdio]");
    std::fputs("[error]", stderr);
    platform::Process::exit(status);
}

// Standard error is unbuffered, so it may come first; nothing may follow the buffered output.
constexpr const char* flushedOutputOnly = R"(^(\[error\])?\[stream\]\[stdio\](\[error\])?$)";

TEST_F(ProcessDeathTest, ExitsWithTheStatusAfterFlushingAndRunsNoExitHandler) {
    EXPECT_EXIT(writeBufferedOutputAndExit(0), testing::ExitedWithCode(0), flushedOutputOnly);
    EXPECT_EXIT(writeBufferedOutputAndExit(3), testing::ExitedWithCode(3), flushedOutputOnly);
}

// Output still buffered in `stream` at the exit, on a pipe whose reader is gone.
[[noreturn]] void exitWithOutputNobodyReads(std::FILE* stream, int status) {
    std::fflush(stream);
    int ends[2];
    if (pipe(ends) != 0) {
        std::_Exit(100);
    }
    close(ends[0]);
    dup2(ends[1], fileno(stream));
    std::setvbuf(stream, nullptr, _IOFBF, BUFSIZ);
    std::fputs("[nobody reads this]", stream);
    platform::Process::exit(status);
}

TEST_F(ProcessDeathTest, OutputWithoutReaderIsDroppedAndTheStatusKept) {
    for (std::FILE* stream : {stdout, stderr}) {
        EXPECT_EXIT(exitWithOutputNobodyReads(stream, 3), testing::ExitedWithCode(3), "")
            << (stream == stdout ? "standard output" : "standard error");
    }
}

}  // namespace
