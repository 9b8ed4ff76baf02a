// How the driver's accessibility calls treat real applications on the test desktop: an app
// that stops answering (SIGSTOP) is reported as such in seconds without holding up requests on
// other apps; reading a GTK 3 app never asks an element through an interface it lacks (GTK
// logs a critical for that, and an app run with G_DEBUG=fatal-criticals dies of it); and
// another accessibility client connecting changes no tree and no path.
#include "linux/LaunchedApp.h"
#include "linux/RealDesktop.h"
#include "support/DriverProcess.h"
#include "support/Scenarios.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace dorvex::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The window's tree once it holds a node that `matches`; null if it never does.
Json treeWith(DriverProcess& driver, const Json& window,
              const std::function<bool(const Json&)>& matches) {
    return waitFor([&]() -> Json {
        Json tree = treeOf(driver, window);
        bool found = false;
        eachNode(tree["result"]["tree"], [&](const Json& node) { found = found || matches(node); });
        return found ? tree : Json();
    });
}

// Every node's role and path, in the tree's order: what a controller keeps of a tree.
std::vector<std::pair<std::string, Json>> rolesAndPaths(const Json& tree) {
    std::vector<std::pair<std::string, Json>> nodes;
    eachNode(tree["result"]["tree"], [&](const Json& node) {
        nodes.emplace_back(node["role"].is_string() ? node["role"].get<std::string>() : "",
                           node.value("path", Json()));
    });
    return nodes;
}

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string fileText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class AppCalls : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr || pidFrom("DORVEX_TEST_FACTORY_PID") == 0) {
            GTEST_SKIP() << "no desktop: run through scripts/linux-desktop.sh";
        }
    }
    const int32_t factory = pidFrom("DORVEX_TEST_FACTORY_PID");
};

TEST_F(AppCalls, AStoppedAppIsReportedAsNotRespondingInSecondsAndHoldsNoOtherAppUp) {
    LaunchedApp app({"zenity", "--entry", "--title=Dorvex stopped", "--text=Name"});
    DriverProcess driver(onLinux());
    Json window = windowOf(driver, app.pid(), "Dorvex stopped");
    ASSERT_FALSE(window.is_null());
    Json tree = treeWith(driver, window, [](const Json& n) { return n["role"] == "AXTextField"; });
    ASSERT_FALSE(tree.is_null());
    const Json field = findNode(tree["result"]["tree"], "role", "AXTextField");
    Json healthy = windowOf(driver, factory);
    ASSERT_FALSE(healthy.is_null());

    app.freeze();
    const Json setValue = {{"actionType", "desktop_set_element_value"},
                           {"elementPath", field["path"]},
                           {"value", "Ada"}};
    struct Request {
        const char* what;
        Json action;
    };
    const Request requests[] = {
        {"tree", {{"actionType", "desktop_get_ui_tree"}, {"windowId", window["windowId"]}}},
        {"tree by app", {{"actionType", "desktop_get_ui_tree"}, {"appPid", app.pid()}}},
        {"search", {{"actionType", "desktop_find_elements"}, {"windowId", window["windowId"]}}},
        {"set value", setValue},
        {"press",
         {{"actionType", "desktop_invoke_element_action"},
          {"elementPath", field["path"]},
          {"elementAction", "AXPress"}}},
    };
    for (const Request& request : requests) {
        const auto start = Clock::now();
        Json answer = driver.execute(request.action);
        const double took = secondsSince(start);
        EXPECT_EQ(answer["error"].value("code", ""), "app_not_responding")
            << request.what << ": " << answer.dump();
        EXPECT_EQ(answer["error"].value("retryable", false), true) << request.what;
        // Not a speed figure: the fault was time-outs stacked into 21 seconds.
        EXPECT_LT(took, 6.0) << request.what;

        // Meanwhile a healthy app is read as fast as ever: nothing waits for the stopped one.
        const auto healthyStart = Clock::now();
        Json other = treeOf(driver, healthy, 3);
        EXPECT_EQ(other["ok"], true) << other.dump().substr(0, 300);
        EXPECT_LT(secondsSince(healthyStart), 2.5) << "after " << request.what;
    }

    // Once it answers again, the same path works.
    app.thaw();
    Json set = waitFor(
        [&]() -> Json {
            Json answer = driver.execute(setValue);
            return answer["ok"] == true ? answer : Json();
        },
        15s);
    EXPECT_EQ(set["ok"], true) << driver.execute(setValue).dump();
}

