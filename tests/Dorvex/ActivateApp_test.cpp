// "desktop_activate_app" in-process over a workspace whose frontmost app changes only after a
// number of run-loop passes, with a clock that moves only when the driver sleeps: the wait is
// bounded, passes the run loop between reads and names what stayed in front.
#include "support/FakePlatform.h"
#include "support/InProcessDriver.h"

#include <gtest/gtest.h>
#include <map>

namespace dorvex {
namespace {

using platform::RunningApplication;

// Builds a RunningApplication from a pid, a bundle id and a name; every other field keeps its
// default.
RunningApplication application(int32_t pid, const char* bundleId, const char* name) {
    RunningApplication app;
    app.pid = pid;
    app.bundleIdentifier = bundleId;
    app.localizedName = name;
    return app;
}

// A workspace with two apps, 100 in front, whose front app changes only after a set number of
// run-loop passes once an activation is accepted. The counters let a test check how often the
// driver activated and passed the run loop.
class StagedWorkspace : public testing::NoWorkspace {
public:
    std::map<int32_t, RunningApplication> apps{
        {100, application(100, "com.example.Front", "Front")},
        {200, application(200, "com.example.Editor", "Editor")},
    };
    int32_t front = 100;
    bool accepts = true;
    // Zero brings the app forward inside activateApplication itself. With -1 the countdown starts
    // below one, so the `countdown_ > 0` test in runMainRunLoopOnce never holds and the app never
    // comes forward.
    int passesToComeForward = 0; // after an accepted activation; -1: never
    int activations = 0;
    int passes = 0;

    std::optional<RunningApplication> runningApplicationWithPid(int32_t pid) override {
        auto found = apps.find(pid);
        if (found == apps.end()) return std::nullopt;
        return found->second;
    }
    std::vector<RunningApplication>
    runningApplicationsWithBundleId(const std::string& bundleId) override {
        std::vector<RunningApplication> found;
        for (const auto& [pid, app] : apps) {
            if (app.bundleIdentifier == bundleId) found.push_back(app);
        }
        return found;
    }
    std::optional<RunningApplication> frontmostApplication() override {
        return runningApplicationWithPid(front);
    }
    // Every call is counted, refused ones too. An accepted call records the pid and arms the
    // countdown; a countdown of zero switches the front app at once, so no pass is needed.
    bool activateApplication(int32_t pid) override {
        ++activations;
        if (!accepts) return false;
        pending_ = pid;
        countdown_ = passesToComeForward;
        if (countdown_ == 0) front = pid;
        return true;
    }
    // Each pass is counted. It moves the countdown only while an activation is pending and the
    // count is still positive; the pass that takes it to zero puts the pending app in front. With
    // 3, that is the third pass.
    bool runMainRunLoopOnce() override {
        ++passes;
        if (pending_ && countdown_ > 0 && --countdown_ == 0) front = *pending_;
        return false;
    }

private:
    // The pid of the last accepted activation and the passes still left before it comes forward.
    std::optional<int32_t> pending_;
    int countdown_ = 0;
};

// The members are built in declaration order, so the workspace exists before the fake platform
// built from it, and the platform before the driver.
struct Staged {
    StagedWorkspace workspace;
    testing::FakePlatform platform{workspace};
    testing::InProcessDriver driver{platform.platform()};
    double clock = 0;

