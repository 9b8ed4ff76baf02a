// Apps that do not answer, in process on the simulated desktop: every call to an element of a
// hung app runs out its time-out on the driver's injected clock and answers cannot-complete,
// as a binding does when an app does not answer in time; a slow app answers each call after a
// while. Nothing sleeps: the clock only moves when a call "waits".
#include "DorvexCore/AppWaits.h"
#include "platform/sim/SimDesktop.h"
#include "support/InProcessDriver.h"
#include "support/Scenarios.h"

#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <set>

namespace dorvex {
namespace {

using platform::axerr::cannotComplete;
using testing::app;
using testing::axWindow;
using testing::element;
using testing::rect;
using testing::serverWindow;

// The simulated desktop's accessibility, with apps that hang or answer slowly.
class SlowAccessibility final : public platform::Accessibility {
public:
    // Wraps the desktop's own accessibility by reference, so the desktop must outlive this object.
    // Calls that do not go through answer are passed straight on, never wait and are never
    // counted.
    explicit SlowAccessibility(platform::Accessibility& inner) : inner_(inner) {}

    // Pids whose element calls never answer: each such call is charged its time-out on now and
    // returns cannot-complete without reaching the desktop.
    std::set<int32_t> hung;
    // Pids whose calls still reach the desktop but first add this delay to now.
    std::map<int32_t, double> slow; // seconds each call takes
    // The injected clock in seconds, read by the driver as its uptime. Only hung or slow calls
    // move it, so the difference between two readings is exactly the time those calls were
    // charged.
    double now = 1000;
    // Tests clear this before each request, so a count covers one request only.
    std::map<int32_t, int> asked; // calls that reached an app that hangs or is slow

    platform::Element createApplicationElement(int32_t pid) override {
        return inner_.createApplicationElement(pid);
    }
    platform::Element createSystemWideElement() override {
        return inner_.createSystemWideElement();
    }
    platform::AXElementResult copyElementAtPosition(const platform::Element& root,
                                                    platform::Point point) override {
        // The app is judged by the root element's pid, not by whichever element lies at the point.
        return answer(root, platform::AXElementResult{cannotComplete, {}},
                      [&] { return inner_.copyElementAtPosition(root, point); });
    }
    platform::AXPidResult elementPid(const platform::Element& element) override {
        // Pid lookups are never delayed, because answer relies on them to decide how every other
        // call behaves.
        return inner_.elementPid(element);
    }
    int32_t setMessagingTimeout(const platform::Element& element, double seconds) override {
        // Time-outs are kept per element pointer, so a time-out set on an app's element does not
        // cover that app's other elements; answer falls back to 3 seconds for those.
        timeouts_[element.raw()] = seconds;
        return inner_.setMessagingTimeout(element, seconds);
    }
    platform::AXAttributeResult copyAttributeValue(const platform::Element& element,
                                                   const std::string& attribute) override {
        return answer(element, platform::AXAttributeResult{cannotComplete, {}},
                      [&] { return inner_.copyAttributeValue(element, attribute); });
    }
    platform::AXAttributesResult
    copyMultipleAttributeValues(const platform::Element& element,
                                const std::vector<std::string>& attributes) override {
        return answer(element, platform::AXAttributesResult{cannotComplete, {}},
                      [&] { return inner_.copyMultipleAttributeValues(element, attributes); });
    }
    platform::AXNamesResult copyAttributeNames(const platform::Element& element) override {
        return answer(element, platform::AXNamesResult{cannotComplete, {}},
                      [&] { return inner_.copyAttributeNames(element); });
    }
    int32_t performAction(const platform::Element& element, const std::string& action) override {
        return answer(element, cannotComplete,
                      [&] { return inner_.performAction(element, action); });
    }
    int32_t setStringAttribute(const platform::Element& element, const std::string& attribute,
                               const std::string& value) override {
        return answer(element, cannotComplete,
                      [&] { return inner_.setStringAttribute(element, attribute, value); });
    }
    int32_t setAttributeValue(const platform::Element& element, const std::string& attribute,
                              const platform::AXValue& value) override {
        return answer(element, cannotComplete,
                      [&] { return inner_.setAttributeValue(element, attribute, value); });
    }
    bool sameElement(const platform::Element& a, const platform::Element& b) override {
        return inner_.sameElement(a, b);
    }
    platform::AXInstanceResult elementInstance(const platform::Element& element) override {
        return inner_.elementInstance(element);
    }
    bool hasWindowNumberFunction() override { return inner_.hasWindowNumberFunction(); }
    platform::AXWindowNumberResult elementWindowNumber(const platform::Element& element) override {
        return inner_.elementWindowNumber(element);
    }

private:
    // A hung app's call waits its whole time-out (3 seconds unless one was set on the element).
    template <class Result, class Forward>
    Result answer(const platform::Element& element, Result timedOut, Forward forward) {
        // Each wrapped call looks up its element's pid first; this lookup is not counted in asked.
        const int32_t pid = inner_.elementPid(element).pid;
        if (hung.count(pid)) {
            ++asked[pid];
            auto set = timeouts_.find(element.raw());
            // With a 0.5 second time-out set on the element, now moves from 1000 to 1000.5; with
            // none set, it moves to 1003.
            now += set == timeouts_.end() ? 3.0 : set->second;
            // The desktop is never asked, so a hung call has no effect, such as a value being set.
            return timedOut;
        }
        if (auto delay = slow.find(pid); delay != slow.end()) {
            ++asked[pid];
            // A slow app's delay is charged before the real call and is never capped by a
            // time-out, so the call always answers in full.
            now += delay->second;
        }
        return forward();
    }

