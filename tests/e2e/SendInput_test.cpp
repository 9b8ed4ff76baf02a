// "desktop_send_input" end to end: keys, text and clicks posted by the built driver onto a
// simulated desktop, checked in its event log and read back through the tree.
#include "support/DriverProcess.h"
#include "support/Scenarios.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace dorvex::testing {
namespace {

// 0x00100000 + 0x00020000 = 1048576 + 131072 = 1179648, the flags each expected event carries
// while both modifiers are held.
constexpr uint64_t commandAndShift = 0x00100000 | 0x00020000;

// update() overwrites keys already present, so the given fields are merged over the action holding
// only the actionType.
Json input(Json fields) {
    Json action{{"actionType", "desktop_send_input"}};
    action.update(fields);
    return action;
}

// Keeps the log's order; value() with a default skips entries without an "event" field instead of
// throwing.
std::vector<Json> eventsNamed(const DriverProcess& driver, const std::string& name) {
    std::vector<Json> found;
    for (const Json& event : driver.eventLog()) {
        if (event.value("event", "") == name) found.push_back(event);
    }
    return found;
}

// The node of the default desktop's window 217 with this identifier.
Json nodeOf(DriverProcess& driver, const std::string& identifier) {
    // Reads the whole tree afresh on each call, so it shows the state left by earlier actions;
    // findNode picks the node by its identifier.
    Json tree = driver.execute({{"actionType", "desktop_get_ui_tree"}, {"windowId", 217}});
    return findNode(tree["result"]["tree"], "identifier", identifier);
}

// Every advertised type is run bare, with no other fields: failing for missing parameters is fine,
// but not_implemented is not, so advertising a type with no implementation breaks this test.
TEST(SendInputEndToEnd, NoAdvertisedActionAnswersNotImplemented) {
    DriverProcess driver;
    Json types = driver.request("system.capabilities")["result"]["supportedActionTypes"];
    ASSERT_NE(std::find(types.begin(), types.end(), Json("desktop_send_input")), types.end());
    for (const Json& type : types) {
        SCOPED_TRACE(type.dump());
        Json answer = driver.execute({{"actionType", type}});
        EXPECT_NE(answer.value("status", ""), "not_implemented");
    }
}

TEST(SendInputEndToEnd, AShortcutPostsItsKeyWithCommandAndShift) {
    DriverProcess driver;
    // Pid 501 passes the frontmost check here, where 312 and -501 in
    // BadInputGetsItsFailureAndTheDriverKeepsServing answer target_missing.
    Json answer = driver.execute(
        input({{"mode", "keystroke"}, {"key", "cmd+shift+t"}, {"expectedFrontmostPid", 501}}));
    EXPECT_EQ(answer, Json::parse(R"({"ok":true,"status":"ok","actionType":"desktop_send_input",
        "pathUsed":"cgevent","summary":"Keystroke posted.","result":{"key":"cmd+shift+t"}})"));
    // Command and shift go down as keys of their own before the key and up after it.
    std::vector<Json> keys = eventsNamed(driver, "key");
    // Three downs, then three ups; each event's flags are the modifiers held once it is posted:
    // command down 1048576, shift down 1179648, the key both ways 1179648, shift up back to
    // 1048576, command up 0.
    ASSERT_EQ(keys.size(), 6u);
    const Json expected = Json::parse(R"([
        {"keyCode":55,"down":true,"flags":1048576},
        {"keyCode":56,"down":true,"flags":1179648},
        {"keyCode":17,"down":true,"flags":1179648},
        {"keyCode":17,"down":false,"flags":1179648},
        {"keyCode":56,"down":false,"flags":1048576},
        {"keyCode":55,"down":false,"flags":0}])");
    for (size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(keys[i]["keyCode"], expected[i]["keyCode"]) << i;
        EXPECT_EQ(keys[i]["down"], expected[i]["down"]) << i;
        EXPECT_EQ(keys[i]["flags"], expected[i]["flags"]) << i;
    }
    EXPECT_EQ(keys[2]["flags"], commandAndShift);
}

