// Window listing end to end through the built driver on the window-targeting desktop.
#include "support/DriverProcess.h"
#include "support/Scenarios.h"

#include <gtest/gtest.h>

namespace dorvex::testing {
namespace {

// Builds driver options that carry only the scenario, serialised to text.
DriverOptions onScenario(const Json& scenario) {
    DriverOptions options;
    options.scenario = scenario.dump();
    return options;
}

// Keeps each row's windowId as Json, so a row without an id shows up as null in the list.
std::vector<Json> listedIds(const Json& answer) {
    std::vector<Json> ids;
    for (const Json& row : answer["result"]["windows"])
        ids.push_back(row["windowId"]);
    return ids;
}

TEST(ListWindows, EverySelectorCombination) {
    DriverProcess driver(onScenario(windowTargetingDesktop()));
    // Stands for rows whose window has no id, which are listed as null.
    const Json none = nullptr;
    struct Case {
        const char* action;
        std::vector<Json> expected;
    } cases[] = {
        {R"({})", {13, 10}},
        {R"({"windowId":null,"appPid":null})", {13, 10}},
        {R"({"appPid":600})", {20, none, 50}},
        {R"({"appPid":"600"})", {20, none, 50}},
        {R"({"appPid":600,"windowId":20})", {20}},
        {R"({"appPid":600,"windowId":10})", {}},
        {R"({"appPid":600,"appBundleId":"com.apple.TextEdit"})", {20, none, 50}},
        {R"({"appPid":600,"appBundleId":"com.apple.TextEdit","windowId":50})", {50}},
        {R"({"appPid":4242})", {30}},
        {R"({"windowId":12})", {12}},
        {R"({"windowId":"12"})", {12}},
        {R"({"windowId":12.0})", {12}},
        {R"({"windowId":12,"appBundleId":"com.other.App"})", {12}},
        {R"({"windowId":11})", {}},
        {R"({"windowId":2})", {}},
        {R"({"windowId":0})", {}},
        {R"({"windowId":-1})", {}},
        {R"({"windowId":4294967296})", {}},
        {R"({"windowId":4294967306})", {}},
        {R"({"windowId":9223372036854775807})", {}},
        {R"({"windowId":18446744073709551615})", {}},
        {R"({"windowId":1e300})", {}},
        {R"({"windowId":-1e300})", {}},
        {R"({"appBundleId":"com.apple.TextEdit"})", {13, 10, 12}},
        {R"({"appBundleId":" com.apple.TextEdit\n"})", {13, 10, 12}},
        {R"({"appBundleId":"com.apple.textedit"})", {}},
        {R"({"appBundleId":"com.none"})", {}},
        {R"({"appBundleId":"   "})", {13, 10}},
        {R"({"appBundleId":42})", {13, 10}},
    };
    // Each case must succeed, list exactly the expected ids in order and say how many it found,
    // e.g. "Found 0 windows." for an empty list. The frontmost pid is reported as 501 every time.
    for (const Case& c : cases) {
        Json action = Json::parse(c.action);
        action["actionType"] = "desktop_list_windows";
        const Json answer = driver.execute(action);
        ASSERT_EQ(answer["ok"], true) << c.action << " " << answer.dump();
        EXPECT_EQ(listedIds(answer), c.expected) << c.action;
        EXPECT_EQ(answer["summary"], "Found " + std::to_string(c.expected.size()) + " windows.")
            << c.action;
        EXPECT_EQ(answer["result"]["frontmostPid"], 501) << c.action;
    }
}

// A pid no process can have used to list nothing, or (beyond 32 bits) the frontmost app's
// windows as if no app were named; every action that takes an appPid now names it instead.
TEST(ListWindows, AnAppPidNoProcessCanHaveIsRefusedByName) {
    DriverProcess driver(onScenario(windowTargetingDesktop()));
    struct Case {
        Json action;
        const char* shown;
    } cases[] = {
        {{{"actionType", "desktop_list_windows"}, {"appPid", -1}}, "-1"},
        {{{"actionType", "desktop_list_windows"}, {"appPid", 0}}, "0"},
        {{{"actionType", "desktop_list_windows"}, {"appPid", 1e308}}, "1e+308"},
        {{{"actionType", "desktop_list_windows"}, {"appPid", 4294967296LL}, {"windowId", 20}},
         "4294967296"},
        {{{"actionType", "desktop_get_ui_tree"}, {"appPid", 0}}, "0"},
        {{{"actionType", "desktop_find_elements"}, {"appPid", -1}, {"role", "button"}}, "-1"},
        {{{"actionType", "desktop_snapshot"}, {"appPid", 1e308}}, "1e+308"},
        {{{"actionType", "desktop_activate_app"}, {"appPid", -1}}, "-1"},
        {{{"actionType", "desktop_set_window"}, {"windowId", 10}, {"appPid", 0}, {"raise", true}},
         "0"},
    };
    // SCOPED_TRACE labels every failure inside the loop with the action that caused it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action.dump());
        const Json answer = driver.execute(c.action);
        EXPECT_EQ(answer["ok"], false);
        EXPECT_EQ(answer["error"]["code"], "app_not_running");
        // The message repeats the pid as it was given, so 1e308 appears as "1e+308".
        EXPECT_EQ(answer["error"]["message"],
                  "appPid " + std::string(c.shown) +
                      " is not the pid of a running app: pids are whole numbers from 1 to "
                      "2147483647. List apps (desktop_list_apps) and retry with a pid from the "
                      "list.");
    }
    // No refused action left anything in the driver's event log.
    EXPECT_TRUE(driver.eventLog().empty());
}

TEST(ListWindows, RowsPassTheWindowServerValuesThrough) {
    Json scenario = windowTargetingDesktop();
    // rawKeys gives window 60 wrongly typed window-server values: a number for the name, a string
    // for the layer and bounds, and an array for the owner name.
    Json mistyped = titledWindow(60, 600, "Other", "x", rect(1, 2, 3, 4), true);
    mistyped["rawKeys"] = {{"kCGWindowName", 7},
                           {"kCGWindowLayer", "top"},
                           {"kCGWindowBounds", "1,2,3,4"},
                           {"kCGWindowOwnerName", {"Other"}}};
    scenario["windows"].push_back(mistyped);
    DriverProcess driver(onScenario(scenario));
    // The spaces around actionType are trimmed; the answer reports the name without them.
    const Json answer = driver.execute({{"actionType", " desktop_list_windows "}, {"appPid", 600}});
    // Values of the wrong type pass through as null, or as empty bounds, rather than failing the
    // listing. So window 60 has no title, owner name or layer even though the scenario titled it.
    EXPECT_EQ(answer, Json::parse(R"({"ok":true,"status":"ok","actionType":"desktop_list_windows",
        "pathUsed":"ax","summary":"Found 4 windows.","result":{"windows":[
        {"windowId":20,"ownerPid":600,"ownerName":"Other","title":"Other main","layer":0,
         "bounds":{"X":50.0,"Y":50.0,"Width":640.0,"Height":480.0}},
        {"windowId":null,"ownerPid":600,"ownerName":"Other","title":null,"layer":null,
         "bounds":{}},
        {"windowId":50,"ownerPid":600,"ownerName":null,"title":null,"layer":null,"bounds":{}},
        {"windowId":60,"ownerPid":600,"ownerName":null,"title":null,"layer":null,"bounds":{}}],
        "frontmostPid":501}})"));
}

TEST(ListWindows, WithoutAFrontmostAppEveryOnScreenWindowIsListed) {
    Json scenario = windowTargetingDesktop();
    // With no frontmost pid and no active app, the list is not narrowed to one app: every
    // on-screen window is listed, including the one without an id.
    scenario["frontmostPid"] = nullptr;
    scenario["apps"][0]["active"] = false;
    DriverProcess driver(onScenario(scenario));
    const Json answer = driver.execute({{"actionType", "desktop_list_windows"}});
    EXPECT_EQ(listedIds(answer), (std::vector<Json>{13, 10, 20, 12, 30, nullptr, 50}));
    EXPECT_EQ(answer["result"]["frontmostPid"], nullptr);
    EXPECT_EQ(answer["summary"], "Found 7 windows.");
}

TEST(ListWindows, UnreadableListAndMalformedSelectorsFailClearly) {
    Json scenario = windowTargetingDesktop();
    // Injects a fault into reading the window list, so the listing below fails.
    scenario["faults"] = {{"windowList", {17}}};
    DriverProcess driver(onScenario(scenario));
    // The failure is a complete answer: execution_failed, windows_query_failed and not retryable.
    EXPECT_EQ(driver.execute({{"actionType", "desktop_list_windows"}, {"windowId", 10}}),
              Json::parse(R"({"ok":false,"status":"execution_failed",
                  "actionType":"desktop_list_windows","pathUsed":"ax","error":{
                  "code":"windows_query_failed","message":"Unable to query window list.",
                  "retryable":false}})"));

    // Each one is refused although close to an accepted form: 12.5 is refused where 12.0 passes,
    // "1e3" where "12" passes, and a pid with a trailing space where a bundle id with one is
    // trimmed.
    const char* const malformed[] = {
        R"({"windowId":12.5})", R"({"windowId":"abc"})",
        R"({"windowId":true})", R"({"windowId":{}})",
        R"({"windowId":[12]})", R"({"windowId":"1e3"})",
        R"({"appPid":"501 "})", R"({"appPid":501.5,"windowId":10})",
    };
    // Each malformed selector is refused as invalid_params, is not retryable, and does not stop
    // the driver from answering the next request.
    for (const char* text : malformed) {
        Json action = Json::parse(text);
        action["actionType"] = "desktop_list_windows";
        const Json answer = driver.execute(action);
        EXPECT_EQ(answer["ok"], false) << text;
        EXPECT_EQ(answer["status"], "invalid_params") << text;
        EXPECT_EQ(answer["error"]["code"], "invalid_input") << text;
        EXPECT_EQ(answer["error"]["retryable"], false) << text;
    }
    // The driver is still there and answers the next request.
    EXPECT_EQ(driver.request("system.ping")["result"]["ok"], true);
}

} // namespace
} // namespace dorvex::testing
