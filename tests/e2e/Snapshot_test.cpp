// Snapshots for agents, end to end: a window read as short lines with refs, acted on by refs
// only, read again as what changed; refs refused once they are stale; secrets never shown.
#include "support/DriverProcess.h"
#include "support/PngFiles.h"
#include "support/Scenarios.h"

#include <gtest/gtest.h>
#include <regex>

namespace dorvex::testing {
namespace {

Json snapshot(DriverProcess& driver, Json extra = Json::object()) {
    Json request = {{"actionType", "desktop_snapshot"}, {"windowId", 217}};
    request.update(extra);
    return driver.execute(request);
}

// The ref of the line showing `quotedName` (the name in its quotes), or "" when none does.
std::string refOf(const std::string& text, const std::string& quotedName) {
    std::smatch match;
    const std::regex line(
        std::regex_replace(quotedName, std::regex(R"([\\^$.|?*+()\[\]{}])"), R"(\$&)") +
        R"( \[ref=(e[0-9]+)\])");
    return std::regex_search(text, match, line) ? match[1].str() : "";
}

std::vector<Json> mouseEvents(const DriverProcess& driver) {
    std::vector<Json> found;
    for (const Json& event : driver.eventLog()) {
        if (event.value("event", "") == "mouse") found.push_back(event);
    }
    return found;
}

TEST(Snapshot, TheDefaultWindowAsAnAgentReadsIt) {
    DriverProcess driver;
    Json answer = snapshot(driver);
    ASSERT_EQ(answer["ok"], true) << answer.dump();
    const Json& result = answer["result"];
    EXPECT_EQ(result["snapshotId"], "s1");
    EXPECT_EQ(result["windowId"], 217);
    EXPECT_EQ(result["pid"], 501);
    EXPECT_EQ(result["text"], "- window \"Untitled\" [ref=e1]\n"
                              "  - textfield \"Name\" [ref=e2] value=\"Ada Lovelace\"\n"
                              "  - textfield \"Password\" [ref=e3] secure\n"
                              "  - checkbox \"Remember me\" [ref=e4] unchecked\n"
                              "  - textarea [ref=e5] value=\"Meeting notes\"\n"
                              "  - text \"Ready\" [ref=e6]\n"
                              "  - button \"OK\" [ref=e7]\n");
    EXPECT_EQ(result["lines"], 7);
    // The secret is never read, let alone shown.
    EXPECT_EQ(answer.dump().find("correct horse"), std::string::npos);
    driver.closeInput();
    ASSERT_EQ(driver.waitExit(std::chrono::seconds(10)), 0);
    // Held by name: a range over a temporary's member would read it after it is gone.
    const Json stats = driver.stats();
    for (const Json& row : stats.value("valueReads", Json::array())) {
        EXPECT_NE(row.value("id", ""), "passwordField") << "value read of the secure field";
    }
}

TEST(Snapshot, AnAgentFillsAFieldAndPressesAButtonByRefsAndSeesTheChange) {
    DriverProcess driver;
    Json first = snapshot(driver);
    const std::string text = first["result"]["text"];
    const std::string name = refOf(text, "\"Name\"");
    const std::string password = refOf(text, "\"Password\"");
    const std::string remember = refOf(text, "\"Remember me\"");
    const std::string ok = refOf(text, "\"OK\"");
    ASSERT_FALSE(name.empty() || password.empty() || remember.empty() || ok.empty()) << text;

    Json set = driver.execute(
        {{"actionType", "desktop_set_element_value"}, {"ref", name}, {"value", "Grace Hopper"}});
    ASSERT_EQ(set["ok"], true) << set.dump();
    EXPECT_EQ(set["result"]["ref"], name);
    EXPECT_EQ(set["result"]["valueLength"], 12);
    Json secret = driver.execute(
        {{"actionType", "desktop_set_element_value"}, {"ref", password}, {"value", "hunter2"}});
    ASSERT_EQ(secret["ok"], true) << secret.dump();
    EXPECT_EQ(secret["result"]["secure"], true);
    Json pressed = driver.execute({{"actionType", "desktop_invoke_element_action"},
                                   {"ref", remember},
                                   {"elementAction", "AXPress"}});
    ASSERT_EQ(pressed["ok"], true) << pressed.dump();

    // A click by ref lands on the centre of the button's frame (880,668 100x32).
    Json click = driver.execute(
        {{"actionType", "desktop_send_input"}, {"mode", "mouse_click"}, {"ref", ok}});
    ASSERT_EQ(click["ok"], true) << click.dump();
    EXPECT_EQ(click["result"]["ref"], ok);
    EXPECT_EQ(click["result"]["x"], 730); // window space: 930 - 200
    EXPECT_EQ(click["result"]["y"], 564); // 684 - 120
    std::vector<Json> mouse = mouseEvents(driver);
    ASSERT_FALSE(mouse.empty());
    EXPECT_EQ(mouse.back()["x"], 930.0);
    EXPECT_EQ(mouse.back()["y"], 684.0);

    Json since = snapshot(driver, {{"since", first["result"]["snapshotId"]}});
    ASSERT_EQ(since["ok"], true) << since.dump();
    EXPECT_EQ(since["result"]["snapshotId"], "s2");
    EXPECT_EQ(since["result"]["since"], "s1");
    EXPECT_EQ(since["result"]["text"],
              "changed:\n- textfield \"Name\" [ref=" + name + "] value=\"Grace Hopper\"\n");
    EXPECT_EQ(since["result"]["changed"], 1);
    EXPECT_EQ(since["result"]["added"], 0);
    EXPECT_EQ(since["result"]["removed"], 0);
    EXPECT_EQ(since.dump().find("hunter2"), std::string::npos);
    EXPECT_EQ(since.dump().find("correct horse"), std::string::npos);
    // Unchanged refs stay good in the newer snapshot.
    Json again = driver.execute(
        {{"actionType", "desktop_set_element_value"}, {"ref", name}, {"value", "Ada"}});
    EXPECT_EQ(again["ok"], true) << again.dump();
}

// Notes (pid 801, window 4001 at 100,100 500x400): a name field, a Save button, and a Later
// button that the test takes away; Cover (pid 802, window 5001) may lie over the Save button.
std::string notesDesktop(bool withLater, bool covered = false, const std::string& save = "Save") {
    std::vector<Json> children = {
        element("AXTextField", {{"id", "name"},
                                {"title", "Name"},
                                {"value", "draft"},
                                {"frame", rect(120, 140, 200, 24)}}),
        element("AXGroup",
                {{"children",
                  Json::array({element("AXButton", {{"id", "save"},
                                                    {"title", save},
                                                    {"actions", {"AXPress"}},
                                                    {"frame", rect(400, 440, 80, 30)}})})}})};
    if (withLater) {
        children.push_back(element("AXButton", {{"id", "later"},
                                                {"title", "Later"},
                                                {"actions", {"AXPress"}},
                                                {"frame", rect(300, 440, 80, 30)}}));
    }
    // Ids keep the elements the same ones from load to load, as a real app's stay.
    Json window = axWindow(4001, "Notes", children);
    window["id"] = "notes";
    Json notes = app(801, "com.example.Notes", "Notes", {{"windows", {window}}}, true);
    Json cover = app(802, "com.example.Cover", "Cover", {{"windows", Json::array()}});
    std::vector<Json> windows;
    if (covered) windows.push_back(serverWindow(5001, 802, "Cover", rect(380, 420, 200, 100)));
    windows.push_back(serverWindow(4001, 801, "Notes", rect(100, 100, 500, 400)));
    return desktop({notes, cover}, windows).dump();
}

Json notesSnapshot(DriverProcess& driver, Json extra = Json::object()) {
    Json request = {{"actionType", "desktop_snapshot"}, {"windowId", 4001}};
    request.update(extra);
    return driver.execute(request);
}

Json press(DriverProcess& driver, const std::string& ref) {
    return driver.execute({{"actionType", "desktop_invoke_element_action"},
                           {"ref", ref},
                           {"elementAction", "AXPress"}});
}

TEST(Snapshot, RefsOfAnOlderSnapshotAreRefusedOnceANewerOneLeftThemOut) {
    DriverProcess driver(onDesktop(notesDesktop(true)));
    Json first = notesSnapshot(driver);
    const std::string text = first["result"]["text"];
    EXPECT_EQ(text, "- window \"Notes\" [ref=e1]\n"
                    "  - textfield \"Name\" [ref=e2] value=\"draft\"\n"
                    "  - button \"Save\" [ref=e3]\n"
                    "  - button \"Later\" [ref=e4]\n");
    driver.setScenario(notesDesktop(false));
    Json second = notesSnapshot(driver, {{"since", "s1"}});
    ASSERT_EQ(second["ok"], true) << second.dump();
    EXPECT_EQ(second["result"]["text"], "removed:\n- button \"Later\" [ref=e4]\n");

    Json stale = press(driver, "e4");
    EXPECT_EQ(stale["ok"], false);
    EXPECT_EQ(stale["error"]["code"], "stale_ref") << stale.dump();
    EXPECT_NE(stale["error"]["message"].get<std::string>().find("newest snapshot"),
              std::string::npos);
    EXPECT_EQ(press(driver, "e3")["ok"], true);

    struct Case {
        Json action;
        const char* code;
    } cases[] = {
        {{{"actionType", "desktop_invoke_element_action"},
          {"ref", "e999"},
          {"elementAction", "AXPress"}},
         "stale_ref"},
        {{{"actionType", "desktop_invoke_element_action"},
          {"ref", "save"},
          {"elementAction", "AXPress"}},
         "invalid_input"},
        {{{"actionType", "desktop_invoke_element_action"},
          {"ref", "e3"},
          {"elementPath", {"pid:801", "identity:AXButton"}},
          {"elementAction", "AXPress"}},
         "invalid_input"},
        {{{"actionType", "desktop_set_element_value"}, {"ref", "e4"}, {"value", "x"}}, "stale_ref"},
        {{{"actionType", "desktop_send_input"}, {"mode", "mouse_click"}, {"ref", "e4"}},
         "stale_ref"},
        {{{"actionType", "desktop_send_input"}, {"mode", "mouse_click"}, {"ref", "e3"}, {"x", 5}},
         "invalid_input"},
        {{{"actionType", "desktop_snapshot"}, {"windowId", 4001}, {"since", "s99"}}, "stale_ref"},
        {{{"actionType", "desktop_snapshot"}, {"windowId", 4001}, {"since", "e3"}},
         "invalid_input"},
    };
    for (const Case& c : cases) {
        Json answer = driver.execute(c.action);
        EXPECT_EQ(answer["ok"], false) << c.action.dump();
        EXPECT_EQ(answer["error"]["code"], c.code) << c.action.dump() << answer.dump();
    }
}

TEST(Snapshot, ARefWhoseElementChangedIsRefusedAsItsPathWouldBe) {
    DriverProcess driver(onDesktop(notesDesktop(true)));
    notesSnapshot(driver);
    // The Save button now says something else: its identity no longer matches the ref's path.
    driver.setScenario(notesDesktop(true, false, "Discard"));
    for (const Json& action :
         {Json{{"actionType", "desktop_invoke_element_action"},
               {"ref", "e3"},
               {"elementAction", "AXPress"}},
          Json{{"actionType", "desktop_send_input"}, {"mode", "mouse_click"}, {"ref", "e3"}}}) {
        Json answer = driver.execute(action);
        EXPECT_EQ(answer["error"]["code"], "element_not_found") << answer.dump();
        EXPECT_NE(answer.dump().find("Take a new snapshot"), std::string::npos) << answer.dump();
    }
    EXPECT_TRUE(mouseEvents(driver).empty());
    // The refs of elements that did not change still act.
    Json set = driver.execute(
        {{"actionType", "desktop_set_element_value"}, {"ref", "e2"}, {"value", "final"}});
    EXPECT_EQ(set["ok"], true) << set.dump();
}

TEST(Snapshot, AClickByRefGoesThroughEveryCheckOfAClick) {
    DriverProcess driver(onDesktop(notesDesktop(true, true)));
    Json first = notesSnapshot(driver);
    ASSERT_EQ(first["ok"], true) << first.dump();
    Json covered = driver.execute(
        {{"actionType", "desktop_send_input"}, {"mode", "mouse_click"}, {"ref", "e3"}});
    EXPECT_EQ(covered["error"]["code"], "target_occluded") << covered.dump();
    // Later (300..380) is not covered by the Cover window (380..580).
    Json later = driver.execute(
        {{"actionType", "desktop_send_input"}, {"mode", "mouse_click"}, {"ref", "e4"}});
    ASSERT_EQ(later["ok"], true) << later.dump();
    std::vector<Json> mouse = mouseEvents(driver);
    ASSERT_FALSE(mouse.empty());
    EXPECT_EQ(mouse.back()["x"], 340.0);
    EXPECT_EQ(mouse.back()["y"], 455.0);
}

// Cleaner (pid 901, window 6001 at 100,100 500x400): a Keep button, and above it in the same
// window a sheet holding Delete All, which covers Keep whole or (with `partly`) all but Keep's
// right part from x 210 on.
//
//   window 6001 ─┬─ button "Keep"        150..250 x 300..330
//                └─ sheet ── button "Delete All"
std::string sheetDesktop(bool partly) {
    const double sheetRight = partly ? 210 : 420;
    const Json deleteAll = element("AXButton", {{"id", "deleteAll"},
                                                {"title", "Delete All"},
                                                {"actions", {"AXPress"}},
                                                {"frame", rect(130, 290, sheetRight - 140, 50)}});
    const Json sheet = element("AXSheet", {{"id", "sheet"},
                                           {"frame", rect(120, 200, sheetRight - 120, 150)},
                                           {"children", Json::array({deleteAll})}});
    const Json keep = element("AXButton", {{"id", "keep"},
                                           {"title", "Keep"},
                                           {"actions", {"AXPress"}},
                                           {"frame", rect(150, 300, 100, 30)}});
    // Later siblings lie in front: the sheet is listed after the button it covers.
    Json window = axWindow(6001, "Cleaner", {keep, sheet});
    window["frame"] = rect(100, 100, 500, 400);
    Json cleaner = app(901, "com.example.Cleaner", "Cleaner", {{"windows", {window}}}, true);
    return desktop({cleaner}, {serverWindow(6001, 901, "Cleaner", rect(100, 100, 500, 400))})
        .dump();
}

// The titles of the elements pressed, in order.
std::vector<std::string> pressedTitles(const DriverProcess& driver) {
    std::vector<std::string> titles;
    for (const Json& event : driver.eventLog()) {
        if (event.value("event", "") == "action") titles.push_back(event.value("title", ""));
    }
    return titles;
}

// A click by ref used to press whatever covered the ref's element in its own window: a sheet's
// Delete All in place of Keep.
TEST(Snapshot, AClickByRefNeverPressesWhatCoversTheElementInItsWindow) {
    DriverProcess driver(onDesktop(sheetDesktop(false)));
    Json first = driver.execute({{"actionType", "desktop_snapshot"}, {"windowId", 6001}});
    ASSERT_EQ(first["ok"], true) << first.dump();
    const std::string keep = refOf(first["result"]["text"], "\"Keep\"");
    ASSERT_FALSE(keep.empty()) << first.dump();
    Json refused = driver.execute(
        {{"actionType", "desktop_send_input"}, {"mode", "mouse_click"}, {"ref", keep}});
    EXPECT_EQ(refused["ok"], false);
    EXPECT_EQ(refused["status"], "execution_failed");
    EXPECT_EQ(refused["error"]["code"], "element_not_visible") << refused.dump();
    EXPECT_EQ(refused["error"]["retryable"], false);
    EXPECT_NE(refused["error"]["message"].get<std::string>().find("button \"Delete All\""),
              std::string::npos)
        << refused.dump();
    EXPECT_TRUE(mouseEvents(driver).empty()) << "nothing posted, not even a move";
    EXPECT_TRUE(pressedTitles(driver).empty());

    // With Keep's right part clear of the sheet, the click lands there and presses Keep only.
    driver.setScenario(sheetDesktop(true));
    Json second = driver.execute({{"actionType", "desktop_snapshot"}, {"windowId", 6001}});
    const std::string visibleKeep = refOf(second["result"]["text"], "\"Keep\"");
    Json click = driver.execute(
        {{"actionType", "desktop_send_input"}, {"mode", "mouse_click"}, {"ref", visibleKeep}});
    ASSERT_EQ(click["ok"], true) << click.dump();
    EXPECT_EQ(click["result"]["ref"], visibleKeep);
    EXPECT_GE(click["result"]["x"].get<int64_t>(), 110); // window space: 210 - 100
    EXPECT_LT(click["result"]["x"].get<int64_t>(), 150);
    std::vector<Json> mouse = mouseEvents(driver);
    ASSERT_FALSE(mouse.empty());
    EXPECT_GE(mouse.back()["x"].get<double>(), 210.0);
    EXPECT_EQ(pressedTitles(driver), std::vector<std::string>{"Keep"});
}

TEST(Snapshot, SinceMustNameASnapshotOfTheSameWindow) {
    DriverProcess driver;
    snapshot(driver);
    Json finder = driver.execute(
        {{"actionType", "desktop_snapshot"}, {"appBundleId", "com.apple.finder"}, {"since", "s1"}});
    EXPECT_EQ(finder["error"]["code"], "invalid_input") << finder.dump();
    // Only the last three snapshots of a window are kept.
    for (int i = 0; i < 3; ++i)
        snapshot(driver);
    Json dropped = snapshot(driver, {{"since", "s1"}});
    EXPECT_EQ(dropped["error"]["code"], "stale_ref") << dropped.dump();
    Json kept = snapshot(driver, {{"since", "s4"}});
    ASSERT_EQ(kept["ok"], true) << kept.dump();
    EXPECT_EQ(kept["result"]["text"], "");
}

// Marks are drawn on a copy: the plain capture stays as it was, the marked one differs where a
// mark is, and the marks name the snapshot's refs in the capture's pixels (2 per point here).
TEST(Snapshot, AMarkedCaptureNumbersTheInteractiveElementsOfAFreshSnapshot) {
    DriverProcess driver;
    Json plain = driver.execute({{"actionType", "desktop_capture_screen"}, {"windowId", 217}});
    Json answer = driver.execute(
        {{"actionType", "desktop_capture_screen"}, {"windowId", 217}, {"marks", true}});
    ASSERT_EQ(answer["ok"], true) << answer.dump();
    const Json& result = answer["result"];
    EXPECT_EQ(result["snapshotId"], "s1");
    const Json& marks = result["marks"];
    ASSERT_EQ(marks.size(), 5u) << marks.dump();
    EXPECT_EQ(marks[0],
              (Json{{"n", 1},
                    {"ref", "e2"},
                    {"role", "textfield"},
                    {"name", "Name"},
                    {"bounds", {{"x", 80}, {"y", 120}, {"width", 600}, {"height", 48}}}}));
    std::vector<std::string> refs;
    for (const Json& mark : marks)
        refs.push_back(mark["ref"]);
    EXPECT_EQ(refs, (std::vector<std::string>{"e2", "e3", "e4", "e5", "e7"}));
    EXPECT_EQ(marks[4]["name"], "OK");
    EXPECT_EQ(answer.dump().find("correct horse"), std::string::npos);

    const std::string file = result["filePath"];
    const std::string markedFile = result["markedFilePath"];
    EXPECT_NE(file, markedFile);
    EXPECT_EQ(std::filesystem::path(file).parent_path(),
              std::filesystem::path(markedFile).parent_path());
    std::optional<DecodedPng> before =
        decodePngFile(plain["result"]["filePath"].get<std::string>());
    std::optional<DecodedPng> unmarked = decodePngFile(file);
    std::optional<DecodedPng> marked = decodePngFile(markedFile);
    ASSERT_TRUE(before && unmarked && marked);
    EXPECT_EQ(unmarked->rgba, before->rgba);
    ASSERT_EQ(marked->rgba.size(), unmarked->rgba.size());
    auto pixel = [](const DecodedPng& png, size_t x, size_t y) {
        const uint8_t* p = png.rgba.data() + (y * png.width + x) * 4;
        return std::vector<uint8_t>(p, p + 4);
    };
    // The Name field's outline at its left edge, and a point far from every mark.
    EXPECT_NE(pixel(*marked, 80, 140), pixel(*unmarked, 80, 140));
    EXPECT_EQ(pixel(*marked, 1500, 60), pixel(*unmarked, 1500, 60));

    // A refs of the marked snapshot acts like any other.
    Json click = driver.execute(
        {{"actionType", "desktop_send_input"}, {"mode", "mouse_click"}, {"ref", "e7"}});
    EXPECT_EQ(click["ok"], true) << click.dump();
    Json display = driver.execute({{"actionType", "desktop_capture_screen"}, {"marks", true}});
    EXPECT_EQ(display["error"]["code"], "invalid_input") << display.dump();
}

} // namespace
} // namespace dorvex::testing