// macOS keeps 20 UTF-16 units of an event's text, and so does the simulated desktop: a long
// text with accents, combining marks and emoji arrives whole only when posted in pieces.
TEST(SendInputEndToEnd, AThousandCharacterTextArrivesWhole) {
    DriverProcess driver;
    // The 16 counts each emoji sequence and each letter with its combining mark as one character,
    // so 62 × 16 + 8 = 1000 is the textLength expected below.
    const std::string pattern = "Gr\u00fc\u00dfe \U0001F44B\U0001F3FD e\u0301 \U0001F468\u200D"
                                "\U0001F469\u200D\U0001F467 ok. "; // 16 characters
    std::string text;
    for (int i = 0; i < 62; ++i)
        text += pattern;
    text += "12345678"; // 1,000 characters
    Json typed = driver.execute(input({{"mode", "text"}, {"text", text}}));
    ASSERT_EQ(typed["ok"], true) << typed.dump();
    EXPECT_EQ(typed["result"], (Json{{"textLength", 1000}}));
    // The field already holds "Ada Lovelace"; the typed text must follow it exactly, so a lost,
    // doubled or cut piece fails.
    EXPECT_EQ(nodeOf(driver, "nameField")["valuePreview"], "Ada Lovelace" + text);
    for (const Json& key : eventsNamed(driver, "key")) {
        EXPECT_EQ(key["flags"], 0);
        // find() returns 0 only when a piece's text starts with that sequence; a piece holding it
        // elsewhere, or not at all, passes.
        EXPECT_NE(key["text"].get<std::string>().find("\xEF\xBF\xBD"), 0u)
            << "no piece starts with half a surrogate pair";
    }
}

// Without the right to post events, macOS drops them silently: keys, text and every pointer
// mode are refused before anything is posted, naming what to grant (a dropped click where the
// pointer already rests would otherwise answer "posted").
TEST(SendInputEndToEnd, InputIsRefusedWhenPostingIsNotPermitted) {
    Json scenario = Json::parse(exampleScenario("default.json"));
    // Only postEvent is turned off in the default example, and the driver is started on that
    // edited scenario.
    scenario["permissions"]["postEvent"] = false;
    DriverProcess driver(onDesktop(scenario.dump()));
    for (const Json& fields :
         {Json{{"mode", "keystroke"}, {"key", "cmd+a"}}, Json{{"mode", "text"}, {"text", "hello"}},
          Json{{"mode", "mouse_click"}, {"x", 930}, {"y", 684}},
          Json{{"mode", "move"}, {"x", 930}, {"y", 684}},
          Json{{"mode", "scroll"}, {"x", 930}, {"y", 684}, {"deltaY", 3}},
          Json{{"mode", "drag"}, {"x", 930}, {"y", 684}, {"toX", 600}, {"toY", 684}}}) {
        SCOPED_TRACE(fields.dump());
        Json answer = driver.execute(input(fields));
        EXPECT_EQ(answer["ok"], false);
        EXPECT_EQ(answer["status"], "permission_required");
        EXPECT_EQ(answer["error"]["code"], "post_event_not_permitted");
        EXPECT_EQ(answer["error"]["retryable"], false);
        EXPECT_NE(answer["error"]["message"].get<std::string>().find("Accessibility"),
                  std::string::npos);
    }
    // The log stays empty across all six refusals, the field keeps its text, and the driver still
    // serves the next request.
    EXPECT_TRUE(driver.eventLog().empty()) << "nothing posted, not even a move";
    EXPECT_EQ(nodeOf(driver, "nameField")["valuePreview"], "Ada Lovelace");
    EXPECT_EQ(driver.request("system.ping")["result"]["ok"], true);
}

TEST(SendInputEndToEnd, TypedTextReadsBackThroughTheTree) {
    DriverProcess driver;
    Json typed = driver.execute(
        input({{"mode", "text"}, {"text", " Byron \u00e9"}, {"expectedFrontmostPid", 501}}));
    EXPECT_EQ(typed["result"], (Json{{"textLength", 8}}));
    EXPECT_EQ(nodeOf(driver, "nameField")["valuePreview"], "Ada Lovelace Byron \u00e9");
    // delete removes the é, then shift+1 types "!", so keystrokes reach the focused field with
    // shift changing the character typed.
    driver.execute(input({{"mode", "keystroke"}, {"key", "delete"}}));
    driver.execute(input({{"mode", "keystroke"}, {"key", "shift+1"}}));
    EXPECT_EQ(nodeOf(driver, "nameField")["valuePreview"], "Ada Lovelace Byron !");

    // A click into the notes area moves the focus there, and typing follows it.
    Json click = driver.execute(input({{"mode", "mouse_click"},
                                       {"coordinateSpace", "window"},
                                       {"windowId", 217},
                                       {"x", 300},
                                       {"y", 400},
                                       {"screenshotWindowWidth", 800},
                                       {"screenshotWindowHeight", 600}}));
    // The result echoes the point in window space as sent, not the screen point it maps to, with
    // "left" as the default button.
    EXPECT_EQ(click["result"], (Json{{"x", 300}, {"y", 400}, {"button", "left"}}));
    // No target field is sent: the text goes wherever the click left the focus.
    driver.execute(input({{"mode", "text"}, {"text", "; call Charles"}}));
    EXPECT_EQ(nodeOf(driver, "notesArea")["valuePreview"], "Meeting notes; call Charles");
}

