// Windows of toolkits the binding was not first written against, through the built driver on
// the test desktop: a GTK 4 app (its extents are relative to its own window), a Qt 5 app (its
// window's extents are its client area, not the window manager's frame), and X clients that
// take no part in accessibility. Each test starts the apps it reads (LaunchedApp).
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

Json read(DriverProcess& driver, const char* actionType, Json selector) {
    selector["actionType"] = actionType;
    return driver.execute(std::move(selector));
}

// The answer once it is ok (an app registers with AT-SPI a moment after its window maps);
// the last answer if it never is.
Json readWhenReady(DriverProcess& driver, const char* actionType, const Json& selector) {
    Json last;
    Json ready = waitFor([&]() -> Json {
        last = read(driver, actionType, selector);
        return last["ok"] == true ? last : Json();
    });
    return ready.is_null() ? last : ready;
}

bool inside(const Json& bounds, const Json& window) {
    const Json& w = window["bounds"];
    const double x = bounds["x"], y = bounds["y"], width = bounds["width"],
                 height = bounds["height"];
    const double left = w["X"], top = w["Y"], right = left + w["Width"].get<double>(),
                 bottom = top + w["Height"].get<double>();
    return x >= left - 1 && y >= top - 1 && x + width <= right + 1 && y + height <= bottom + 1;
}

struct Toolkit {
    const char* name;
    std::vector<std::string> argv;
    LaunchedApp::Environment env;
};

const Toolkit gtk4{"GTK 4 (gtk4-demo)", {"gtk4-demo"}, {}};
const Toolkit qt5{"Qt 5 (featherpad)",
                  {"featherpad"},
                  {{"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"}, {"QT_ACCESSIBILITY", "1"}}};

class LinuxWindows : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr ||
            std::getenv("DORVEX_TEST_FACTORY_PID") == nullptr) {
            GTEST_SKIP() << "no desktop: run through scripts/linux-desktop.sh";
        }
    }
};

// By windowId and by appPid alike, the window is read with paths, and its elements' bounds are
// screen coordinates: the window and what it lays out lie within its X window, wherever the
// window manager put it.
TEST_F(LinuxWindows, Gtk4AndQtWindowsAreReadByWindowIdAndByPidInScreenCoordinates) {
    for (const Toolkit& toolkit : {gtk4, qt5}) {
        SCOPED_TRACE(toolkit.name);
        LaunchedApp app(toolkit.argv, toolkit.env);
        DriverProcess driver(onLinux());
        const Json window = windowOf(driver, app.pid());
        ASSERT_FALSE(window.is_null()) << "no X window";
        const int64_t windowId = window["windowId"];
        // Not at the screen's origin, so window-relative extents cannot pass for screen ones.
        ASSERT_GT(window["bounds"]["X"].get<double>() + window["bounds"]["Y"].get<double>(), 0);

        const Json byWindow =
            readWhenReady(driver, "desktop_get_ui_tree", {{"windowId", windowId}, {"maxDepth", 3}});
        ASSERT_EQ(byWindow["ok"], true) << byWindow.dump().substr(0, 600);
        const Json& root = byWindow["result"]["tree"];
        EXPECT_EQ(root["role"], "AXWindow");
        ASSERT_TRUE(root.contains("bounds")) << root.dump().substr(0, 400);
        EXPECT_TRUE(inside(root["bounds"], window)) << root["bounds"] << window["bounds"];
        EXPECT_GT(root["bounds"]["width"].get<double>(),
                  window["bounds"]["Width"].get<double>() / 2);
        int laidOut = 0;
        eachNode(root, [&](const Json& node) {
            EXPECT_EQ(node["windowId"], windowId) << node.dump().substr(0, 300);
            ASSERT_TRUE(node.contains("path"));
            EXPECT_EQ(node["path"][1], "windowId:" + std::to_string(windowId));
            if (node.contains("bounds") && node != root) {
                ++laidOut;
                EXPECT_TRUE(inside(node["bounds"], window))
                    << node["role"] << node["bounds"] << window["bounds"];
            }
        });
        EXPECT_GT(laidOut, 2);

        const Json byPid = read(driver, "desktop_get_ui_tree", {{"appPid", app.pid()}});
        ASSERT_EQ(byPid["ok"], true) << byPid.dump().substr(0, 600);
        EXPECT_EQ(byPid["summary"],
                  "UI tree collected for window " + std::to_string(windowId) + ".");
        EXPECT_EQ(byPid["result"]["tree"]["bounds"], root["bounds"]);

        // A search by pid finds what the tree by pid shows, with paths.
        const Json found =
            read(driver, "desktop_find_elements", {{"appPid", app.pid()}, {"role", "AXWindow"}});
        ASSERT_EQ(found["ok"], true) << found.dump().substr(0, 600);
        ASSERT_GE(found["result"]["matches"].size(), 1u) << found.dump().substr(0, 600);
        EXPECT_EQ(found["result"]["matches"][0]["path"], root["path"]);
        const Json all =
            read(driver, "desktop_find_elements", {{"appPid", app.pid()}, {"limit", 50}});
        ASSERT_EQ(all["ok"], true);
        EXPECT_EQ(all["result"]["matches"].size(), 50u) << all["summary"];
    }
}

