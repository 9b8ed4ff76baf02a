// What the simulated pointer does beyond a click: the wheel scrolls a scroll area (its rows, its
// scroll bar, the hit test and the tree follow), a drag moves a slider, drops an element on a
// target or selects text, a rest over an element shows its tooltip, and double and triple clicks
// select a word or the whole text, which typing then replaces. A secure field's selection never
// reaches the log.
#include "platform/sim/SimPointer.h"
#include "platform/sim/SimScenario.h"
#include "support/SimDesktops.h"

#include <gtest/gtest.h>

namespace dorvex::platform::sim {
namespace {

using testing::desktopFrom;
using testing::elementsOf;
using testing::findByIdentifier;
using testing::readFile;
using testing::stringOf;
using testing::TempDir;

Json frame(double x, double y, double width, double height) {
    return Json{{"x", x}, {"y", y}, {"width", width}, {"height", height}};
}

// Board (pid 9, frontmost), window 90 at (0, 0, 600, 400):
//   list (20, 20, 200, 60), 2 rows at a time of row0…row5 (30 high; each with a cell given as if
//   its row stood at the top), and a scroll bar drawn in front at its right edge
//   level (horizontal slider 100…200 at 300, 20, 200 wide)   tall (vertical slider, 0…100)
//   icon "Report"   bin (drop target, with a label inside)   help (button with a tooltip)
//   words "alpha beta, gamma" (text field at x 20; 8 points a character)   pin (secure)
Json boardDesktop() {
    Json rows = Json::array();
    for (int i = 0; i < 6; ++i) {
        const std::string name = "row" + std::to_string(i);
        Json cell{{"role", "AXStaticText"},
                  {"identifier", name + "cell"},
                  {"frame", frame(30, 20, 50, 10)}};
        Json row{{"role", "AXRow"}, {"identifier", name}, {"title", name}};
        row["children"] = Json::array({cell});
        rows.push_back(row);
    }
    rows.push_back(
        {{"role", "AXScrollBar"}, {"identifier", "bar"}, {"frame", frame(210, 20, 10, 60)}});
    Json children{
        {{"role", "AXList"},
         {"identifier", "list"},
         {"frame", frame(20, 20, 200, 60)},
         {"visibleRows", 2},
         {"children", rows}},
        {{"role", "AXSlider"},
         {"identifier", "level"},
         {"attributes", {{"AXMinValue", 100}, {"AXMaxValue", 200}}},
         {"frame", frame(300, 20, 200, 20)}},
        {{"role", "AXSlider"}, {"identifier", "tall"}, {"frame", frame(520, 20, 20, 100)}},
        {{"role", "AXImage"},
         {"identifier", "icon"},
         {"title", "Report"},
         {"frame", frame(20, 120, 40, 40)}},
        {{"role", "AXGroup"},
         {"identifier", "bin"},
         {"value", ""},
         {"dropTarget", true},
         {"frame", frame(100, 120, 80, 80)},
         {"children", Json::array({{{"role", "AXStaticText"},
                                    {"identifier", "binLabel"},
                                    {"frame", frame(110, 130, 60, 20)}}})}},
        {{"role", "AXButton"},
         {"identifier", "help"},
         {"title", "Help"},
         {"tooltip", "Opens the manual"},
         {"frame", frame(300, 120, 60, 20)}},
        {{"role", "AXTextField"},
         {"identifier", "words"},
         {"value", "alpha beta, gamma"},
         {"frame", frame(20, 220, 300, 20)}},
        {{"role", "AXSecureTextField"},
         {"identifier", "pin"},
         {"value", "hunter two"},
         {"frame", frame(20, 260, 300, 20)}}};
    Json window{{"role", "AXWindow"}, {"windowNumber", 90}, {"children", children}};
    Json board{{"pid", 9}, {"name", "Board"}, {"active", true}};
    board["accessibility"]["windows"] = Json::array({window});
    Json scenario;
    scenario["displays"] = Json::array({{{"id", 1}, {"bounds", frame(0, 0, 1000, 800)}}});
    scenario["apps"] = Json::array({board});
    scenario["windows"] = Json::array(
        {{{"number", 90}, {"ownerPid", 9}, {"bounds", frame(0, 0, 600, 400)}, {"onScreen", true}}});
    return scenario;
}

class SimPointer : public ::testing::Test {
protected:
    Element find(const std::string& identifier) {
        return findByIdentifier(*desktop, desktop->createApplicationElement(9), identifier);
    }
    std::vector<std::string> childIdentifiers(const std::string& identifier) {
        std::vector<std::string> names;
        for (const Element& child : elementsOf(*desktop, find(identifier), "AXChildren"))
            names.push_back(stringOf(*desktop, child, "AXIdentifier").value_or("?"));
        return names;
    }
    double number(const std::string& identifier, const std::string& attribute) {
        const AXAttributeResult read = desktop->copyAttributeValue(find(identifier), attribute);
        const AXNumber* value = read.value.number();
        return value ? value->value : -1;
    }
    Point position(const std::string& identifier) {
        const AXAttributeResult read = desktop->copyAttributeValue(find(identifier), "AXPosition");
        return read.value.point() ? *read.value.point() : Point{-1, -1};
    }
    std::string hitIdentifier(Point point) {
        const AXElementResult hit =
            desktop->copyElementAtPosition(desktop->createSystemWideElement(), point);
        return stringOf(*desktop, hit.element, "AXIdentifier").value_or("");
    }
    void post(MouseEventType type, Point point, int64_t clickState = 0) {
        Event event = desktop->createMouseEvent(type, point, MouseButton::left);
        if (clickState != 0) desktop->setMouseClickState(event, clickState);
        desktop->postEvent(event);
    }
    void wheel(Point at, int32_t lines) {
        post(MouseEventType::mouseMoved, at);
        desktop->postEvent(desktop->createScrollWheelEvent(lines, 0));
    }
    void drag(Point from, Point to) {
        post(MouseEventType::leftMouseDown, from, 1);
        post(MouseEventType::leftMouseDragged, {(from.x + to.x) / 2, (from.y + to.y) / 2});
        post(MouseEventType::leftMouseDragged, to);
        post(MouseEventType::leftMouseUp, to, 1);
    }
    void clicks(Point at, int count) {
        for (int state = 1; state <= count; ++state) {
            post(MouseEventType::leftMouseDown, at, state);
            post(MouseEventType::leftMouseUp, at, state);
        }
    }
    void type(const std::u16string& text) {
        for (bool down : {true, false}) {
            Event event = desktop->createKeyboardEvent(0, down);
            desktop->setKeyboardEventText(event, text);
            desktop->postEvent(event);
        }
    }
    std::vector<Json> eventsNamed(const std::string& name) {
        std::vector<Json> found;
        for (const Json& event : desktop->events()) {
            if (event["event"] == name) found.push_back(event);
        }
        return found;
    }

