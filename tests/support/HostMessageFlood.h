#pragma once

// A flood of host messages for the flood test and the benchmarks: every event but the two that run
// scripts ("keyDown" and "willAppear"), as text and as binary frames, usable and unusable, and for
// each whether the message handler logs its failure line. Most messages carry their number, so
// that the failure lines show in which order they were handled.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Log.h"

namespace devhost {

struct FloodMessage {
    std::string payload;
    bool binary = false;
    bool logsFailure = false;  // the handler logs "Failed to parse the JSON data: %@" for it
};

namespace flood {

inline constexpr std::string_view failurePrefix = "Failed to parse the JSON data: ";

// A keyUp that is read and dropped, made large by a member nobody reads, so that a flood holds
// far more bytes than socket buffers and a bounded read-ahead can.
inline constexpr std::size_t paddingSize = 32 * 1024;

// A kind of message; "#" in its text stands for the message's number.
struct Kind {
    std::string text;
    bool logsFailure;
    bool binaryOnly = false;  // not valid UTF-8: as a text frame it would fail the connection
};

inline std::string actionEvent(std::string_view event) {
    return R"({"event":")" + std::string(event) +
           R"(","action":"com.example.commandtab.action","context":"context-#",)"
           R"("device":"device-1","payload":{"settings":{},"coordinates":{"column":1,"row":0},)"
           R"("isInMultiAction":false},"n":#})";
}

inline const std::vector<Kind>& kinds() {
    static const std::vector<Kind> all = {
        // Usable and silent.
        {actionEvent("keyUp"), false},
        {actionEvent("willDisappear"), false},
        {R"({"event":"deviceDidConnect","device":"device-#",)"
         R"("deviceInfo":{"name":"Device","type":0,"size":{"columns":5,"rows":3}}})",
         false},
        {R"({"event":"deviceDidDisconnect","device":"device-#"})", false},
        {R"({"event":"deviceDidDisconnect","n":#})", false},
        {R"({"event":"applicationDidLaunch","payload":{"application":"app-#"}})", false},
        {R"({"event":"applicationDidTerminate","payload":{"application":"app-#"}})", false},
        {R"({"event":"keyUp","padding":")" + std::string(paddingSize, 'x') + R"(","n":#})", false},
        // Unusable and silent.
        {"not json #", false},
        {"", false},
        {"#", false},
        {R"({"event":"KeyUp","n":#})", false},
        {R"({"event":"didReceiveSettings","n":#})", false},
        {R"({"context":"c","n":#})", false},
        {R"({"event":"deviceDidConnect","deviceInfo":{},"n":#})", false},
        {"{\"event\":\"keyUp\",\"action\":\"\xff\",\"n\":#}", false, true},
        {std::string(600, '[') + std::string(600, ']'), false},  // past the reader's depth limit
        // Unusable and logged.
        {"[#]", true},
        {R"({"event":#})", true},
        {R"({"event":null,"n":#})", true},
        {R"({"event":"keyUp","payload":"text","n":#})", true},
        {R"({"event":"willDisappear","action":5,"n":#})", true},
        {R"({"event":"keyUp","device":null,"n":#})", true},
        {R"({"event":"deviceDidConnect","device":null,"n":#})", true},
        {R"({"event":"deviceDidConnect","device":"d","deviceInfo":"info","n":#})", true},
        {R"({"event":"applicationDidTerminate","payload":[1],"n":#})", true},
        {R"({"event":"applicationDidLaunch","payload":null,"n":#})", true},
        {R"({"event":"deviceDidDisconnect","device":{"id":1},"n":#})", true},
    };
    return all;
}

}  // namespace flood

// Message `index` of a flood: the kinds in turn, each kind in turn as text and as binary.
inline FloodMessage floodMessage(std::size_t index) {
    const auto& kinds = flood::kinds();
    const auto& kind = kinds[index % kinds.size()];
    const bool binary = kind.binaryOnly || (index / kinds.size()) % 2 == 1;
    const auto number = std::to_string(index);
    std::string payload = kind.text;
    for (auto at = payload.find('#'); at != std::string::npos;
         at = payload.find('#', at + number.size())) {
        payload.replace(at, 1, number);
    }
    return {std::move(payload), binary, kind.logsFailure};
}

// A keyUp of `size` bytes, made large by a member nobody reads, whose payload is text: the handler
// reads all of it and logs its failure. As a binary frame its failure line shows only its length
// and its first and last bytes, and the last ones hold its number.
inline FloodMessage largeMessage(std::size_t index, std::size_t size) {
    const std::string head = R"({"event":"keyUp","payload":"text","padding":")";
    const std::string tail = R"(","n":)" + std::to_string(index) + "}";
    const auto fixed = head.size() + tail.size();
    return {head + std::string(size > fixed ? size - fixed : 0, 'x') + tail, true, true};
}

// The last message of a flood: unusable, logged, and unlike any other, so that its failure line
// shows that everything sent before it has been handled.
inline FloodMessage floodEnd(std::string_view tag) {
    return {R"(["end of the flood",")" + std::string(tag) + R"("])", false, true};
}

// The failure line the handler logs for a message, without the log entry's prefix.
inline std::string failureLine(const FloodMessage& message) {
    const auto& payload = message.payload;
    const auto description =
        message.binary ? platform::Log::describe(std::span(
                             reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size()))
                       : payload;
    return std::string(flood::failurePrefix) + description;
}

}  // namespace devhost