TEST(SendInputEndToEnd, TextTypedIntoAPasswordFieldIsNeverWrittenOut) {
    const std::string secret = "pa55-w0rd-XYZZY";
    DriverProcess driver;
    // Window point (60, 110) of window 217 must focus the password field; ok is asserted so that a
    // missed click fails here rather than later.
    Json click = driver.execute(input({{"mode", "mouse_click"},
                                       {"coordinateSpace", "window"},
                                       {"windowId", 217},
                                       {"x", 60},
                                       {"y", 110}}));
    ASSERT_EQ(click["ok"], true) << click.dump();
    // The secret is ASCII, so its byte size equals its character count.
    EXPECT_EQ(driver.execute(input({{"mode", "text"}, {"text", secret}}))["result"],
              (Json{{"textLength", secret.size()}}));
    Json password = nodeOf(driver, "passwordField");
    EXPECT_EQ(password["secure"], true);
    EXPECT_FALSE(password.contains("valuePreview"));

    // The log and stats are read only after the driver has exited with 0.
    driver.closeInput();
    ASSERT_EQ(driver.waitExit(), 0);
    std::vector<Json> keys = eventsNamed(driver, "key");
    // All fifteen characters give just two key events, and the first is marked secure with only
    // the length 15, not the text.
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0]["secure"], true);
    EXPECT_EQ(keys[0]["length"], secret.size());
    // No logged event holds the secret, and no value read in the driver's stats names
    // passwordField, so the secure field's value was never read.
    for (const Json& event : driver.eventLog()) {
        EXPECT_EQ(event.dump().find(secret), std::string::npos) << event.dump();
    }
    const Json stats = driver.stats();
    for (const Json& read : stats["valueReads"]) {
        EXPECT_NE(read.value("id", ""), "passwordField");
    }
}

TEST(SendInputEndToEnd, AClickWaitsForALaggingPointerAndProvesItsTarget) {
    DriverProcess driver(onDesktop(exampleScenario("click-targets.json")));
    // The Next button of Preview's report, at (220, 130) in global points.
    Json next{{"mode", "mouse_click"},
              {"coordinateSpace", "window"},
              {"windowId", 701},
              {"x", 130},
              {"y", 40},
              {"screenshotWindowWidth", 800},
              {"screenshotWindowHeight", 600}};
    // The host's shield in front of everything lets the click through to the button.
    next["hostPid"] = 4000;
    Json answer = driver.execute(input(next));
    EXPECT_EQ(answer["ok"], true) << answer.dump();
    // Exactly one press reaches the simulated desktop, on the element "next", and it came from the
    // click.
    std::vector<Json> pressed = eventsNamed(driver, "action");
    ASSERT_EQ(pressed.size(), 1u);
    EXPECT_EQ(pressed[0]["identifier"], "next");
    EXPECT_EQ(pressed[0]["by"], "click");

    // Each variant copies the first request, hostPid included, and changes only the point: (798,
    // 598) at the far corner reaches another Preview window, (770, 100) a window in front, and
    // both are refused.
    Json corner = next;
    corner["x"] = 798;
    corner["y"] = 598;
    EXPECT_EQ(driver.execute(input(corner))["error"]["message"],
              "Target window is not reachable at this point (the click would reach another "
              "Preview window); bring it to the front, then capture again.");
    Json underNotes = next;
    underNotes["x"] = 770;
    underNotes["y"] = 100;
    EXPECT_EQ(driver.execute(input(underNotes))["error"]["code"], "target_occluded");
    // Three mouse events in all, every one from the first click: the two refused clicks posted
    // nothing, not even a move.
    EXPECT_EQ(eventsNamed(driver, "mouse").size(), 3u) << "only the one click was posted";
}

