// The request loop end to end: the built driver on the default simulated desktop.
#include "support/DriverProcess.h"

#include <csignal>
#include <gtest/gtest.h>

namespace dorvex::testing {
namespace {

using namespace std::chrono_literals;

// Each test runs its own driver, and that driver's first request is answered with id "t1".
TEST(Protocol, PingAndCapabilities) {
    DriverProcess driver;
    Json ping = driver.request("system.ping");
    EXPECT_EQ(ping["jsonrpc"], "2.0");
    EXPECT_EQ(ping["id"], "t1");
    EXPECT_EQ(ping["result"]["ok"], true);
    EXPECT_EQ(ping["result"]["platform"], "darwin");
    // The timestamp must be an integer, not a float or a string.
    EXPECT_TRUE(ping["result"]["timestamp"].is_number_integer());
    EXPECT_GT(ping["result"]["timestamp"].get<int64_t>(), 1'700'000'000'000);

    Json capabilities = driver.request("system.capabilities")["result"];
    EXPECT_EQ(capabilities["protocolVersion"], 1);
    // Both lists are compared as whole arrays, so order counts: adding, dropping or reordering an
    // action type or input mode breaks this test, and SendInput_test runs every advertised type
    // expecting none to answer not_implemented.
    EXPECT_EQ(capabilities["supportedActionTypes"],
              Json::parse(R"(["desktop_list_apps","desktop_list_windows","desktop_list_monitors",
                "desktop_get_ui_tree","desktop_find_elements","desktop_invoke_element_action",
                "desktop_set_element_value","desktop_subscribe_ui_events","desktop_get_ui_events",
                "desktop_capture_screen","desktop_run_applescript","desktop_send_input",
                "desktop_activate_app","desktop_set_window",
                "desktop_read_clipboard","desktop_write_clipboard",
                "desktop_wait_for","desktop_snapshot"])"));
    EXPECT_EQ(capabilities["supportsObservers"], true);
    EXPECT_EQ(capabilities["supportsScreenCapture"], true);
    EXPECT_EQ(capabilities["supportsAppleEvents"], true);
    EXPECT_EQ(capabilities["supportedInputModes"],
              Json::parse(R"(["keystroke","text","mouse_click","move","scroll","drag"])"));
}

// Each junk line must be skipped without an answer: blank and whitespace-only lines, non-JSON, a
// JSON array, a bare string and number, a numeric id, no method, trailing text, an embedded NUL, a
// stray 0xFF byte, nesting 100000 deep inside params and on its own, and a 10 << 20 =
// 10,485,760-byte string never closed.
TEST(Protocol, LinesThatAreNotRequestsGetNoAnswerAndDoNotDisturbTheNext) {
    DriverProcess driver;
    const std::string deep(100000, '[');
    const std::vector<std::string> junk = {
        "",
        "   \t  ",
        "not json",
        R"([{"id":"x","method":"system.ping"}])",
        R"("system.ping")",
        "17",
        R"({"id":1,"method":"system.ping"})",
        R"({"id":"x"})",
        R"({"id":"x","method":"system.ping"} extra)",
        std::string(R"({"id":"x","method":"system.ping")") + '\0' + "}",
        "{\"id\":\"x\",\"method\":\"system.p\xFFng\"}",
        R"({"id":"x","method":"m","params":)" + deep + std::string(100000, ']') + "}",
        deep,
        R"({"id":"x","method":"system.ping","params":")" + std::string(10 << 20, 'a'),
    };
    for (const std::string& line : junk)
        driver.send(line);
    // The ping after the junk is still answered as "t1": send() used no request id, and the first
    // answer read is this ping's, not a reply to any junk line.
    Json ping = driver.request("system.ping");
    EXPECT_EQ(ping["id"], "t1");
    EXPECT_EQ(ping["result"]["ok"], true);
    // Nothing else was answered, and nothing is pending.
    EXPECT_FALSE(driver.readRawLine(200ms));
}

TEST(Protocol, ErrorLines) {
    DriverProcess driver;
    // The method name is not trimmed: the leading space makes it unknown, and the message echoes
    // it, hence two spaces after the colon; -32601 and -32602 are JSON-RPC 2.0's method-not-found
    // and invalid-params codes.
    Json unknown = driver.request(" system.ping");
    ASSERT_TRUE(unknown.contains("error"));
    EXPECT_EQ(unknown["error"],
              Json({{"code", -32601}, {"message", "Method not found:  system.ping"}}));
    EXPECT_FALSE(unknown.contains("result"));

    // A missing, blank or non-string requestId all get the same invalid-params error, while a
    // well-formed id naming nothing in flight is no error and answers cancelled false.
    for (Json params : {Json::object(), Json{{"requestId", "   "}}, Json{{"requestId", 5}}}) {
        Json cancel = driver.request("automation.cancel", params);
        EXPECT_EQ(cancel["error"], Json({{"code", -32602}, {"message", "requestId is required."}}))
            << params.dump();
    }
    EXPECT_EQ(driver.request("automation.cancel", {{"requestId", "nope"}})["result"],
              Json({{"cancelled", false}}));
}

TEST(Protocol, IdsAreEchoedExactlyAndLinesAreSingle) {
    DriverProcess driver;
    // The id carries outer spaces, an escaped line feed and a non-ASCII letter, and params is
    // null: the answer must stay one line, so the line feed is escaped again, and the id must come
    // back untrimmed.
    driver.send(R"({"id":" line\nfeed \u00e9 ","method":"system.ping","params":null})");
    std::optional<std::string> raw = driver.readRawLine(10s);
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw->find('\n'), std::string::npos);
    EXPECT_EQ(Json::parse(*raw)["id"], " line\nfeed \u00e9 ");
}

