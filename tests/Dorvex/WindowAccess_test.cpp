/*
 * Checks how a window id or an app selector is tied to its owning process and to that process's
 * accessibility window, using a fake desktop whose window-server rows and accessibility elements
 * are set up by hand. Each case builds a fresh Desktop, and its reads() counts the fake's
 * window-list reads by option, so tests check both the answer and which listings it cost. Owners
 * come from the window-server rows together with the running apps. Windows are matched by
 * accessibility window number when one is readable, and otherwise by frame. Refusals are compared
 * as whole messages built by refusedWith, and read targets are compared through summary, which
 * turns a resolution into one JSON value.
 */
#include "Dorvex/Actions.h"
#include "Dorvex/WindowAccess.h"
#include "support/FakeDesktop.h"

#include <gtest/gtest.h>

namespace dorvex {
namespace {

using platform::Element;
using platform::WindowListOption;
using testing::FakeDesktop;
using testing::FakePlatform;

// Every window refusal shares this text and only the reason varies; expectations are built here so
// that a change of wording is made in one place.
std::string refusedWith(int64_t windowId, const std::string& reason) {
    return "Window " + std::to_string(windowId) +
           " could not be read (window_not_found): " + reason +
           ". Nothing was read from another app. " +
           "List windows again and retry with a current windowId.";
}

platform::RunningApplication runningApp(int32_t pid, std::optional<std::string> bundleId,
                                        std::optional<std::string> name, double launchDate) {
    platform::RunningApplication app;
    app.pid = pid;
    app.bundleIdentifier = std::move(bundleId);
    app.localizedName = std::move(name);
    app.launchDate = launchDate;
    return app;
}

// The owner pid is taken as Json so a case can pass a pid beyond 32 bits, or a string, which the
// code under test must not read as a pid.
Json row(int64_t number, Json ownerPid, const char* ownerName, platform::Rect frame,
         bool onScreen) {
    return Json{
        {"kCGWindowNumber", number},
        {"kCGWindowOwnerPID", ownerPid},
        {"kCGWindowOwnerName", ownerName},
        {"kCGWindowBounds",
         {{"X", frame.x}, {"Y", frame.y}, {"Width", frame.width}, {"Height", frame.height}}},
        {"kCGWindowIsOnscreen", onScreen}};
}

// Window-server frames: A for window 10, C for window 12 (the sheet) and B for window 11; windows
// 30 and 40 also use A.
const platform::Rect frameA{0, 0, 800, 600};
const platform::Rect frameB{50, 50, 400, 300};
const platform::Rect frameC{100, 20, 300, 200};

// TextEdit (501) with two windows and a sheet; an exited owner; an owner beyond 32 bits.
//
//   app 501 ── w10 (number 10, frame A) ── button, child with unreadable role, sheet (frame C)
//          └── w11 (no number, frame B)
struct Desktop {
    FakeDesktop fake;
    FakePlatform fakePlatform{fake};
    platform::Platform facets = fakePlatform; // what functions over several facets take
    // Handles into the fake, filled by the constructor; tests compare them by raw pointer.
    Element w10, w11, sheet, button, broken, app;

    Desktop() {
        fake.apps = {runningApp(501, "com.apple.TextEdit", "TextEdit", 100.0),
                     runningApp(600, "com.other.App", "Other", 5.0)};
        fake.frontmostPid = 501;
        // Rows are listed in the order 10, 12, 11. Window 30's owner 777 is not a running app,
        // window 40's owner does not fit 32 bits, and the last row has an owner but no window
        // number.
        fake.rows = {
            row(10, 501, "TextEdit", frameA, true),    row(12, 501, "TextEdit", frameC, true),
            row(11, 501, "TextEdit", frameB, true),    row(30, 777, "Ghost", frameA, true),
            row(40, 4294967297, "Huge", frameA, true), Json{{"kCGWindowOwnerPID", 501}}};
        button = fake.add({{{"AXRole", FakeDesktop::text("AXButton")}}, {}, std::nullopt});
        // broken's role cannot be read; it sits between the button and the sheet to show that one
        // unreadable child does not stop the walk to the sheet.
        broken = fake.add({{}, {{"AXRole", platform::axerr::cannotComplete}}, std::nullopt});
        sheet = fake.add({{{"AXRole", FakeDesktop::text("AXSheet")},
                           {"AXPosition", FakeDesktop::point(frameC.x, frameC.y)},
                           {"AXSize", FakeDesktop::size(frameC.width, frameC.height)}},
                          {},
                          std::nullopt});
        // w10 carries window number 10 but an accessibility frame far from frame A, so it can
        // match window 10 only by its number.
        w10 = fake.add({{{"AXRole", FakeDesktop::text("AXWindow")},
                         {"AXChildren", FakeDesktop::list({button, broken, sheet})},
                         {"AXPosition", FakeDesktop::point(5000, 5000)},
                         {"AXSize", FakeDesktop::size(1, 1)}},
                        {},
                        10});
        // w11 has no number, and its frame is one point right of frame B and one point shorter, so
        // a frame match for window 11 must allow that difference.
        w11 = fake.add({{{"AXRole", FakeDesktop::text("AXWindow")},
                         {"AXPosition", FakeDesktop::point(frameB.x + 1, frameB.y)},
                         {"AXSize", FakeDesktop::size(frameB.width, frameB.height - 1)}},
                        {},
                        std::nullopt});
        // Only pid 501 is given an application element here.
        app = fake.add({{{"AXWindows", FakeDesktop::list({w10, w11})}}, {}, std::nullopt});
        fake.setApplicationElement(501, app);
    }

