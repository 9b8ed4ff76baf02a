// "desktop_wait_for" end to end through the built driver on a simulated desktop whose windows
// and elements come and go on a timeline (examples/scenarios/timelines.json): met conditions,
// time-outs that say what was seen, and pending waits that never hold up other requests and
// are answered cancelled by "automation.cancel", end of input and SIGTERM.
#include "support/DriverProcess.h"

#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace dorvex::testing {
namespace {

using namespace std::chrono_literals;

// Wraps an action in a JSON-RPC "automation.execute" request with a string id and serialises it to
// one line. Tests that send several requests before reading any answer use it, and the id is what
// readAnswers later keys the answers on.
std::string requestLine(const std::string& id, const Json& action) {
    return Json{{"jsonrpc", "2.0"},
                {"id", id},
                {"method", "automation.execute"},
                {"params", {{"action", action}}}}
        .dump();
}

// Builds a desktop_wait_for action from the selector fields, writing actionType and condition over
// any same-named keys in them. The timeout is added only when given. For example,
// waitFor("app_frontmost", {{"appPid", 800}}) yields
// {"actionType":"desktop_wait_for","appPid":800,"condition":"app_frontmost"} with no timeout
// field.
Json waitFor(const std::string& condition, Json fields, std::optional<int64_t> timeout = {}) {
    Json action = std::move(fields);
    action["actionType"] = "desktop_wait_for";
    action["condition"] = condition;
    if (timeout) action["timeout"] = *timeout;
    return action;
}

// Restarts the timeline: the driver reloads a changed scenario before its next request.
void restartTimeline(DriverProcess& driver) {
    // The _comment field gets the current steady-clock count, so each call sets a scenario text
    // that differs from the one set before it.
    Json scenario = Json::parse(exampleScenario("timelines.json"));
    scenario["_comment"] =
        "reloaded " + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
    driver.setScenario(scenario.dump());
}

// The path of the one element the search finds.
Json pathOf(DriverProcess& driver, const std::string& identifier) {
    Json found = driver.execute(
        {{"actionType", "desktop_find_elements"}, {"appPid", 800}, {"identifier", identifier}});
    // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
    // returning void. A wrong count is reported and the first match is still read.
    EXPECT_EQ(found["result"]["matches"].size(), 1u) << found.dump();
    return found["result"]["matches"][0]["path"];
}

// Answers read until `count` have come, by id, with the raw lines kept.
std::map<std::string, Json> readAnswers(DriverProcess& driver, size_t count,
                                        std::vector<std::string>* order = nullptr) {
    // Ends once `count` distinct ids have answered, or when a read gets no line within 10 s. A
    // short map therefore means some answers never came, and reading a missing id through
    // operator[] gives a null Json.
    std::map<std::string, Json> answers;
    while (answers.size() < count) {
        std::optional<Json> line = driver.readLine(10s);
        if (!line) break;
        // Every request in these tests uses a string id, so every answer line is read as having
        // one.
        const std::string id = (*line)["id"].get<std::string>();
        // The check runs before the store, so a second answer for one id is reported and then
        // replaces the first.
        EXPECT_EQ(answers.count(id), 0u) << "answered twice: " << id;
        answers[id] = *line;
        // The map sorts by id; `order` keeps arrival order for a caller that needs it.
        if (order) order->push_back(id);
    }
    return answers;
}

// The exact error body expected for every cancelled wait, whether it was ended by
// automation.cancel, by end of input or by SIGTERM; it is not retryable.
const Json cancelled{{"code", "cancelled"},
                     {"message", "The wait was cancelled before its condition was met."},
                     {"retryable", false}};

TEST(WaitFor, ConditionsOnTheTimelineAreMetWithWhatMatched) {
    DriverProcess driver(onDesktop(exampleScenario("timelines.json")));
    // Reloading just before the three waits go out puts the timeline's start close to the waits'
    // start, which the elapsedMs bound below relies on.
    restartTimeline(driver);
    // All three waits are sent before any answer is read, so they are pending together and may be
    // answered in any order; readAnswers collects them by id.
    driver.send(
        requestLine("window", waitFor("window_appears", {{"appBundleId", "com.example.Exporter"},
                                                         {"windowTitle", "finished"}})));
    driver.send(requestLine(
        "gone", waitFor("element_disappears", {{"appPid", 800}, {"identifier", "progress"}})));
    driver.send(requestLine(
        "button",
        waitFor("element_appears",
                {{"windowId", 2001}, {"appPid", 800}, {"role", "AXButton"}, {"title", "open"}})));
    std::map<std::string, Json> answers = readAnswers(driver, 3);
    ASSERT_EQ(answers.size(), 3u);

    // These are raw lines, so the action's answer sits under "result" and the wait's own outcome
    // under a second "result".
    const Json& window = answers["window"]["result"];
    ASSERT_TRUE(window["ok"].get<bool>()) << window.dump();
    EXPECT_EQ(window["result"]["met"], true);
    EXPECT_EQ(window["result"]["condition"], "window_appears");
    EXPECT_EQ(window["result"]["window"]["windowId"], 2002);
    EXPECT_EQ(window["result"]["window"]["title"], "Export Finished");
    // It was not there when the wait began: the window shows 200 ms after the reload.
    EXPECT_GE(window["result"]["elapsedMs"].get<int64_t>(), 150);

    const Json& gone = answers["gone"]["result"];
    ASSERT_TRUE(gone["ok"].get<bool>()) << gone.dump();
    // element_disappears answers with how many elements still match, here none.
    EXPECT_EQ(gone["result"]["matches"], 0);

    const Json& button = answers["button"]["result"];
    ASSERT_TRUE(button["ok"].get<bool>()) << button.dump();
    const Json& element = button["result"]["element"];
    EXPECT_EQ(element["identifier"], "open");
    // The path acts on the element it names.
    const Json pressed = driver.execute({{"actionType", "desktop_invoke_element_action"},
                                         {"elementAction", "AXPress"},
                                         {"elementPath", element["path"]}});
    // The press is checked only for success; its answer is not inspected further.
    EXPECT_TRUE(pressed["ok"].get<bool>()) << pressed.dump();

    // Already met: answered at once.
    const Json front = driver.execute(waitFor("app_frontmost", {{"appPid", 800}}));
    // app_frontmost answers with the pid it saw in front.
    EXPECT_EQ(front["result"]["frontmostPid"], 800) << front.dump();
    const Json noWindow =
        driver.execute(waitFor("window_disappears", {{"appPid", 801}, {"windowTitle", "zzz"}}));
    EXPECT_EQ(noWindow["result"]["windows"], Json::array()) << noWindow.dump();

    // The loop scans the whole event log, and the || keeps `appeared` true once any timeline event
    // shows window 2002 present.
    bool appeared = false;
    for (const Json& event : driver.eventLog()) {
        appeared = appeared || (event["event"] == "timeline" && event["window"] == 2002 &&
                                event["present"] == true);
    }
    EXPECT_TRUE(appeared) << "the event log records the window's arrival";
}

TEST(WaitFor, AValueThatNeverComesTimesOutSayingWhatWasSeen) {
    DriverProcess driver(onDesktop(exampleScenario("timelines.json")));
    const Json path = pathOf(driver, "status");
    // The start time is taken just before the request, so `waited` covers the whole round trip.
    // Being at least 300 ms shows the answer was held for the full timeout.
    const auto start = std::chrono::steady_clock::now();
    const Json answer =
        driver.execute(waitFor("value_equals", {{"elementPath", path}, {"value", "Done"}}, 300));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(answer["ok"], false);
    EXPECT_EQ(answer["status"], "timeout");
    EXPECT_EQ(answer["error"]["code"], "wait_timeout");
    EXPECT_EQ(answer["error"]["retryable"], true);
    // The message names the condition, the timeout in ms and the last value read, so a wrong value
    // can be told from a missing element.
    EXPECT_EQ(answer["error"]["message"], "value_equals was not met within 300 ms. Last seen: "
                                          "the value was \"Exporting...\".");
    EXPECT_GE(waited, 300ms) << "answered before its time-out";

    // The value it waits for is met as soon as it is there.
    const Json met =
        driver.execute(waitFor("value_equals", {{"elementPath", path}, {"value", "Exporting..."}}));
    // No timeout is given, and the field already reads "Exporting...", so the wait is met at once
    // and echoes the path it watched.
    EXPECT_EQ(met["result"]["met"], true) << met.dump();
    EXPECT_EQ(met["result"]["path"], path);
}

TEST(WaitFor, ASecureFieldIsNeverComparedNorRevealed) {
    DriverProcess driver(onDesktop(exampleScenario("timelines.json")));
    const Json path = pathOf(driver, "passphrase");
    // Each guess is also the request's id. The raw line is read, rather than a parsed execute
    // answer, so that the whole text can be searched for the secret.
    for (const char* guess : {"hunter2", "wrong"}) {
        driver.send(requestLine(
            guess, waitFor("value_equals", {{"elementPath", path}, {"value", guess}}, 200)));
        std::optional<std::string> line = driver.readRawLine(10s);
        // ASSERT stops the test if no line comes within 10 s, before the line is parsed.
        ASSERT_TRUE(line);
        const Json answer = Json::parse(*line)["result"];
        // Both guesses must get the same secure_value error, so the answer never shows whether the
        // guess was right.
        EXPECT_EQ(answer["error"]["code"], "secure_value") << *line;
        // The right guess and the wrong one get the same answer; the secret is in neither.
        EXPECT_EQ(line->find("hunter2") == std::string::npos, std::string(guess) != "hunter2");
        EXPECT_EQ(answer["error"]["message"].get<std::string>().find("hunter2"), std::string::npos);
    }
}

TEST(WaitFor, PendingWaitsHoldUpNothingAndAreCancelled) {
    DriverProcess driver(onDesktop(exampleScenario("timelines.json")));
    // 60000 ms is the longest timeout the driver accepts, so this wait stays pending for the rest
    // of the test.
    driver.send(requestLine(
        "never", waitFor("window_appears", {{"appPid", 801}, {"windowTitle", "never"}}, 60000)));
    // The same id while it is pending is refused; the first goes on.
    driver.send(requestLine("never", waitFor("app_frontmost", {{"appPid", 801}})));
    // The first line read is the refusal of the second "never", because the first is still
    // waiting.
    std::optional<Json> refusal = driver.readLine(10s);
    ASSERT_TRUE(refusal);
    EXPECT_EQ((*refusal)["result"]["error"]["code"], "invalid_input") << refusal->dump();

    // A ping answered well within 5 s while a 60 s wait is pending shows that waits do not block
    // the request loop.
    const auto start = std::chrono::steady_clock::now();
    const Json ping = driver.request("system.ping");
    EXPECT_EQ(ping["result"]["ok"], true);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);

