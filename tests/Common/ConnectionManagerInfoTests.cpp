#include <gtest/gtest.h>

#include "Common/ConnectionManager.h"
#include "RecordingDelegate.h"

namespace {

using platform::JSONValue;
using platform::OptionalJSON;

// In the expected values {} means absent, while nullptr is a JSON null that the info really held;
// the two must not be mixed up.
struct InfoCase {
    std::optional<std::string> info;
    OptionalJSON version, platform, language, devices;
};

TEST(ConnectionManagerInfo, KeepsWhatTheInfoSaysAsFound) {
    const JSONValue devices = JSONValue::array({{{"id", "D"}, {"type", 0}}});
    const InfoCase cases[] = {
        {std::nullopt, {}, {}, {}, {}},
        {"", {}, {}, {}, {}},
        {"not json", {}, {}, {}, {}},
        {"[{\"devices\": 1}]", {}, {}, {}, {}},
        {"\"text\"", {}, {}, {}, {}},
        {R"({"application": {"version": "6.0", "platform": "mac", "language": "en"},
             "devices": [{"id": "D", "type": 0}], "plugin": {}})",
         "6.0", "mac", "en", devices},
        {R"({"application": "6.0", "devices": {}})", {}, {}, {}, JSONValue::object()},
        {R"({"application": null, "devices": null})", {}, {}, {}, nullptr},
        {R"({"application": {"version": 6, "language": null}, "devices": "x"})",
         6,
         {},
         nullptr,
         "x"},
        {R"({"application": [1, 2]})", {}, {}, {}, {}},
    };
    for (const auto& c : cases) {
        auto delegate = std::make_shared<RecordingDelegate>(RecordingDelegate::all());
        testing::internal::CaptureStderr();
        auto manager = ConnectionManager::initWithPort(1, "uuid", "register", c.info, delegate);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        const auto label = c.info.value_or("(absent)");
        EXPECT_EQ(delegate->connectionManagerCalls, 1) << label;
        EXPECT_EQ(manager->applicationVersion(), c.version) << label;
        EXPECT_EQ(manager->applicationPlatform(), c.platform) << label;
        EXPECT_EQ(manager->applicationLanguage(), c.language) << label;
        EXPECT_EQ(manager->devicesInfo(), c.devices) << label;
    }
}

TEST(ConnectionManager, MakesTheAddressFromThePort) {
    EXPECT_EQ(ConnectionManager::addressForPort(80), "ws://127.0.0.1:80");
    EXPECT_EQ(ConnectionManager::addressForPort(-5), "ws://127.0.0.1:-5");
    EXPECT_EQ(ConnectionManager::addressForPort(70000), "ws://127.0.0.1:70000");
}

}  // namespace