    // Counts the listings taken with one option: includingWindow for single-window reads and all
    // for the full list.
    size_t reads(WindowListOption option) const {
        size_t count = 0;
        for (const auto& read : fake.windowListReads)
            count += read.first == option;
        return count;
    }
};

// Elements are compared by raw pointer, because the tests check identity rather than content.
std::vector<const void*> raw(const std::vector<Element>& elements) {
    std::vector<const void*> result;
    for (const Element& element : elements)
        result.push_back(element.raw());
    return result;
}

TEST(WindowAccessOwner, SamplesOwnerFromTheCheapestListing) {
    // Window 10 takes its owner, bundle id and launch date from one single-window read. Window
    // 30's owner is not running, so only the window server's name is known. Window 40's owner is
    // beyond 32 bits and gives no owner. Window 99 is missing from the single read, which costs a
    // full read as well. -1, 2^32 and INT64_MAX are refused before any listing is read.
    struct Case {
        int64_t windowId;
        std::optional<WindowOwner> expected;
        size_t singleReads;
        size_t fullReads;
    } cases[] = {
        {10, WindowOwner{501, "com.apple.TextEdit", "TextEdit", 100.0}, 1, 0},
        {30, WindowOwner{777, std::nullopt, "Ghost", std::nullopt}, 1, 0},
        {40, std::nullopt, 1, 0},
        {99, std::nullopt, 1, 1},
        {-1, std::nullopt, 0, 0},
        {4294967296, std::nullopt, 0, 0},
        {INT64_MAX, std::nullopt, 0, 0},
    };
    for (const Case& c : cases) {
        Desktop desktop;
        // A fresh Desktop per case keeps read counts from adding up across cases.
        EXPECT_EQ(windowServerOwner(desktop.facets, c.windowId), c.expected) << c.windowId;
        EXPECT_EQ(desktop.reads(WindowListOption::includingWindow), c.singleReads) << c.windowId;
        EXPECT_EQ(desktop.reads(WindowListOption::all), c.fullReads) << c.windowId;
    }
}

TEST(WindowAccessOwner, FallsBackToTheFullListAndToTheWindowServerName) {
    Desktop desktop;
    // Leaving window 10 out of single-window reads forces the full list. With the app's localized
    // name removed, the name must come from the row's owner name.
    desktop.fake.missingFromSingleWindowRead = {10};
    desktop.fake.apps[0].localizedName.reset();
    EXPECT_EQ(windowServerOwner(desktop.facets, 10),
              (WindowOwner{501, "com.apple.TextEdit", "TextEdit", 100.0}));
    EXPECT_EQ(desktop.reads(WindowListOption::all), 1u);

    // When no listing can be read there is no owner.
    desktop.fake.windowListReadable = false;
    EXPECT_EQ(windowServerOwner(desktop.facets, 10), std::nullopt);
}

TEST(WindowAccessWindows, OwnerWindowsAndListingsComeFromRows) {
    Desktop desktop;
    // A row whose bounds are not a dictionary is still listed, with an empty frame; without an
    // on-screen key it counts as off screen.
    desktop.fake.rows.push_back(Json{{"kCGWindowNumber", 13},
                                     {"kCGWindowOwnerPID", 501},
                                     {"kCGWindowBounds", "not a dictionary"}});
    // Rows keep their listing order; rows of other owners and the row with no number are dropped.
    EXPECT_EQ(windowServerWindows(desktop.fake, 501),
              (std::vector<WindowServerWindow>{
                  {10, frameA, true}, {12, frameC, true}, {11, frameB, true}, {13, {}, false}}));
    // 4294967297 minus 4294967296 is 1, the low 32 bits of window 40's owner, so pid 1 must match
    // nothing.
    EXPECT_TRUE(windowServerWindows(desktop.fake, 4294967297 - 4294967296).empty())
        << "owner pids are compared whole, not cut to 32 bits";

    EXPECT_EQ(windowServerListings(std::nullopt), std::vector<WindowServerListing>{});
    // A row with only a number is kept with no owner, a row with no number is dropped, and a
    // string owner pid is not read as a pid, though the owner name is kept.
    const std::vector<WindowServerListing> listings = windowServerListings(
        std::vector<Json>{Json{{"kCGWindowNumber", 5}}, Json{{"kCGWindowOwnerPID", 1}},
                          row(6, "501", "A", frameA, true)});
    EXPECT_EQ(listings, (std::vector<WindowServerListing>{{5, std::nullopt, std::nullopt},
                                                          {6, std::nullopt, "A"}}));
}

TEST(WindowAccessAX, WindowsThenSheetsAndCandidates) {
    Desktop desktop;
    // Windows come first, in AXWindows order, followed by the sheet found among w10's children;
    // the button and the child whose role cannot be read are skipped.
    const std::vector<Element> all = axWindowsAndSheets(desktop.fake, desktop.app);
    EXPECT_EQ(raw(all), raw({desktop.w10, desktop.w11, desktop.sheet}));
    EXPECT_EQ(raw(axWindows(desktop.fake, desktop.app)), raw({desktop.w10, desktop.w11}));

    // Each candidate pairs a window number, if any, with the accessibility frame, which here is
    // w10's misplaced frame and w11's offset one.
    EXPECT_EQ(axWindowCandidates(desktop.fake, all),
              (std::vector<AXWindowCandidate>{{10, platform::Rect{5000, 5000, 1, 1}},
                                              {std::nullopt, platform::Rect{51, 50, 400, 299}},
                                              {std::nullopt, frameC}}));
    // Without the window-number function no number is read, even for w10.
    desktop.fake.windowNumberFunction = false;
    EXPECT_EQ(axWindowCandidates(desktop.fake, {desktop.w10})[0].windowNumber, std::nullopt);
    desktop.fake.windowNumberFunction = true;
    desktop.fake.node(desktop.w10).windowNumber = 0;
    EXPECT_EQ(axWindowCandidates(desktop.fake, {desktop.w10})[0].windowNumber, std::nullopt)
        << "zero is no window number";
    // A point value under AXSize gives no frame, rather than a guessed size.
    desktop.fake.node(desktop.w11).attributes["AXSize"] = FakeDesktop::point(1, 1);
    EXPECT_EQ(axWindowCandidates(desktop.fake, {desktop.w11})[0].frame, std::nullopt)
        << "a size must be a size value";
}

TEST(WindowAccessAX, UnreadableWindowListsGiveNoWindows) {
    Desktop desktop;
    // An error reading AXWindows yields no windows rather than a failure.
    desktop.fake.node(desktop.app).errors["AXWindows"] = platform::axerr::apiDisabled;
    EXPECT_TRUE(axWindowsAndSheets(desktop.fake, desktop.app).empty());
    desktop.fake.node(desktop.app).errors.clear();
    // An AXWindows value that is a single value instead of a list yields no windows.
    desktop.fake.node(desktop.app).attributes["AXWindows"] = FakeDesktop::text("AXWindow");
    EXPECT_TRUE(axWindows(desktop.fake, desktop.app).empty());
    // One entry that is not an element discards the whole list, including the valid w10 before it.
    desktop.fake.node(desktop.app).attributes["AXWindows"] = {
        platform::AXValueList{{desktop.w10}, {std::string("not an element")}}};
    EXPECT_TRUE(axWindows(desktop.fake, desktop.app).empty());
}

TEST(WindowAccessResolve, ProvesOwnershipOrRefuses) {
    // Bundle ids compare case-insensitively. When the owner is not running, the bundle id is
    // checked against the window server's owner name, so "GHOST" passes and then fails for lack of
    // accessibility windows, while "com.ghost" is refused as naming another app. Window 12
    // resolves to the sheet by frame, and 0, -1 and 2^32 are refused as windows that do not exist.
    struct Case {
        int64_t windowId;
        std::optional<int64_t> appPid;
        std::optional<std::string> appBundleId;
        // A pointer to the expected Desktop member, so each case names its element within the
        // fresh Desktop it builds.
        Element Desktop::*expected; // nullptr: refused
        const char* reason;
    } cases[] = {
        {10, std::nullopt, std::nullopt, &Desktop::w10, nullptr},
        {10, 501, "TEXTEDIT", &Desktop::w10, nullptr},
        {11, std::nullopt, std::nullopt, &Desktop::w11, nullptr},
        {12, 501, std::nullopt, &Desktop::sheet, nullptr},
        {10, 600, std::nullopt, nullptr, "it belongs to process 501, not appPid 600"},
        {10, std::nullopt, "com.other.App", nullptr,
         "it belongs to com.apple.TextEdit, not com.other.App"},
        {30, 777, std::nullopt, nullptr, "its app exposes no accessibility windows"},
        {30, std::nullopt, "GHOST", nullptr, "its app exposes no accessibility windows"},
        {30, std::nullopt, "com.ghost", nullptr, "it belongs to Ghost, not com.ghost"},
        {40, std::nullopt, std::nullopt, nullptr, "no such window exists; it may have closed"},
        {0, std::nullopt, std::nullopt, nullptr, "no such window exists; it may have closed"},
        {-1, std::nullopt, std::nullopt, nullptr, "no such window exists; it may have closed"},
        {4294967296, std::nullopt, std::nullopt, nullptr,
         "no such window exists; it may have closed"},
    };
    for (const Case& c : cases) {
        Desktop desktop;
        OwnedWindowResolution result =
            resolveOwnedWindow(desktop.facets, c.windowId, c.appPid, c.appBundleId);
        if (c.expected != nullptr) {
            const auto* owned = std::get_if<OwnedAXWindow>(&result);
            ASSERT_NE(owned, nullptr) << c.windowId;
            // Every accepted case is owned by pid 501.
            EXPECT_EQ(owned->pid, 501);
            EXPECT_EQ(owned->window.raw(), (desktop.*c.expected).raw()) << c.windowId;
        } else {
            const auto* refusal = std::get_if<WindowTargetRefusal>(&result);
            ASSERT_NE(refusal, nullptr) << c.windowId;
            EXPECT_EQ(refusal->message, refusedWith(c.windowId, c.reason));
        }
    }
}

TEST(WindowAccessResolve, RefusesWhenTheOwnerChangesDuringTheMatch) {
    Desktop desktop;
    // The app relaunches under the same pid after the owner's windows were read (window 11
    // has no number, so it is matched by its frame among them).
    desktop.fake.onWindowListRead = [&desktop](WindowListOption option, uint32_t) {
        // A new launch date under the same pid reads as a relaunch.
        if (option == WindowListOption::all) desktop.fake.apps[0].launchDate = 200.0;
    };
    OwnedWindowResolution result = resolveOwnedWindow(desktop.facets, 11, 501, std::nullopt);
    ASSERT_TRUE(std::holds_alternative<WindowTargetRefusal>(result));
    EXPECT_EQ(std::get<WindowTargetRefusal>(result).message,
              refusedWith(11, "its owner changed while it was being resolved"));
    // The owner is read before and after the match and the two reads must agree; the second read
    // sees the new launch date.
    EXPECT_EQ(desktop.reads(WindowListOption::includingWindow), 2u) << "owner read twice";
    EXPECT_EQ(desktop.reads(WindowListOption::all), 1u) << "owner windows read once";
}

TEST(WindowAccessResolve, AWindowNumberedWithTheIdNeedsNoFrames) {
    Desktop desktop;
    OwnedWindowResolution result = resolveOwnedWindow(desktop.facets, 10, 501, std::nullopt);
    ASSERT_TRUE(std::holds_alternative<OwnedAXWindow>(result));
    EXPECT_EQ(std::get<OwnedAXWindow>(result).window.raw(), desktop.w10.raw());
    // The owner is again read twice, but matching w10 by its number needs no full listing of the
    // owner's windows.
    EXPECT_EQ(desktop.reads(WindowListOption::includingWindow), 2u) << "owner read twice";
    EXPECT_EQ(desktop.reads(WindowListOption::all), 0u) << "the owner's windows are not read";
}

TEST(WindowAccessResolve, WithoutWindowNumbersStackedTwinsAreRefused) {
    Desktop desktop;
    // Without window numbers w10 must be found by frame, so it is moved onto frame A.
    desktop.fake.windowNumberFunction = false;
    desktop.fake.node(desktop.w10).attributes["AXPosition"] = FakeDesktop::point(0, 0);
    desktop.fake.node(desktop.w10).attributes["AXSize"] = FakeDesktop::size(800, 600);
    OwnedWindowResolution byFrame = resolveOwnedWindow(desktop.facets, 10, std::nullopt, "");
    ASSERT_TRUE(std::holds_alternative<OwnedAXWindow>(byFrame));
    EXPECT_EQ(std::get<OwnedAXWindow>(byFrame).window.raw(), desktop.w10.raw());

    desktop.fake.node(desktop.w11).attributes["AXPosition"] = FakeDesktop::point(0, 0);
    desktop.fake.node(desktop.w11).attributes["AXSize"] = FakeDesktop::size(800, 600);
    // rows[2] is window 11's row. Giving it frame A too makes two windows of pid 501 share one
    // frame in both listings, with no number to tell them apart.
    desktop.fake.rows[2] = row(11, 501, "TextEdit", frameA, true);
    OwnedWindowResolution twins = resolveOwnedWindow(desktop.facets, 10, std::nullopt, "");
    ASSERT_TRUE(std::holds_alternative<WindowTargetRefusal>(twins));
    EXPECT_EQ(std::get<WindowTargetRefusal>(twins).message,
              refusedWith(10, "another window of its app has the same frame"));
}

TEST(WindowAccessIds, IdentifiesTopLevelWindowsWithOneListRead) {
    Desktop desktop;
    // w10 is named by its number, and w11 by frame B, matched in the single full listing that both
    // share.
    EXPECT_EQ(axWindowIds(desktop.facets, 501, {desktop.w10, desktop.w11}),
              (std::vector<std::optional<int64_t>>{10, 11}));
    EXPECT_EQ(desktop.reads(WindowListOption::all), 1u);
    // With the listing unreadable, the number still names w10, but w11 has no frame to match
    // against.
    desktop.fake.windowListReadable = false;
    EXPECT_EQ(axWindowIds(desktop.facets, 501, {desktop.w10, desktop.w11}),
              (std::vector<std::optional<int64_t>>{10, std::nullopt}));
}

// A resolution in one comparable form: {"app": pid}, {"window": [pid, id]}, or the failure
// envelope of a read action "desktop_x" on the accessibility path.
Json summary(const AXReadResolution& resolution) {
    if (const Failure* failure = resolution.failure()) {
        return ActionContext{"desktop_x", ActionPath::ax}.failure(*failure);
    }
    if (const auto* app = std::get_if<AXApplicationTarget>(resolution.target())) {
        // "element" records only whether an element was resolved, not which one.
        return Json{{"app", app->pid}, {"element", static_cast<bool>(app->application)}};
    }
    const auto& window = std::get<AXWindowTarget>(*resolution.target());
    return Json{{"window", {window.pid, window.windowId}},
                {"element", static_cast<bool>(window.window)}};
}

// Expected forms of an app or window target whose element is present.
Json app(int32_t pid) {
    return Json{{"app", pid}, {"element", true}};
}
Json window(int32_t pid, int64_t windowId) {
    return Json{{"window", {pid, windowId}}, {"element", true}};
}
// Expected failure envelope for action desktop_x on the ax path, with the same fields summary
// produces.
Json failure(const char* status, const char* code, const std::string& message, bool retryable) {
    return Json{{"ok", false},
                {"status", status},
                {"actionType", "desktop_x"},
                {"pathUsed", "ax"},
                {"error", {{"code", code}, {"message", message}, {"retryable", retryable}}}};
}

TEST(WindowAccessReadTarget, ResolvesSelectorsToTargetsOrFailures) {
    const Json notRunning =
        failure("semantic_unavailable", "app_not_running", "Target app is not running.", false);
    // Window refusals are marked retryable, unlike the argument errors around them.
    auto notFound = [](int64_t windowId, const char* reason) {
        return failure("semantic_unavailable", "window_not_found", refusedWith(windowId, reason),
                       true);
    };
    const Json badWindowId = failure(
        "invalid_params", "invalid_input",
        "windowId must be a whole number. List windows and retry with a windowId from the list.",
        false);
    // A pid no process can have is named, not taken as "not running" in general.
    auto notAPid = [](const std::string& shown) {
        return failure("semantic_unavailable", "app_not_running",
                       "appPid " + shown +
                           " is not the pid of a running app: pids are whole numbers from 1 to "
                           "2147483647. List apps (desktop_list_apps) and retry with a pid from "
                           "the list.",
                       false);
    };
    const char* const gone = "no such window exists; it may have closed";
    // Bundle ids are trimmed, and an all-blank one counts as absent, falling back to the frontmost
    // app 501. Pids may be strings but must be whole numbers from 1 to 2147483647. 4294967797 is
    // 2^32 plus 501, so it is refused rather than cut to 501. A string pid is shown quoted and a
    // huge number in exponent form.
    struct Case {
        const char* action;
        Json expected;
    } cases[] = {
        {R"({})", app(501)},
        {R"({"appBundleId":"  com.other.App "})", app(600)},
        {R"({"appBundleId":"   "})", app(501)},
        {R"({"appBundleId":"com.none"})", notRunning},
        {R"({"appPid":600})", app(600)},
        {R"({"appPid":"600"})", app(600)},
        {R"({"appPid":600,"appBundleId":"other"})", app(600)},
        {R"({"appPid":600,"appBundleId":"com.apple.TextEdit"})",
         failure("invalid_params", "invalid_input",
                 "appPid 600 is com.other.App, not com.apple.TextEdit. Name one app, then retry.",
                 false)},
        {R"({"appPid":4294967296})", notAPid("4294967296")},
        {R"({"appPid":4294967797})", notAPid("4294967797")},
        {R"({"appPid":0})", notAPid("0")},
        {R"({"appPid":-501})", notAPid("-501")},
        {R"({"appPid":"-1"})", notAPid("\"-1\"")},
        {R"({"appPid":1e300})", notAPid("1e+300")},
        {R"({"appPid":1e308})", notAPid("1e+308")},
        {R"({"windowId":10})", window(501, 10)},
        {R"({"windowId":12.0,"appPid":501})", window(501, 12)},
        {R"({"windowId":"11","appBundleId":"com.apple.textedit"})", window(501, 11)},
        {R"({"windowId":10,"appPid":600})",
         notFound(10, "it belongs to process 501, not appPid 600")},
        {R"({"windowId":10,"appPid":4294967797})", notAPid("4294967797")},
        {R"({"windowId":-1})", notFound(-1, gone)},
        {R"({"windowId":0})", notFound(0, gone)},
        {R"({"windowId":4294967296})", notFound(4294967296, gone)},
        {R"({"windowId":1e300})", notFound(INT64_MAX, gone)},
        {R"({"windowId":null})", app(501)},
        {R"({"windowId":10.5})", badWindowId},
        {R"({"windowId":"abc"})", badWindowId},
        {R"({"windowId":" 10"})", badWindowId},
        {R"({"windowId":true})", badWindowId},
        {R"({"windowId":[10]})", badWindowId},
        {R"({"appPid":"501x"})",
         failure("invalid_params", "invalid_input",
                 "appPid must be a whole number. Retry with the pid of a running app.", false)},
    };
    // windowIds may be whole floats or numeric strings, but a leading space, a fraction, a boolean
    // or an array is invalid, and 1e300 is reported as INT64_MAX. A null windowId counts as
    // absent. With windowId 10, an impossible appPid is reported before the window.
    for (const Case& c : cases) {
        Desktop desktop;
        EXPECT_EQ(summary(resolveAXReadTarget(desktop.facets, Json::parse(c.action))), c.expected)
            << c.action;
    }
}

TEST(WindowAccessReadTarget, NoFrontmostAppIsNotRunning) {
    Desktop desktop;
    // With no frontmost app, an empty selector has nothing to fall back on.
    desktop.fake.frontmostPid.reset();
    EXPECT_EQ(
        summary(resolveAXReadTarget(desktop.facets, Json::object())),
        failure("semantic_unavailable", "app_not_running", "Target app is not running.", false));
}

} // namespace
} // namespace dorvex
