#include "Platform/Log.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <iomanip>
#include <latch>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace Log = platform::Log;

// Sends standard error into a pipe, drained by a thread so that writers never block, until
// finish() puts it back and returns what was written.
class StderrCapture {
public:
    StderrCapture() {
        int ends[2];
        EXPECT_EQ(pipe(ends), 0);
        readEnd_ = ends[0];
        // Keeps the real standard error open under another number, so that finish() can put it
        // back.
        saved_ = dup(STDERR_FILENO);
        dup2(ends[1], STDERR_FILENO);
        // Descriptor 2 is now the only write end. If this one stayed open, the reader would not
        // see the end of the pipe and finish() would hang in join().
        close(ends[1]);
        // Until it is joined, the thread alone touches text_. It holds this, so the object must
        // not be copied or moved.
        reader_ = std::thread([this] {
            char buffer[4096];
            for (;;) {
                const ssize_t length = read(readEnd_, buffer, sizeof buffer);
                if (length > 0) {
                    // One read may bring part of an entry or several entries, so the pieces are
                    // simply joined.
                    text_.append(buffer, static_cast<std::size_t>(length));
                } else if (length == 0 || errno != EINTR) {
                    return;
                }
            }
        });
    }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;
    // Covers a test that leaves early: destroying a thread that has not been joined would end the
    // program.
    ~StderrCapture() { finish(); }

    std::string finish() {
        // A second call, such as the destructor's after an explicit finish(), skips the restoring
        // and returns the same text.
        if (saved_ >= 0) {
            dup2(saved_, STDERR_FILENO);  // closes the last write end: the reader sees the end
            close(saved_);
            saved_ = -1;
            reader_.join();
            close(readEnd_);
        }
        return text_;
    }

private:
    int readEnd_ = -1;
    // The saved standard error, or -1 once finish() has put it back.
    int saved_ = -1;
    std::thread reader_;
    std::string text_;
};

// Sends standard error into a pipe whose reader is gone, until the end of the scope.
class StderrWithoutReader {
public:
    StderrWithoutReader() {
        int ends[2];
        EXPECT_EQ(pipe(ends), 0);
        close(ends[0]);
        saved_ = dup(STDERR_FILENO);
        dup2(ends[1], STDERR_FILENO);
        close(ends[1]);
    }
    StderrWithoutReader(const StderrWithoutReader&) = delete;
    StderrWithoutReader& operator=(const StderrWithoutReader&) = delete;
    ~StderrWithoutReader() {
        dup2(saved_, STDERR_FILENO);
        close(saved_);
    }

private:
    int saved_ = -1;
};

// What a write may disturb: this thread's blocked signals, a pending SIGPIPE, its disposition.
struct SignalState {
    std::vector<int> blocked;
    bool sigpipePending = false;
    void (*sigpipeHandler)(int) = nullptr;
    int sigpipeFlags = 0;
    bool operator==(const SignalState&) const = default;
};

void PrintTo(const SignalState& state, std::ostream* out) {
    *out << "blocked {";
    for (int signal : state.blocked) {
        *out << ' ' << signal;
    }
    *out << " }, SIGPIPE " << (state.sigpipePending ? "pending" : "not pending") << ", handler "
         << (state.sigpipeHandler == SIG_DFL   ? "default"
             : state.sigpipeHandler == SIG_IGN ? "ignore"
                                               : "own")
         << ", flags " << state.sigpipeFlags;
}

SignalState signalState() {
    SignalState state;
    sigset_t set;
    sigemptyset(&set);
    pthread_sigmask(SIG_BLOCK, nullptr, &set);
    for (int signal = 1; signal < NSIG; ++signal) {
        if (sigismember(&set, signal) == 1) {
            state.blocked.push_back(signal);
        }
    }
    sigemptyset(&set);
    sigpending(&set);
    state.sigpipePending = sigismember(&set, SIGPIPE) == 1;
    struct sigaction action {};
    sigaction(SIGPIPE, nullptr, &action);
    state.sigpipeHandler = action.sa_handler;
    state.sigpipeFlags = action.sa_flags;
    return state;
}

struct Entry {
    std::string time;  // "2026-12-22 09:16:02"
    std::string program;
    long pid = 0;
    long thread = 0;
    std::string message;
};

// The groups are the time, program, process number and thread number, as in "2026-12-22
// 09:16:02.123 PlatformTests[71:72] ". The milliseconds must be there but are not captured, so
// times are compared in whole seconds.
const std::regex entryPrefix(
    R"(^(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})\.\d{3} ([^\[\]]+)\[(\d+):(\d+)\] )");