TEST(ActionDispatch, DispatcherFailures) {
    DriverProcess driver;
    const Json invalid =
        Json::parse(R"({"ok":false,"status":"invalid_params","actionType":"unknown",
        "pathUsed":"none","error":{"code":"invalid_input","message":"action.actionType is required.",
        "retryable":false}})");
    // Four shapes with no usable actionType (no action, action as a bare string, a blank type, a
    // numeric type) all give the same result, reported with actionType "unknown"; they arrive as a
    // result, not a JSON-RPC error.
    for (Json params :
         {Json::object(), Json{{"action", "desktop_list_apps"}},
          Json{{"action", {{"actionType", "   "}}}}, Json{{"action", {{"actionType", 3}}}}}) {
        EXPECT_EQ(driver.request("automation.execute", params)["result"], invalid) << params.dump();
    }
    // The type is trimmed before lookup, so answer and message name "desktop_fly"; a well-formed
    // unknown type is not_implemented rather than invalid_params.
    Json unknown = driver.execute({{"actionType", "  desktop_fly  "}});
    EXPECT_EQ(unknown, Json::parse(R"({"ok":false,"status":"not_implemented",
        "actionType":"desktop_fly","pathUsed":"none","error":{"code":"unsupported_action",
        "message":"Action desktop_fly is not implemented.","retryable":false}})"));
}

TEST(ActionDispatch, ListMonitorsWithPaddedType) {
    DriverProcess driver;
    Json monitors = driver.execute({{"actionType", " desktop_list_monitors\t"}});
    EXPECT_EQ(monitors["ok"], true);
    EXPECT_EQ(monitors["status"], "ok");
    EXPECT_EQ(monitors["actionType"], "desktop_list_monitors");
    EXPECT_EQ(monitors["pathUsed"], "screen_capture");
    EXPECT_EQ(monitors["summary"], "Enumerated displays.");
    ASSERT_TRUE(monitors["result"].is_array());
    ASSERT_EQ(monitors["result"].size(), 1u);
    // Bounds of 1440 by 900 points against 2880 by 1800 pixels: the default display has two pixels
    // per point.
    EXPECT_EQ(monitors["result"][0]["bounds"],
              Json({{"x", 0.0}, {"y", 0.0}, {"width", 1440.0}, {"height", 900.0}}));
    EXPECT_EQ(monitors["result"][0]["pixelWidth"], 2880);
    EXPECT_EQ(monitors["result"][0]["pixelHeight"], 1800);
}

TEST(Lifecycle, EndOfInputExitsZeroAndWritesNothingElse) {
    DriverProcess driver;
    driver.closeInput();
    EXPECT_EQ(driver.waitExit(10s), 0);
    EXPECT_FALSE(driver.readRawLine(100ms));
    EXPECT_EQ(driver.standardError(), "");
}

TEST(Lifecycle, LastLineWithoutLineFeedIsServedBeforeExit) {
    DriverProcess driver;
    // sendRaw writes no line feed, so this line is ended only by end of input; it must still be
    // answered before the driver exits.
    driver.sendRaw(R"({"id":"last","method":"system.ping"})");
    driver.closeInput();
    std::optional<Json> answer = driver.readLine();
    ASSERT_TRUE(answer);
    EXPECT_EQ((*answer)["id"], "last");
    EXPECT_EQ(driver.waitExit(10s), 0);
}

TEST(Lifecycle, SigtermEndsTheProcessByTheSignal) {
    DriverProcess driver;
    EXPECT_EQ(driver.request("system.ping")["result"]["ok"], true);
    driver.kill(SIGTERM);
    // The expected status is 128 plus the signal number, so exiting with 0 after catching SIGTERM
    // fails this test.
    EXPECT_EQ(driver.waitExit(10s), 128 + SIGTERM);
}

TEST(Lifecycle, ProbeArgumentAnswersThroughTheExitStatusOnly) {
    // With the probe argument the answer is the exit status alone: 42 when the scenario grants
    // screen capture, 1 when it refuses, and nothing on standard output.
    DriverProcess granted({.scenario = R"({"permissions":{"screenCapture":true}})",
                           .env = {},
                           .args = {"--probe-screen-capture"}});
    EXPECT_EQ(granted.waitExit(10s), 42);
    EXPECT_FALSE(granted.readRawLine(100ms));
    DriverProcess refused({.scenario = R"({"permissions":{"screenCapture":false}})",
                           .env = {},
                           .args = {"--probe-screen-capture"}});
    EXPECT_EQ(refused.waitExit(10s), 1);
}

} // namespace
} // namespace dorvex::testing