TEST(SendInputEndToEnd, APointerThatStaysPutIsNeverPressed) {
    Json scenario = Json::parse(exampleScenario("default.json"));
    // A fixed cursor at (5, 5) never follows a move, so the pointer can't reach (930, 684).
    scenario["cursor"] = {{"mode", "fixed"}, {"x", 5}, {"y", 5}};
    DriverProcess driver(onDesktop(scenario.dump()));
    Json answer = driver.execute(input({{"mode", "mouse_click"}, {"x", 930}, {"y", 684}}));
    EXPECT_EQ(answer["error"]["code"], "cursor_not_at_point");
    EXPECT_EQ(answer["error"]["retryable"], true);
    std::vector<Json> mouse = eventsNamed(driver, "mouse");
    // One mouseMoved is posted, then the driver finds the pointer still elsewhere and stops before
    // any press; the error is marked retryable.
    ASSERT_EQ(mouse.size(), 1u);
    EXPECT_EQ(mouse[0]["type"], "mouseMoved");
    EXPECT_TRUE(eventsNamed(driver, "action").empty());
    EXPECT_EQ(driver.request("system.ping")["result"]["ok"], true);
}

TEST(SendInputEndToEnd, BadInputGetsItsFailureAndTheDriverKeepsServing) {
    DriverProcess driver;
    // Each case must fail before anything is posted, since the log is checked empty afterwards.
    // Mode words are exact: "KEYSTROKE" is invalid_mode. Key names ignore case and spaces around
    // "+", so "COMMAND + TAB" is refused by policy, as is "q" with modifiers "cmd", which are
    // checked together with the key. A key of only whitespace is invalid_key; a string "inf" is
    // invalid_coordinates, while a huge finite number is point_off_display; an unknown windowId is
    // stale_screenshot; unknown button or coordinate-space words, such as "Lft" or "windows", are
    // invalid_input.
    struct Case {
        Json fields;
        const char* code;
    } cases[] = {
        {{{"mode", nullptr}}, "invalid_input"},
        {{{"mode", {"keystroke"}}}, "invalid_input"},
        {{{"mode", "KEYSTROKE"}}, "invalid_mode"},
        {{{"mode", "keystroke"}, {"key", true}}, "invalid_key"},
        {{{"mode", "keystroke"}, {"key", "\u2003\t"}}, "invalid_key"},
        {{{"mode", "keystroke"}, {"key", "cmd+\U0001F600"}}, "unsupported_key"},
        {{{"mode", "keystroke"}, {"key", "home"}}, "unsupported_key"},
        {{{"mode", "keystroke"}, {"key", "COMMAND + TAB"}}, "policy_blocked"},
        {{{"mode", "keystroke"}, {"key", "alt+cmd+escape"}}, "policy_blocked"},
        {{{"mode", "keystroke"}, {"key", "a"}, {"expectedFrontmostPid", 312}}, "target_missing"},
        {{{"mode", "text"}, {"text", Json::object()}}, "invalid_text"},
        {{{"mode", "text"}, {"text", "x"}, {"expectedFrontmostPid", -501}}, "target_missing"},
        {{{"mode", "mouse_click"}, {"x", "inf"}, {"y", 1}}, "invalid_coordinates"},
        {{{"mode", "mouse_click"}, {"x", 1.5e19}, {"y", -1.5e19}}, "point_off_display"},
        {{{"mode", "mouse_click"},
          {"x", 10},
          {"y", 10},
          {"coordinateSpace", "window"},
          {"windowId", 99999999999LL}},
         "stale_screenshot"},
        {{{"mode", "mouse_click"}, {"x", 930}, {"y", 684}, {"button", "bogus"}}, "invalid_input"},
        {{{"mode", "drag"}, {"x", 930}, {"y", 684}, {"toX", 10}, {"toY", 10}, {"button", "Lft"}},
         "invalid_input"},
        {{{"mode", "mouse_click"},
          {"x", 150},
          {"y", 80},
          {"coordinateSpace", "windows"},
          {"windowId", 217}},
         "invalid_input"},
        {{{"mode", "scroll"},
          {"x", 150},
          {"y", 80},
          {"deltaY", 3},
          {"coordinateSpace", "screen coordinates"},
          {"windowId", 217}},
         "invalid_input"},
        {{{"mode", "keystroke"}, {"key", "q"}, {"modifiers", "cmd"}}, "policy_blocked"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fields.dump());
        Json answer = driver.execute(input(c.fields));
        EXPECT_EQ(answer["ok"], false);
        EXPECT_EQ(answer["error"]["code"], c.code);
    }
    // After every refusal the driver still answers and has posted nothing.
    EXPECT_EQ(driver.request("system.ping")["result"]["ok"], true);
    EXPECT_TRUE(driver.eventLog().empty());
}