    // The cancel is sent raw rather than through request(), so that its own answer and the
    // cancelled wait's answer can both be read, in either order.
    driver.send(Json{{"jsonrpc", "2.0"},
                     {"id", "c"},
                     {"method", "automation.cancel"},
                     {"params", {{"requestId", "never"}}}}
                    .dump());
    std::map<std::string, Json> answers = readAnswers(driver, 2);
    // The cancel reports true because it found the wait still pending.
    EXPECT_EQ(answers["c"]["result"], (Json{{"cancelled", true}}));
    EXPECT_EQ(answers["never"]["result"]["error"], cancelled);
    // Answered already: nothing left to cancel.
    EXPECT_EQ(driver.request("automation.cancel", {{"requestId", "never"}})["result"],
              (Json{{"cancelled", false}}));
}

TEST(WaitFor, EndOfInputAndSigtermAnswerPendingWaitsCancelled) {
    // Runs twice with a fresh driver: once closing its input and once sending SIGTERM, so both
    // shutdown paths are held to the same answers.
    for (const bool signal : {false, true}) {
        DriverProcess driver(onDesktop(exampleScenario("timelines.json")));
        for (const std::string id : {"w1", "w2"}) {
            // Both waits use the longest timeout, so they are still pending when the driver is
            // stopped.
            driver.send(requestLine(id, waitFor("app_frontmost", {{"appPid", 801}}, 60000)));
        }
        // Answered after the waits were taken in.
        EXPECT_EQ(driver.request("system.ping")["result"]["ok"], true);
        if (signal) {
            driver.kill(SIGTERM);
        } else {
            driver.closeInput();
        }
        // Both pending waits must be answered before the process ends, even when it ends on a
        // signal.
        std::map<std::string, Json> answers = readAnswers(driver, 2);
        for (const std::string id : {"w1", "w2"}) {
            EXPECT_EQ(answers[id]["result"]["error"], cancelled) << id << " signal " << signal;
        }
        // Expects exit status 0 after end of input, and 128 plus the signal number after SIGTERM.
        EXPECT_EQ(driver.waitExit(10s), signal ? 128 + SIGTERM : 0);
    }
}

