#include <fstream>
#include <sstream>

#include "EndToEnd.h"

namespace endtoend {
namespace {

// User plus system CPU time of a process, in clock ticks.
long cpuTicks(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string content((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The fields after the command name, which is in parentheses and may hold blanks.
    std::istringstream fields(content.substr(content.rfind(')') + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int index = 3; fields >> field; ++index) {
        if (index == 14)
            utime = std::stol(field);
        if (index == 15) {
            stime = std::stol(field);
            break;
        }
    }
    return utime + stime;
}

TEST(Idle, AnOpenQuietConnectionCostsNoCPU) {
    RegisteredPlugin session;
    ASSERT_TRUE(session.registration);
    std::this_thread::sleep_for(200ms);
    const auto before = cpuTicks(session.plugin.pid());
    std::this_thread::sleep_for(2s);
    const auto after = cpuTicks(session.plugin.pid());
    EXPECT_LE(after - before, 1) << "ticks spent while idle";
    EXPECT_TRUE(session.plugin.isRunning());
}

}  // namespace
}  // namespace endtoend
