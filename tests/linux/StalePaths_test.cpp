// A path handed out for one element never reaches another on a real desktop: in a text editor
// with three tabs, the text areas are unnamed twins, and closing the second tab moves the
// third one's text area to the second's position. Only the element's own object on the
// accessibility bus tells them apart. The editor is the test's own, started for it.
#include "linux/LaunchedApp.h"
#include "linux/RealDesktop.h"
#include "support/DriverProcess.h"
#include "support/Scenarios.h"
#include "support/TempDir.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

namespace dorvex::testing {
namespace {

using namespace std::chrono_literals;

// Every node of the window's tree that `matches`, in tree order.
std::vector<Json> nodesWhere(DriverProcess& driver, const Json& window,
                             const std::function<bool(const Json&)>& matches) {
    Json tree = driver.execute({{"actionType", "desktop_get_ui_tree"},
                                {"windowId", window["windowId"]},
                                {"maxDepth", 20}});
    std::vector<Json> found;
    eachNode(tree["result"]["tree"], [&](const Json& node) {
        if (matches(node)) found.push_back(node);
    });
    return found;
}

Json textAreaHolding(DriverProcess& driver, const Json& window, const std::string& text) {
    return waitFor([&]() -> Json {
        std::vector<Json> areas = nodesWhere(driver, window, [&](const Json& node) {
            return node["role"] == "AXTextArea" && node.value("valuePreview", Json()) == text;
        });
        return areas.empty() ? Json() : areas.front();
    });
}

// A path without its instance token: what a path could tell apart before instances.
Json positionsOf(const Json& path) {
    Json kept = Json::array();
    for (const Json& token : path) {
        if (token.get<std::string>().rfind("instance:", 0) != 0) kept.push_back(token);
    }
    return kept;
}

Json setValue(DriverProcess& driver, const Json& path, const std::string& value) {
    return driver.execute(
        {{"actionType", "desktop_set_element_value"}, {"elementPath", path}, {"value", value}});
}

TEST(StalePathsOnX11, AClosedTabsTextAreaPathNeverWritesIntoTheTabThatTookItsPlace) {
    if (std::getenv("DISPLAY") == nullptr || std::getenv("DORVEX_TEST_FACTORY_PID") == nullptr) {
        GTEST_SKIP() << "no desktop: run through scripts/linux-desktop.sh";
    }
    TempDir dir;
    std::vector<std::string> argv = {"mousepad", "--disable-server"};
    for (const auto& [name, text] :
         {std::pair{"one.txt", "first\n"}, std::pair{"two.txt", "second\n"},
          std::pair{"three.txt", "third\n"}}) {
        const std::string file = (dir.path() / name).string();
        std::ofstream(file) << text;
        argv.push_back(file);
    }
    LaunchedApp editor(argv);
    const auto pid = static_cast<int32_t>(editor.pid());
    DriverProcess driver(onLinux());
    Json window = windowOf(driver, pid);
    ASSERT_FALSE(window.is_null()) << "mousepad's window never showed";

    Json second = textAreaHolding(driver, window, "second\n");
    Json third = textAreaHolding(driver, window, "third\n");
    ASSERT_FALSE(second.is_null() || third.is_null()) << "the three tabs never showed";
    // Twins: the same role and attributes, told apart only by their instances.
    const Json secondPath = second["path"];
    ASSERT_EQ(secondPath.back(), third["path"].back());
    ASSERT_NE(secondPath, third["path"]);

    // Close the second tab: the third one is in front; show the one before it, then press the
    // toolbar's Close Tab.
    Json previous = waitFor([&]() -> Json {
        std::vector<Json> items = nodesWhere(driver, window, [](const Json& node) {
            return node.value("title", Json()).is_string() &&
                   node["title"].get<std::string>().rfind("Previous Tab", 0) == 0;
        });
        return items.empty() ? Json() : items.front();
    });
    ASSERT_FALSE(previous.is_null());
    Json shown = driver.execute({{"actionType", "desktop_invoke_element_action"},
                                 {"elementPath", previous["path"]},
                                 {"elementAction", "AXPress"}});
    ASSERT_EQ(shown["ok"], true) << shown.dump();
    Json close = waitFor([&]() -> Json {
        std::vector<Json> buttons = nodesWhere(driver, window, [](const Json& node) {
            return node["role"] == "AXButton" && node.value("title", Json()) == "Close Tab";
        });
        return buttons.empty() ? Json() : buttons.front();
    });
    ASSERT_FALSE(close.is_null());
    // Close only once the second tab shows, or the third one would go.
    ASSERT_FALSE(waitFor([&]() -> Json {
                     Json title = windowOf(driver, pid).value("title", Json());
                     return title.is_string() &&
                                    title.get<std::string>().find("two.txt") != std::string::npos
                                ? title
                                : Json();
                 }).is_null())
        << "the second tab never came to the front";
    Json pressed = driver.execute({{"actionType", "desktop_invoke_element_action"},
                                   {"elementPath", close["path"]},
                                   {"elementAction", "AXPress"}});
    ASSERT_EQ(pressed["ok"], true) << pressed.dump();
    ASSERT_FALSE(waitFor([&]() -> Json {
                     return nodesWhere(
                                driver, window,
                                [](const Json& node) {
                                    return node["role"] == "AXTextArea";
                                }).size() == 2
                                ? Json(true)
                                : Json();
                 }).is_null())
        << "the second tab never closed";

    // The old path now walks to the third document's text area: refused, nothing written.
    Json stale = setValue(driver, secondPath, "overwritten");
    EXPECT_EQ(stale["ok"], false) << stale.dump();
    EXPECT_EQ(stale.value("error", Json::object()).value("code", ""), "element_not_found");
    std::this_thread::sleep_for(200ms);
    Json thirdNow = textAreaHolding(driver, window, "third\n");
    ASSERT_FALSE(thirdNow.is_null()) << "the third document was changed through a stale path";
    EXPECT_EQ(positionsOf(thirdNow["path"]), positionsOf(secondPath))
        << "the twin no longer sits where the second one was: the test shows nothing";
    // Its own, fresh path still acts on it.
    Json fresh = setValue(driver, thirdNow["path"], "third, edited\n");
    EXPECT_EQ(fresh["ok"], true) << fresh.dump();
    EXPECT_FALSE(textAreaHolding(driver, window, "third, edited\n").is_null());
}

} // namespace
} // namespace dorvex::testing