// The one entry that `text` holds, or nothing when it is not exactly one entry.
std::optional<Entry> parseEntry(const std::string& text) {
    std::smatch match;
    // The match must begin at the first character. It also proves that the text is not empty,
    // which back() requires, so the order of the two conditions matters.
    if (!std::regex_search(text, match, entryPrefix, std::regex_constants::match_continuous) ||
        text.back() != '\n') {
        return std::nullopt;
    }
    // The message is what lies between the prefix and the final newline: for "named\n" after the
    // prefix, five characters. Newlines inside the message are kept.
    const auto start = static_cast<std::size_t>(match.length(0));
    return Entry{match[1], match[2], std::stol(match[3]), std::stol(match[4]),
                 text.substr(start, text.size() - start - 1)};
}

std::string captureEntry(std::string_view message) {
    StderrCapture capture;
    Log::write(message);
    return capture.finish();
}

std::string captureEntry(std::string_view format, std::string_view description) {
    StderrCapture capture;
    Log::write(format, description);
    return capture.finish();
}

std::time_t parseLocalTime(const std::string& text) {
    std::tm local{};
    std::istringstream stream(text);
    stream >> std::get_time(&local, "%Y-%m-%d %H:%M:%S");
    // Lets mktime work out whether daylight saving time applies, which the entry's text does not
    // say.
    local.tm_isdst = -1;
    return stream.fail() ? std::time_t(-1) : std::mktime(&local);
}

TEST(Log, WritesOneEntryInTheUsualFormToStandardError) {
    // All three times are whole seconds, so an entry written within the same second still
    // satisfies both bounds.
    const std::time_t before = std::time(nullptr);
    const auto entry = parseEntry(captureEntry("The socket could not be opened"));
    const std::time_t after = std::time(nullptr);

    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->message, "The socket could not be opened");
    EXPECT_EQ(entry->program, "PlatformTests") << "the executable's file name by default";
    EXPECT_EQ(entry->pid, getpid());
    const std::time_t logged = parseLocalTime(entry->time);
    EXPECT_GE(logged, before) << entry->time << " is local time";
    EXPECT_LE(logged, after) << entry->time << " is local time";
}

TEST(Log, ShowsTheProgramNameSet) {
    Log::setProgramName("commandtab");
    const auto entry = parseEntry(captureEntry("named"));
    // The name is shared by the whole process and another test expects the default, so it is put
    // back before an assertion can leave this test.
    Log::setProgramName("PlatformTests");
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->program, "commandtab");
}

TEST(Log, WritesMessagesVerbatim) {
    // Without a description nothing is replaced, not even %@. The last message gives its length to
    // keep the NUL byte.
    for (const std::string& message : std::initializer_list<std::string>{
             "100% done %s %n %d %@", "first line\nsecond line", "", std::string("a\0b", 3)}) {
        const auto entry = parseEntry(captureEntry(message));
        ASSERT_TRUE(entry.has_value()) << message;
        EXPECT_EQ(entry->message, message);
    }
}

TEST(Log, ReplacesTheFirstPlaceholderWithTheDescription) {
    struct Case {
        const char* format;
        const char* description;
        const char* message;
    };
    // Only the first %@ is replaced, and the description put in its place is not searched again,
    // so a %@ within it survives.
    for (const auto& [format, description, message] : std::initializer_list<Case>{
             {"Websocket closed with reason: %@", "Bye", "Websocket closed with reason: Bye"},
             {"%@ and %@", "first", "first and %@"},
             {"%@", "", ""},
             {"no placeholder", "unused", "no placeholder"},
             {"only %", "unused", "only %"},
             {"due to error %@.", "50% %@ %s\nmore", "due to error 50% %@ %s\nmore."},
         }) {
        const auto entry = parseEntry(captureEntry(format, description));
        ASSERT_TRUE(entry.has_value()) << format;
        EXPECT_EQ(entry->message, message) << format;
    }
}

// Without a reader the entry is lost, and the process lives on as it was. A thread that holds a
// SIGPIPE of its own back keeps it.
TEST(Log, AStandardErrorWithoutReaderLosesTheEntryAndChangesNoSignalState) {
    sigset_t sigpipe;
    sigemptyset(&sigpipe);
    sigaddset(&sigpipe, SIGPIPE);
    for (const bool heldBack : {false, true}) {
        sigset_t original;
        pthread_sigmask(SIG_BLOCK, heldBack ? &sigpipe : nullptr, &original);
        if (heldBack) {
            pthread_kill(pthread_self(), SIGPIPE);
        }
        const SignalState before = signalState();
        {
            const StderrWithoutReader noReader;
            Log::write("nobody reads this");
        }
        EXPECT_EQ(signalState(), before) << (heldBack ? "held back" : "not blocked");
        EXPECT_EQ(before.sigpipePending, heldBack);

        if (signalState().sigpipePending) {
            int taken = 0;
            sigwait(&sigpipe, &taken);
        }
        pthread_sigmask(SIG_SETMASK, &original, nullptr);
    }
}

