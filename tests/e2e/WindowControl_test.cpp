// "desktop_activate_app" and "desktop_set_window" end to end through the built driver on the
// window-control desktop: what they answer is what the other actions then see.
#include "support/DriverProcess.h"
#include "support/Scenarios.h"

#include <gtest/gtest.h>

namespace dorvex::testing {
namespace {

Json setWindow(DriverProcess& driver, Json change) {
    // The change is taken by value, so adding actionType leaves the caller's object untouched.
    change["actionType"] = "desktop_set_window";
    return driver.execute(std::move(change));
}

Json listed(DriverProcess& driver, int32_t pid) {
    return driver.execute({{"actionType", "desktop_list_windows"}, {"appPid", pid}});
}

// x and y are in window coordinates, relative to the window named by windowId.
Json clickInWindow(DriverProcess& driver, int windowId, int x, int y) {
    return driver.execute({{"actionType", "desktop_send_input"},
                           {"mode", "mouse_click"},
                           {"coordinateSpace", "window"},
                           {"windowId", windowId},
                           {"x", x},
                           {"y", y}});
}

TEST(ActivateApp, TheActivatedAppTakesKeysMeantForItAndASlowOneIsWaitedFor) {
    Json scenario = Json::parse(exampleScenario("window-control.json"));
    for (Json& app : scenario["apps"]) {
        // Pid 570's activation is delayed by 150 ms, giving the timeout cases below something to
        // wait for.
        if (app["pid"] == 570) app["activationDelayMs"] = 150;
    }
    DriverProcess driver(onDesktop(scenario.dump()));
    const Json keys{{"actionType", "desktop_send_input"},
                    {"mode", "text"},
                    {"text", "hi"},
                    {"expectedFrontmostPid", 520}};
    // Typing meant for pid 520 is refused with target_missing while 520 is not frontmost; the same
    // keys succeed after activation.
    EXPECT_EQ(driver.execute(keys)["error"]["code"], "target_missing");
    const Json activated =
        driver.execute({{"actionType", "desktop_activate_app"}, {"appPid", 520}});
    ASSERT_EQ(activated["ok"], true) << activated.dump();
    EXPECT_EQ(activated["result"]["frontmostPid"], 520);
    EXPECT_EQ(driver.execute(keys)["ok"], true);

    // Too short a wait for the slow app is a retryable time-out; a long enough one sees it come.
    const Json early =
        driver.execute({{"actionType", "desktop_activate_app"}, {"appPid", 570}, {"timeout", 0}});
    EXPECT_EQ(early["error"]["code"], "activation_timeout") << early.dump();
    EXPECT_EQ(early["error"]["retryable"], true);
    // Named by bundle id this time and with no timeout given; waitedMs between 50 and 2000 shows
    // the call waited for the slow app but not without end.
    const Json late = driver.execute(
        {{"actionType", "desktop_activate_app"}, {"appBundleId", "com.example.Slow"}});
    ASSERT_EQ(late["ok"], true) << late.dump();
    EXPECT_GE(late["result"]["waitedMs"].get<int64_t>(), 50);
    EXPECT_LT(late["result"]["waitedMs"].get<int64_t>(), 2000);
    EXPECT_EQ(listed(driver, 570)["result"]["frontmostPid"], 570);

    std::vector<Json> activations;
    // Collects both the activation requests and their completions from the event log.
    for (const Json& event : driver.eventLog()) {
        if (event["event"] == "activate" || event["event"] == "activated") {
            activations.push_back(event);
        }
    }
    ASSERT_EQ(activations.size(), 4U);
    // The last completion recorded is pid 570's, matching the frontmost pid listed above.
    EXPECT_EQ(activations.back(), Json::parse(R"({"event":"activated","pid":570})"));
}

TEST(SetWindow, AMovedWindowCarriesItsContentAndTheListShowsWhereItWent) {
    DriverProcess driver(onDesktop(exampleScenario("window-control.json")));
    const Json moved = setWindow(driver, {{"windowId", 217},
                                          {"appPid", 501},
                                          {"position", {{"x", 300}, {"y", 150}}},
                                          {"size", {{"width", 640}, {"height", 480}}}});
    ASSERT_EQ(moved["ok"], true) << moved.dump();
    // set_window echoes the bounds it ended with, whether the window is on screen, and an empty
    // notTaken list when every change was applied.
    EXPECT_EQ(moved["result"],
              Json::parse(R"({"windowId":217,"bounds":{"x":300.0,"y":150.0,"width":640.0,
                              "height":480.0},"onScreen":true,"notTaken":[]})"));
    // The list rows spell bounds with capitalised keys (X, Y, Width, Height), unlike set_window's
    // lowercase ones.
    EXPECT_EQ(listed(driver, 501)["result"]["windows"][0]["bounds"],
              Json::parse(R"({"X":300.0,"Y":150.0,"Width":640.0,"Height":480.0})"));
    // The text area moved by the window's own distance (200, 50).
    const Json found = driver.execute(
        {{"actionType", "desktop_find_elements"}, {"windowId", 217}, {"identifier", "editorText"}});
    ASSERT_EQ(found["ok"], true) << found.dump();
    // Content moves with its window: the text area at (110, 150) plus the window's move of (200,
    // 50) lands at (310, 200), with its size unchanged.
    EXPECT_EQ(found["result"]["matches"][0]["bounds"],
              Json::parse(R"({"x":310.0,"y":200.0,"width":780.0,"height":520.0})"));
}

TEST(SetWindow, RaisingAWindowLetsAClickReachIt) {
    DriverProcess driver(onDesktop(exampleScenario("window-control.json")));
    // Notes' window lies behind TextEdit's; its top left part is covered.
    EXPECT_EQ(clickInWindow(driver, 240, 50, 50)["error"]["code"], "target_occluded");
    // Raising window 240 brings it in front of TextEdit's window.
    const Json raised = setWindow(driver, {{"windowId", 240}, {"raise", true}});
    ASSERT_EQ(raised["ok"], true) << raised.dump();
    EXPECT_EQ(clickInWindow(driver, 240, 50, 50)["ok"], true);
    // After the raise, window 240 covers the point (500, 150) of window 217, so the occlusion now
    // falls the other way.
    EXPECT_EQ(clickInWindow(driver, 217, 500, 150)["error"]["code"], "target_occluded");
}

TEST(SetWindow, WhatTheWindowDidNotTakeIsSaidAndMinimizingTakesItOffTheList) {
    DriverProcess driver(onDesktop(exampleScenario("window-control.json")));
    // Asks for a position 400 points off the left edge and a size of 400 by 500; the window ends
    // at (0, 25), 232 by 364.
    const Json fixed = setWindow(driver, {{"windowId", 300},
                                          {"position", {{"x", -400}, {"y", 5}}},
                                          {"size", {{"width", 400}, {"height", 500}}}});
    ASSERT_EQ(fixed["ok"], true) << fixed.dump();
    EXPECT_EQ(fixed["result"]["bounds"],
              Json::parse(R"({"x":0.0,"y":25.0,"width":232.0,"height":364.0})"));
    std::vector<std::string> notTaken;
    for (const Json& change : fixed["result"]["notTaken"])
        notTaken.push_back(change["change"]);
    // notTaken lists each change the window did not take, here size before position.
    EXPECT_EQ(notTaken, (std::vector<std::string>{"size", "position"}));

    const Json minimized = setWindow(driver, {{"windowId", 217}, {"minimized", true}});
    ASSERT_EQ(minimized["ok"], true) << minimized.dump();
    EXPECT_EQ(minimized["result"]["onScreen"], false);
    // A minimised window drops out of its app's list while still answering to its id.
    EXPECT_EQ(listed(driver, 501)["result"]["windows"], Json::array());
    // Still the app's window: it can be shown again by its id.
    const Json shown = setWindow(driver, {{"windowId", 217}, {"minimized", false}});
    ASSERT_EQ(shown["ok"], true) << shown.dump();
    EXPECT_EQ(listed(driver, 501)["result"]["windows"].size(), 1U);

    // Window 217 belongs to pid 501, so naming pid 520 with it gives window_not_found.
    const Json other = setWindow(driver, {{"windowId", 217}, {"appPid", 520}, {"raise", true}});
    EXPECT_EQ(other["error"]["code"], "window_not_found") << other.dump();
    bool windowEventLogged = false;
    for (const Json& event : driver.eventLog()) {
        // The event log records where the window was actually placed, not the position that was
        // asked for.
        if (event["event"] == "setWindow" && event["windowNumber"] == 300 &&
            event["attribute"] == "AXPosition") {
            EXPECT_EQ(event["placedAt"], Json::parse(R"({"x":0.0,"y":25.0})"));
            windowEventLogged = true;
        }
    }
    EXPECT_TRUE(windowEventLogged);
}

} // namespace
} // namespace dorvex::testing
