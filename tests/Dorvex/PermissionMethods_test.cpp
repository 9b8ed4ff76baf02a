// "permissions.status", "permissions.request", "permissions.openSettings" and the two
// automation-target methods, in-process on simulated desktops.
#include "support/InProcessDriver.h"
#include "support/SimDesktops.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace dorvex::testing {
namespace {

using platform::sim::SimDesktop;
using platform::sim::testing::desktopFrom;

// The example app bundles in the source tree that the simulated apps point at.
const std::string bundles = std::string(DORVEX_SOURCE_DIR) + "/examples/bundles/";

// Three running apps: TextEdit with a name, Plain with the Calculator bundle and no name, and Odd
// with no bundle path; two installed apps that are not running; and the given permission and Apple
// event answers.
Json desktop(Json permissions = Json::object(), Json appleEvents = Json::object()) {
    // Callers pass {} for a Json argument, which makes null, so null is turned back into an empty
    // object.
    if (permissions.is_null()) permissions = Json::object();
    if (appleEvents.is_null()) appleEvents = Json::object();
    return Json{
        {"apps",
         {{{"pid", 501},
           {"bundleId", "com.apple.TextEdit"},
           {"name", "TextEdit"},
           {"bundlePath", bundles + "TextEdit.app"}},
          {{"pid", 600},
           {"bundleId", "com.example.Plain"},
           {"bundlePath", bundles + "Calculator.app"}},
          {{"pid", 700}, {"bundleId", "com.example.Odd"}}}},
        {"installedApps",
         {{{"bundleId", "com.example.Legacy"}, {"bundlePath", bundles + "Legacy.app"}},
          {{"bundleId", "com.apple.calculator"}, {"bundlePath", bundles + "Calculator.app"}}}},
        {"permissions", std::move(permissions)},
        {"appleEvents", std::move(appleEvents)}};
}

// Picks the simulator's logged events whose "event" field equals `name`, in log order.
std::vector<Json> eventsNamed(const SimDesktop& sim, const std::string& name) {
    std::vector<Json> found;
    for (const Json& event : sim.events()) {
        if (event["event"] == name) found.push_back(event);
    }
    return found;
}

// A stand-in for the driver's own executable that counts its starts and exits with `status`.
std::string probeScript(const TempDir& directory, int status) {
    // The status is part of the file name so probes with different statuses do not overwrite each
    // other.
    const std::string path = directory.file("probe-" + std::to_string(status) + ".sh");
    // Each run appends its first argument as one line to the shared "probes" file, which probeRuns
    // then reads.
    std::ofstream(path) << "#!/bin/sh\necho \"$1\" >> '" << directory.file("probes") << "'\nexit "
                        << status << "\n";
    // Owner read, write and execute, so the driver can run the script.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
}

// Counts the probe's runs and checks that each was started with the screen-capture probe flag.
int probeRuns(const TempDir& directory) {
    std::ifstream file(directory.file("probes"));
    int count = 0;
    for (std::string line; std::getline(file, line);) {
        EXPECT_EQ(line, "--probe-screen-capture");
        ++count;
    }
    return count;
}

// Screen capture is not granted, the driver's own executable is the probe script, and the clock is
// a member the test moves by hand.
struct Probing {
    TempDir scratch;
    std::unique_ptr<SimDesktop> sim;
    std::unique_ptr<InProcessDriver> driver;
    // A fixed starting time; the test measures probe throttling by adding seconds to it.
    std::chrono::system_clock::time_point now{std::chrono::hours(24 * 365 * 54)};

