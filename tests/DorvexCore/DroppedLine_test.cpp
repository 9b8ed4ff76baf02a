// Why a line gets no answer, and what of it the drop log may show.
#include "DorvexCore/DroppedLine.h"

#include <gtest/gtest.h>

namespace dorvex::DroppedLine {
namespace {

// Anything accepted as a request gives nullopt, even params that is not an object. Otherwise the
// reason names the first fault. A method, when present, is quoted, cut to 64 characters plus
// "...", with control bytes shown as \x01.
TEST(DroppedLine, NamesTheReasonAndNothingForARequest) {
    struct Case {
        std::string line;
        std::optional<std::string> expected;
    } cases[] = {
        {R"({"id":"1","method":"system.ping"})", std::nullopt},
        {R"({"id":"1","method":"system.ping","params":[1]})", std::nullopt},
        {R"({"id":null,"method":"m"})", "its id is null, not a string; method \"m\""},
        {R"({"id":true})", "its id is a boolean, not a string"},
        {R"({"id":"1","method":7})", "its method is a number"},
        {R"({"id":"1","method":{}})", "its method is an object"},
        {"[]", "it is a batch (an array); batches get no answer"},
        {"\"text\"", "it is a string, not a request object"},
        {"{\"id\":\"1\"", "it is not JSON, at byte 10"},
        {"{\"id\":\"\\ud800\"}", "it holds bytes that are not UTF-8 or an escape that is not "
                                 "Unicode, at byte 14"},
        {R"({"method":")" + std::string(100, 'a') + "\"}",
         "it has no id (a notification gets no answer); method \"" + std::string(64, 'a') +
             "...\""},
        {"{\"method\":\"a\\u0001b\"}",
         "it has no id (a notification gets no answer); method \"a\\x01b\""},
    };
    // The raw line is streamed so a failing row shows its input.
    for (const Case& c : cases)
        EXPECT_EQ(reason(c.line), c.expected) << c.line;
}

// The log line holds a UTC millisecond timestamp, the line number, the byte length and the reason.
// Only a line that is not JSON gains "it starts", shown only through its first key, with bytes
// such as the backslash, \x01 and \xff written as \x escapes. Lines that do not open like JSON
// show no start, nor do parsed lines refused for their content, so their text never reaches the
// log.
TEST(DroppedLine, LogLinesShowTheStartOfUnparsableLinesOnlyUpToTheFirstKey) {
    constexpr int64_t noon = 1797076800123; // 2026-12-12T12:00:00.123Z
    struct Case {
        std::string line;
        std::string why;
        std::string expected;
    } cases[] = {
        {R"({"params":{"action":{"text":"secret)", "it is not JSON, at byte 35",
         "2026-12-12T12:00:00.123Z line 9 (35 bytes) got no answer: it is not JSON, at byte 35; "
         "it starts {\"params\"\n"},
        {R"([{"jsonrpc":"2.0")", "it is not JSON, at byte 17",
         "2026-12-12T12:00:00.123Z line 9 (17 bytes) got no answer: it is not JSON, at byte 17; "
         "it starts [{\"jsonrpc\"\n"},
        {"{\"a\\\x01\xff", "it is not JSON, at byte 5",
         "2026-12-12T12:00:00.123Z line 9 (6 bytes) got no answer: it is not JSON, at byte 5; "
         "it starts {\"a\\x5c\\x01\\xff\n"},
        {"{" + std::string(40, 'x') + ":", "it is not JSON, at byte 2",
         "2026-12-12T12:00:00.123Z line 9 (42 bytes) got no answer: it is not JSON, at byte 2; "
         "it starts {xxxxxxxxxxxxxxx\n"},
        // Pasted text may be anything, a password among them: none of it is shown.
        {"correct horse battery", "it is not JSON, at byte 1",
         "2026-12-12T12:00:00.123Z line 9 (21 bytes) got no answer: it is not JSON, at byte 1\n"},
        {R"({"id":1,"method":"m","params":{"text":"secret"}})",
         "its id is a number, not a string; method \"m\"",
         "2026-12-12T12:00:00.123Z line 9 (48 bytes) got no answer: its id is a number, not a "
         "string; method \"m\"\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(logLine(noon, 9, c.line, c.why), c.expected) << c.line;
}

} // namespace
} // namespace dorvex::DroppedLine
