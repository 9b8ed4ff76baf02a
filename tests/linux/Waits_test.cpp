// "desktop_wait_for" on the test desktop: the driver waits for a dialog the test opens only
// after the wait was sent, finds its button once AT-SPI has it, and sees it go when the test
// closes it; meanwhile other requests are answered at once.
#include "linux/LaunchedApp.h"
#include "support/DriverProcess.h"

#include <chrono>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

namespace dorvex::testing {
namespace {

using namespace std::chrono_literals;

DriverOptions onLinux() {
    DriverOptions options;
    options.env = {{"DORVEX_PLATFORM", "linux"}};
    return options;
}

std::string waitLine(const std::string& id, Json action) {
    action["actionType"] = "desktop_wait_for";
    return Json{{"jsonrpc", "2.0"},
                {"id", id},
                {"method", "automation.execute"},
                {"params", {{"action", action}}}}
        .dump();
}

// The bundle id the driver gives the shared zenity dialog (the executable's name unless GTK
// publishes an application id), read once it is listed.
std::string zenityBundleId(DriverProcess& driver, int32_t pid) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline) {
        Json answer = driver.execute({{"actionType", "desktop_list_apps"}});
        for (const Json& app : answer["result"].value("apps", Json::array())) {
            if (app.value("pid", 0) == pid && app["bundleId"].is_string()) {
                return app["bundleId"].get<std::string>();
            }
        }
        std::this_thread::sleep_for(200ms);
    }
    return "";
}

class LinuxWaits : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr || std::getenv("DORVEX_TEST_ENTRY_PID") == nullptr) {
            GTEST_SKIP() << "no desktop: run through scripts/linux-desktop.sh";
        }
    }
};

TEST_F(LinuxWaits, ADialogOpenedAfterTheWaitIsMetAndItsGoingToo) {
    DriverProcess driver(onLinux());
    const std::string bundleId = zenityBundleId(
        driver, static_cast<int32_t>(std::atoi(std::getenv("DORVEX_TEST_ENTRY_PID"))));
    ASSERT_FALSE(bundleId.empty()) << "the shared zenity dialog is not listed";

    const std::string title = "Dorvex waited for this";
    driver.send(waitLine("dialog", {{"condition", "window_appears"},
                                    {"appBundleId", bundleId},
                                    {"windowTitle", title},
                                    {"timeout", 30000}}));
    // Pending, it holds nothing up.
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(driver.request("system.ping")["result"]["platform"], "linux");
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 5s);

    LaunchedApp app({"zenity", "--info", "--title=" + title, "--text=Waited"});
    std::optional<Json> answer = driver.readLine(40s);
    ASSERT_TRUE(answer);
    ASSERT_EQ((*answer)["id"], "dialog");
    const Json& met = (*answer)["result"];
    ASSERT_EQ(met["ok"], true)
        << met.dump() << "\nwindows: "
        << driver.execute({{"actionType", "desktop_list_windows"}, {"appPid", app.pid()}}).dump()
        << "\napps: " << driver.execute({{"actionType", "desktop_list_apps"}}).dump();
    EXPECT_EQ(met["result"]["window"]["title"], title);
    EXPECT_EQ(met["result"]["window"]["ownerPid"], app.pid());

    // Its button, once AT-SPI has it, with a path that acts on it.
    const Json button = driver.execute({{"actionType", "desktop_wait_for"},
                                        {"condition", "element_appears"},
                                        {"appPid", app.pid()},
                                        {"title", "OK"},
                                        {"timeout", 30000}});
    ASSERT_EQ(button["ok"], true) << button.dump();
    EXPECT_TRUE(button["result"]["element"]["path"].is_array()) << button.dump();

    driver.send(waitLine(
        "gone", {{"condition", "window_disappears"}, {"appPid", app.pid()}, {"timeout", 30000}}));
    app.stop();
    answer = driver.readLine(40s);
    ASSERT_TRUE(answer);
    EXPECT_EQ((*answer)["id"], "gone");
    EXPECT_EQ((*answer)["result"]["ok"], true) << answer->dump();
}

} // namespace
} // namespace dorvex::testing