TEST(WaitFor, BadRequestsAreRefusedAtOnce) {
    DriverProcess driver(onDesktop(exampleScenario("timelines.json")));
    struct Case {
        Json action;
        std::string message;
    };
    const std::string conditions =
        "condition must be one of window_appears, window_disappears, element_appears, "
        "element_disappears, value_equals, app_frontmost.";
    const std::string timeouts = "timeout must be a whole number of milliseconds from 0 to 60000.";
    // Each case is refused with invalid_input and an exact message. The case without a condition
    // is built by hand because waitFor always sets one. The "-5" and "soon" timeouts go in the
    // fields themselves, since waitFor's timeout parameter only takes whole numbers.
    const Case cases[] = {
        {waitFor("window_exists", {{"appPid", 800}}), conditions},
        {{{"actionType", "desktop_wait_for"}, {"appPid", 800}}, conditions},
        {waitFor("window_appears", {{"appPid", 800}}, 60001), timeouts},
        {waitFor("window_appears", {{"appPid", 800}, {"timeout", -5}}), timeouts},
        {waitFor("window_appears", {{"appPid", 800}, {"timeout", "soon"}}), timeouts},
        {waitFor("window_appears", Json::object()), "appPid or appBundleId is required."},
        {waitFor("app_frontmost", {{"appPid", "eight hundred"}}),
         "appPid must be the pid of a running app."},
        {waitFor("window_appears", {{"appPid", 800}, {"windowTitle", 3}}),
         "windowTitle must be a string."},
        {waitFor("element_appears", {{"appPid", 800}}), "role, title or identifier is required."},
        {waitFor("value_equals", {{"value", "x"}}), "value and elementPath are required."},
    };
    for (const Case& c : cases) {
        const Json answer = driver.execute(c.action);
        EXPECT_EQ(answer["error"]["code"], "invalid_input") << c.action.dump();
        EXPECT_EQ(answer["error"]["message"], c.message) << c.action.dump();
    }
    // A pid that names no app: its window can never appear.
    const Json gone = driver.execute(waitFor("window_appears", {{"appPid", 4242}}));
    // A well-formed pid that names no running app gets app_not_running rather than invalid_input.
    EXPECT_EQ(gone["error"]["code"], "app_not_running") << gone.dump();
}