TEST_F(AppCalls, ReadingAGtk3AppWithFatalCriticalsLeavesItRunningAndItsLogClean) {
    const std::string log = std::filesystem::temp_directory_path() /
                            ("dorvex-criticals-" + std::to_string(::getpid()) + ".log");
    LaunchedApp app({"sh", "-c",
                     "exec zenity --forms --title='Dorvex criticals' --text=Form "
                     "--add-entry=Name --add-password=Secret --add-calendar=Day "
                     "--add-list=Pick --list-values='a|b|c' 2>" +
                         log},
                    {{"G_DEBUG", "fatal-criticals"}});
    DriverProcess driver(onLinux());
    Json window = windowOf(driver, app.pid(), "Dorvex criticals");
    ASSERT_FALSE(window.is_null());
    Json tree = treeWith(driver, window, [](const Json& n) { return n["role"] == "AXTextField"; });
    ASSERT_FALSE(tree.is_null());
    size_t nodes = 0;
    eachNode(tree["result"]["tree"], [&](const Json&) { ++nodes; });
    EXPECT_GT(nodes, 20u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(treeOf(driver, window)["ok"], true);
        EXPECT_EQ(driver.execute({{"actionType", "desktop_find_elements"},
                                  {"windowId", window["windowId"]},
                                  {"limit", 100}})["ok"],
                  true);
        EXPECT_EQ(driver.execute({{"actionType", "desktop_find_elements"},
                                  {"appPid", app.pid()},
                                  {"role", "button"}})["ok"],
                  true);
    }
    // An element without actions is asked for none: pressing a label is refused up front.
    const Json label = findNode(tree["result"]["tree"], "role", "AXStaticText");
    if (!label.is_null()) {
        Json press = driver.execute({{"actionType", "desktop_invoke_element_action"},
                                     {"elementPath", label["path"]},
                                     {"elementAction", "AXPress"}});
        EXPECT_EQ(press["error"].value("code", ""), "unsupported_action") << press.dump();
    }
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(app.running()) << fileText(log);
    EXPECT_EQ(fileText(log).find("CRITICAL"), std::string::npos) << fileText(log);
    std::filesystem::remove(log);
}

TEST_F(AppCalls, AnotherAccessibilityClientChangesNoTreeAndNoPath) {
    // A text editor: its text area sits in a scroll pane beside the pane's scroll bars, whose
    // place GTK's bulk answer does not know.
    LaunchedApp app({"mousepad", "--disable-server"});
    DriverProcess driver(onLinux());
    Json window = windowOf(driver, app.pid());
    ASSERT_FALSE(window.is_null());
    Json before = treeWith(driver, window, [](const Json& n) { return n["role"] == "AXTextArea"; });
    ASSERT_FALSE(before.is_null());
    const Json area = findNode(before["result"]["tree"], "role", "AXTextArea");

    // A client of its own: it walks the app's windows, then stays connected until stopped.
    const std::string ready =
        std::filesystem::temp_directory_path() / ("dorvex-client-" + std::to_string(::getpid()));
    std::filesystem::remove(ready);
    const std::string script = "import pyatspi, time\n"
                               "desktop = pyatspi.Registry.getDesktop(0)\n"
                               "def walk(node, depth):\n"
                               "    if depth > 30: return\n"
                               "    node.getRoleName(); node.name; node.getState()\n"
                               "    for child in node: walk(child, depth + 1)\n"
                               "for app in desktop:\n"
                               "    if app is not None and app.get_process_id() == " +
                               std::to_string(app.pid()) +
                               ": walk(app, 0)\n"
                               "open('" +
                               ready +
                               "', 'w').close()\n"
                               "time.sleep(120)\n";
    LaunchedApp client({"/usr/bin/python3", "-c", script});
    const bool connected =
        !waitFor([&]() -> Json { return std::filesystem::exists(ready) ? Json(true) : Json(); },
                 30s)
             .is_null();
    ASSERT_TRUE(connected) << "the other client never walked the app";

    Json after = treeOf(driver, window);
    ASSERT_EQ(after["ok"], true);
    EXPECT_EQ(rolesAndPaths(after), rolesAndPaths(before));
    Json set = driver.execute({{"actionType", "desktop_set_element_value"},
                               {"elementPath", area["path"]},
                               {"value", "still here"}});
    EXPECT_EQ(set["ok"], true) << set.dump();
    std::filesystem::remove(ready);
}

} // namespace
} // namespace dorvex::testing