    platform::Accessibility& inner_;
    std::map<const void*, double> timeouts_;
};

// Pids of the two scenario apps; the tests make only the first one hang.
constexpr int32_t hungPid = 710;
constexpr int32_t healthyPid = 720;

// Two apps, each with a window holding a text field among a dozen buttons.
Json twoApps() {
    // Each window holds 12 buttons and then the text field, so the field is the 13th child, at
    // index 12.
    auto window = [](int64_t number, const std::string& title) {
        std::vector<Json> children;
        for (int i = 0; i < 12; ++i)
            children.push_back(element("AXButton", {{"title", "Button " + std::to_string(i)}}));
        children.push_back(element("AXTextField", {{"identifier", "name"}, {"value", "Ada"}}));
        // Window 7101 sits at x 0 and any other window at x 500, matching the window-server rects
        // below so that both listings agree on each window's frame.
        Json frame = rect(number == 7101 ? 0 : 500, 0, 400, 300);
        Json w = axWindow(number, title, children);
        w["frame"] = frame;
        return w;
    };
    // Window 7101 belongs to the hung pid and 7201 to the healthy one; each app has a field with
    // identifier "name".
    return testing::desktop(
        {app(hungPid, "org.example.Hung", "Hung", {{"windows", {window(7101, "Hung")}}}),
         app(healthyPid, "org.example.Fine", "Fine", {{"windows", {window(7201, "Fine")}}})},
        {serverWindow(7101, hungPid, "Hung", rect(0, 0, 400, 300)),
         serverWindow(7201, healthyPid, "Fine", rect(500, 0, 400, 300))});
}

class SilentApps : public ::testing::Test {
protected:
    void SetUp() override { load(twoApps()); }
    // Can be called again during a test to swap in another scenario.
    void load(const Json& scenario) {
        // The driver is dropped before ax, and ax before the desktop is replaced, because each
        // holds a reference to the next; replacing the desktop first would leave ax referring to a
        // destroyed one.
        driver.reset();
        ax.reset();
        platform::sim::SimOptions options;
        options.scenarioText = scenario.dump();
        desktop = std::make_unique<platform::sim::SimDesktop>(std::move(options));
        // A scenario that fails to load stops load here, before any wrapper or driver is built.
        ASSERT_EQ(desktop->lastLoadError(), std::nullopt);
        ax = std::make_unique<SlowAccessibility>(*desktop);
        platform::Platform facets = desktop->facets();
        // The driver is given the slow wrapper in place of the desktop's accessibility, while
        // every other facet stays the desktop's own.
        driver = std::make_unique<testing::InProcessDriver>(
            platform::Platform{*ax, facets.windowServer, facets.displays, facets.input,
                               facets.permissions, facets.workspace, facets.clipboard});
        // Any time the driver measures is then just the time that hung and slow calls add, so
        // nothing has to sleep.
        driver->driver().uptime = [this] { return ax->now; };
    }
    Json execute(Json action) { return driver->execute(std::move(action)); }
    // The text field's path in an app's window, read while the app answers.
    Json fieldPath(int64_t windowId) {
        // Must run while the app still answers, because the path is taken from a live tree.
        Json tree = execute({{"actionType", "desktop_get_ui_tree"}, {"windowId", windowId}});
        return testing::findNode(tree["result"]["tree"], "identifier", "name")["path"];
    }