// A misspelt modifier must not type its key into the user's document.
TEST(SendInputEndToEnd, AnUnknownModifierIsRefusedByNameAndNothingIsPosted) {
    DriverProcess driver;
    // The message quotes the unknown word in lower case ("Hyper" as "hyper"), and in "a+b" the "a"
    // before the plus is read as a modifier.
    for (const auto& [key, word] :
         {std::pair{"foo+q", "\"foo\""}, std::pair{"super+q", "\"super\""},
          std::pair{"a+b", "\"a\""}, std::pair{"Cmd + Hyper + A", "\"hyper\""}}) {
        SCOPED_TRACE(key);
        Json answer = driver.execute(input({{"mode", "keystroke"}, {"key", key}}));
        EXPECT_EQ(answer["status"], "invalid_params");
        EXPECT_EQ(answer["error"]["code"], "invalid_key");
        EXPECT_EQ(answer["error"]["retryable"], false);
        EXPECT_NE(answer["error"]["message"].get<std::string>().find(word), std::string::npos)
            << answer.dump();
    }
    EXPECT_TRUE(driver.eventLog().empty());
    EXPECT_EQ(nodeOf(driver, "nameField")["valuePreview"], "Ada Lovelace");
    // Spelled-out control and option are known modifiers, so this keystroke is posted.
    Json known = driver.execute(input({{"mode", "keystroke"}, {"key", "control+option+a"}}));
    EXPECT_EQ(known["ok"], true) << known.dump();
}

// Button and coordinate-space words match in any case: "RIGHT" right-clicks and "middle" presses
// the center button, where both used to press the left one; "Window" with a windowId clicks the
// window's point, where it used to click the screen's.
TEST(SendInputEndToEnd, ButtonAndSpaceWordsAreReadInAnyCase) {
    DriverProcess driver;
    Json right = driver.execute(
        input({{"mode", "mouse_click"}, {"x", 700}, {"y", 500}, {"button", "RIGHT"}}));
    // The result echoes the button word as sent, "RIGHT" in capitals, while the posted press uses
    // the right button.
    EXPECT_EQ(right["result"]["button"], "RIGHT") << right.dump();
    Json middle = driver.execute(
        input({{"mode", "mouse_click"}, {"x", 700}, {"y", 500}, {"button", "middle"}}));
    EXPECT_EQ(middle["result"]["button"], "middle") << middle.dump();
    std::vector<std::string> presses;
    for (const Json& event : eventsNamed(driver, "mouse")) {
        const std::string type = event["type"];
        // Only the press of each click is kept: rightMouseDown for "RIGHT" and otherMouseDown for
        // "middle".
        if (type.ends_with("Down")) presses.push_back(type);
    }
    EXPECT_EQ(presses, (std::vector<std::string>{"rightMouseDown", "otherMouseDown"}));

    Json window = driver.execute(input({{"mode", "mouse_click"},
                                        {"coordinateSpace", "Window"},
                                        {"windowId", 217},
                                        {"x", 150},
                                        {"y", 80}}));
    ASSERT_EQ(window["ok"], true) << window.dump();
    const Json last = eventsNamed(driver, "mouse").back();
    // No screenshot size is sent, so the point is only offset by the window's origin: (150, 80) +
    // (200, 120) = (350, 200).
    EXPECT_EQ(last["x"], 350.0); // window 217 stands at (200, 120)
    EXPECT_EQ(last["y"], 200.0);
}

// A keystroke's modifiers used to be dropped: "a" with "cmd" typed a bare a into the document.
TEST(SendInputEndToEnd, AKeystrokesModifiersArePressedWithItsKey) {
    DriverProcess driver;
    Json answer =
        driver.execute(input({{"mode", "keystroke"}, {"key", "a"}, {"modifiers", "cmd"}}));
    EXPECT_EQ(answer["result"], (Json{{"key", "a"}, {"modifiers", "cmd"}})) << answer.dump();
    std::vector<Json> keys = eventsNamed(driver, "key");
    // Four key events, with command around the key as in the shortcut test; the second, the a
    // itself, carries only command's flag, and the field keeps "Ada Lovelace" because no bare a
    // was typed.
    ASSERT_EQ(keys.size(), 4u);
    EXPECT_EQ(keys[1]["keyCode"], 0);
    EXPECT_EQ(keys[1]["flags"], 0x00100000);
    EXPECT_EQ(nodeOf(driver, "nameField")["valuePreview"], "Ada Lovelace");
}

} // namespace
} // namespace dorvex::testing