// The path a read hands out acts on the element: the Qt editor's text takes a value through it.
TEST_F(LinuxWindows, AQtElementIsActedOnThroughItsPath) {
    LaunchedApp app(qt5.argv, qt5.env);
    DriverProcess driver(onLinux());
    ASSERT_FALSE(windowOf(driver, app.pid()).is_null());
    const Json found = waitFor([&]() -> Json {
        Json answer =
            read(driver, "desktop_find_elements", {{"appPid", app.pid()}, {"role", "AXTextArea"}});
        return answer["ok"] == true && !answer["result"]["matches"].empty()
                   ? answer["result"]["matches"][0]
                   : Json();
    });
    ASSERT_FALSE(found.is_null()) << "the editor's text area was never found";
    const Json set = driver.execute({{"actionType", "desktop_set_element_value"},
                                     {"elementPath", found["path"]},
                                     {"value", "typed through a path"}});
    ASSERT_EQ(set["ok"], true) << set.dump();
    const Json again =
        read(driver, "desktop_find_elements", {{"appPid", app.pid()}, {"role", "AXTextArea"}});
    ASSERT_FALSE(again["result"]["matches"].empty());
    EXPECT_EQ(again["result"]["matches"][0]["valuePreview"], "typed through a path");
}

// A GTK 4 element's bounds are where it is on screen: a click at the centre of a demo's name in
// gtk4-demo's list selects that demo (the window takes its title).
TEST_F(LinuxWindows, AGtk4ElementIsClickedWhereItsBoundsSay) {
    LaunchedApp app(gtk4.argv, gtk4.env);
    DriverProcess driver(onLinux());
    ASSERT_FALSE(windowOf(driver, app.pid()).is_null());
    const Json item = waitFor([&]() -> Json {
        Json answer = read(driver, "desktop_find_elements",
                           {{"appPid", app.pid()},
                            {"role", "AXStaticText"},
                            {"title", "Clipboard"},
                            {"limit", 1}});
        return answer["ok"] == true && !answer["result"]["matches"].empty()
                   ? answer["result"]["matches"][0]
                   : Json();
    });
    ASSERT_FALSE(item.is_null()) << "the demo list never showed";
    ASSERT_TRUE(item.contains("bounds")) << item.dump();
    const Json& b = item["bounds"];
    const Json click =
        driver.execute({{"actionType", "desktop_send_input"},
                        {"mode", "mouse_click"},
                        {"x", b["x"].get<double>() + b["width"].get<double>() / 2},
                        {"y", b["y"].get<double>() + b["height"].get<double>() / 2}});
    ASSERT_EQ(click["ok"], true) << click.dump();
    const Json selected = waitFor(
        [&]() -> Json {
            Json tree =
                read(driver, "desktop_get_ui_tree", {{"appPid", app.pid()}, {"maxDepth", 1}});
            return tree["result"]["tree"]["title"] == "Clipboard" ? tree : Json();
        },
        10s);
    EXPECT_FALSE(selected.is_null()) << "the click did not land on the item";
}

