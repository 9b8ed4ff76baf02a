#pragma once

// What the real-application tests share: the driver started on the Linux binding, and polls
// for what a real app shows a moment after it is asked (a window mapping, an app registering
// with AT-SPI, a value following input). Every poll is bounded.
#include "support/DriverProcess.h"
#include "support/Scenarios.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

namespace dorvex::testing {

inline DriverOptions onLinux() {
    DriverOptions options;
    options.env = {{"DORVEX_PLATFORM", "linux"}};
    return options;
}

// A pid the test desktop passed in the environment; 0 when it did not.
inline int32_t pidFrom(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::atoi(value) : 0;
}

// Polls until `ready` gives a non-null value, for at most `limit`; the last value (null) then.
inline Json waitFor(const std::function<Json()>& ready,
                    std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        Json value = ready();
        if (!value.is_null() || std::chrono::steady_clock::now() > deadline) return value;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// The pid's first listed window whose title contains `title`, once X lists one; null if never.
inline Json windowOf(DriverProcess& driver, int32_t pid, const std::string& title = "") {
    return waitFor([&]() -> Json {
        Json answer = driver.execute({{"actionType", "desktop_list_windows"}, {"appPid", pid}});
        for (const Json& window : answer["result"].value("windows", Json::array())) {
            if (window.value("ownerPid", 0) == pid &&
                window.value("title", std::string()).find(title) != std::string::npos) {
                return window;
            }
        }
        return nullptr;
    });
}

inline Json treeOf(DriverProcess& driver, const Json& window, int depth = 40) {
    return driver.execute({{"actionType", "desktop_get_ui_tree"},
                           {"windowId", window["windowId"]},
                           {"maxDepth", depth}});
}

// The first node of the window's tree that `matches`, once the app shows one; null if never.
inline Json nodeWhere(DriverProcess& driver, const Json& window,
                      const std::function<bool(const Json&)>& matches,
                      std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    return waitFor(
        [&]() -> Json {
            Json found;
            eachNode(treeOf(driver, window)["result"]["tree"], [&](const Json& node) {
                if (found.is_null() && matches(node)) found = node;
            });
            return found;
        },
        limit);
}

// The window's first text field with bounds (zenity's entry); null while there is none.
inline Json entryNode(DriverProcess& driver, const Json& window) {
    Json tree = driver.execute({{"actionType", "desktop_get_ui_tree"},
                                {"windowId", window["windowId"]},
                                {"maxDepth", 20}});
    Json entry;
    eachNode(tree["result"]["tree"], [&](const Json& node) {
        if (entry.is_null() && node["role"] == "AXTextField" && node.contains("bounds"))
            entry = node;
    });
    return entry;
}

// Clicks into the entry near its right end, in the window's own coordinates, so the window
// manager gives zenity the keyboard (a window a test starts is not always focused at once).
// The app is brought forward first: the desktop's own windows may still cover it.
inline Json clickEntry(DriverProcess& driver, const Json& window) {
    driver.execute({{"actionType", "desktop_activate_app"}, {"appPid", window["ownerPid"]}});
    Json entry = entryNode(driver, window);
    if (entry.is_null()) return Json{{"ok", false}, {"why", "no entry in the tree"}};
    const Json& b = entry["bounds"];
    const Json& w = window["bounds"];
    return driver.execute(
        {{"actionType", "desktop_send_input"},
         {"mode", "mouse_click"},
         {"coordinateSpace", "window"},
         {"windowId", window["windowId"]},
         {"x", static_cast<int>(b["x"].get<double>() + b["width"].get<double>() - 6 -
                                w["X"].get<double>())},
         {"y", static_cast<int>(b["y"].get<double>() + b["height"].get<double>() / 2 -
                                w["Y"].get<double>())}});
}

inline Json clickEntry(DriverProcess& driver, int32_t pid) {
    return clickEntry(driver, windowOf(driver, pid));
}

// The entry's text as the tree reads it; null while the app shows no entry.
inline Json entryText(DriverProcess& driver, const Json& window) {
    Json entry = entryNode(driver, window);
    return entry.is_null() ? Json() : entry.value("valuePreview", Json(""));
}

// The entry's text, once it equals `expected` (or what it was when waiting ran out).
inline Json shownOnceItIs(DriverProcess& driver, const Json& window, const std::string& expected) {
    Json last;
    Json shown = waitFor(
        [&]() -> Json {
            last = entryText(driver, window);
            return last == expected ? last : Json();
        },
        std::chrono::seconds(20));
    return shown.is_null() ? last : shown;
}

// Whether the tests run on the test desktop (scripts/linux-desktop.sh), with its shared apps.
inline bool onTestDesktop() {
    return std::getenv("DISPLAY") != nullptr && std::getenv("DORVEX_TEST_FACTORY_PID") != nullptr;
}

inline std::string errorCode(const Json& answer) {
    return answer.contains("error") ? answer["error"].value("code", "") : "";
}

} // namespace dorvex::testing
