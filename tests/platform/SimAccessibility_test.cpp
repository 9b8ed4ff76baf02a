// The simulated accessibility interface: trees, derived attributes, injected failures, handle
// lifetime across reloads, hit testing and value-read counting.
#include "support/SimDesktops.h"

#include <gtest/gtest.h>

namespace dorvex::platform::sim {
namespace {

using testing::desktopFrom;
using testing::elementsOf;
using testing::findByIdentifier;
using testing::stringOf;

// Builds the x/y/width/height object the scenario uses both for element frames and for
// window-server bounds.
Json frame(double x, double y, double width, double height) {
    return {{"x", x}, {"y", y}, {"width", width}, {"height", height}};
}

// Editor (pid 100):
//   AXApplication
//   └─ AXWindow "Doc" #10 (docWindow)           100,100 600x400
//      ├─ AXTextField  field   = "hello"        120,140 200x24
//      ├─ AXTextField/AXSecureTextField secret = "hunter2"
//      ├─ AXGroup      group                    120,200 400x200
//      │  └─ AXButton  ok "OK"                  140,220 80x30
//      ├─ AXSheet      #11 (sheet)
//      │  └─ AXButton  sheetButton
//      ├─ AXUnknown    table, cells: AXCell cell0
//      ├─ AXStaticText broken (AXValue, AXTitle fail)
//      ├─ (every read fails with -25204)
//      └─ AXImage      typed (values of every kind; AXRole unlisted)
// Viewer (pid 200): window #20 in front of part of the editor window.
// Window #30 belongs to pid 999, which is not running.
Json editorScenario() {
    // The order of the children matters: the failing element with identifier "dead" is the seventh
    // child. Every read of it, its identifier included, fails, so a test reaches it by index. "id"
    // is separate from "identifier": it is what other entries refer to, as the linked elements and
    // the forced hit region name "okButton". It also keeps an element's instance across reloads.
    Json window = {{"id", "docWindow"},
                   {"role", "AXWindow"},
                   {"identifier", "docWindow"},
                   {"title", "Doc"},
                   {"windowNumber", 10},
                   {"children",
                    {{{"role", "AXTextField"},
                      {"identifier", "field"},
                      {"value", "hello"},
                      {"frame", frame(120, 140, 200, 24)},
                      {"actions", {"AXConfirm"}}},
                     {{"role", "AXTextField"},
                      {"subrole", "AXSecureTextField"},
                      {"identifier", "secret"},
                      {"value", "hunter2"}},
                     {{"role", "AXGroup"},
                      {"identifier", "group"},
                      {"frame", frame(120, 200, 400, 200)},
                      {"children",
                       {{{"id", "okButton"},
                         {"role", "AXButton"},
                         {"identifier", "ok"},
                         {"title", "OK"},
                         {"frame", frame(140, 220, 80, 30)},
                         {"actions", {"AXPress"}},
                         {"actionErrors", {{"AXCancel", -25204}}}}}}},
                     {{"role", "AXSheet"},
                      {"identifier", "sheet"},
                      {"windowNumber", 11},
                      {"children", {{{"role", "AXButton"}, {"identifier", "sheetButton"}}}}},
                     {{"role", "AXUnknown"},
                      {"identifier", "table"},
                      {"cells", {{{"role", "AXCell"}, {"identifier", "cell0"}}}}},
                     {{"role", "AXStaticText"},
                      {"identifier", "broken"},
                      {"errors", {{"AXValue", -25212}, {"AXTitle", -25204}}}},
                     {{"identifier", "dead"}, {"error", -25204}},
                     {{"role", "AXImage"},
                      {"identifier", "typed"},
                      {"unlisted", {"AXRole"}},
                      {"attributes",
                       {{"AXURL", {{"otherType", "AXURL"}}},
                        {"AXLinkedUIElements", {{{"element", "okButton"}}}},
                        {"AXMixed", {1.5, true, "x"}},
                        {"AXCenter", {{"point", {{"x", 3}, {"y", 4}}}}},
                        {"AXExtent", {{"size", {{"width", 5}, {"height", 6}}}}},
                        {"AXNothing", nullptr}}}}}}};
    // App 300 has no accessibility tree at all, and pid 999, which owns window 30, has no app
    // entry. The window list is read front to back by the hit-test cases: viewer window 20 wins
    // over editor window 10 where both cover a point, and window 21 covers everything with alpha
    // 0. The two hitTest rectangles force an error code or a chosen element for points inside
    // them.
    return Json{
        {"apps",
         {{{"pid", 100}, {"name", "Editor"}, {"accessibility", {{"windows", {window}}}}},
          {{"pid", 200},
           {"name", "Viewer"},
           {"accessibility",
            {{"windows",
              {{{"role", "AXWindow"}, {"identifier", "viewerWindow"}, {"windowNumber", 20}}}}}}},
          {{"pid", 300}, {"name", "Bare"}}}},
        {"windows",
         {{{"number", 20},
           {"ownerPid", 200},
           {"bounds", frame(500, 100, 300, 300)},
           {"onScreen", true}},
          {{"number", 21},
           {"ownerPid", 200},
           {"bounds", frame(0, 0, 2000, 2000)},
           {"alpha", 0},
           {"onScreen", true}},
          {{"number", 10},
           {"ownerPid", 100},
           {"bounds", frame(100, 100, 600, 400)},
           {"onScreen", true}},
          {{"number", 30},
           {"ownerPid", 999},
           {"bounds", frame(900, 100, 100, 100)},
           {"onScreen", true}}}},
        {"hitTest",
         {{{"rect", frame(0, 900, 10, 10)}, {"error", -25200}},
          {{"rect", frame(10, 900, 10, 10)}, {"element", "okButton"}}}}};
}

// Each test gets its own desktop built from editorScenario, so sets, reloads and counters in one
// test do not carry into the next.
class SimAccessibility : public ::testing::Test {
protected:
    // Creates a new application handle on each call; tests compare handles with same(), never by
    // identity.
    Element app() { return desktop->createApplicationElement(100); }
    // A missing identifier is recorded as a failure, but the empty handle is still returned, so
    // the test goes on and fails where it is used.
    Element find(const std::string& identifier) {
        Element found = findByIdentifier(*desktop, app(), identifier);
        EXPECT_TRUE(found) << identifier;
        return found;
    }
    // Asks the simulated desktop whether two handles name one element, which is how the tests
    // compare handles.
    bool same(const Element& a, const Element& b) { return desktop->sameElement(a, b); }
    // Any failed read, or a value that is not an element, becomes an empty Element, so a later
    // same() fails instead of the test crashing.
    Element elementAttribute(const Element& element, const std::string& attribute) {
        AXAttributeResult read = desktop->copyAttributeValue(element, attribute);
        return read.value.element() ? *read.value.element() : Element{};
    }