// AT-SPI's "no extents" (INT_MIN, INT_MIN, 1x1), which GTK 3 answers for every element not laid
// out (a notebook's hidden pages: over a hundred in the widget factory), is no bounds.
TEST_F(LinuxWindows, ElementsWithoutExtentsHaveNoBounds) {
    const auto factory = static_cast<int32_t>(std::atoi(std::getenv("DORVEX_TEST_FACTORY_PID")));
    DriverProcess driver(onLinux());
    ASSERT_FALSE(windowOf(driver, factory).is_null());
    const Json tree =
        readWhenReady(driver, "desktop_get_ui_tree", {{"appPid", factory}, {"maxDepth", 20}});
    ASSERT_EQ(tree["ok"], true) << tree.dump().substr(0, 400);
    int nodes = 0;
    int unplaced = 0;
    eachNode(tree["result"]["tree"], [&](const Json& node) {
        ++nodes;
        if (!node.contains("bounds")) {
            ++unplaced;
            return;
        }
        EXPECT_GT(node["bounds"]["x"].get<double>(), -100000) << node.dump().substr(0, 300);
        EXPECT_GT(node["bounds"]["y"].get<double>(), -100000) << node.dump().substr(0, 300);
    });
    EXPECT_GT(nodes, 100);
    EXPECT_GT(unplaced, 50); // the hidden pages' elements are there, only without bounds
}

// An X client without AT-SPI is answered the same way by pid, by bundle id and by window: it
// exposes no accessibility, and the message says to capture and click instead. GTK 4's widget
// factory does not register with this desktop's AT-SPI registry; it is either read as any
// GTK 4 window or refused the same way, never answered with a node of nothing.
TEST_F(LinuxWindows, AppsWithoutAccessibilityAreRefusedByPidAsByWindow) {
    const std::string byApp =
        " could not be read (window_not_found): it exposes no accessibility (it may not be ready "
        "yet, or it has none). Nothing was read. If it stays so, capture its window "
        "(desktop_capture_screen) and click by coordinates (desktop_send_input) instead.";
    LaunchedApp xterm({"xterm"});
    LaunchedApp widgetFactory({"gtk4-widget-factory"});
    DriverProcess driver(onLinux());
    for (const LaunchedApp* app : {&xterm, &widgetFactory}) {
        const Json window = windowOf(driver, app->pid());
        ASSERT_FALSE(window.is_null()) << "no X window";
        const Json tree = read(driver, "desktop_get_ui_tree", {{"appPid", app->pid()}});
        if (app == &widgetFactory && tree["ok"] == true) {
            EXPECT_EQ(tree["result"]["tree"]["role"], "AXWindow") << tree.dump().substr(0, 400);
            EXPECT_TRUE(inside(tree["result"]["tree"]["bounds"], window));
            continue;
        }
        const std::string message = "App " + std::to_string(app->pid()) + byApp;
        for (const char* actionType : {"desktop_get_ui_tree", "desktop_find_elements"}) {
            const Json answer = read(driver, actionType, {{"appPid", app->pid()}});
            EXPECT_EQ(answer["ok"], false) << answer.dump();
            EXPECT_EQ(answer["error"]["code"], "window_not_found");
            EXPECT_EQ(answer["error"]["message"], message);
        }
        const Json byWindow =
            read(driver, "desktop_get_ui_tree", {{"windowId", window["windowId"]}});
        EXPECT_EQ(byWindow["error"]["code"], "window_not_found") << byWindow.dump();
        EXPECT_NE(byWindow["error"]["message"].get<std::string>().find(
                      "its app exposes no accessibility (it may not be ready yet, or it has none; "
                      "if it stays so, capture the window"),
                  std::string::npos)
            << byWindow.dump();
    }
}

} // namespace
} // namespace dorvex::testing
