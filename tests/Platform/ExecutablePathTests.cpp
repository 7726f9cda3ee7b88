#include "Platform/ExecutablePath.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

TEST(ExecutablePath, IsTheRunningExecutable) {
    const auto path = platform::executablePath();
    ASSERT_TRUE(path.has_value());
    const std::filesystem::path executable(*path);
    EXPECT_EQ(executable.filename(), "PlatformTests");
    // Where the kernel names the running executable, the path is the same file, links resolved.
    if (std::filesystem::exists("/proc/self/exe")) {
        EXPECT_EQ(executable, std::filesystem::canonical(executable));
        EXPECT_TRUE(std::filesystem::equivalent(executable, "/proc/self/exe")) << *path;
    }
}

}  // namespace