    TempDir dir;
    std::string logPath = dir.file("events.jsonl");
    std::unique_ptr<SimDesktop> desktop = desktopFrom(boardDesktop(), [this] {
        SimOptions options;
        options.eventLogPath = logPath;
        return options;
    }());
};

TEST_F(SimPointer, TheWheelScrollsTheListUnderThePointerAndEverythingFollows) {
    EXPECT_EQ(childIdentifiers("list"), (std::vector<std::string>{"row0", "row1", "bar"}));
    const Element row0 = find("row0"); // found while it is in view
    struct Step {
        Point at;
        int32_t lines;
        std::vector<std::string> listed;
        double bar;
        std::optional<uint32_t> logged; // the offset a scroll line reports
    } steps[] = {
        {{60, 30}, 3, {"row3", "row4", "bar"}, 0.75, 3},
        {{60, 30}, 3, {"row4", "row5", "bar"}, 1, 4}, // clamped at the last rows
        {{60, 30}, 3, {"row4", "row5", "bar"}, 1, std::nullopt},
        {{215, 70}, -1, {"row3", "row4", "bar"}, 0.75, 3},            // over the scroll bar
        {{400, 300}, 5, {"row3", "row4", "bar"}, 0.75, std::nullopt}, // not over the list
        {{60, 30}, -100, {"row0", "row1", "bar"}, 0, 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.lines);
        const size_t before = eventsNamed("scroll").size();
        wheel(step.at, step.lines);
        EXPECT_EQ(childIdentifiers("list"), step.listed);
        EXPECT_DOUBLE_EQ(number("bar", "AXValue"), step.bar);
        const std::vector<Json> scrolls = eventsNamed("scroll");
        if (step.logged) {
            ASSERT_EQ(scrolls.size(), before + 1);
            EXPECT_EQ(scrolls.back()["identifier"], "list");
            EXPECT_EQ(scrolls.back()["offset"], *step.logged);
        } else {
            EXPECT_EQ(scrolls.size(), before);
        }
    }
    // Scrolled by three rows: row3 is on top, its cell moved with it, and the hit test finds
    // them where they now are; a row out of view is never hit.
    wheel({60, 30}, 3);
    EXPECT_EQ(position("row3"), (Point{20, 20}));
    EXPECT_EQ(position("row3cell"), (Point{30, 20}));
    const AXAttributeResult above = desktop->copyAttributeValue(row0, "AXPosition");
    ASSERT_NE(above.value.point(), nullptr);
    EXPECT_EQ(*above.value.point(), (Point{20, -70}));
    EXPECT_EQ(hitIdentifier({25, 25}), "row3");
    EXPECT_EQ(hitIdentifier({40, 25}), "row3cell");
    EXPECT_EQ(hitIdentifier({25, 55}), "row4");
    EXPECT_EQ(hitIdentifier({215, 25}), "bar");
    // A row scrolled out is still an element; only the list leaves it out.
    EXPECT_EQ(stringOf(*desktop, row0, "AXTitle"), "row0");
    EXPECT_FALSE(find("row0"));
}

TEST_F(SimPointer, ADragMovesASliderToWhereItIsReleased) {
    struct Case {
        std::string slider;
        Point from, to;
        double value;
    } cases[] = {
        {"level", {310, 30}, {400, 30}, 150}, // half way along 100…200
        {"level", {310, 30}, {900, 30}, 200}, // past the end: its maximum
        {"level", {450, 30}, {0, 500}, 100},  // before the start: its minimum
        {"tall", {530, 110}, {530, 45}, 75},  // vertical: bottom to top, 0…100 by default
        {"tall", {530, 110}, {530, 120}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slider + " to " + std::to_string(c.to.x) + "," + std::to_string(c.to.y));
        drag(c.from, c.to);
        EXPECT_DOUBLE_EQ(number(c.slider, "AXValue"), c.value);
        const Json line = eventsNamed("slide").back();
        EXPECT_EQ(line["identifier"], c.slider);
        EXPECT_DOUBLE_EQ(line["value"].get<double>(), c.value);
    }
    // It follows the pointer while the button is down, and logs once, at the release.
    const size_t logged = eventsNamed("slide").size();
    post(MouseEventType::leftMouseDown, {310, 30}, 1);
    post(MouseEventType::leftMouseDragged, {350, 30});
    EXPECT_DOUBLE_EQ(number("level", "AXValue"), 125);
    EXPECT_EQ(eventsNamed("slide").size(), logged);
    post(MouseEventType::leftMouseUp, {350, 30}, 1);
    EXPECT_EQ(eventsNamed("slide").size(), logged + 1);
}

TEST_F(SimPointer, AnElementDroppedOnATargetIsRecordedThere) {
    struct Case {
        Point from, to;
        std::string binValue; // "" when nothing was dropped
    } cases[] = {
        {{40, 140}, {400, 300}, ""},       // released over no target
        {{120, 180}, {40, 140}, ""},       // from the target onto the icon
        {{110, 125}, {120, 140}, ""},      // within the target
        {{40, 140}, {140, 140}, "Report"}, // onto the label inside the target
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from.x) + " to " + std::to_string(c.to.x));
        drag(c.from, c.to);
        EXPECT_EQ(stringOf(*desktop, find("bin"), "AXValue"), c.binValue);
    }
    const std::vector<Json> drops = eventsNamed("drop");
    ASSERT_EQ(drops.size(), 1u);
    EXPECT_EQ(drops[0]["identifier"], "bin");
    EXPECT_EQ(drops[0]["dropped"]["identifier"], "icon");
    EXPECT_EQ(drops[0]["dropped"]["title"], "Report");
}