// Through the MCP server: the wait's tool answers later, a ping meanwhile at once, and a call
// the client cancels leaves its wait cancelled without an answer of its own.
TEST(WaitFor, TheMcpToolAnswersLaterAndIsCancelledWithItsCall) {
    // Starts the MCP server binary on the same timeline desktop instead of the driver.
    DriverProcess server(DORVEX_MCP_BINARY, onDesktop(exampleScenario("timelines.json")));
    server.send(
        R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})");
    // The initialize answer must come first; its content is not checked.
    ASSERT_TRUE(server.readLine());
    server.send(
        R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"desktop_wait_for","arguments":{"condition":"window_appears","appPid":801,"windowTitle":"never","timeout":60000}}})");
    // The ping is sent while call 2 is still waiting, so the first line read must be the ping's
    // answer, id 3.
    server.send(R"({"jsonrpc":"2.0","id":3,"method":"ping"})");
    std::optional<Json> ping = server.readLine();
    ASSERT_TRUE(ping);
    EXPECT_EQ((*ping)["id"], 3);
    // A notification carries no id and gets no answer. The next line read must therefore be call
    // 4's, which shows that call 2 was dropped rather than answered.
    server.send(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":2}})");
    server.send(
        R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"desktop_wait_for","arguments":{"condition":"app_frontmost","appPid":800}}})");
    std::optional<Json> front = server.readLine();
    ASSERT_TRUE(front);
    EXPECT_EQ((*front)["id"], 4) << "the cancelled call is not answered";
    // The tool's result is serialised JSON inside text content, so the check searches that text
    // for "met":true.
    EXPECT_NE((*front)["result"]["content"][0]["text"].get<std::string>().find("\"met\":true"),
              std::string::npos)
        << front->dump();
}

} // namespace
} // namespace dorvex::testing