    std::unique_ptr<platform::sim::SimDesktop> desktop;
    std::unique_ptr<SlowAccessibility> ax;
    std::unique_ptr<testing::InProcessDriver> driver;
};

TEST_F(SilentApps, EveryRequestOnAHungAppAnswersSoWithinItsTimeAskingItOnce) {
    const Json field = fieldPath(7101);
    ASSERT_TRUE(field.is_array());
    // The hang starts only after the path was read, so every request below targets an element that
    // existed.
    ax->hung.insert(hungPid);
    const Json requests[] = {
        {{"actionType", "desktop_get_ui_tree"}, {"windowId", 7101}},
        {{"actionType", "desktop_get_ui_tree"}, {"appPid", hungPid}},
        {{"actionType", "desktop_find_elements"}, {"windowId", 7101}, {"role", "field"}},
        {{"actionType", "desktop_find_elements"}, {"appPid", hungPid}},
        {{"actionType", "desktop_set_element_value"}, {"elementPath", field}, {"value", "Bo"}},
        {{"actionType", "desktop_invoke_element_action"},
         {"elementPath", field},
         {"elementAction", "AXPress"}},
    };
    for (const Json& request : requests) {
        // The counts and the start time are reset for each request, so each expectation covers
        // that request alone.
        ax->asked.clear();
        const double start = ax->now;
        Json answer = execute(request);
        EXPECT_EQ(answer["status"], "timeout") << request.dump() << answer.dump();
        EXPECT_EQ(answer["error"]["code"], "app_not_responding") << request.dump();
        EXPECT_EQ(answer["error"]["retryable"], true) << request.dump();
        // Exactly one call reaches the hung app, so the request stops asking that app after its
        // first time-out.
        EXPECT_EQ(ax->asked[hungPid], 1) << request.dump();
        // The elapsed time comes from the injected clock, so it is exactly the time-outs charged,
        // and it must fit within one request's budget.
        EXPECT_LE(ax->now - start, AppWaits::requestSeconds) << request.dump();
    }

    // The next request asks again: once the app answers, the same path works.
    ax->hung.clear();
    // The path read before the hang still works once the app answers, so nothing done during the
    // hang blocks later requests.
    Json set = execute(
        {{"actionType", "desktop_set_element_value"}, {"elementPath", field}, {"value", "Bo"}});
    EXPECT_EQ(set["ok"], true) << set.dump();
    // A healthy app's requests never heard of the hung one.
    ax->hung.insert(hungPid);
    ax->asked.clear();
    Json fine = execute({{"actionType", "desktop_get_ui_tree"}, {"windowId", 7201}});
    EXPECT_EQ(fine["ok"], true) << fine.dump();
    // No wrapped call touched the hung app during the healthy read. Pid lookups are not counted,
    // so they would not show here.
    EXPECT_EQ(ax->asked[hungPid], 0);
}

TEST_F(SilentApps, ASlowAppIsReadWholeHoweverLongItTakes) {
    ax->slow[healthyPid] = 0.4; // each call: 14 nodes take far longer than a request's waits
    const double start = ax->now;
    // Every wrapped call on the healthy app now costs 0.4 seconds.
    Json tree = execute({{"actionType", "desktop_get_ui_tree"}, {"windowId", 7201}});
    ASSERT_EQ(tree["ok"], true) << tree.dump();
    // All 13 children arrive, so the slow reply is never cut short by time.
    EXPECT_EQ(tree["result"]["tree"]["children"].size(), 13u);
    // The read took more than twice one request's budget and still succeeded, so that budget does
    // not cut off an app that keeps answering.
    EXPECT_GT(ax->now - start, 2 * AppWaits::requestSeconds);
    Json found = execute(
        {{"actionType", "desktop_find_elements"}, {"windowId", 7201}, {"identifier", "name"}});
    // The find also reaches the field under the same per-call delay.
    EXPECT_EQ(found["result"]["matches"].size(), 1u) << found.dump();
}

TEST_F(SilentApps, AnElementThatRefusesAtOnceIsNotAHungApp) {
    // The scenario's own error: every call on the element answers -25204 without waiting.
    Json scenario = twoApps();
    // apps[1] is the healthy app and children[0] is its window's first button, so the error sits
    // on one element of an app that otherwise answers.
    scenario["apps"][1]["accessibility"]["windows"][0]["children"][0]["error"] = cannotComplete;
    // load builds a new wrapper, so the clock restarts at 1000 and no pid is hung or slow.
    load(scenario);

    Json tree = execute({{"actionType", "desktop_get_ui_tree"}, {"windowId", 7201}});
    ASSERT_EQ(tree["ok"], true) << tree.dump();
    const Json& children = tree["result"]["tree"]["children"];
    ASSERT_EQ(children.size(), 13u);
    // The refusing element stays in the tree, only without a role, instead of failing the whole
    // read.
    EXPECT_EQ(children[0]["role"], nullptr);
    // children[12] is the text field. Pressing it after a sibling refused must not be reported as
    // an unresponsive app.
    Json press = execute({{"actionType", "desktop_invoke_element_action"},
                          {"elementPath", children[12]["path"]},
                          {"elementAction", "AXPress"}});
    EXPECT_NE(press["error"].value("code", ""), "app_not_responding") << press.dump();
}

} // namespace
} // namespace dorvex