TEST(Log, EntriesOfConcurrentThreadsNeverInterleave) {
    constexpr int threadCount = 8;
    constexpr int entriesPerThread = 200;
    StderrCapture capture;
    // Releases the threads together. It also means that all eight exist at once, so the system
    // can't give one thread's number to another.
    std::latch start(threadCount);
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([t, &start] {
            start.arrive_and_wait();
            for (int i = 0; i < entriesPerThread; ++i) {
                // The long run of the thread's own letter makes an entry cut into by another
                // thread easy to tell.
                Log::write("thread " + std::to_string(t) + " entry " + std::to_string(i) + " " +
                           std::string(2000, static_cast<char>('a' + t)));
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    std::istringstream lines(capture.finish());

    std::map<std::string, int> seen;
    std::map<long, int> threadNumbers;  // per thread number, the sender it showed
    for (std::string line; std::getline(lines, line);) {
        // getline removes the newline that parseEntry requires. These messages contain none, so
        // each line should be one entry.
        const auto entry = parseEntry(line + '\n');
        ASSERT_TRUE(entry.has_value()) << line.substr(0, 80);
        // The digit after "thread " is at index 7. This works only while the thread numbers have a
        // single digit.
        const int sender = entry->message[7] - '0';
        EXPECT_EQ(entry->message.substr(entry->message.size() - 2000),
                  std::string(2000, static_cast<char>('a' + sender)));
        // Cuts off the 2000 letters and the space before them, leaving a key such as "thread 3
        // entry 17".
        ++seen[entry->message.substr(0, entry->message.size() - 2001)];
        // emplace keeps an existing element, so the first entry with a thread number fixes the
        // sender that later ones must show.
        const auto [known, added] = threadNumbers.emplace(entry->thread, sender);
        EXPECT_EQ(known->second, sender) << "one number per thread";
    }
    // 1600 different keys, each seen once, mean that no entry was lost or written twice.
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(threadCount * entriesPerThread));
    for (const auto& [message, count] : seen) {
        EXPECT_EQ(count, 1) << message;
    }
    EXPECT_EQ(threadNumbers.size(), static_cast<std::size_t>(threadCount));
}

TEST(LogDescribe, DescribesAnAbsentTextAsNull) {
    EXPECT_EQ(Log::describe(std::optional<std::string>()), "(null)");
    EXPECT_EQ(Log::describe(std::optional<std::string>("")), "");
    EXPECT_EQ(Log::describe(std::optional<std::string>("(null)")), "(null)");
    EXPECT_EQ(Log::describe(std::optional<std::string>("Bye")), "Bye");
}

std::vector<std::uint8_t> counting(std::size_t length) {
    std::vector<std::uint8_t> bytes(length);
    for (std::size_t i = 0; i < length; ++i) {
        // The values wrap after 255, so byte 992 of 1000 is e0.
        bytes[i] = static_cast<std::uint8_t>(i);
    }
    return bytes;
}

TEST(LogDescribe, DescribesBytesInGroupsOfFourShortenedPast24) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        const char* description;
    };
    // Past 24 bytes the first 16 and the last 8 are shown. Of 25 bytes only the one at index 16 is
    // left out, and the tail is grouped from its own start, 11121314, not at multiples of four.
    for (
        const auto& [bytes, description] : std::initializer_list<Case>{
            {{}, "{length = 0, bytes = 0x}"},
            {{0xAB}, "{length = 1, bytes = 0xab}"},
            {counting(4), "{length = 4, bytes = 0x00010203}"},
            {counting(6), "{length = 6, bytes = 0x00010203 0405}"},
            {{0xde, 0xad, 0xbe, 0xef, 0xff, 0x7f, 0x80, 0x0a},
             "{length = 8, bytes = 0xdeadbeef ff7f800a}"},
            {counting(24),
             "{length = 24, bytes = 0x00010203 04050607 08090a0b 0c0d0e0f 10111213 14151617}"},
            {counting(25),
             "{length = 25, bytes = 0x00010203 04050607 08090a0b 0c0d0e0f ... 11121314 15161718 }"},
            {counting(30),
             "{length = 30, bytes = 0x00010203 04050607 08090a0b 0c0d0e0f ... 16171819 1a1b1c1d }"},
            {counting(1000),
             "{length = 1000, bytes = 0x00010203 04050607 08090a0b 0c0d0e0f ... e0e1e2e3 e4e5e6e7 "
             "}"},
        }) {
        EXPECT_EQ(Log::describe(bytes), description);
    }
}

}  // namespace
