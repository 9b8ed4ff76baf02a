// Time lines of the simulated desktop: windows and elements listed only between their
// appearsAfterMs and disappearsAfterMs. Times of 0 and of an hour make the answers certain
// without waiting; the end-to-end tests see the changes happen.
#include "support/SimDesktops.h"

#include <gtest/gtest.h>

namespace dorvex::platform::sim {
namespace {

using testing::desktopFrom;
using testing::elementsOf;
using testing::stringOf;

// One hour in milliseconds (60 × 60 × 1000). This is far past the test's run, so "not yet" stays
// unlisted and "not gone yet" stays listed.
constexpr int64_t hour = 3'600'000;

// Each window and button: {key, value} of its time line, or none.
struct Timed {
    // The name is used as both the window title and the button title, which is how the two
    // listings are matched.
    const char* name;
    std::optional<std::pair<const char*, int64_t>> first;
    std::optional<std::pair<const char*, int64_t>> second;
    // listed is the answer the test expects while the run lasts.
    bool listed;
};

// The order here is the order the listings are compared in. Only "untimed", "appeared at once",
// "not gone yet" and "between" are expected.
const Timed timedItems[] = {
    {"untimed", std::nullopt, std::nullopt, true},
    {"appeared at once", std::pair{"appearsAfterMs", 0}, std::nullopt, true},
    {"not yet", std::pair{"appearsAfterMs", hour}, std::nullopt, false},
    {"gone at once", std::pair{"disappearsAfterMs", 0}, std::nullopt, false},
    {"not gone yet", std::pair{"disappearsAfterMs", hour}, std::nullopt, true},
    {"between", std::pair{"appearsAfterMs", 0}, std::pair{"disappearsAfterMs", hour}, true},
};

// The item is taken by value and gains zero, one or two time line keys. "untimed" gains none.
Json withTimeline(Json item, const Timed& timed) {
    for (const auto& key : {timed.first, timed.second}) {
        if (key) item[key->first] = key->second;
    }
    return item;
}

TEST(SimTimeline, WindowsAndElementsAreListedOnlyWhileTheirTimeLineSays) {
    Json windows = Json::array();
    Json buttons = Json::array();
    // Window numbers start at 30 and go up by one, so each window gets its own number.
    uint32_t number = 30;
    for (const Timed& timed : timedItems) {
        // Every window is on screen and owned by pid 100, so only its time line decides whether it
        // is listed.
        windows.push_back(withTimeline(
            {{"number", number++}, {"ownerPid", 100}, {"title", timed.name}, {"onScreen", true}},
            timed));
        buttons.push_back(withTimeline({{"role", "AXButton"}, {"title", timed.name}}, timed));
    }
    // All buttons are children of a single AXWindow of the app with pid 100.
    auto desktop = desktopFrom(
        {{"apps",
          {{{"pid", 100},
            {"name", "Timed"},
            {"accessibility", {{"windows", {{{"role", "AXWindow"}, {"children", buttons}}}}}}}}},
         {"windows", windows}});
    std::vector<std::string> listedWindows;
    // If the window server gives no answer, value_or turns it into an empty list, and the
    // comparison below then fails instead of the test crashing.
    const std::vector<WindowRow> rows =
        desktop->copyWindowInfo(WindowListOption::all, 0).value_or(std::vector<WindowRow>{});
    for (const WindowRow& row : rows)
        listedWindows.push_back(row["kCGWindowName"]);
    std::vector<std::string> listedButtons;
    const Element app = desktop->createApplicationElement(100);
    for (const Element& window : elementsOf(*desktop, app, "AXWindows")) {
        for (const Element& button : elementsOf(*desktop, window, "AXChildren"))
            listedButtons.push_back(stringOf(*desktop, button, "AXTitle").value_or(""));
    }
    std::vector<std::string> expected;
    for (const Timed& timed : timedItems) {
        if (timed.listed) expected.push_back(timed.name);
    }
    EXPECT_EQ(listedWindows, expected);
    EXPECT_EQ(listedButtons, expected);
}

TEST(SimTimeline, ATimeLineThatEndsBeforeItStartsIsRefused) {
    // Equal times are refused, so disappearsAfterMs must be strictly greater than appearsAfterMs.
    // A negative time and a string time are refused too.
    for (const Json& bad : {Json{{"appearsAfterMs", 100}, {"disappearsAfterMs", 100}},
                            Json{{"appearsAfterMs", 100}, {"disappearsAfterMs", 50}},
                            Json{{"appearsAfterMs", -1}}, Json{{"disappearsAfterMs", "soon"}}}) {
        // Each bad time line is tried twice, once on a window (with a number) and once on an
        // accessibility element (with a role), so both readers are covered.
        Json window = bad;
        window["number"] = 1;
        EXPECT_FALSE(loadScenario(Json{{"windows", {window}}}.dump()).scenario) << bad.dump();
        Json element = bad;
        element["role"] = "AXButton";
        EXPECT_FALSE(
            loadScenario(
                Json{{"apps", {{{"pid", 1}, {"accessibility", {{"children", {element}}}}}}}}.dump())
                .scenario)
            << bad.dump();
    }
}

} // namespace
} // namespace dorvex::platform::sim