    // Built from a fresh editor scenario for every test.
    std::unique_ptr<SimDesktop> desktop = desktopFrom(editorScenario());
};

// Roles, titles, parents, windows and top levels are never written in the scenario; they come from
// the tree's shape and from the app entry's name.
TEST_F(SimAccessibility, TreeAttributesAreDerivedFromTheTree) {
    EXPECT_EQ(stringOf(*desktop, app(), "AXRole"), "AXApplication");
    EXPECT_EQ(stringOf(*desktop, app(), "AXTitle"), "Editor");
    Element window = find("docWindow");
    std::vector<Element> windows = elementsOf(*desktop, app(), "AXWindows");
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_TRUE(same(windows[0], window));
    EXPECT_TRUE(same(elementsOf(*desktop, app(), "AXChildren").at(0), window));

    Element button = find("ok");
    EXPECT_TRUE(same(elementAttribute(button, "AXParent"), find("group")));
    EXPECT_TRUE(same(elementAttribute(window, "AXParent"), app()));
    // The application is the root, so it has no AXParent and the read reports the attribute as
    // unsupported rather than giving no value.
    EXPECT_EQ(desktop->copyAttributeValue(app(), "AXParent").code, axerr::attributeUnsupported);

    // The top level is the nearest window-like ancestor, the element itself included.
    EXPECT_TRUE(same(elementAttribute(button, "AXTopLevelUIElement"), window));
    // A window is its own top level.
    EXPECT_TRUE(same(elementAttribute(window, "AXTopLevelUIElement"), window));
    // A sheet counts as window-like, so its button's top level is the sheet, not the enclosing
    // window.
    EXPECT_TRUE(same(elementAttribute(find("sheetButton"), "AXTopLevelUIElement"), find("sheet")));
    // The application has no window-like ancestor and is not one itself, so it has no top level.
    EXPECT_EQ(desktop->copyAttributeValue(app(), "AXTopLevelUIElement").code,
              axerr::attributeUnsupported);

    // Cells are reached through "AXCells" only, and know their parent.
    Element table = find("table");
    // Cells are kept apart from the children: the table lists none, yet a cell's parent is still
    // the table.
    EXPECT_TRUE(elementsOf(*desktop, table, "AXChildren").empty());
    std::vector<Element> cells = elementsOf(*desktop, table, "AXCells");
    ASSERT_EQ(cells.size(), 1u);
    EXPECT_EQ(stringOf(*desktop, cells[0], "AXIdentifier"), "cell0");
    EXPECT_TRUE(same(elementAttribute(cells[0], "AXParent"), table));
    // AXCells exists only on elements whose scenario entry has cells, so a button reports it as
    // unsupported.
    EXPECT_EQ(desktop->copyAttributeValue(button, "AXCells").code, axerr::attributeUnsupported);
}

// The button's list has the derived attributes (parent, children, top level, actions) after the
// written ones, and no AXValue because the button has none.
TEST_F(SimAccessibility, AttributeNamesListWhatTheElementHas) {
    AXNamesResult button = desktop->copyAttributeNames(find("ok"));
    ASSERT_EQ(button.code, axerr::success);
    EXPECT_EQ(button.names, (std::vector<std::string>{
                                "AXRole", "AXTitle", "AXIdentifier", "AXPosition", "AXSize",
                                "AXActions", "AXParent", "AXChildren", "AXTopLevelUIElement"}));
    // An application element lists only role, title, children and windows.
    AXNamesResult app = desktop->copyAttributeNames(this->app());
    EXPECT_EQ(app.names,
              (std::vector<std::string>{"AXRole", "AXTitle", "AXChildren", "AXWindows"}));

    // An unlisted attribute still reads; an attribute that only fails is still listed.
    Element typed = find("typed");
    std::vector<std::string> typedNames = desktop->copyAttributeNames(typed).names;
    EXPECT_EQ(std::count(typedNames.begin(), typedNames.end(), "AXRole"), 0);
    EXPECT_EQ(stringOf(*desktop, typed, "AXRole"), "AXImage");
    std::vector<std::string> brokenNames = desktop->copyAttributeNames(find("broken")).names;
    EXPECT_EQ(std::count(brokenNames.begin(), brokenNames.end(), "AXValue"), 1);
}

// The dead element is the seventh child (index 6), after field, secret, group, sheet, table and
// broken.
TEST_F(SimAccessibility, InjectedErrorCodesAnswerReadsAndActions) {
    Element dead = elementsOf(*desktop, find("docWindow"), "AXChildren").at(6);
    struct Case {
        Element element;
        std::string attribute;
        int32_t code;
    };
    // Injected codes come back as they were written: -25212 is expected as noValue and -25204 as
    // cannotComplete. Attributes without an injected error read normally, and an attribute an
    // element lacks is unsupported.
    const Case cases[] = {
        {find("broken"), "AXValue", axerr::noValue},
        {find("broken"), "AXTitle", axerr::cannotComplete},
        {find("broken"), "AXRole", axerr::success},
        {find("ok"), "AXValue", axerr::attributeUnsupported},
        {dead, "AXRole", axerr::cannotComplete},
        {dead, "AXChildren", axerr::cannotComplete},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attribute);
        EXPECT_EQ(desktop->copyAttributeValue(c.element, c.attribute).code, c.code);
    }
    // The element-wide "error" fails every kind of call on the element, not only value reads.
    EXPECT_EQ(desktop->copyAttributeNames(dead).code, axerr::cannotComplete);
    EXPECT_EQ(desktop->performAction(dead, "AXPress"), axerr::cannotComplete);
    EXPECT_EQ(desktop->elementWindowNumber(dead).code, axerr::cannotComplete);

