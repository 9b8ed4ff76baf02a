// The pointer gestures end to end on examples/scenarios/pointer.json: the built driver scrolls a
// long list and reads the rows that came into view, drags a slider and an attachment, hovers
// for a tooltip, and double-clicks a word that typing replaces; a secure field's selection
// never reaches the event log.
#include "support/DriverProcess.h"
#include "support/Scenarios.h"

#include <gtest/gtest.h>

namespace dorvex::testing {
namespace {

Json input(Json fields) {
    Json action{{"actionType", "desktop_send_input"}};
    action.update(fields);
    return action;
}

Json treeOf(DriverProcess& driver) {
    return driver.execute(
        {{"actionType", "desktop_get_ui_tree"}, {"windowId", 901}})["result"]["tree"];
}

Json nodeOf(DriverProcess& driver, const std::string& identifier) {
    return findNode(treeOf(driver), "identifier", identifier);
}

Json matches(DriverProcess& driver, Json filter) {
    Json action{{"actionType", "desktop_find_elements"}, {"windowId", 901}};
    action.update(filter);
    return driver.execute(action)["result"].value("matches", Json::array());
}

double numberOf(const Json& value) {
    if (value.is_number()) return value.get<double>();
    return value.is_string() ? std::stod(value.get<std::string>()) : -1;
}

class PointerEndToEnd : public ::testing::Test {
protected:
    DriverProcess driver{onDesktop(exampleScenario("pointer.json"))};
};

TEST_F(PointerEndToEnd, TheWheelBringsNewRowsIntoTheTreeAndOldPathsNoLongerResolve) {
    EXPECT_FALSE(nodeOf(driver, "message01").is_null());
    EXPECT_TRUE(nodeOf(driver, "message07").is_null());
    const Json first = matches(driver, {{"title", "Message 1"}});
    ASSERT_EQ(first.size(), 1u) << first.dump();

    Json scrolled =
        driver.execute(input({{"mode", "scroll"}, {"x", 200}, {"y", 200}, {"deltaY", 5}}));
    ASSERT_EQ(scrolled["ok"], true) << scrolled.dump();

    const Json tree = treeOf(driver);
    EXPECT_TRUE(findNode(tree, "identifier", "message01").is_null());
    for (const char* shown : {"message06", "message10"}) {
        EXPECT_FALSE(findNode(tree, "identifier", shown).is_null()) << shown;
    }
    EXPECT_TRUE(findNode(tree, "identifier", "message11").is_null());
    const Json seventh = findNode(tree, "identifier", "message07");
    EXPECT_DOUBLE_EQ(seventh["bounds"]["y"].get<double>(), 180); // second row from the top
    EXPECT_DOUBLE_EQ(numberOf(findNode(tree, "identifier", "inboxScrollBar")["valuePreview"]),
                     0.2); // 5 of 25
    const Json found = matches(driver, {{"title", "Message 7"}});
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]["identifier"], "message07");

    // The first row's path now walks to another row: refused, and the driver carries on.
    Json stale = driver.execute({{"actionType", "desktop_invoke_element_action"},
                                 {"elementAction", "AXPress"},
                                 {"elementPath", first[0]["path"]}});
    EXPECT_EQ(stale["ok"], false);
    EXPECT_EQ(stale["error"]["code"], "element_not_found") << stale.dump();
    Json lastScroll;
    for (const Json& line : driver.eventLog()) {
        if (line["event"] == "scroll") lastScroll = line;
    }
    EXPECT_EQ(lastScroll["identifier"], "inbox");
    EXPECT_EQ(lastScroll["offset"], 5);
    EXPECT_FALSE(nodeOf(driver, "message06").is_null());
}

TEST_F(PointerEndToEnd, DragsMoveTheSliderAndDropTheAttachment) {
    // The volume slider runs from x 460 to 660; three quarters along is 75.
    Json slid = driver.execute(input({{"mode", "drag"},
                                      {"x", 465},
                                      {"y", 160},
                                      {"toX", 610},
                                      {"toY", 160},
                                      {"durationMs", 50}}));
    ASSERT_EQ(slid["ok"], true) << slid.dump();
    EXPECT_DOUBLE_EQ(numberOf(nodeOf(driver, "volume")["valuePreview"]), 75);

    Json dropped = driver.execute(input(
        {{"mode", "drag"}, {"x", 484}, {"y", 244}, {"toX", 650}, {"toY", 250}, {"durationMs", 0}}));
    ASSERT_EQ(dropped["ok"], true) << dropped.dump();
    EXPECT_EQ(nodeOf(driver, "archive")["valuePreview"], "Invoice.pdf");
}

TEST_F(PointerEndToEnd, HoveringShowsTheTooltipUntilThePointerLeaves) {
    EXPECT_TRUE(matches(driver, {{"role", "AXHelpTag"}}).empty());
    ASSERT_EQ(driver.execute(input({{"mode", "move"}, {"x", 500}, {"y", 340}}))["ok"], true);
    const Json tags = matches(driver, {{"role", "AXHelpTag"}});
    ASSERT_EQ(tags.size(), 1u);
    EXPECT_EQ(tags[0]["title"], "Send the message now");
    ASSERT_EQ(driver.execute(input({{"mode", "move"}, {"x", 700}, {"y", 500}}))["ok"], true);
    EXPECT_TRUE(matches(driver, {{"role", "AXHelpTag"}}).empty());
}

TEST_F(PointerEndToEnd, ADoubleClickedWordIsReplacedByTyping) {
    // "quarterly report draft" from x 120, 8 points a character: "report" is characters 10 to 15.
    Json clicked =
        driver.execute(input({{"mode", "mouse_click"}, {"x", 216}, {"y", 392}, {"clickCount", 2}}));
    ASSERT_EQ(clicked["ok"], true) << clicked.dump();
    ASSERT_EQ(driver.execute(input({{"mode", "text"}, {"text", "summary"}}))["ok"], true);
    EXPECT_EQ(nodeOf(driver, "subject")["valuePreview"], "quarterly summary draft");
}

TEST_F(PointerEndToEnd, ASecureFieldsSelectionLeavesNoTextInTheLog) {
    // A triple click: the second click selects the word, the third the whole text.
    Json clicked =
        driver.execute(input({{"mode", "mouse_click"}, {"x", 130}, {"y", 432}, {"clickCount", 3}}));
    ASSERT_EQ(clicked["ok"], true) << clicked.dump();
    std::vector<Json> selections;
    std::string log;
    for (const Json& line : driver.eventLog()) {
        log += line.dump() + "\n";
        if (line["event"] == "select") selections.push_back(line);
    }
    ASSERT_EQ(selections.size(), 2u) << log;
    EXPECT_EQ(selections[0]["length"], 7); // "correct"
    EXPECT_EQ(selections[1]["length"], 13);
    for (const Json& line : selections) {
        EXPECT_EQ(line["secure"], true);
        EXPECT_FALSE(line.contains("text"));
    }
    for (const char* secret : {"correct", "horse"}) {
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
    }
}

} // namespace
} // namespace dorvex::testing
