#include "EndToEnd.h"
#include "ProcessUsage.h"

namespace endtoend {
namespace {

#if defined(__SANITIZE_THREAD__)
constexpr bool underThreadSanitizer = true;  // its runtime wakes a thread of its own often
#elif defined(__has_feature)
constexpr bool underThreadSanitizer = __has_feature(thread_sanitizer);
#else
constexpr bool underThreadSanitizer = false;
#endif

// The plugin's own threads may spend no more than a clock tick or so while idle. The thread
// sanitizer's runtime thread, which wakes every tenth of a second, spends CPU time of its own in
// the same process, more of it on a loaded machine.
constexpr double idleCPULimit = underThreadSanitizer ? 0.06 : 0.011;

// An idle plugin sleeps until something happens: no polling, no timer slicing a long wait into
// short ones, no keep-alive traffic. Each of those would wake a thread every second or faster.
TEST(Idle, AnOpenQuietConnectionNeitherSpendsCPUNorWakesUp) {
    RegisteredPlugin session;
    ASSERT_TRUE(session.registration);
    std::this_thread::sleep_for(200ms);
    const int pid = session.plugin.pid();
    const auto cpuBefore = devhost::cpuSeconds(pid);
    const auto switchesBefore = devhost::contextSwitches(pid);
    std::this_thread::sleep_for(3s);
    const auto cpuAfter = devhost::cpuSeconds(pid);
    const auto switchesAfter = devhost::contextSwitches(pid);
    ASSERT_TRUE(cpuBefore && cpuAfter && switchesBefore && switchesAfter);

    EXPECT_LE(*cpuAfter - *cpuBefore, idleCPULimit) << "CPU seconds while idle";
    if (!underThreadSanitizer) {
        EXPECT_LE(switchesAfter->voluntary - switchesBefore->voluntary, 1) << "wake-ups while idle";
    }
    EXPECT_TRUE(session.plugin.isRunning());
    EXPECT_FALSE(session.host.receive(0ms));
}

}  // namespace
}  // namespace endtoend
