// Bringing apps forward and changing windows on a real X11 desktop under openbox: an app
// activated by the driver takes the keys typed next, and a window moved, sized, minimized and
// shown again is where the window list says it is.
#include "LaunchedApp.h"
#include "RealDesktop.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

namespace dorvex::testing {
namespace {

using namespace std::chrono_literals;

// The two apps are started with empty entries and distinct words, so any text that lands in the
// wrong window shows up as an extra or mixed value in the final reads.
TEST(ControlOnX11, TheActivatedOfTwoAppsTakesTheKeysTypedNext) {
    if (!onTestDesktop()) GTEST_SKIP() << "no desktop: run through scripts/linux-desktop.sh";
    LaunchedApp first({"zenity", "--entry", "--title=First", "--entry-text="});
    LaunchedApp second({"zenity", "--entry", "--title=Second", "--entry-text="});
    DriverProcess driver(onLinux());
    struct App {
        int32_t pid;
        Json window;
        std::string text;
    } apps[] = {{static_cast<int32_t>(first.pid()), {}, "alpha"},
                {static_cast<int32_t>(second.pid()), {}, "bravo"}};
    // The window is looked up by pid, and its entry must read empty. Later reads can then only
    // show what this test typed.
    for (App& app : apps) {
        app.window = windowOf(driver, app.pid);
        ASSERT_FALSE(app.window.is_null()) << "zenity " << app.pid << " never showed";
        ASSERT_EQ(shownOnceItIs(driver, app.window, ""), "") << "no entry read";
    }
    // Each in turn, whichever happens to be in front: activated, it takes the keys, and only it.
    for (const App& app : apps) {
        // Each activation is issued whatever window is currently in front, so the driver has to
        // raise the app itself and report it as frontmostPid.
        Json activated = driver.execute(
            {{"actionType", "desktop_activate_app"}, {"appPid", app.pid}, {"timeout", 5000}});
        ASSERT_EQ(activated["ok"], true) << activated.dump();
        EXPECT_EQ(activated["result"]["frontmostPid"], app.pid);
        // expectedFrontmostPid ties the typing to the app just activated. If another pid is in
        // front, the call is refused rather than typing elsewhere.
        Json typed = driver.execute({{"actionType", "desktop_send_input"},
                                     {"mode", "text"},
                                     {"text", app.text},
                                     {"expectedFrontmostPid", app.pid}});
        ASSERT_EQ(typed["ok"], true) << typed.dump();
    }
    // Each entry holds only its own word: had the second app's keys reached the first, the first
    // would read "alphabravo", not "alpha".
    EXPECT_EQ(shownOnceItIs(driver, apps[0].window, "alpha"), "alpha");
    EXPECT_EQ(shownOnceItIs(driver, apps[1].window, "bravo"), "bravo");
    // Back to the first: keys meant for the second are now refused, nothing typed.
    Json back = driver.execute(
        {{"actionType", "desktop_activate_app"}, {"appPid", apps[0].pid}, {"timeout", 5000}});
    ASSERT_EQ(back["ok"], true) << back.dump();
    // With the first app in front, text meant for the second app is refused with target_missing,
    // and the second entry still reads just "bravo".
    Json refused = driver.execute({{"actionType", "desktop_send_input"},
                                   {"mode", "text"},
                                   {"text", "x"},
                                   {"expectedFrontmostPid", apps[1].pid}});
    EXPECT_EQ(refused["error"]["code"], "target_missing") << refused.dump();
    EXPECT_EQ(shownOnceItIs(driver, apps[1].window, "bravo"), "bravo");
}

// The window is moved and sized twice, then minimized and shown again. Each change is checked
// against the driver's own window list.
TEST(ControlOnX11, AMovedAndSizedWindowIsWhereTheWindowListSays) {
    if (!onTestDesktop()) GTEST_SKIP() << "no desktop: run through scripts/linux-desktop.sh";
    LaunchedApp app({"zenity", "--entry", "--title=Moved", "--entry-text="});
    const auto pid = static_cast<int32_t>(app.pid());
    DriverProcess driver(onLinux());
    Json window = windowOf(driver, pid);
    ASSERT_FALSE(window.is_null()) << "zenity's window never showed";
    // The windowId is kept for every set call, while the bounds are re-read through a fresh
    // windowOf lookup each time.
    const Json windowId = window["windowId"];
    // The tree must be readable before the window can be proven to be the app's.
    ASSERT_EQ(shownOnceItIs(driver, window, ""), "");

    struct Place {
        double x, y, width, height;
    };
    // The two places differ in all four values, so the second check cannot pass by the window
    // staying where the first change put it.
    for (const Place& place : {Place{150, 120, 620, 380}, Place{300, 200, 560, 340}}) {
        Json changed =
            driver.execute({{"actionType", "desktop_set_window"},
                            {"windowId", windowId},
                            {"appPid", pid},
                            {"position", {{"x", place.x}, {"y", place.y}}},
                            {"size", {{"width", place.width}, {"height", place.height}}}});
        ASSERT_EQ(changed["ok"], true) << changed.dump();
        // Each change must come back with an empty notTaken array.
        EXPECT_EQ(changed["result"]["notTaken"], Json::array()) << changed.dump();
        Json listed = windowOf(driver, pid);
        const Json& bounds = listed["bounds"];
        // Each listed bound may differ by 1 from the request: for x 150, any X from 149 to 151
        // passes.
        EXPECT_NEAR(bounds["X"].get<double>(), place.x, 1) << listed.dump();
        EXPECT_NEAR(bounds["Y"].get<double>(), place.y, 1) << listed.dump();
        EXPECT_NEAR(bounds["Width"].get<double>(), place.width, 1) << listed.dump();
        EXPECT_NEAR(bounds["Height"].get<double>(), place.height, 1) << listed.dump();
    }

    // Minimizing must report the window off screen.
    Json minimized = driver.execute(
        {{"actionType", "desktop_set_window"}, {"windowId", windowId}, {"minimized", true}});
    ASSERT_EQ(minimized["ok"], true) << minimized.dump();
    EXPECT_EQ(minimized["result"]["onScreen"], false) << minimized.dump();
    // Clearing minimized with raise set must put it back on screen, again with nothing in
    // notTaken.
    Json shown = driver.execute({{"actionType", "desktop_set_window"},
                                 {"windowId", windowId},
                                 {"minimized", false},
                                 {"raise", true}});
    ASSERT_EQ(shown["ok"], true) << shown.dump();
    EXPECT_EQ(shown["result"]["onScreen"], true) << shown.dump();
    EXPECT_EQ(shown["result"]["notTaken"], Json::array()) << shown.dump();
}

} // namespace
} // namespace dorvex::testing
