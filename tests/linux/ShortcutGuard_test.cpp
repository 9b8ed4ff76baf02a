// The shortcut guard on a real X11 desktop: command is pressed as Control there, so the chords
// that quit, close or switch applications are refused however they are spelt, before anything
// reaches the X server. The app is one of the test's own, since a guard that fails closes it.
#include "linux/LaunchedApp.h"
#include "linux/RealDesktop.h"
#include "support/DriverProcess.h"
#include "support/Scenarios.h"

#include <chrono>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

namespace dorvex::testing {
namespace {

using namespace std::chrono_literals;

// The entry's text as the tree reads it, once `matches` holds; null if it never does.
Json entryTextWhere(DriverProcess& driver, const Json& window,
                    const std::function<bool(const std::string&)>& matches) {
    return waitFor([&]() -> Json {
        Json tree = driver.execute({{"actionType", "desktop_get_ui_tree"},
                                    {"windowId", window["windowId"]},
                                    {"maxDepth", 20}});
        Json found;
        eachNode(tree["result"]["tree"], [&](const Json& node) {
            if (found.is_null() && node["role"] == "AXTextField" &&
                node.value("valuePreview", Json()).is_string() &&
                matches(node["valuePreview"].get<std::string>())) {
                found = node["valuePreview"];
            }
        });
        return found;
    });
}

TEST(ShortcutGuardOnX11, RefusesWhatQuitsClosesOrSwitchesBeforeAnyKeyIsPosted) {
    if (std::getenv("DISPLAY") == nullptr || std::getenv("DORVEX_TEST_FACTORY_PID") == nullptr) {
        GTEST_SKIP() << "no desktop: run through scripts/linux-desktop.sh";
    }
    LaunchedApp app({"zenity", "--entry", "--title=Guarded", "--entry-text=kept"});
    const auto pid = static_cast<int32_t>(app.pid());
    DriverProcess driver(onLinux());
    Json window = windowOf(driver, pid);
    ASSERT_FALSE(window.is_null()) << "zenity's window never showed";
    // The entry starts with its text selected; "right" puts the caret after it.
    ASSERT_FALSE(entryTextWhere(driver, window, [](const std::string& text) {
                     return text == "kept";
                 }).is_null());
    // The keyboard goes to zenity once the window manager has focused it after a click (the
    // desktop's own apps may still be coming up and take the focus meanwhile: click again).
    Json last;
    Json typed = waitFor([&]() -> Json {
        Json clicked = clickEntry(driver, pid);
        if (clicked["ok"] != true) return Json();
        std::this_thread::sleep_for(200ms);
        last = driver.execute({{"actionType", "desktop_send_input"},
                               {"mode", "keystroke"},
                               {"key", "right"},
                               {"expectedFrontmostPid", pid}});
        return errorCode(last) == "target_missing" ? Json() : last;
    });
    ASSERT_FALSE(typed.is_null()) << "zenity never came to the front: " << last.dump();
    ASSERT_EQ(typed["ok"], true) << typed.dump();

    // Each of these, posted, would close zenity, switch away from it, or end the session; the
    // last two would type their letter into the entry if the unknown modifier were dropped.
    for (const char* key :
         {"ctrl+q", "cmd+q", "Ctrl + W", "cmd+w", "ctrl+shift+q", "ctrl+shift+w", "ctrl+tab",
          "ctrl+alt+escape", "cmd+option+esc", "alt+tab", "alt+shift+tab", "alt+f4",
          "ctrl+alt+backspace", "ctrl+alt+delete", "ctrl+alt+f1", "super+q", "win+z"}) {
        Json answer = driver.execute({{"actionType", "desktop_send_input"},
                                      {"mode", "keystroke"},
                                      {"key", key},
                                      {"expectedFrontmostPid", pid}});
        EXPECT_EQ(answer["ok"], false) << key << ": " << answer.dump();
        EXPECT_EQ(errorCode(answer), "policy_blocked") << key;
    }
    std::this_thread::sleep_for(300ms); // what a posted key would have done has happened
    EXPECT_TRUE(app.running()) << "zenity was closed by a shortcut that was answered refused";
    ASSERT_FALSE(windowOf(driver, pid).is_null());

    // The same keyboard still works: a harmless key arrives, so "kept" unchanged means nothing
    // was posted above.
    Json z = driver.execute({{"actionType", "desktop_send_input"},
                             {"mode", "keystroke"},
                             {"key", "shift+z"},
                             {"expectedFrontmostPid", pid}});
    ASSERT_EQ(z["ok"], true) << z.dump();
    Json text = entryTextWhere(driver, window, [](const std::string& value) {
        return value.find('Z') != std::string::npos;
    });
    ASSERT_FALSE(text.is_null()) << "the harmless key never arrived";
    EXPECT_EQ(text, "keptZ") << "something between the refusals reached the entry";
}

} // namespace
} // namespace dorvex::testing
