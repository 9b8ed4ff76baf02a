// A stale path never acts on the element that took its place. An editor shows three documents
// whose text areas are unnamed twins; rewriting the scenario without the second one (a tab
// closed) moves the third one's text area to the second's position.
#include "support/DriverProcess.h"
#include "support/Scenarios.h"

#include <gtest/gtest.h>

namespace dorvex::testing {
namespace {

// Editor (pid 901, window 7001): one group per open document, each holding an unnamed text
// area. `ids` gives the text areas scenario ids (an element with an id is the same element in
// every load that defines it).
std::string editorDesktop(const std::vector<std::string>& documents, bool ids = false) {
    std::vector<Json> tabs;
    for (size_t i = 0; i < documents.size(); ++i) {
        Json area = element("AXTextArea", {{"value", documents[i]}});
        if (ids) area["id"] = "area-" + documents[i];
        tabs.push_back(element("AXGroup", {{"children", Json::array({area})}}));
    }
    Json editor = app(901, "com.example.Editor", "Editor",
                      {{"windows", {axWindow(7001, "Editor", tabs)}}}, true);
    return desktop({editor}, {serverWindow(7001, 901, "Editor", rect(0, 0, 800, 600))}).dump();
}

// The text areas in tree order: their values and paths.
std::vector<Json> textAreas(DriverProcess& driver) {
    Json tree = driver.execute(
        {{"actionType", "desktop_get_ui_tree"}, {"windowId", 7001}, {"maxDepth", 5}});
    std::vector<Json> areas;
    eachNode(tree["result"]["tree"], [&](const Json& node) {
        if (node["role"] == "AXTextArea") areas.push_back(node);
    });
    return areas;
}

Json setValue(DriverProcess& driver, const Json& path, const std::string& value) {
    return driver.execute(
        {{"actionType", "desktop_set_element_value"}, {"elementPath", path}, {"value", value}});
}

Json withoutInstance(const Json& path) {
    Json kept = Json::array();
    for (const Json& token : path) {
        if (token.get<std::string>().rfind("instance:", 0) != 0) kept.push_back(token);
    }
    return kept;
}

TEST(StalePaths, AClosedTabsPathIsRefusedAndItsTwinKeepsItsText) {
    for (bool ids : {false, true}) {
        SCOPED_TRACE(ids ? "text areas with ids" : "text areas without ids");
        DriverProcess driver(onDesktop(editorDesktop({"first", "second", "third"}, ids)));
        std::vector<Json> before = textAreas(driver);
        ASSERT_EQ(before.size(), 3u);
        const Json second = before[1]["path"];
        // Twins: only the instance token tells the second and third apart.
        ASSERT_EQ(second.back(), before[2]["path"].back());
        ASSERT_NE(second[second.size() - 2], before[2]["path"][second.size() - 2]);

        driver.setScenario(editorDesktop({"first", "third"}, ids));
        Json stale = setValue(driver, second, "overwritten");
        EXPECT_EQ(stale["ok"], false) << stale.dump();
        EXPECT_EQ(stale["error"]["code"], "element_not_found");
        for (const Json& event : driver.eventLog())
            EXPECT_NE(event.value("event", ""), "setValue") << event.dump();

        std::vector<Json> after = textAreas(driver);
        ASSERT_EQ(after.size(), 2u);
        EXPECT_EQ(after[1]["valuePreview"], "third");
        // The twin now stands where the second one stood.
        EXPECT_EQ(withoutInstance(after[1]["path"]), withoutInstance(second));
        Json fresh = setValue(driver, after[1]["path"], "third, edited");
        EXPECT_EQ(fresh["ok"], true) << fresh.dump();
        EXPECT_EQ(textAreas(driver)[1]["valuePreview"], "third, edited");

        // An element named by an id is the same one after the reload; one without is not.
        Json first = setValue(driver, before[0]["path"], "first, edited");
        EXPECT_EQ(first["ok"], ids) << first.dump();
    }
}

// Paths handed out before instances existed carry none: they still resolve by identity.
TEST(StalePaths, APathWithoutAnInstanceResolvesAsItAlwaysDid) {
    DriverProcess driver(onDesktop(editorDesktop({"first", "second"})));
    const Json path = textAreas(driver)[0]["path"];
    Json legacy = withoutInstance(path);
    ASSERT_EQ(legacy.size() + 1, path.size());
    Json answer = setValue(driver, legacy, "first, edited");
    ASSERT_EQ(answer["ok"], true) << answer.dump();
    EXPECT_EQ(answer["result"]["path"], legacy);
    EXPECT_EQ(textAreas(driver)[0]["valuePreview"], "first, edited");
}

} // namespace
} // namespace dorvex::testing