    // The driver's clock reads `clock`, and its sleeps only advance it. No real time passes, and
    // the time waited is exactly the sum of the sleeps the driver asked for.
    Staged() {
        driver.driver().uptime = [this] { return clock; };
        driver.driver().sleep = [this](double seconds) { clock += seconds; };
    }
    Json activate(Json action) {
        action["actionType"] = "desktop_activate_app";
        return driver.execute(std::move(action));
    }
};

// The activation is accepted once and the app comes forward on the third pass. `passes` staying at
// 3 shows the driver stops passing the run loop as soon as the app is in front.
TEST(ActivateApp, WaitsUntilTheAppIsInFrontPassingTheRunLoopAndNoLonger) {
    Staged staged;
    staged.workspace.passesToComeForward = 3;
    const Json answer = staged.activate({{"appPid", 200}});
    ASSERT_EQ(answer["ok"], true) << answer.dump();
    EXPECT_EQ(answer["result"]["frontmostPid"], 200);
    EXPECT_EQ(answer["result"]["bundleId"], "com.example.Editor");
    EXPECT_EQ(answer["result"]["waitedMs"], 40); // two pauses: it came with the third pass
    EXPECT_EQ(staged.workspace.passes, 3);
    EXPECT_EQ(staged.workspace.activations, 1);
}

// Each case names its input, how the workspace behaves and the expected error. It also gives how
// many activations were made and the seconds slept. Input errors and apps not running fail before
// any activation. A refusal by the system fails without any wait, and with timeout 0 the driver
// activates once and does not sleep.
TEST(ActivateApp, RefusalsSayWhyAndWaitOnlyAsLongAsAsked) {
    struct Case {
        const char* name;
        Json action;
        bool accepts;
        int passesToComeForward;
        std::string code;
        bool retryable;
        int activations;
        double waitedSeconds;
        std::string inMessage;
    } cases[] = {
        {"declined by the system",
         {{"appPid", 200}},
         false,
         0,
         "activation_refused",
         false,
         1,
         0,
         "App Editor (pid 200)"},
        {"never comes forward: the default two seconds",
         {{"appPid", 200}},
         true,
         -1,
         "activation_timeout",
         true,
         1,
         2.0,
         "app 100 is in front"},
        {"never comes forward: a shorter time-out",
         {{"appPid", 200}, {"timeout", 300}},
         true,
         -1,
         "activation_timeout",
         true,
         1,
         0.3,
         "within 300 ms"},
        {"too slow for no wait at all",
         {{"appPid", 200}, {"timeout", 0}},
         true,
         2,
         "activation_timeout",
         true,
         1,
         0,
         "within 0 ms"},
        {"not running", {{"appPid", 300}}, true, 0, "app_not_running", false, 0, 0, ""},
        {"a bundle id nobody has",
         {{"appBundleId", "com.example.None"}},
         true,
         0,
         "app_not_running",
         false,
         0,
         0,
         ""},
        {"pid and bundle id of different apps",
         {{"appPid", 200}, {"appBundleId", "com.example.Front"}},
         true,
         0,
         "invalid_input",
         false,
         0,
         0,
         ""},
        {"no app named", Json::object(), true, 0, "invalid_input", false, 0, 0, "appPid"},
        {"a time-out past ten seconds",
         {{"appPid", 200}, {"timeout", 10001}},
         true,
         0,
         "invalid_input",
         false,
         0,
         0,
         "10000"},
        {"a malformed pid",
         {{"appPid", "two hundred"}},
         true,
         0,
         "invalid_input",
         false,
         0,
         0,
         "appPid"},
    };
    // A fresh Staged per case, so the counters, the clock and the front app all start over.
    for (const Case& c : cases) {
        Staged staged;
        staged.workspace.accepts = c.accepts;
        staged.workspace.passesToComeForward = c.passesToComeForward;
        const Json answer = staged.activate(c.action);
        EXPECT_EQ(answer["ok"], false) << c.name;
        EXPECT_EQ(answer["error"]["code"], c.code) << c.name << ": " << answer.dump();
        EXPECT_EQ(answer["error"]["retryable"], c.retryable) << c.name;
        // An empty inMessage matches any message, since finding an empty string returns 0.
        EXPECT_NE(answer["error"]["message"].get<std::string>().find(c.inMessage),
                  std::string::npos)
            << c.name << ": " << answer.dump();
        EXPECT_EQ(staged.workspace.activations, c.activations) << c.name;
        EXPECT_NEAR(staged.clock, c.waitedSeconds, 1e-9) << c.name;
        // No refusal leaves another app in front: 100 stays there in every case.
        EXPECT_EQ(staged.workspace.front, 100) << c.name;
    }
}

// The surrounding spaces do not stop the bundle id from naming Editor. With the default zero
// passes it is in front at once, so nothing is waited.
TEST(ActivateApp, TheBundleIdAloneNamesTheApp) {
    Staged staged;
    const Json answer = staged.activate({{"appBundleId", " com.example.Editor "}});
    ASSERT_EQ(answer["ok"], true) << answer.dump();
    EXPECT_EQ(answer["result"]["frontmostPid"], 200);
    EXPECT_EQ(answer["result"]["waitedMs"], 0);
}

} // namespace
} // namespace dorvex
