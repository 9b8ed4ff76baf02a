// The UI tree and element search actions, end to end through the driver on simulated desktops.
#include "support/DriverProcess.h"
#include "support/Scenarios.h"
#include "support/WireIdentity.h"

#include <gtest/gtest.h>

namespace dorvex::testing {
namespace {

// Notes (pid 801) has two windows; Menu (pid 802) has none, only a menu bar.
//
//   Notes 4001 "Notes"                     Notes 4002 "Inspector"
//   ├── search   AXTextField "Search"      ├── inspect AXButton "Inspect"
//   ├── pin      AXSecureTextField "PIN"   ├── note    AXTextField
//   ├── filter   AXSearchField "Filter"    └── keys    AXGroup of 120 AXButtons "Key n"
//   ├── list     AXGroup
//   │   ├── add    AXButton "Add"
//   │   ├── remove AXButton "Remove"
//   │   └── count  AXStaticText
//   ├── zero     AXButton "Zero" (zero width)
//   ├── caption  AXStaticText "Straße"
//   └── untitled AXButton
Json notesWindow() {
    // Window 4001's seven direct children come in a fixed order, and later tests rely on it: the
    // tree's count of seven children, "child:3" for the list group, and the depth-first title
    // order in LimitsAndOrderAcrossWindows. The caption title is written as two adjacent literals
    // so that the hex escape does not absorb the following "e", which is itself a hex digit.
    return axWindow(
        4001, "Notes",
        {element("AXTextField", {{"id", "search"},
                                 {"identifier", "searchField"},
                                 {"title", "Search"},
                                 {"value", "groceries"},
                                 {"frame", rect(120, 130, 200, 24)},
                                 {"actions", {"AXConfirm"}}}),
         element("AXSecureTextField", {{"id", "pin"},
                                       {"identifier", "pin"},
                                       {"title", "PIN"},
                                       {"value", "SECRET-4711"},
                                       {"frame", rect(120, 170, 200, 24)}}),
         element("AXSearchField",
                 {{"id", "filter"}, {"identifier", "filter"}, {"title", "Filter"}}),
         element("AXGroup",
                 {{"id", "list"},
                  {"identifier", "list"},
                  {"children",
                   {element("AXButton", {{"id", "add"},
                                         {"title", "Add"},
                                         {"identifier", "addButton"},
                                         {"actions", {"AXPress"}}}),
                    element("AXButton",
                            {{"id", "remove"}, {"title", "Remove"}, {"actions", {"AXPress"}}}),
                    element("AXStaticText", {{"id", "count"}, {"value", "3 items"}})}}}),
         element("AXButton", {{"id", "zero"}, {"title", "Zero"}, {"frame", rect(10, 10, 0, 20)}}),
         element("AXStaticText", {{"id", "caption"},
                                  {"title", "Stra\xC3\x9F"
                                            "e"}}),
         element("AXButton", {{"id", "untitled"}})});
}

// Window 4002 holds eleven elements before its 120-button group, which gives an app-wide search
// far more candidates than its default or largest limit. That lets LimitsAndOrderAcrossWindows see
// the cap at work.
Json inspectorWindow() {
    Json keys = Json::array();
    // Titles run from "Key 0" to "Key 119". The search for "key 119" therefore has exactly one
    // match, since no "Key 1190" exists.
    for (int i = 0; i < 120; ++i) {
        keys.push_back(element("AXButton", {{"title", "Key " + std::to_string(i)}}));
    }
    return axWindow(4002, "Inspector",
                    {element("AXButton", {{"id", "inspect"}, {"title", "Inspect"}}),
                     element("AXTextField", {{"id", "note"}, {"value", "n"}}),
                     element("AXGroup", {{"id", "keys"}, {"children", keys}})});
}

// Menu has no "windows" key, only children on its application root: a menu bar holding one
// pressable File item. Its paths therefore go from the pid straight to child indexes, with no
// window id.
Json menuApp() {
    return app(
        802, "com.example.Menu", "Menu",
        {{"children",
          {element("AXMenuBar", {{"id", "menubar"},
                                 {"children",
                                  {element("AXMenuBarItem", {{"id", "file"},
                                                             {"title", "File"},
                                                             {"actions", {"AXPress"}}})}}})}}});
}

std::string notesDesktop() {
    // Notes is the app passed true as its last argument, and the empty-selector read in
    // AppTargetsReadTheFrontWindowOrTheAppRoot finds it as the active app. The two server rows put
    // 4001 at (100,100) and 4002 at (800,100), both owned by pid 801.
    return desktop({app(801, "com.example.Notes", "Notes",
                        {{"windows", {notesWindow(), inspectorWindow()}}}, true),
                    menuApp()},
                   {serverWindow(4001, 801, "Notes", rect(100, 100, 600, 400)),
                    serverWindow(4002, 801, "Notes", rect(800, 100, 300, 400))})
        .dump();
}

// uiTree and findElements set actionType on their own copy of the selector, so callers pass only
// the target and filters. An actionType in the caller's Json would be overwritten.
Json uiTree(DriverProcess& driver, Json action) {
    action["actionType"] = "desktop_get_ui_tree";
    return driver.execute(std::move(action));
}

Json findElements(DriverProcess& driver, Json action) {
    action["actionType"] = "desktop_find_elements";
    return driver.execute(std::move(action));
}

// An absent or non-string title becomes "-", so untitled elements still hold their place when a
// test compares the order of titles.
std::vector<std::string> titlesOf(const Json& matches) {
    std::vector<std::string> titles;
    for (const Json& match : matches) {
        titles.push_back(match["title"].is_string() ? match["title"].get<std::string>() : "-");
    }
    return titles;
}

TEST(UiTree, WindowTreeCarriesPathsValuesAndBounds) {
    DriverProcess driver(onDesktop(notesDesktop()));
    Json answer = uiTree(driver, {{"windowId", 4001}});
    ASSERT_EQ(answer["ok"], true) << answer.dump();
    EXPECT_EQ(answer["pathUsed"], "ax");
    EXPECT_EQ(answer["summary"], "UI tree collected for window 4001.");
    EXPECT_EQ(answer["result"]["pid"], 801);
    const Json& tree = answer["result"]["tree"];

    EXPECT_EQ(tree["role"], "AXWindow");
    EXPECT_EQ(tree["windowId"], 4001);
    EXPECT_EQ(tree["ownerPid"], 801);
    // The simulated desktop names every element: each path carries its instance token.
    ASSERT_EQ(tree["path"].size(), 4u);
    // The window path is pid, window id, an instance token, then an identity token. Each child
    // inserts "child:N" after the window id and ends with its own instance and identity tokens,
    // which gives the search field five tokens.
    EXPECT_EQ(tree["path"][0], "pid:801");
    EXPECT_EQ(tree["path"][1], "windowId:4001");
    EXPECT_TRUE(isInstanceToken(tree["path"][2].get<std::string>()));
    EXPECT_TRUE(isIdentityToken(tree["path"][3].get<std::string>()));
    EXPECT_EQ(tree["children"].size(), 7u);

    const Json search = findNode(tree, "identifier", "searchField");
    EXPECT_EQ(search["valuePreview"], "groceries");
    EXPECT_EQ(search["actions"], Json({"AXConfirm"}));
    EXPECT_EQ(search["subrole"], nullptr);
    EXPECT_EQ(search["bounds"], rect(120, 130, 200, 24));
    // The driver's last path token must equal what the test helper encodes from role, title and
    // identifier, with the two optional parts absent.
    const std::string searchIdentity =
        identityToken("AXTextField", "Search", "searchField", std::nullopt, std::nullopt);
    ASSERT_EQ(search["path"].size(), 5u);
    EXPECT_TRUE(isInstanceToken(search["path"][3].get<std::string>()));
    // The search field's instance token differs from the window's, so an element's own instance
    // token tells it apart from its ancestors.
    EXPECT_NE(search["path"][3], tree["path"][2]);
    EXPECT_EQ(search["path"],
              Json({"pid:801", "windowId:4001", "child:0", search["path"][3], searchIdentity}));
    EXPECT_EQ(search["children"], Json::array());

    const Json pin = findNode(tree, "identifier", "pin");
    EXPECT_EQ(pin["secure"], true);
    // The secure field reports secure=true and has no valuePreview key at all. The check at the
    // end of this test searches the whole dumped answer so the secret cannot leak elsewhere
    // either.
    EXPECT_FALSE(pin.contains("valuePreview"));

    const Json add = findNode(tree, "identifier", "addButton");
    // "child:3" because the list group is the window's fourth child, after search, pin and filter.
    // Add, its first child, adds "child:0".
    EXPECT_EQ(add["path"][2], "child:3");
    EXPECT_EQ(add["path"][3], "child:0");
    // A null valuePreview marks a readable element that has no value. It differs from the secure
    // field, where the key is missing.
    EXPECT_EQ(add["valuePreview"], nullptr); // readable, without a value
    // Bounds are left out both when no frame is given (Add) and when a frame has zero width (Zero,
    // 0 wide by 20 high).
    EXPECT_FALSE(add.contains("bounds"));
    EXPECT_FALSE(findNode(tree, "title", "Zero").contains("bounds"));
    EXPECT_EQ(findNode(tree, "identifier", "list")["children"].size(), 3u);
    EXPECT_EQ(answer.dump().find("SECRET"), std::string::npos);
}

TEST(UiTree, DepthIsClampedToOneThroughTwenty) {
    // A chain of groups 25 levels below the window.
    Json chain = element("AXGroup", {{"title", "level 25"}});
    // The chain is built from the inside out. It starts at level 25, and each pass wraps the
    // current chain in the next lower level, ending with level 1 directly under the window, 26
    // levels in all.
    for (int level = 24; level >= 1; --level) {
        chain = element("AXGroup",
                        {{"title", "level " + std::to_string(level)}, {"children", {chain}}});
    }
    DriverProcess driver(
        onDesktop(desktop({app(801, "com.example.Deep", "Deep",
                               {{"windows", {axWindow(4001, "Deep", {chain})}}}, true)},
                          {serverWindow(4001, 801, "Deep", rect(0, 0, 500, 500))})
                      .dump()));
    // Each case pairs the maxDepth sent, including strings and a fraction, with the depth
    // treeDepth must report. Examples: no value gives 6, 0 and -3 rise to 1, "4" counts as 4, 25
    // falls to 20, "deep" falls back to 6, and 2.9 becomes 2.
    struct Case {
        Json maxDepth; // null: not given
        int levels;
    } cases[] = {
        {nullptr, 6}, {0, 1},   {-3, 1},  {1, 1},      {3, 3},
        {"4", 4},     {20, 20}, {25, 20}, {"deep", 6}, {2.9, 2},
    };
    for (const Case& c : cases) {
        Json action = {{"windowId", 4001}};
        if (!c.maxDepth.is_null()) action["maxDepth"] = c.maxDepth;
        Json answer = uiTree(driver, action);
        ASSERT_EQ(answer["ok"], true) << answer.dump();
        EXPECT_EQ(treeDepth(answer["result"]["tree"]), c.levels) << c.maxDepth.dump();
    }
    // A search examines twelve levels below the root, whatever the limit.
    Json search = driver.execute({{"actionType", "desktop_find_elements"},
                                  {"windowId", 4001},
                                  {"title", "level"},
                                  {"limit", 100}});
    ASSERT_EQ(search["ok"], true) << search.dump();
    // Groups "level 1" to "level 12" match the "level" title filter and the window titled "Deep"
    // does not. Twelve matches under a limit of 100 therefore show that the search depth, not the
    // limit, stopped it.
    EXPECT_EQ(search["result"]["matches"].size(), 12u);
    EXPECT_EQ(search["result"]["matches"].back()["title"], "level 12");
}

TEST(UiTree, AppTargetsReadTheFrontWindowOrTheAppRoot) {
    DriverProcess driver(onDesktop(notesDesktop()));

    // A bundle id picks the app's front window, so the reply reads like a windowId read of 4001.
    Json front = uiTree(driver, {{"appBundleId", "com.example.Notes"}});
    EXPECT_EQ(front["summary"], "UI tree collected for window 4001.");
    EXPECT_EQ(front["result"]["tree"]["title"], "Notes");
    EXPECT_EQ(front["result"]["tree"]["path"][1], "windowId:4001");

    Json frontmost = uiTree(driver, Json::object()); // Notes is the active app
    EXPECT_EQ(frontmost["result"]["pid"], 801);

    // Menu has no windows, so the read starts at the app root. File's path is pid, child:0 (menu
    // bar), child:0 (File), instance, identity.
    Json root = uiTree(driver, {{"appPid", 802}});
    ASSERT_EQ(root["ok"], true) << root.dump();
    EXPECT_EQ(root["summary"], "UI tree collected for app root.");
    const Json file = findNode(root["result"]["tree"], "title", "File");
    ASSERT_EQ(file["path"].size(), 5u);
    EXPECT_EQ(file["path"][0], "pid:802");
    EXPECT_EQ(file["path"][1], "child:0");
    EXPECT_EQ(file["path"][2], "child:0");
    EXPECT_TRUE(isInstanceToken(file["path"][3].get<std::string>()));
    EXPECT_FALSE(file.contains("windowId"));

    // An unknown bundle id is refused as app_not_running rather than answered with an empty tree.
    Json missing = uiTree(driver, {{"appBundleId", "com.example.Gone"}});
    EXPECT_EQ(missing["ok"], false);
    EXPECT_EQ(missing["error"]["code"], "app_not_running");
}

// Without the window-number function, a window whose accessibility frame matches no window
// server row has no window id: its elements get no paths, in the tree and in a search alike.
std::string unidentifiableDesktop() {
    Json window = axWindow(4001, "Notes", {element("AXButton", {{"title", "Add"}})});
    // This frame matches no server row, which is at (100,100,600,400). With the window-number
    // function also absent, the driver has no way to learn id 4001.
    window["frame"] = rect(700, 700, 50, 50);
    return desktop({app(801, "com.example.Notes", "Notes", {{"windows", {window}}}, true)},
                   {serverWindow(4001, 801, "Notes", rect(100, 100, 600, 400))},
                   {{"hasWindowNumberFunction", false}})
        .dump();
}

TEST(UiTree, FrontWindowWithoutAWindowIdHasNoPaths) {
    DriverProcess driver(onDesktop(unidentifiableDesktop()));
    Json answer = uiTree(driver, {{"appBundleId", "com.example.Notes"}});
    ASSERT_EQ(answer["ok"], true) << answer.dump();
    EXPECT_EQ(answer["summary"],
              "UI tree collected for the app's front window; its window id could not be read, so "
              "its elements have no paths. List windows and read it by windowId.");
    // The tree holds two nodes, the window and its Add button. Both keep ownerPid 801 while losing
    // path and windowId.
    int nodes = 0;
    eachNode(answer["result"]["tree"], [&](const Json& node) {
        ++nodes;
        EXPECT_FALSE(node.contains("path"));
        EXPECT_FALSE(node.contains("windowId"));
        EXPECT_EQ(node["ownerPid"], 801);
    });
    EXPECT_EQ(nodes, 2);

    // The search finds what the tree shows, and says why its matches have no paths.
    Json search = findElements(driver, {{"appBundleId", "com.example.Notes"}});
    ASSERT_EQ(search["ok"], true) << search.dump();
    EXPECT_EQ(search["summary"],
              "Found 2 matching elements. Matches in a window whose id could not be read have no "
              "paths; list windows and search it by windowId.");
    // With no filters, the window root is the first match and Add is the second.
    ASSERT_EQ(search["result"]["matches"].size(), 2u);
    EXPECT_EQ(search["result"]["matches"][1]["title"], "Add");
    for (const Json& match : search["result"]["matches"]) {
        EXPECT_FALSE(match.contains("path"));
        EXPECT_FALSE(match.contains("windowId"));
    }
}

// An app whose root answers "not implemented" to everything takes no part in accessibility
// (an X client without AT-SPI): by pid, bundle id or window, the read is refused the same way
// and says what to do instead, never a node of nothing with a path that leads nowhere.
TEST(UiTree, AnAppWithoutAccessibilityIsRefusedHoweverItIsNamed) {
    // This object stands in place of the app's attribute map. Its root carries an error and no
    // windows or children.
    const Json silent = Json{{"role", "AXApplication"}, {"error", -25208}};
    DriverProcess driver(
        onDesktop(desktop({app(805, "xterm", "xterm", silent, true)},
                          {serverWindow(4005, 805, "xterm", rect(100, 100, 500, 300))},
                          {{"hasWindowNumberFunction", false}})
                      .dump()));
    const std::string byApp =
        "App 805 could not be read (window_not_found): it exposes no accessibility (it may not be "
        "ready yet, or it has none). Nothing was read. If it stays so, capture its window "
        "(desktop_capture_screen) and click by coordinates (desktop_send_input) instead.";
    // The empty selector falls on xterm as the active app. Each of the three selectors is sent
    // both as a tree read and as a search, and all six answers must carry the same retryable error
    // and message.
    for (const Json& selector :
         {Json{{"appPid", 805}}, Json{{"appBundleId", "xterm"}}, Json::object()}) {
        for (const Json& answer : {uiTree(driver, selector), findElements(driver, selector)}) {
            EXPECT_EQ(answer["ok"], false) << answer.dump();
            EXPECT_EQ(answer["status"], "semantic_unavailable");
            EXPECT_EQ(answer["error"]["code"], "window_not_found");
            EXPECT_EQ(answer["error"]["message"], byApp);
            EXPECT_EQ(answer["error"]["retryable"], true);
        }
    }
    // Named by window id, the refusal uses a different message, which adds that nothing was read
    // from another app and asks for a fresh windowId.
    Json byWindow = uiTree(driver, {{"windowId", 4005}});
    EXPECT_EQ(byWindow["error"]["code"], "window_not_found") << byWindow.dump();
    EXPECT_EQ(byWindow["error"]["message"],
              "Window 4005 could not be read (window_not_found): its app exposes no accessibility "
              "(it may not be ready yet, or it has none; if it stays so, capture the window with "
              "desktop_capture_screen and click by coordinates with desktop_send_input). Nothing "
              "was read from another app. List windows again and retry with a current windowId.");
}

// Filters match a case-insensitive substring after trimming whitespace, and several filters must
// all match. Role "field" takes in AXTextField, AXSecureTextField and AXSearchField. "STRASSE"
// matches the caption, so the comparison does more than lowercase ASCII. A blank title filter is
// ignored, so all four buttons match, the untitled one shown as "-". The AXWindow case shows the
// window root is searched too.
TEST(FindElements, FiltersContainTextIgnoringCase) {
    DriverProcess driver(onDesktop(notesDesktop()));
    const std::vector<std::string> fields = {"Search", "PIN", "Filter"};
    struct Case {
        Json filters;
        std::vector<std::string> titles;
    } cases[] = {
        {{{"role", "field"}}, fields},
        {{{"role", "FIELD"}}, fields},
        {{{"role", " field \n"}}, fields},
        {{{"role", "AXButton"}, {"title", "e"}}, {"Remove", "Zero"}},
        {{{"title", "add"}}, {"Add"}},
        {{{"title", "STRASSE"}},
         {"Stra\xC3\x9F"
          "e"}},
        {{{"identifier", "BUTTON"}}, {"Add"}},
        {{{"identifier", "button"}, {"title", "Remove"}}, {}},
        {{{"role", "AXButton"}, {"title", "   "}}, {"Add", "Remove", "Zero", "-"}},
        {{{"role", "AXWindow"}}, {"Notes"}},
    };
    for (const Case& c : cases) {
        Json action = c.filters;
        action["windowId"] = 4001;
        Json answer = findElements(driver, action);
        ASSERT_EQ(answer["ok"], true) << answer.dump();
        EXPECT_EQ(titlesOf(answer["result"]["matches"]), c.titles) << c.filters.dump();
    }
}

// Matches are flat, with no children key, and come in tree order: search, pin, filter. Each match
// carries its window id and owner pid.
TEST(FindElements, MatchesAreFlatNodesWithPaths) {
    DriverProcess driver(onDesktop(notesDesktop()));
    Json answer = findElements(driver, {{"windowId", 4001}, {"role", "field"}});
    ASSERT_EQ(answer["ok"], true) << answer.dump();
    EXPECT_EQ(answer["summary"], "Found 3 matching elements.");
    const Json& matches = answer["result"]["matches"];
    for (const Json& match : matches) {
        EXPECT_FALSE(match.contains("children"));
        EXPECT_EQ(match["windowId"], 4001);
        EXPECT_EQ(match["ownerPid"], 801);
    }
    EXPECT_EQ(matches[0]["valuePreview"], "groceries");
    EXPECT_EQ(matches[0]["bounds"], rect(120, 130, 200, 24));
    EXPECT_EQ(matches[1]["secure"], true);
    EXPECT_FALSE(matches[1].contains("valuePreview"));
    // A match's path is the one the tree hands out for the same element.
    Json tree = uiTree(driver, {{"windowId", 4001}})["result"]["tree"];
    // The path of a search match resolves the same element as the path the tree gives for it.
    EXPECT_EQ(matches[2]["path"], findNode(tree, "identifier", "filter")["path"]);
    EXPECT_EQ(answer.dump().find("SECRET"), std::string::npos);
}

TEST(FindElements, LimitsAndOrderAcrossWindows) {
    DriverProcess driver(onDesktop(notesDesktop()));
    struct Case {
        Json action;
        size_t count;
        // windowIds collapses runs of the same id. So {4001, 4002} means the matches ran through
        // window 4001 and then into 4002.
        std::vector<int64_t> windowIds; // distinct window ids of the matches, in order
    } cases[] = {
        {{{"windowId", 4001}, {"limit", 0}}, 1, {4001}},
        {{{"windowId", 4001}, {"limit", -5}}, 1, {4001}},
        {{{"appBundleId", "com.example.Notes"}}, 20, {4001, 4002}},
        {{{"appBundleId", "com.example.Notes"}, {"limit", 500}}, 100, {4001, 4002}},
        {{{"appBundleId", "com.example.Notes"}, {"limit", "7"}}, 7, {4001}},
        {{{"appBundleId", "com.example.Notes"}, {"role", "AXButton"}, {"limit", 3}}, 3, {4001}},
        {{{"appBundleId", "com.example.Notes"}, {"role", "AXButton"}, {"limit", 6}},
         6,
         {4001, 4002}},
    };
    // Limits of 0 and -5 rise to 1, leaving only the window root. The app default of 20 passes
    // window 4001's eleven elements and takes nine from 4002. A limit of 500 is capped at 100 of
    // the 135 elements. The string "7" counts as 7. Window 4001 has four buttons, so a limit of 3
    // stays in 4001 and a limit of 6 takes two from 4002.
    for (const Case& c : cases) {
        Json answer = findElements(driver, c.action);
        ASSERT_EQ(answer["ok"], true) << answer.dump();
        const Json& matches = answer["result"]["matches"];
        EXPECT_EQ(matches.size(), c.count) << c.action.dump();
        std::vector<int64_t> windows;
        for (const Json& match : matches) {
            int64_t id = match["windowId"].get<int64_t>();
            if (windows.empty() || windows.back() != id) windows.push_back(id);
        }
        EXPECT_EQ(windows, c.windowIds) << c.action.dump();
    }

    // Without filters the root comes first, then its descendants depth first.
    Json ordered = findElements(driver, {{"windowId", 4001}, {"limit", 8}});
    // The order is depth-first, parent before children. The list group and the count text have no
    // title and appear as "-".
    EXPECT_EQ(
        titlesOf(ordered["result"]["matches"]),
        (std::vector<std::string>{"Notes", "Search", "PIN", "Filter", "-", "Add", "Remove", "-"}));
    Json none = findElements(driver, {{"windowId", 4001}, {"title", "Inspect"}});
    EXPECT_EQ(none["summary"], "Found 0 matching elements.");
    // The summary keeps the same "matching elements" wording for a count of one.
    Json single = findElements(driver, {{"windowId", 4002}, {"title", "key 119"}});
    EXPECT_EQ(single["summary"], "Found 1 matching elements.");
}

TEST(FindElements, AppWithoutWindowsIsSearchedFromItsRoot) {
    DriverProcess driver(onDesktop(notesDesktop()));
    // Only the File item matches "file", so the search began at the app root even though the app
    // has no window.
    Json answer = findElements(driver, {{"appPid", 802}, {"title", "file"}});
    ASSERT_EQ(answer["ok"], true) << answer.dump();
    const Json& matches = answer["result"]["matches"];
    ASSERT_EQ(matches.size(), 1u);
    EXPECT_EQ(matches[0]["path"][0], "pid:802");
    EXPECT_EQ(matches[0]["path"][1], "child:0");
    EXPECT_FALSE(matches[0].contains("windowId"));
}

} // namespace
} // namespace dorvex::testing
