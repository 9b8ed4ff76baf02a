// Snapshots of real GTK dialogs, as an agent uses them: read a dialog as lines with refs, fill
// its field and press its button by refs only, read again since and see the change. A secure
// field shows that it is one and nothing of what it holds, in a snapshot, a diff or marks.
#include "LaunchedApp.h"
#include "RealDesktop.h"

#include <gtest/gtest.h>
#include <regex>

namespace dorvex::testing {
namespace {

Json snapshotOf(DriverProcess& driver, const Json& window, Json extra = Json::object()) {
    Json request = {
        {"actionType", "desktop_snapshot"}, {"windowId", window["windowId"]}, {"maxDepth", 20}};
    request.update(extra);
    return driver.execute(request);
}

// The ref of the first line matching `pattern` (which leaves the ref to the end of the line).
std::string refWhere(const std::string& text, const std::string& pattern) {
    std::smatch match;
    return std::regex_search(text, match, std::regex(pattern + R"([^\n]*\[ref=(e[0-9]+)\])"))
               ? match[1].str()
               : "";
}

// The first snapshot whose text has a line matching every pattern; null if the app never
// shows one.
Json snapshotShowing(DriverProcess& driver, const Json& window,
                     const std::vector<std::string>& patterns) {
    return waitFor(
        [&]() -> Json {
            Json answer = snapshotOf(driver, window);
            const std::string text = answer["result"].value("text", "");
            for (const std::string& pattern : patterns) {
                if (!std::regex_search(text, std::regex(pattern))) return nullptr;
            }
            return answer;
        },
        std::chrono::seconds(30));
}

TEST(LinuxSnapshot, AnAgentFillsAZenityEntryAndPressesOkByRefsOnly) {
    DriverProcess driver(onLinux());
    LaunchedApp app(
        {"zenity", "--entry", "--title=Snap Entry", "--text=Your city", "--entry-text=Paris"});
    Json window = windowOf(driver, app.pid(), "Snap Entry");
    ASSERT_FALSE(window.is_null()) << "zenity never showed its window";
    Json first = snapshotShowing(driver, window, {R"(- textfield.*value="Paris")", R"("OK")"});
    ASSERT_FALSE(first.is_null()) << snapshotOf(driver, window).dump();
    const std::string text = first["result"]["text"];
    EXPECT_EQ(text.rfind("- window \"Snap Entry\" [ref=", 0), 0u) << text;
    EXPECT_NE(text.find("- text \"Your city\""), std::string::npos) << text;
    const std::string entry = refWhere(text, R"(- textfield)");
    ASSERT_FALSE(entry.empty()) << text;

    Json set = driver.execute(
        {{"actionType", "desktop_set_element_value"}, {"ref", entry}, {"value", "Lyon"}});
    ASSERT_EQ(set["ok"], true) << set.dump();
    Json since = waitFor(
        [&]() -> Json {
            Json answer = snapshotOf(driver, window, {{"since", first["result"]["snapshotId"]}});
            return answer["result"].value("changed", 0) > 0 ? answer : Json();
        },
        std::chrono::seconds(10));
    ASSERT_FALSE(since.is_null()) << "the change never showed";
    const std::string changed = since["result"]["text"];
    EXPECT_NE(changed.find("- textfield"), std::string::npos) << changed;
    EXPECT_NE(changed.find("[ref=" + entry + "] value=\"Lyon\""), std::string::npos) << changed;
    EXPECT_EQ(changed.find("added:"), std::string::npos) << changed;
    EXPECT_EQ(changed.find("removed:"), std::string::npos) << changed;

    // A shallow snapshot leaves the dialog's inside out: the refs it left out are stale now.
    Json shallow = snapshotOf(driver, window, {{"maxDepth", 1}});
    ASSERT_EQ(shallow["ok"], true) << shallow.dump();
    Json stale = driver.execute(
        {{"actionType", "desktop_set_element_value"}, {"ref", entry}, {"value", "Nice"}});
    EXPECT_EQ(errorCode(stale), "stale_ref") << stale.dump();

    Json full = snapshotShowing(driver, window, {R"("OK")"});
    ASSERT_FALSE(full.is_null());
    const std::string ok = refWhere(full["result"]["text"], R"(- button "OK")");
    ASSERT_FALSE(ok.empty()) << full["result"]["text"];
    // The click goes through every check a click has: while another window still covers the
    // dialog it is refused, nothing pressed, so the dialog is raised and the click tried again.
    Json click = waitFor(
        [&]() -> Json {
            driver.execute({{"actionType", "desktop_set_window"},
                            {"windowId", window["windowId"]},
                            {"raise", true}});
            Json answer = driver.execute(
                {{"actionType", "desktop_send_input"}, {"mode", "mouse_click"}, {"ref", ok}});
            if (errorCode(answer) == "target_occluded") return nullptr;
            return answer;
        },
        std::chrono::seconds(15));
    ASSERT_EQ(click["ok"], true) << click.dump();
    Json gone = waitFor([&]() -> Json { return app.running() ? Json() : Json(true); },
                        std::chrono::seconds(10));
    EXPECT_FALSE(gone.is_null()) << "zenity did not close on OK";
}

TEST(LinuxSnapshot, ASecureFieldShowsNothingOfItsSecret) {
    DriverProcess driver(onLinux());
    LaunchedApp app({"zenity", "--password", "--title=Snap Secret"});
    Json window = windowOf(driver, app.pid(), "Snap Secret");
    ASSERT_FALSE(window.is_null()) << "zenity never showed its window";
    Json first = snapshotShowing(driver, window, {R"(- textfield[^\n]* secure)"});
    ASSERT_FALSE(first.is_null()) << snapshotOf(driver, window).dump();
    const std::string secret = refWhere(first["result"]["text"], R"(- textfield)");
    ASSERT_FALSE(secret.empty());

    Json set = driver.execute(
        {{"actionType", "desktop_set_element_value"}, {"ref", secret}, {"value", "s3cret-Pw"}});
    ASSERT_EQ(set["ok"], true) << set.dump();
    EXPECT_EQ(set["result"]["secure"], true);
    Json since = snapshotOf(driver, window, {{"since", first["result"]["snapshotId"]}});
    ASSERT_EQ(since["ok"], true) << since.dump();
    Json marked = driver.execute({{"actionType", "desktop_capture_screen"},
                                  {"windowId", window["windowId"]},
                                  {"marks", true}});
    ASSERT_EQ(marked["ok"], true) << marked.dump();
    bool markedSecret = false;
    for (const Json& mark : marked["result"]["marks"])
        markedSecret |= mark["ref"] == secret;
    EXPECT_TRUE(markedSecret) << marked["result"]["marks"].dump();
    for (const Json& answer : {first, since, marked, snapshotOf(driver, window)}) {
        EXPECT_EQ(answer.dump().find("s3cret"), std::string::npos) << answer.dump();
    }
}

} // namespace
} // namespace dorvex::testing