    explicit Probing(int probeStatus) {
        sim = desktopFrom(desktop(Json{{"screenCapture", false}}));
        const std::string executable = probeScript(scratch, probeStatus);
        driver = std::make_unique<InProcessDriver>(
            sim->facets(), [&](ProcessSettings& settings, const std::filesystem::path&) {
                settings.ownExecutablePath = executable;
            });
        // The driver reads the clock through this lambda, so changes to `now` take effect on the
        // next request.
        driver->driver().now = [this] { return now; };
    }
    // With a null `grantProbe` the parameter is left out entirely; the first item of the answer is
    // returned.
    Json screenCapture(const char* grantProbe) {
        Json params{{"targets", {{{"kind", "screen_capture"}}}}};
        if (grantProbe) params["grantProbe"] = grantProbe;
        return driver->request("permissions.status", params)["result"]["items"][0];
    }
};

TEST(PermissionsStatus, WithoutParamsChecksTheFourDefaultTargets) {
    auto sim = desktopFrom(desktop(Json{{"listenEvent", false}}));
    InProcessDriver driver(sim->facets());
    // The fixed clock comes back as "checkedAt" in milliseconds.
    const auto at =
        std::chrono::system_clock::time_point(std::chrono::milliseconds(1'765'324'800'123));
    driver.driver().now = [at] { return at; };
    // An empty object, an empty array, a string and a list holding an automation target with no
    // bundle ID plus a non-object all give the same four default items, each with its own scope.
    for (const Json& params :
         {Json::object(), Json{{"targets", Json::array()}}, Json{{"targets", "accessibility"}},
          Json{{"targets", {{{"kind", "automation"}}, 5}}}}) {
        EXPECT_EQ(driver.request("permissions.status", params)["result"], Json::parse(R"({
            "platform":"darwin","supported":true,"items":[
            {"kind":"accessibility","scope":"desktop:global","status":"granted"},
            {"kind":"screen_capture","scope":"screen:capture","status":"granted"},
            {"kind":"listen_event","scope":"input:listen","status":"not_granted"},
            {"kind":"post_event","scope":"input:synthesize","status":"granted"}],
            "checkedAt":1765324800123})"))
            << params.dump();
    }
}

// With TextEdit's Apple event answer -1743 it reads not_granted, Odd with no answer reads granted,
// Legacy, which is not running, reads unknown, and a target with no bundle ID reads unknown at
// desktop global scope.
TEST(PermissionsStatus, AutomationTargetsInOrder) {
    auto sim = desktopFrom(desktop({}, Json{{"com.apple.TextEdit", -1743}}));
    InProcessDriver driver(sim->facets());
    Json items = driver.request(
        "permissions.status",
        Json{{"targets",
              {{{"kind", "automation"}, {"targetBundleId", "com.apple.TextEdit"}},
               {{"kind", "automation"}, {"targetBundleId", "com.example.Odd"}, {"scope", " mine "}},
               {{"kind", "automation"}, {"targetBundleId", "com.example.Legacy"}},
               {{"kind", "automation"}}}}})["result"]["items"];
    // A given scope is trimmed (" mine " becomes "mine"); without one the scope is "app:" plus the
    // bundle ID.
    EXPECT_EQ(items, Json::parse(R"([
        {"kind":"automation","scope":"app:com.apple.TextEdit","status":"not_granted",
         "targetBundleId":"com.apple.TextEdit"},
        {"kind":"automation","scope":"mine","status":"granted","targetBundleId":"com.example.Odd"},
        {"kind":"automation","scope":"app:com.example.Legacy","status":"unknown",
         "targetBundleId":"com.example.Legacy"},
        {"kind":"automation","scope":"desktop:global","status":"unknown"}])"));
    EXPECT_TRUE(eventsNamed(*sim, "automationPrompt").empty()); // a status never prompts
}

// Without grantProbe nothing runs; "throttled" runs the probe unless it ran within the last thirty
// seconds; "now", trimmed or not, runs it every time; an unknown value such as "sometimes" runs
// nothing.
TEST(PermissionsStatus, ThrottledProbesOncePerThirtySecondsAndNowEveryTime) {
    // Exit status 42 leads to needs_restart with the driver to restart.
    Probing probing(42);
    EXPECT_EQ(probing.screenCapture(nullptr),
              Json::parse(R"({"kind":"screen_capture","scope":"desktop:global",
                              "status":"not_granted"})"));
    EXPECT_EQ(probeRuns(probing.scratch), 0);
    EXPECT_EQ(probing.screenCapture("throttled"),
              Json::parse(R"({"kind":"screen_capture","scope":"desktop:global",
                              "status":"needs_restart","restart":"driver"})"));
    probing.now += std::chrono::seconds(10);
    // Ten seconds later the throttled request runs no probe and the earlier needs_restart is not
    // remembered.
    EXPECT_EQ(probing.screenCapture("throttled")["status"], "not_granted");
    EXPECT_EQ(probeRuns(probing.scratch), 1);
    EXPECT_EQ(probing.screenCapture("now")["restart"], "driver");
    EXPECT_EQ(probing.screenCapture(" now ")["restart"], "driver");
    EXPECT_EQ(probeRuns(probing.scratch), 3);
    EXPECT_EQ(probing.screenCapture("sometimes")["status"], "not_granted");
    // Forty-one seconds after the first probe and thirty-one after the last, the throttled probe
    // runs again.
    probing.now += std::chrono::seconds(31);
    EXPECT_EQ(probing.screenCapture("throttled")["status"], "needs_restart");
    EXPECT_EQ(probeRuns(probing.scratch), 4);
}

// Exit status 1 keeps the status not_granted; three identical targets in one request with "now"
// still run the probe once.
TEST(PermissionsStatus, OneRequestProbesOnceAndAProbeSayingNoChangesNothing) {
    Probing probing(1);
    Json three = Json::array();
    for (int i = 0; i < 3; ++i)
        three.push_back(Json{{"kind", "screen_capture"}});
    Json items = probing.driver->request(
        "permissions.status", Json{{"targets", three}, {"grantProbe", "now"}})["result"]["items"];
    for (const Json& item : items)
        EXPECT_EQ(item["status"], "not_granted");
    EXPECT_EQ(probeRuns(probing.scratch), 1);
}

// post_event with prompt false only checks and reports not_granted without prompting.
TEST(PermissionsRequest, PromptsOrPreflightsByKindAndReadsTheItemAgain) {
    auto sim =
        desktopFrom(desktop(Json{{"screenCapture", false},
                                 {"listenEvent", {{"granted", false}, {"grantOnRequest", true}}},
                                 {"postEvent", false}}));
    InProcessDriver driver(sim->facets());
    auto request = [&](Json params) {
        return driver.request("permissions.request", params)["result"];
    };

    Json post = request({{"kind", "post_event"}, {"prompt", false}});
    EXPECT_EQ(post["ok"], false);
    EXPECT_EQ(post["item"], Json::parse(R"({"kind":"post_event","scope":"desktop:global",
                                           "status":"not_granted"})"));
    // The string "0" counts as false, so no permission request is logged.
    Json screen = request({{"kind", "screen_capture"}, {"prompt", "0"}});
    EXPECT_EQ(screen["item"]["status"], "not_granted");
    EXPECT_TRUE(eventsNamed(*sim, "permissionRequest").empty()); // "0" does not prompt

    // Prompting for screen capture gives needs_restart with no restart field, and the following
    // status read reports needs_restart too.
    screen = request({{"kind", "screen_capture"}});
    EXPECT_EQ(screen["ok"], false);
    EXPECT_EQ(screen["item"], Json::parse(R"({"kind":"screen_capture","scope":"desktop:global",
                                             "status":"needs_restart"})"));
    EXPECT_EQ(
        driver.request(
            "permissions.status",
            Json{{"targets", {{{"kind", "screen_capture"}}}}})["result"]["items"][0]["status"],
        "needs_restart");

    // listen_event is granted on request in this scenario, so ok is true and the given scope
    // "keys" is kept.
    Json listen = request({{"kind", "listen_event"}, {"scope", "keys"}});
    EXPECT_EQ(listen["ok"], true);
    EXPECT_EQ(listen["item"], Json::parse(R"({"kind":"listen_event","scope":"keys",
                                             "status":"granted"})"));
    // Two requests prompted: screen capture and listen_event.
    EXPECT_EQ(eventsNamed(*sim, "permissionRequest").size(), 2u);
    EXPECT_TRUE(listen["requestedAt"].is_number_integer());
}

// TextEdit answers -1744 before a prompt and 0 after one, so only a request that prompts sees it
// granted.
TEST(PermissionsRequest, AutomationAsksTheRunningTarget) {
    auto sim =
        desktopFrom(desktop({}, Json{{"com.apple.TextEdit", {{"code", -1744}, {"onPrompt", 0}}}}));
    InProcessDriver driver(sim->facets());
    Json quiet =
        driver.request("permissions.request", Json{{"kind", "automation"},
                                                   {"targetBundleId", "com.apple.TextEdit"},
                                                   {"prompt", false}})["result"];
    EXPECT_EQ(quiet["ok"], false);
    EXPECT_EQ(quiet["item"]["status"], "not_granted");
    Json asked = driver.request(
        "permissions.request",
        Json{{"kind", "automation"}, {"targetBundleId", "com.apple.TextEdit"}})["result"];
    EXPECT_EQ(asked["ok"], true);
    EXPECT_EQ(asked["item"], Json::parse(R"({"kind":"automation","scope":"app:com.apple.TextEdit",
                                            "status":"granted","targetBundleId":"com.apple.TextEdit"})"));
    // Legacy is installed but not running, so it reads unknown and is never prompted, leaving a
    // single logged prompt.
    Json absent = driver.request(
        "permissions.request",
        Json{{"kind", "automation"}, {"targetBundleId", "com.example.Legacy"}})["result"];
    EXPECT_EQ(absent["ok"], false);
    EXPECT_EQ(absent["item"]["status"], "unknown");
    EXPECT_EQ(eventsNamed(*sim, "automationPrompt").size(), 1u);
}

// The user may leave the consent prompt up for as long as they like: the request answers that
// the user has not answered yet, the driver keeps serving, and a later request sees the answer.
TEST(RequestAutomationPermission, AnUnansweredPromptLeavesTheDriverServing) {
    // The prompt is answered after 300 ms but the driver waits only 20 ms, so each request returns
    // before the answer arrives.
    auto sim = desktopFrom(desktop(
        {},
        Json{{"com.apple.TextEdit", {{"code", -1744}, {"onPrompt", 0}, {"answerAfterMs", 300}}}}));
    InProcessDriver driver(sim->facets(),
                           [](ProcessSettings& settings, const std::filesystem::path&) {
                               settings.automationPromptWaitMs = 20;
                           });
    const Json bundle{{"bundleId", "com.apple.TextEdit"}};
    for (int turn = 0; turn < 2; ++turn) { // the second finds the first prompt still up
        SCOPED_TRACE(turn);
        // The pending answer reports the status and code from before the prompt.
        Json pending = driver.request("system.requestAutomationPermission", bundle)["result"];
        EXPECT_EQ(pending["errorCode"], "prompt_pending");
        EXPECT_EQ(pending["currentStatus"], "not_granted");
        EXPECT_EQ(pending["osStatus"], -1744);
        // The ping answering shows that the outstanding prompt does not block other requests.
        EXPECT_EQ(driver.request("system.ping")["result"]["ok"], true);
    }
    driver.driver().shared.automationPrompt.waitWhileRunning(); // the user answers
    Json answered = driver.request("system.requestAutomationPermission", bundle)["result"];
    // The answer 0 given after the prompt now reads as granted.
    EXPECT_EQ(answered["currentStatus"], "granted");
    EXPECT_FALSE(answered.contains("errorCode"));
    EXPECT_EQ(eventsNamed(*sim, "automationPrompt").size(), 2u) << "one prompt, then the answer";
}

TEST(OpenSettings, TriesLinksInOrderUntilOneOpens) {
    const std::string current =
        "x-apple.systempreferences:com.apple.settings.PrivacySecurity.extension";
    const std::string older = "x-apple.systempreferences:com.apple.preference.security";
    struct Case {
        Json refused;
        Json params;
        Json expected;
    };
    // For accessibility the four links are the current and older pages with the pane anchor, then
    // both pages without it.
    const Json fourAccessibility = {current + "?Privacy_Accessibility",
                                    older + "?Privacy_Accessibility", current, older};
    const std::vector<Case> cases = {
        {Json::array(),
         Json::object(),
         {{"ok", true},
          {"target", "Privacy_Accessibility"},
          {"openedURL", fourAccessibility[0]},
          {"attemptedURLs", fourAccessibility}}},
        {{current},
         Json{{"target", " Privacy_Accessibility "}},
         {{"ok", true},
          {"target", "Privacy_Accessibility"},
          {"openedURL", fourAccessibility[1]},
          {"attemptedURLs", fourAccessibility}}},
        {{"x-apple"},
         Json{{"target", 5}},
         {{"ok", false},
          {"target", "Privacy_Accessibility"},
          {"openedURL", nullptr},
          {"attemptedURLs", fourAccessibility}}},
        {Json::array(),
         Json{{"target", "screen_capture"}},
         {{"ok", true},
          {"target", "screen_capture"},
          {"openedURL", current},
          {"attemptedURLs", {current, older}}}},
        {Json::array(),
         Json{{"target", "Privacy_ScreenCapture"}},
         {{"ok", true},
          {"target", "Privacy_ScreenCapture"},
          {"openedURL", current + "?Privacy_ScreenCapture"},
          {"attemptedURLs",
           {current + "?Privacy_ScreenCapture", older + "?Privacy_ScreenCapture", current,
            older}}}},
    };
    for (const Case& c : cases) {
        Json scenario = desktop();
        scenario["refusedUrlPrefixes"] = c.refused;
        auto sim = desktopFrom(scenario);
        InProcessDriver driver(sim->facets());
        EXPECT_EQ(driver.request("permissions.openSettings", c.params)["result"], c.expected)
            << c.params.dump();
        // Links after the one that opened are never tried.
        const Json& attempted = c.expected["attemptedURLs"];
        size_t tried = attempted.size();
        for (size_t i = 0; i < attempted.size(); ++i) {
            if (attempted[i] == c.expected["openedURL"]) tried = i + 1;
        }
        EXPECT_EQ(eventsNamed(*sim, "openURL").size(), tried);
    }
}

TEST(AutomationTargetInfo, DescribesRunningInstalledAndUnknownApps) {
    auto sim = desktopFrom(desktop());
    InProcessDriver driver(sim->facets());
    auto info = [&](const char* bundleId) {
        return driver.request("system.automationTargetInfo",
                              Json{{"bundleId", bundleId}})["result"];
    };
    // The bundle ID is trimmed; a running app reports its pid, and a label only when it has a
    // name, as Plain below shows.
    EXPECT_EQ(info(" com.apple.TextEdit "), (Json{{"bundleId", "com.apple.TextEdit"},
                                                  {"running", true},
                                                  {"scriptability", "scriptable"},
                                                  {"bundleURL", bundles + "TextEdit.app"},
                                                  {"pid", 501},
                                                  {"label", "TextEdit"}}));
    EXPECT_EQ(info("com.example.Plain"), (Json{{"bundleId", "com.example.Plain"},
                                               {"running", true},
                                               {"scriptability", "not_scriptable"},
                                               {"bundleURL", bundles + "Calculator.app"},
                                               {"pid", 600}}));
    // An installed app that is not running still reports its bundle location; an app found nowhere
    // reports only the ID, running false and unknown scriptability.
    EXPECT_EQ(info("com.example.Legacy"), (Json{{"bundleId", "com.example.Legacy"},
                                                {"running", false},
                                                {"scriptability", "unknown"},
                                                {"bundleURL", bundles + "Legacy.app"}}));
    EXPECT_EQ(info("com.example.Nothing"), (Json{{"bundleId", "com.example.Nothing"},
                                                 {"running", false},
                                                 {"scriptability", "unknown"}}));
    EXPECT_TRUE(eventsNamed(*sim, "automationPrompt").empty());
}

// The bundle path is a file URL with a percent-escaped byte that is not UTF-8; the answer is a
// plain path with the trailing slash dropped and the byte replaced by U+FFFD.
TEST(AutomationTargetInfo, APathThatIsNotUtf8StillAnswers) {
    auto sim = desktopFrom(Json::parse(
        R"({"apps":[{"pid":9,"bundleId":"com.example.Bytes","bundlePath":"file:///tmp/caf%FF.app/"}]})"));
    InProcessDriver driver(sim->facets());
    Json answer =
        driver.request("system.automationTargetInfo", Json{{"bundleId", "com.example.Bytes"}});
    EXPECT_EQ(answer["result"]["bundleURL"], "/tmp/caf\uFFFD.app");
    EXPECT_EQ(answer["result"]["scriptability"], "unknown");
}

TEST(RequestAutomationPermission, OutcomesOfThePrompt) {
    struct Case {
        const char* why;
        std::string bundleId;
        Json appleEvents;
        Json expected;
    };
    // An object gives the Apple event code before ("code") and after ("onPrompt") the prompt,
    // while a bare number gives the same code for both; in these cases 0 reads granted, -1743 and
    // -1744 read not_granted, and -1712 reads unknown.
    const std::vector<Case> cases = {
        {"allowed at the prompt",
         "com.apple.TextEdit",
         {{"code", -1744}, {"onPrompt", 0}},
         {{"promptAttempted", true},
          {"running", true},
          {"scriptability", "scriptable"},
          {"priorStatus", "not_granted"},
          {"currentStatus", "granted"},
          {"osStatus", 0}}},
        {"denied at the prompt",
         "com.apple.TextEdit",
         {{"code", -1744}, {"onPrompt", -1743}},
         {{"promptAttempted", true},
          {"running", true},
          {"scriptability", "scriptable"},
          {"priorStatus", "not_granted"},
          {"currentStatus", "not_granted"},
          {"osStatus", -1743},
          {"errorCode", "prompt_denied"}}},
        {"revoked since",
         "com.apple.TextEdit",
         {{"code", 0}, {"onPrompt", -1744}},
         {{"promptAttempted", true},
          {"running", true},
          {"scriptability", "scriptable"},
          {"priorStatus", "granted"},
          {"currentStatus", "not_granted"},
          {"osStatus", -1744},
          {"errorCode", "prompt_denied"}}},
        {"another code",
         "com.apple.TextEdit",
         -1712,
         {{"promptAttempted", true},
          {"running", true},
          {"scriptability", "scriptable"},
          {"priorStatus", "unknown"},
          {"currentStatus", "unknown"},
          {"osStatus", -1712}}},
        {"not scriptable",
         "com.example.Plain",
         -1743,
         {{"promptAttempted", true},
          {"running", true},
          {"scriptability", "not_scriptable"},
          {"priorStatus", "not_granted"},
          {"currentStatus", "not_granted"},
          {"osStatus", -1743},
          {"errorCode", "not_scriptable"}}},
        {"not running",
         "com.example.Legacy",
         -1743,
         {{"promptAttempted", false},
          {"running", false},
          {"scriptability", "unknown"},
          {"priorStatus", "unknown"},
          {"currentStatus", "unknown"},
          {"errorCode", "target_not_running"}}},
    };
    for (const Case& c : cases) {
        auto sim = desktopFrom(desktop({}, Json{{c.bundleId, c.appleEvents}}));
        InProcessDriver driver(sim->facets());
        Json answer = driver.request("system.requestAutomationPermission",
                                     Json{{"bundleId", c.bundleId}})["result"];
        Json expected = c.expected;
        expected["bundleId"] = c.bundleId;
        // bundleURL depends on the bundle path, so it is dropped before the exact key comparison.
        answer.erase("bundleURL");
        // Equal sizes plus the per-key checks mean the answer has exactly the expected keys.
        EXPECT_EQ(answer.size(), expected.size()) << c.why << answer.dump();
        for (const auto& [key, value] : expected.items())
            EXPECT_EQ(answer[key], value) << c.why << " " << key;
        EXPECT_EQ(eventsNamed(*sim, "automationPrompt").size(),
                  c.expected["promptAttempted"] == true ? 1u : 0u)
            << c.why;
    }
}

// Each bad parameter must give the invalid-params code -32602 with exactly this message.
TEST(MethodErrors, EveryBadParameterMessage) {
    auto sim = desktopFrom(desktop());
    InProcessDriver driver(sim->facets());
    struct Case {
        std::string method;
        Json params;
        std::string message;
    };
    std::vector<Case> cases;
    // Kind matching is case-sensitive, a missing or non-string kind is rejected, and one unknown
    // kind fails the whole list.
    for (const Json& targets : {Json::array({{{"kind", "Accessibility"}}}),
                                Json::array({Json::object()}), Json::array({{{"kind", 5}}}),
                                Json::array({{{"kind", "accessibility"}}, {{"kind", "x"}}})}) {
        cases.push_back(
            {"permissions.status", Json{{"targets", targets}}, "target.kind is required"});
    }
    // Unlike scopes and bundle IDs, a request's kind is not trimmed, so " post_event" is rejected.
    for (const Json& params : {Json::object(), Json{{"kind", "Screen_capture"}}, Json{{"kind", 1}},
                               Json{{"kind", " post_event"}}}) {
        cases.push_back({"permissions.request", params, "kind is required"});
    }
    cases.push_back({"permissions.request", Json{{"kind", "automation"}, {"targetBundleId", "  "}},
                     "targetBundleId is required for automation permission"});
    // These four methods reject a missing, blank, non-string or null bundleId with the same
    // message.
    for (const char* method : {"system.appState", "app.launch", "system.automationTargetInfo",
                               "system.requestAutomationPermission"}) {
        for (const Json& params : {Json::object(), Json{{"bundleId", " \t"}}, Json{{"bundleId", 5}},
                                   Json{{"bundleId", nullptr}}}) {
            cases.push_back({method, params, "bundleId is required"});
        }
    }
    for (const Case& c : cases) {
        Json answer = driver.request(c.method, c.params);
        EXPECT_EQ(answer["error"], (Json{{"code", -32602}, {"message", c.message}}))
            << c.method << " " << c.params.dump();
    }
    // Rejected requests neither prompt nor launch anything.
    EXPECT_TRUE(eventsNamed(*sim, "permissionRequest").empty());
    EXPECT_TRUE(eventsNamed(*sim, "launch").empty());
}

} // namespace
} // namespace dorvex::testing