    // AXCancel is not among the button's actions, but its injected error still answers; an action
    // that is neither listed nor injected is unsupported.
    Element button = find("ok");
    EXPECT_EQ(desktop->performAction(button, "AXPress"), axerr::success);
    EXPECT_EQ(desktop->performAction(button, "AXCancel"), axerr::cannotComplete);
    EXPECT_EQ(desktop->performAction(button, "AXShowMenu"), axerr::actionUnsupported);
    // The group lists no actions, so even AXActions is unsupported on it.
    EXPECT_EQ(desktop->copyAttributeValue(find("group"), "AXActions").code,
              axerr::attributeUnsupported);
}

// Each JSON shape becomes its own kind of value: an otherType object, element references, a mixed
// list, point and size objects, and null.
TEST_F(SimAccessibility, ValuesKeepTheirAccessibilityTypes) {
    Element typed = find("typed");
    AXAttributeResult url = desktop->copyAttributeValue(typed, "AXURL");
    ASSERT_TRUE(std::holds_alternative<AXOtherType>(url.value.value));
    EXPECT_EQ(std::get<AXOtherType>(url.value.value).typeName, "AXURL");

    std::vector<Element> linked = elementsOf(*desktop, typed, "AXLinkedUIElements");
    ASSERT_EQ(linked.size(), 1u);
    EXPECT_TRUE(same(linked[0], find("ok")));

    // In the list, a JSON boolean becomes a number flagged isBoolean, so true reads as 1 yet can
    // still be told apart from a plain number.
    AXValueList mixed = *desktop->copyAttributeValue(typed, "AXMixed").value.list();
    ASSERT_EQ(mixed.size(), 3u);
    EXPECT_EQ(mixed[0].number()->value, 1.5);
    EXPECT_FALSE(mixed[0].number()->isBoolean);
    EXPECT_TRUE(mixed[1].number()->isBoolean);
    EXPECT_EQ(mixed[1].number()->value, 1);
    EXPECT_EQ(*mixed[2].string(), "x");

    EXPECT_EQ(*desktop->copyAttributeValue(typed, "AXCenter").value.point(), (Point{3, 4}));
    EXPECT_EQ(*desktop->copyAttributeValue(typed, "AXExtent").value.size(), (Size{5, 6}));
    // A null attribute reads successfully with no value, unlike the noValue error injected on
    // "broken".
    AXAttributeResult nothing = desktop->copyAttributeValue(typed, "AXNothing");
    EXPECT_EQ(nothing.code, axerr::success);
    EXPECT_TRUE(nothing.value.isNone());

    // A scenario frame is what answers AXPosition (and AXSize).
    AXAttributeResult position = desktop->copyAttributeValue(find("field"), "AXPosition");
    EXPECT_EQ(*position.value.point(), (Point{120, 140}));
}

// AXValue on an element that has a value accepts a string, and later reads see it. A present but
// read-only attribute, written or derived, answers failure; an absent attribute answers
// unsupported.
TEST_F(SimAccessibility, SettingAValueChangesWhatLaterReadsSee) {
    Element field = find("field");
    EXPECT_EQ(desktop->setStringAttribute(field, "AXValue", "changed"), axerr::success);
    EXPECT_EQ(stringOf(*desktop, field, "AXValue"), "changed");
    // Present but read-only, and absent altogether.
    EXPECT_EQ(desktop->setStringAttribute(field, "AXRole", "AXButton"), axerr::failure);
    EXPECT_EQ(desktop->setStringAttribute(field, "AXChildren", "x"), axerr::failure);
    EXPECT_EQ(desktop->setStringAttribute(field, "AXPlaceholder", "x"),
              axerr::attributeUnsupported);
    EXPECT_EQ(desktop->setStringAttribute(find("ok"), "AXValue", "x"), axerr::attributeUnsupported);

    // "settable" makes attributes other than AXValue writable, and "setErrors" makes a write fail
    // with the given code while the old value stays.
    auto custom = desktopFrom(Json{
        {"apps",
         {{{"pid", 1},
           {"accessibility",
            {{"children",
              {{{"identifier", "a"}, {"settable", {"AXTitle"}}, {"title", "old"}},
               {{"identifier", "b"}, {"value", "v"}, {"setErrors", {{"AXValue", -25204}}}}}}}}}}}});
    Element root = custom->createApplicationElement(1);
    Element a = findByIdentifier(*custom, root, "a");
    EXPECT_EQ(custom->setStringAttribute(a, "AXTitle", "new"), axerr::success);
    EXPECT_EQ(stringOf(*custom, a, "AXTitle"), "new");
    Element b = findByIdentifier(*custom, root, "b");
    EXPECT_EQ(custom->setStringAttribute(b, "AXValue", "w"), axerr::cannotComplete);
    EXPECT_EQ(stringOf(*custom, b, "AXValue"), "v");
}

// An element's instance names it whatever handle reads it; an element with an id keeps it
// across reloads, one without is another element in every load.
TEST_F(SimAccessibility, InstancesNameOneElementForItsIdOrItsLoad) {
    // Reads the element's instance string and expects the read itself to succeed.
    auto instance = [&](const Element& element) {
        AXInstanceResult answer = desktop->elementInstance(element);
        EXPECT_EQ(answer.code, axerr::success);
        return answer.instance;
    };
    Element button = find("ok");   // id "okButton"
    Element field = find("field"); // no id
    const std::string buttonInstance = instance(button);
    const std::string fieldInstance = instance(field);
    EXPECT_EQ(instance(find("ok")), buttonInstance);
    EXPECT_NE(buttonInstance, fieldInstance);
    EXPECT_NE(instance(find("secret")), fieldInstance); // twins in kind, not in instance
    // The system-wide element has no instance, so asking for one fails.
    EXPECT_EQ(desktop->elementInstance(desktop->createSystemWideElement()).code, axerr::failure);

    // After a reload, the old handle of the id-less field is invalid; the button, found again,
    // keeps its instance through its id, while the field gets a new one.
    ASSERT_TRUE(desktop->reloadFromText(editorScenario().dump()));
    EXPECT_EQ(desktop->elementInstance(field).code, axerr::invalidUIElement);
    EXPECT_EQ(instance(find("ok")), buttonInstance);
    EXPECT_NE(instance(find("field")), fieldInstance);
}

// After a reload, every call on an old handle answers invalidUIElement, except elementPid, which
// still answers from the handle.
TEST_F(SimAccessibility, HandlesGoStaleWhenTheScenarioReloads) {
    Element button = find("ok");
    Element window = find("docWindow");
    ASSERT_TRUE(desktop->reloadFromText(editorScenario().dump()));

    EXPECT_EQ(desktop->copyAttributeValue(button, "AXRole").code, axerr::invalidUIElement);
    EXPECT_EQ(desktop->copyAttributeNames(button).code, axerr::invalidUIElement);
    EXPECT_EQ(desktop->performAction(button, "AXPress"), axerr::invalidUIElement);
    EXPECT_EQ(desktop->setStringAttribute(button, "AXValue", "x"), axerr::invalidUIElement);
    EXPECT_EQ(desktop->elementWindowNumber(window).code, axerr::invalidUIElement);
    EXPECT_EQ(desktop->setMessagingTimeout(button, 1), axerr::invalidUIElement);
    // The pid is part of the reference, as on the real interface.
    EXPECT_EQ(desktop->elementPid(button).pid, 100);

    // A handle found after the reload is a different element from the stale one, although it reads
    // the same title.
    Element fresh = find("ok");
    EXPECT_FALSE(desktop->sameElement(button, fresh));
    EXPECT_EQ(stringOf(*desktop, fresh, "AXTitle"), "OK");

    // The system-wide element is one and the same across reloads; another desktop's handles
    // name nothing here, even where pid and position agree.
    Element systemWide = desktop->createSystemWideElement();
    ASSERT_TRUE(desktop->reloadFromText(editorScenario().dump()));
    EXPECT_TRUE(desktop->sameElement(systemWide, desktop->createSystemWideElement()));
    // A second desktop loaded from the same scenario hands out handles that this desktop treats as
    // invalid.
    auto other = desktopFrom(editorScenario());
    Element foreign = other->createApplicationElement(100);
    EXPECT_EQ(desktop->copyAttributeValue(foreign, "AXRole").code, axerr::invalidUIElement);
    EXPECT_FALSE(desktop->sameElement(foreign, app()));
    // Takes a handle from the current load, so the refused reload below can be shown to leave it
    // working.
    fresh = find("ok");

    // A refused scenario changes nothing, so handles stay good.
    EXPECT_FALSE(desktop->reloadFromText("{\"apps\": 3}"));
    EXPECT_TRUE(desktop->lastLoadError().has_value());
    EXPECT_EQ(stringOf(*desktop, fresh, "AXTitle"), "OK");
}

// Pid 300 has an app entry without a tree: its role and its title, taken from its name, still
// read, and it has no windows.
TEST_F(SimAccessibility, ApplicationElementsWithoutATree) {
    Element bare = desktop->createApplicationElement(300);
    EXPECT_EQ(stringOf(*desktop, bare, "AXRole"), "AXApplication");
    EXPECT_EQ(stringOf(*desktop, bare, "AXTitle"), "Bare");
    EXPECT_TRUE(elementsOf(*desktop, bare, "AXWindows").empty());

    // A pid with no app still yields a non-empty handle that reports its pid, but every read is
    // invalid; only an empty handle is an illegal argument.
    Element gone = desktop->createApplicationElement(4242);
    ASSERT_TRUE(gone);
    EXPECT_EQ(desktop->copyAttributeValue(gone, "AXRole").code, axerr::invalidUIElement);
    EXPECT_EQ(desktop->copyAttributeNames(gone).code, axerr::invalidUIElement);
    EXPECT_EQ(desktop->elementPid(gone).pid, 4242);
    EXPECT_EQ(desktop->copyAttributeValue(Element{}, "AXRole").code, axerr::illegalArgument);
}

// Only elements with a windowNumber in the scenario (the window and the sheet) answer one; the
// button does not.
TEST_F(SimAccessibility, WindowNumbersComeOnlyFromElementsThatHaveOne) {
    EXPECT_TRUE(desktop->hasWindowNumberFunction());
    AXWindowNumberResult window = desktop->elementWindowNumber(find("docWindow"));
    EXPECT_EQ(window.code, axerr::success);
    EXPECT_EQ(window.windowNumber, 10u);
    EXPECT_EQ(desktop->elementWindowNumber(find("sheet")).windowNumber, 11u);
    EXPECT_NE(desktop->elementWindowNumber(find("ok")).code, axerr::success);

    // With hasWindowNumberFunction set to false, even a window with a number answers an error.
    Json scenario = editorScenario();
    scenario["hasWindowNumberFunction"] = false;
    auto without = desktopFrom(scenario);
    EXPECT_FALSE(without->hasWindowNumberFunction());
    Element windowElement =
        findByIdentifier(*without, without->createApplicationElement(100), "docWindow");
    EXPECT_NE(without->elementWindowNumber(windowElement).code, axerr::success);
}

// docWindow has no frame of its own, so its position and size come from window 10's bounds
// (100,100,600,400).
TEST_F(SimAccessibility, AXWindowsWithoutAFrameTakeTheirWindowServerBounds) {
    Element window = find("docWindow");
    EXPECT_EQ(*desktop->copyAttributeValue(window, "AXPosition").value.point(), (Point{100, 100}));
    EXPECT_EQ(*desktop->copyAttributeValue(window, "AXSize").value.size(), (Size{600, 400}));
}

// Traced against the scenario: (150,230) lies in the button at 140..220 x 220..250; (300,350) is
// in the group but below the button; (650,450) is in window 10 but below the group; (950,150) is
// in window 30, whose pid 999 is not running; (1500,1500) falls only in the transparent window 21.
// (5,905) and (15,905) fall in the forced rectangles, and these win even though window 21 also
// covers them.
TEST_F(SimAccessibility, HitTestFindsTheDeepestElementOfTheFrontWindow) {
    Element systemWide = desktop->createSystemWideElement();
    struct Case {
        Point point;
        int32_t code;
        std::string identifier;
    };
    const Case cases[] = {
        {{150, 230}, axerr::success, "ok"},           // button inside a group
        {{300, 350}, axerr::success, "group"},        // group, outside the button
        {{650, 450}, axerr::success, "docWindow"},    // window, no child there
        {{550, 150}, axerr::success, "viewerWindow"}, // the viewer covers the editor here
        {{950, 150}, axerr::cannotComplete, ""},      // owner process has exited
        {{1500, 1500}, axerr::noValue, ""},           // only a transparent window there
        {{5, 905}, axerr::failure, ""},               // forced error region
        {{15, 905}, axerr::success, "ok"},            // forced element region
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.point.x) + "," + std::to_string(c.point.y));
        AXElementResult hit = desktop->copyElementAtPosition(systemWide, c.point);
        EXPECT_EQ(hit.code, c.code);
        if (c.code == axerr::success) {
            EXPECT_EQ(stringOf(*desktop, hit.element, "AXIdentifier"), c.identifier);
        }
    }
    // The hit element's pid is that of the app owning the tree it was found in.
    AXPidResult pid =
        desktop->elementPid(desktop->copyElementAtPosition(systemWide, {150, 230}).element);
    EXPECT_EQ(pid.code, axerr::success);
    EXPECT_EQ(pid.pid, 100);

    // Asked through an application element, only that application's windows count.
    AXElementResult ownOnly = desktop->copyElementAtPosition(app(), {550, 150});
    EXPECT_EQ(stringOf(*desktop, ownOnly.element, "AXIdentifier"), "docWindow");
}