TEST_F(SimPointer, ATooltipShowsWhileThePointerRestsOverItsElement) {
    EXPECT_EQ(childIdentifiers("help"), std::vector<std::string>{});
    post(MouseEventType::mouseMoved, {310, 125});
    const std::vector<Element> shown = elementsOf(*desktop, find("help"), "AXChildren");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(stringOf(*desktop, shown[0], "AXRole"), "AXHelpTag");
    EXPECT_EQ(stringOf(*desktop, shown[0], "AXTitle"), "Opens the manual");
    const AXAttributeResult where = desktop->copyAttributeValue(shown[0], "AXPosition");
    EXPECT_EQ(*where.value.point(), (Point{300, 144})); // just below the button
    post(MouseEventType::mouseMoved, {350, 130});       // still over it: nothing new
    post(MouseEventType::mouseMoved, {400, 300});
    EXPECT_EQ(childIdentifiers("help"), std::vector<std::string>{});
    const std::vector<Json> lines = eventsNamed("tooltip");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]["identifier"], "help");
    EXPECT_EQ(lines[0]["text"], "Opens the manual");
    EXPECT_EQ(lines[0]["shown"], true);
    EXPECT_EQ(lines[1]["shown"], false);
}

TEST_F(SimPointer, ClicksAndDragsSelectTextThatTypingReplaces) {
    // "alpha beta, gamma" from x 20, 8 points a character.
    struct Case {
        const char* gesture;
        Point at;
        Point to;
        std::string selected; // "" when nothing is
        std::u16string typed;
        std::string value;
    } cases[] = {
        {"double", {70, 230}, {}, "beta", u"BETA", "alpha BETA, gamma"},
        {"double", {20, 230}, {}, "alpha", u"x", "x beta, gamma"},
        {"double", {310, 230}, {}, "gamma", u"", "alpha beta, "},   // past the end: last word
        {"double", {108, 230}, {}, ", ", u"-", "alpha beta-gamma"}, // a run of signs and spaces
        {"triple", {70, 230}, {}, "alpha beta, gamma", u"new", "new"},
        {"drag", {20, 230}, {60, 230}, "alpha", u"omega", "omega beta, gamma"},
        {"drag", {116, 230}, {68, 230}, "beta, ", u"", "alpha gamma"},
        {"single", {70, 230}, {}, "", u"!", "alpha beta, gamma!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.gesture) + " at " + std::to_string(c.at.x));
        desktop->setStringAttribute(find("words"), "AXValue", "alpha beta, gamma");
        const std::string gesture = c.gesture;
        if (gesture == "drag") {
            drag(c.at, c.to);
        } else {
            clicks(c.at, gesture == "triple" ? 3 : gesture == "double" ? 2 : 1);
        }
        const AXAttributeResult read = desktop->copyAttributeValue(find("words"), "AXSelectedText");
        if (c.selected.empty()) {
            EXPECT_EQ(read.code, axerr::attributeUnsupported);
        } else {
            ASSERT_NE(read.value.string(), nullptr);
            EXPECT_EQ(*read.value.string(), c.selected);
            const Json line = eventsNamed("select").back();
            EXPECT_EQ(line["text"], c.selected);
            EXPECT_EQ(line["length"], c.selected.size());
        }
        if (!c.typed.empty()) {
            type(c.typed);
        } else if (!c.selected.empty()) {
            // The delete key removes just the selection.
            for (bool down : {true, false})
                desktop->postEvent(desktop->createKeyboardEvent(51, down));
        }
        EXPECT_EQ(stringOf(*desktop, find("words"), "AXValue"), c.value);
    }
    // After a replacement typing goes on where it ended, not at the end of the text.
    desktop->setStringAttribute(find("words"), "AXValue", "alpha beta, gamma");
    clicks({20, 230}, 2);
    type(u"A");
    type(u"\u00e9");
    for (bool down : {true, false})
        desktop->postEvent(desktop->createKeyboardEvent(51, down));
    type(u"Z");
    EXPECT_EQ(stringOf(*desktop, find("words"), "AXValue"), "AZ beta, gamma");
}

TEST_F(SimPointer, ASecureFieldsSelectionIsNeverAnsweredOrWrittenOut) {
    clicks({60, 270}, 2);
    const AXAttributeResult read = desktop->copyAttributeValue(find("pin"), "AXSelectedText");
    EXPECT_EQ(read.code, axerr::noValue);
    EXPECT_EQ(read.value.string(), nullptr);
    const Json line = eventsNamed("select").back();
    EXPECT_EQ(line["identifier"], "pin");
    EXPECT_EQ(line["secure"], true);
    EXPECT_EQ(line["length"], 6); // "hunter"
    EXPECT_FALSE(line.contains("text"));
    EXPECT_FALSE(line.contains("start"));
    type(u"tiger");
    drag({20, 270}, {200, 270});
    EXPECT_EQ(eventsNamed("select").back()["length"], 9);
    const std::string log = readFile(logPath);
    for (const char* secret : {"hunter", "tiger", " two"}) {
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
    }
}

TEST(SimPointerScenario, NewKeysAreCheckedWithTheirPointers) {
    auto scenario = [](const Json& element) {
        Json list{{"role", "AXList"}, {"frame", frame(0, 0, 100, 40)}};
        list.update(element);
        Json app{{"pid", 1}};
        app["accessibility"]["children"] = Json::array({list});
        return Json{{"apps", Json::array({app})}}.dump();
    };
    const Json twoRows =
        Json::array({{{"role", "AXRow"}}, {{"role", "AXRow"}}, {{"role", "AXScrollBar"}}});
    struct Case {
        Json element;
        std::string pointer;
        std::string expected; // part of it
    } cases[] = {
        {{{"visibleRows", 0}}, "/apps/0/accessibility/children/0/visibleRows", "1"},
        {{{"visibleRows", "3"}}, "/apps/0/accessibility/children/0/visibleRows", "whole number"},
        {{{"scrollOffset", 1}}, "/apps/0/accessibility/children/0/scrollOffset", "visibleRows"},
        {{{"visibleRows", 1}, {"scrollOffset", 2}, {"children", twoRows}},
         "/apps/0/accessibility/children/0/scrollOffset",
         "at most 1"},
        {{{"visibleRows", 1}, {"frame", nullptr}}, "/apps/0/accessibility/children/0/frame", ""},
        {{{"visibleRows", 1}, {"children", Json::array({{{"element", "x"}}})}},
         "/apps/0/accessibility/children/0/children",
         "in place"},
        {{{"dropTarget", 1}}, "/apps/0/accessibility/children/0/dropTarget", "true or false"},
        {{{"tooltip", 3}}, "/apps/0/accessibility/children/0/tooltip", "a string"},
        {{{"tooltip", ""}}, "/apps/0/accessibility/children/0/tooltip", "text"},
        {{{"tooltp", "x"}}, "/apps/0/accessibility/children/0/tooltp", "unknown key"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element.dump());
        const SimScenarioCheck check = checkScenario(scenario(c.element));
        ASSERT_EQ(check.problems.size(), 1u);
        EXPECT_EQ(check.problems[0].pointer, c.pointer);
        EXPECT_NE(check.problems[0].expected.find(c.expected), std::string::npos)
            << check.problems[0].expected;
    }
    // A scroll area without a frame of its own cannot lay its rows out.
    const SimScenarioCheck frameless = checkScenario(
        Json{{"apps", Json::array({{{"pid", 1}, {"accessibility", {{"visibleRows", 2}}}}})}}
            .dump());
    ASSERT_EQ(frameless.problems.size(), 1u);
    EXPECT_EQ(frameless.problems[0].pointer, "/apps/0/accessibility/visibleRows");
    EXPECT_EQ(frameless.problems[0].expected, "a scroll area needs a frame");
    // A given offset starts the list there.
    const SimScenarioCheck started = checkScenario(scenario(
        {{"visibleRows", 1}, {"scrollOffset", 1}, {"children", twoRows}, {"identifier", "l"}}));
    ASSERT_TRUE(started.scenario.has_value());
    const SimTree& tree = started.scenario->apps[0].tree;
    EXPECT_EQ(listedChildren(tree, 1), (std::vector<uint32_t>{3, 4}));
}

} // namespace
} // namespace dorvex::platform::sim