// Only AXValue reads count, per element: the field's two reads give one entry with a count of 2,
// and the secret's AXRole read adds none.
TEST_F(SimAccessibility, CountsValueReadsPerElementAndCallsPerOperation) {
    Element field = find("field");
    Element secret = find("secret");
    desktop->copyAttributeValue(field, "AXValue");
    desktop->copyAttributeValue(field, "AXValue");
    desktop->copyAttributeValue(secret, "AXRole");

    Json stats = desktop->stats();
    ASSERT_EQ(stats["valueReads"].size(), 1u);
    const Json& reads = stats["valueReads"][0];
    EXPECT_EQ(reads["pid"], 100);
    EXPECT_EQ(reads["identifier"], "field");
    EXPECT_EQ(reads["role"], "AXTextField");
    EXPECT_EQ(reads["count"], 2);
    // More than the three calls written here are expected, since the lookups made by find also go
    // through copyAttributeValue.
    EXPECT_GT(stats["calls"]["copyAttributeValue"].get<int64_t>(), 3);
    int64_t sum = 0;
    for (const auto& [name, count] : stats["calls"].items())
        sum += count.get<int64_t>();
    // Calls the driver's process answers alone (creating, comparing) are no round trips.
    EXPECT_EQ(stats["roundTrips"].get<int64_t>() + stats["localCalls"].get<int64_t>(), sum);
    // Creating and comparing handles are local, so at least one call of that kind was made here.
    EXPECT_GT(stats["localCalls"].get<int64_t>(), 0);
}

// Timeouts are recorded in call order, named by target; the negative one is refused and not
// recorded, which leaves two. The button's entry is named by its pid, role and title.
TEST_F(SimAccessibility, MessagingTimeoutsAreRecorded) {
    EXPECT_EQ(desktop->setMessagingTimeout(desktop->createSystemWideElement(), 1), axerr::success);
    EXPECT_EQ(desktop->setMessagingTimeout(find("ok"), 0), axerr::success);
    EXPECT_EQ(desktop->setMessagingTimeout(find("ok"), -1), axerr::illegalArgument);
    std::vector<SimMessagingTimeout> recorded = desktop->messagingTimeouts();
    ASSERT_EQ(recorded.size(), 2u);
    EXPECT_EQ(recorded[0].target, "systemWide");
    EXPECT_EQ(recorded[0].seconds, 1);
    EXPECT_EQ(recorded[1].target, "100/AXButton/OK");
}

} // namespace
} // namespace dorvex::platform::sim
