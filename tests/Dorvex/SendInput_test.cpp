// "desktop_send_input" in-process on the simulated desktop, with a fake clock and sleeper: every
// failure of its table with nothing posted, and what each mode posts when it may.
#include "DorvexCore/KeySpec.h"
#include "DorvexCore/Text.h"
#include "platform/sim/DefaultScenario.h"
#include "platform/sim/SimDesktop.h"
#include "support/Envelope.h"
#include "support/InProcessDriver.h"
#include "support/Scenarios.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <memory>

namespace dorvex {
namespace {

using testing::FailsWith;
using testing::InProcessDriver;
using testing::SucceedsAs;

// Used both as the request's actionType and as the actionType of every expected envelope.
constexpr const char* sendInput = "desktop_send_input";
// Both modifier bits OR'd together, as a cmd+shift chord is expected to set them on the key's own
// events.
constexpr uint64_t cmdShift = KeySpec::maskCommand | KeySpec::maskShift;

// Parsed rather than loaded directly, so tests can edit the default scenario before reloading it.
Json defaultDesktop() {
    return Json::parse(platform::sim::defaultScenarioText());
}

// update overwrites matching keys, so fields carrying their own actionType would replace
// sendInput.
Json action(Json fields) {
    Json request{{"actionType", sendInput}};
    request.update(fields);
    return request;
}

// Every expected failure of this action reports pathUsed "cgevent", whichever mode or check
// refused it.
Json failure(const std::string& status, const std::string& code, const std::string& message,
             bool retryable) {
    return Json{{"ok", false},
                {"status", status},
                {"actionType", sendInput},
                {"pathUsed", "cgevent"},
                {"error", {{"code", code}, {"message", message}, {"retryable", retryable}}}};
}

// The default desktop (TextEdit 501 frontmost, window 217 at (200, 120, 800, 600), its name
// field focused) or another scenario, under a driver whose clock moves only when it sleeps.
class SendInput : public ::testing::Test {
protected:
    // The constructor uses EXPECT, because gtest's fatal ASSERT macros need a void-returning
    // function. The injected uptime returns clock and sleep adds to it, so clock minus 100 is
    // exactly the total time the driver asked to sleep.
    explicit SendInput(const Json& scenario = defaultDesktop()) {
        platform::sim::SimOptions options;
        options.scenarioText = scenario.dump();
        desktop = std::make_unique<platform::sim::SimDesktop>(options);
        EXPECT_EQ(desktop->lastLoadError(), std::nullopt);
        driver = std::make_unique<InProcessDriver>(desktop->facets());
        driver->driver().uptime = [this] { return clock; };
        driver->driver().sleep = [this](double seconds) { clock += seconds; };
    }
    // Reloads the same desktop object, so the driver and the clock hooks bound to it stay valid.
    void load(const Json& scenario) { ASSERT_TRUE(desktop->reloadFromText(scenario.dump())); }
    Json send(Json fields) { return driver->execute(action(std::move(fields))); }
    // The events of a kind, from the mark on.
    std::vector<Json> posted(const std::string& kind) {
        std::vector<Json> found;
        std::vector<Json> events = desktop->events();
        for (size_t i = mark; i < events.size(); ++i) {
            if (events[i]["event"] == kind) found.push_back(events[i]);
        }
        return found;
    }
    // Sets mark at the current log size, so the next posted calls see only what later sends
    // produce.
    void markEvents() { mark = desktop->events().size(); }
    // How many times the named platform call was made, or 0 if it never was.
    int calls(const std::string& name) { return desktop->stats()["calls"].value(name, 0); }
    // Reads the current value of app 501's focused element. It gives nullopt if nothing is focused
    // or the value is not a string. Tests use it to prove text did or did not land.
    std::optional<std::string> nameField() {
        platform::Element app = desktop->createApplicationElement(501);
        platform::AXAttributeResult focused =
            desktop->copyAttributeValue(app, "AXFocusedUIElement");
        if (!focused.value.element()) return std::nullopt;
        platform::AXAttributeResult value =
            desktop->copyAttributeValue(*focused.value.element(), "AXValue");
        return value.value.string() ? std::optional<std::string>(*value.value.string())
                                    : std::nullopt;
    }

    // The clock starts at 100, so elapsed time reads as clock - 100.
    double clock = 100;
    size_t mark = 0;
    std::unique_ptr<platform::sim::SimDesktop> desktop;
    std::unique_ptr<InProcessDriver> driver;
};

// Every case must be refused with its exact envelope. After the loop the test checks that no case
// posted, prepared a mouse event or changed the field.
TEST_F(SendInput, EachFailureOfTheTableLeavesTheDesktopUntouched) {
    const std::string staleMessage = "Window resized or point outside window; capture again.";
    const Json stale = failure("invalid_params", "stale_screenshot", staleMessage, false);
    const Json noKey =
        failure("invalid_params", "invalid_key", "key is required for keystroke mode.", false);
    const Json noText =
        failure("invalid_params", "invalid_text", "text is required for text mode.", false);
    const Json noPoint = failure("invalid_params", "invalid_coordinates",
                                 "x and y are required for mouse_click mode.", false);
    const Json blocked = failure("execution_failed", "policy_blocked",
                                 "Guarded fallback policy blocked this shortcut.", false);
    const Json otherApp = failure(
        "execution_failed", "target_missing",
        "Keyboard input refused (target_missing): another app came to the front before the keys "
        "were sent. Nothing was typed. Bring the target window's app to the front, then list "
        "windows and retry.",
        false);
    const Json malformedPid = failure("invalid_params", "invalid_input",
                                      "expectedFrontmostPid must be a whole number. Nothing was "
                                      "typed; retry with the pid of the app that must be in front.",
                                      false);
    const Json offDisplay = failure(
        "execution_failed", "point_off_display",
        "The click point is outside every display (for example, on a part of the window that is "
        "off screen), so nothing was clicked. Retrying cannot reach it: click a visible part of "
        "the window, or move the window fully on screen, then capture again.",
        false);
    // shown is the value as the request carried it: a string keeps its quotes ("\"217abc\""), a
    // 64-bit number prints whole (4294967296 + 217 = 4294967513).
    const auto notAWindow = [](const std::string& shown) {
        return failure("invalid_params", "stale_screenshot",
                       "windowId " + shown +
                           " is not a window: window ids are whole numbers from 0 to 4294967295. "
                           "Nothing was posted; list windows and use a windowId from the list.",
                       false);
    };
    // The base for window-space cases: a click on window 217, which is 800 by 600 per the
    // fixture's comment.
    const Json window{{"mode", "mouse_click"}, {"coordinateSpace", "window"}, {"windowId", 217}};
    // Layers a case's fields over the base, replacing x, y or windowId where the case sets them.
    auto inWindow = [&](Json fields) {
        Json merged = window;
        merged.update(fields);
        return merged;
    };
    // Notes on the cases below. A huge mode is echoed as its first 64 characters plus an ellipsis.
    // A blocked chord is refused before the frontmost check. A pid beyond 32 bits, or "7" written
    // as text, counts as another app rather than as malformed. x=800 and y=600 fall outside a
    // window whose valid points run from 0 to 799 and from 0 to 599.
    struct Case {
        const char* name;
        Json fields;
        Json answer;
    } cases[] = {
        {"no mode", Json::object(),
         failure("invalid_params", "invalid_input", "mode is required.", false)},
        {"a number as mode",
         {{"mode", 5}},
         failure("invalid_params", "invalid_input", "mode is required.", false)},
        {"mode in another case",
         {{"mode", "Keystroke"}},
         failure("invalid_params", "invalid_mode", "Unsupported input mode Keystroke.", false)},
        {"a mebibyte of mode, repeated only in part",
         {{"mode", std::string(1 << 20, 'k')}},
         failure("invalid_params", "invalid_mode",
                 "Unsupported input mode " + std::string(64, 'k') + "\u2026.", false)},
        {"no key", {{"mode", "keystroke"}}, noKey},
        {"a key of spaces", {{"mode", "keystroke"}, {"key", "   "}}, noKey},
        {"a number as key", {{"mode", "keystroke"}, {"key", 12}}, noKey},
        {"blocked before the frontmost check",
         {{"mode", "keystroke"}, {"key", "Cmd+Q"}, {"expectedFrontmostPid", 1}},
         blocked},
        {"blocked in another spelling", {{"mode", "keystroke"}, {"key", "shift+cmd+q"}}, blocked},
        {"an unknown key, named as parsed",
         {{"mode", "keystroke"}, {"key", "cmd+F5"}},
         failure("execution_failed", "unsupported_key", "Unsupported key f5.", false)},
        {"a key that is only modifiers",
         {{"mode", "keystroke"}, {"key", "cmd++"}},
         failure("execution_failed", "unsupported_key", "Unsupported key cmd++.", false)},
        {"another app in front",
         {{"mode", "keystroke"}, {"key", "a"}, {"expectedFrontmostPid", 502}},
         otherApp},
        {"an expected pid beyond 32 bits",
         {{"mode", "keystroke"}, {"key", "a"}, {"expectedFrontmostPid", 4294967296LL + 501}},
         otherApp},
        {"an expected pid that is no number",
         {{"mode", "keystroke"}, {"key", "a"}, {"expectedFrontmostPid", "501 "}},
         malformedPid},
        {"an expected pid that is an object",
         {{"mode", "text"}, {"text", "a"}, {"expectedFrontmostPid", Json::object()}},
         malformedPid},
        {"no text", {{"mode", "text"}}, noText},
        {"empty text", {{"mode", "text"}, {"text", ""}}, noText},
        {"a number as text", {{"mode", "text"}, {"text", 42}}, noText},
        {"a list as text", {{"mode", "text"}, {"text", {"a"}}}, noText},
        {"text for another app",
         {{"mode", "text"}, {"text", "x"}, {"expectedFrontmostPid", "7"}},
         otherApp},
        {"no y", {{"mode", "mouse_click"}, {"x", 10}}, noPoint},
        {"a NaN-like x", {{"mode", "mouse_click"}, {"x", "NaN"}, {"y", 10}}, noPoint},
        {"a fraction in a string", {{"mode", "mouse_click"}, {"x", "12.5"}, {"y", 10}}, noPoint},
        {"an object as y", {{"mode", "mouse_click"}, {"x", 1}, {"y", Json::object()}}, noPoint},
        {"left of every display", {{"mode", "mouse_click"}, {"x", -5}, {"y", 10}}, offDisplay},
        {"at the display's right edge",
         {{"mode", "mouse_click"}, {"x", 1440}, {"y", 10}},
         offDisplay},
        {"a huge x", {{"mode", "mouse_click"}, {"x", 1e300}, {"y", 10}}, offDisplay},
        {"window space without a window",
         {{"mode", "mouse_click"}, {"coordinateSpace", "window"}, {"x", 1}, {"y", 1}},
         failure("invalid_params", "stale_screenshot",
                 "No windowId was given, so the window-space point is in no window; nothing was "
                 "posted. Give the windowId of the window the point was read from.",
                 false)},
        {"a window id beyond 32 bits",
         inWindow({{"windowId", 4294967296LL + 217}, {"x", 1}, {"y", 1}}),
         notAWindow("4294967513")},
        {"a negative window id", inWindow({{"windowId", -1}, {"x", 1}, {"y", 1}}),
         notAWindow("-1")},
        {"a window id with letters", inWindow({{"windowId", "217abc"}, {"x", 1}, {"y", 1}}),
         notAWindow("\"217abc\"")},
        {"a window id with a fraction", inWindow({{"windowId", 217.5}, {"x", 1}, {"y", 1}}),
         notAWindow("217.5")},
        {"an unknown window", inWindow({{"windowId", 999}, {"x", 1}, {"y", 1}}),
         failure("invalid_params", "stale_screenshot",
                 "windowId 999 is not a window on this desktop (it may have closed). Nothing was "
                 "posted; list windows, capture again and use the new point.",
                 false)},
        {"x at the window's width", inWindow({{"x", 800}, {"y", 1}}), stale},
        {"y at the window's height", inWindow({{"x", 1}, {"y", 600}}), stale},
        {"a negative x", inWindow({{"x", -1}, {"y", 1}}), stale},
        {"a huge y", inWindow({{"x", 1}, {"y", 9e18}}), stale},
        {"a resized window",
         inWindow(
             {{"x", 1}, {"y", 1}, {"screenshotWindowWidth", 801}, {"screenshotWindowHeight", 600}}),
         stale},
        {"width given, height missing",
         inWindow({{"x", 1}, {"y", 1}, {"screenshotWindowWidth", 800}}), stale},
        {"a button that is no button",
         {{"mode", "mouse_click"}, {"x", 700}, {"y", 500}, {"button", "bogus"}},
         failure("invalid_params", "invalid_input",
                 "button \"bogus\" is not a mouse button; nothing was posted. Use \"left\", "
                 "\"right\" or \"center\" (\"middle\" is center), in any case.",
                 false)},
        {"a misspelt coordinate space beside a window",
         inWindow({{"coordinateSpace", "windows"}, {"x", 150}, {"y", 80}}),
         failure("invalid_params", "invalid_input",
                 "coordinateSpace \"windows\" is neither \"window\" nor \"screen\"; nothing "
                 "was posted. With a windowId, use \"window\" for a point in that window or "
                 "\"screen\" for global display points.",
                 false)},
    };
    // SCOPED_TRACE names the failing case. All cases share one desktop, so any posting would show
    // in the totals below.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(send(c.fields), c.answer);
    }
    // Totals across all cases: no event was posted or even created.
    EXPECT_EQ(calls("postEvent"), 0);
    EXPECT_EQ(calls("createMouseEvent"), 0) << "no click got as far as preparing events";
    EXPECT_TRUE(desktop->events().empty());
    // The focused field still holds its initial value.
    EXPECT_EQ(nameField(), "Ada Lovelace");
    // After every refusal, including a mebibyte mode, the driver still answers requests.
    EXPECT_EQ(driver->request("system.ping")["result"]["ok"], true);
}

TEST_F(SendInput, AKeystrokePostsItsCodeWithExactlyItsModifiers) {
    // The key is trimmed and echoed without its surrounding spaces.
    Json answer =
        send({{"mode", "keystroke"}, {"key", " cmd+shift+t "}, {"expectedFrontmostPid", 501}});
    EXPECT_THAT(answer, SucceedsAs(sendInput));
    EXPECT_EQ(answer["summary"], "Keystroke posted.");
    EXPECT_EQ(answer["result"], (Json{{"key", "cmd+shift+t"}}));
    // The command and shift keys go down around the key and up after it.
    std::vector<Json> keys = posted("key");
    // Six events: the modifiers go down in the order written, the key goes down and up, then the
    // modifiers come up in reverse. The codes form a palindrome.
    ASSERT_EQ(keys.size(), 6u);
    const int codes[] = {55, 56, 17, 17, 56, 55};
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(keys[i]["keyCode"], codes[i]);
        // The first three events are presses and the last three are releases.
        EXPECT_EQ(keys[i]["down"], i < 3);
    }
    // Both the key-down and the key-up carry the full chord's flags.
    EXPECT_EQ(keys[2]["flags"], cmdShift);
    EXPECT_EQ(keys[3]["flags"], cmdShift);
    // Odd case and repeated modifiers; no modifiers still sets the flags, to none.
    EXPECT_EQ(send({{"mode", "keystroke"}, {"key", "SHIFT+shift+Cmd+K"}})["result"]["key"],
              "SHIFT+shift+Cmd+K");
    EXPECT_EQ(posted("key")[8]["keyCode"], 40);
    EXPECT_EQ(posted("key")[8]["flags"], cmdShift);
    // A bare key posts two events, at 12 and 13.
    EXPECT_THAT(send({{"mode", "keystroke"}, {"key", "Return"}}), SucceedsAs(sendInput));
    EXPECT_EQ(posted("key")[12]["keyCode"], 36);
    // With no modifiers the flags are still set explicitly, to 0.
    EXPECT_EQ(posted("key")[12]["flags"], 0);
    // 6 + 6 + 2 = 14: every posted key event had its flags set, including the bare key's.
    EXPECT_EQ(calls("setEventFlags"), 14);
    // Typed keys reach the focused field of the frontmost app.
    EXPECT_THAT(send({{"mode", "keystroke"}, {"key", "shift+1"}}), SucceedsAs(sendInput));
    EXPECT_EQ(nameField(), "Ada Lovelace!");
}

// Separate modifiers used to be dropped, so "a" with "cmd" typed a bare a into the document:
// they now join the key and meet the guard a chord in the key meets.
TEST_F(SendInput, AKeystrokesSeparateModifiersArePressedAndGuardedAsAChord) {
    // The separate modifiers field is echoed beside the key.
    Json answer = send({{"mode", "keystroke"}, {"key", "a"}, {"modifiers", "cmd"}});
    EXPECT_EQ(answer["result"], (Json{{"key", "a"}, {"modifiers", "cmd"}})) << answer.dump();
    std::vector<Json> keys = posted("key");
    // Four events: cmd down, the key down and up, then cmd up.
    ASSERT_EQ(keys.size(), 4u);
    EXPECT_EQ(keys[1]["keyCode"], 0);
    EXPECT_EQ(keys[1]["flags"], KeySpec::maskCommand);
    // cmd+a is a chord, so no character reaches the field.
    EXPECT_EQ(nameField(), "Ada Lovelace") << "nothing typed into the field";

    // Modifiers given separately meet the same checks as a chord in the key. Names may be spelled
    // out and spaced ("Shift + Command"). A blocked chord is refused, an unknown modifier is named
    // in the message, and anything but text is refused.
    struct Case {
        Json modifiers;
        const char* key;
        const char* code;
        const char* inMessage;
    } cases[] = {
        {"cmd", "q", "policy_blocked", "Guarded"},
        {"Shift + Command", "q", "policy_blocked", "Guarded"},
        {"cmd+opt", "escape", "policy_blocked", "Guarded"},
        {"cmd+foo", "a", "invalid_key", "\"foo\" in the key or modifiers"},
        {"cmd", "f5", "unsupported_key", "Unsupported key f5."},
        {5, "a", "invalid_key", "modifiers 5 is not text"},
        {Json::array({"cmd"}), "a", "invalid_key", "modifiers [\"cmd\"] is not text"},
    };
    // The mark is set after the accepted chord, so the emptiness check below covers only the
    // refused cases.
    markEvents();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.modifiers.dump() + " " + c.key);
        const Json refused =
            send({{"mode", "keystroke"}, {"key", c.key}, {"modifiers", c.modifiers}});
        EXPECT_EQ(refused["error"]["code"], c.code) << refused.dump();
        EXPECT_THAT(refused["error"]["message"].get<std::string>(),
                    ::testing::HasSubstr(c.inMessage));
    }
    EXPECT_TRUE(posted("key").empty());
    // Blank modifiers (and null) are none.
    EXPECT_EQ(send({{"mode", "keystroke"}, {"key", "b"}, {"modifiers", " "}})["result"],
              (Json{{"key", "b"}, {"modifiers", " "}}));
    // A null modifier is left out of the result altogether.
    EXPECT_EQ(send({{"mode", "keystroke"}, {"key", "c"}, {"modifiers", nullptr}})["result"],
              (Json{{"key", "c"}}));
    // Only b and c were typed, appended to the initial value.
    EXPECT_EQ(nameField(), "Ada Lovelacebc");
}

// Text is posted whole and reported in user-perceived characters: the thumb with its skin tone is
// one, e plus a combining accent is one, and a flag and a joined family are one each.
TEST_F(SendInput, TextIsTypedWholeAndCountedInCharacters) {
    const std::string megabyte(1 << 20, 'x');
    struct Case {
        const char* name;
        std::string text;
        size_t length;
    } cases[] = {
        {"one space", " ", 1},
        {"two emoji", "\U0001F600\U0001F44D\U0001F3FD", 2},
        {"a combining accent", "e\u0301", 1},
        {"a flag and a family", "\U0001F1EB\U0001F1F7\U0001F468\u200D\U0001F469\u200D\U0001F467",
         2},
        {"a megabyte", megabyte, megabyte.size()},
    };
    // Tracks what the field should hold after every case, including cases whose events are not
    // checked.
    std::string typed = "Ada Lovelace";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = desktop->events().size();
        Json answer = send({{"mode", "text"}, {"text", c.text}, {"expectedFrontmostPid", 501}});
        EXPECT_THAT(answer, SucceedsAs(sendInput));
        EXPECT_EQ(answer["summary"], "Text input posted.");
        EXPECT_EQ(answer["result"], (Json{{"textLength", c.length}}));
        // One key-down and key-up per piece of at most 20 UTF-16 units, joining back to it.
        // (The log in memory keeps the last 4096 events: the megabyte is read back below.)
        std::vector<Json> events = desktop->events();
        // Pieces are ceil(UTF-16 units / 20). A space is 1 unit, so 1 pair. The two emoji are 2 +
        // 4 = 6 units, also 1 pair. The megabyte is 1048576 units, so 52429 pairs.
        const size_t pairs = (text::utf16(c.text).size() + 19) / 20;
        typed += c.text;
        // If this send's events would push the log past the 4096-event cap it keeps, the per-event
        // check is skipped. The final field check still covers the text.
        if (before + 2 * pairs > 4096) continue;
        ASSERT_EQ(events.size(), before + 2 * pairs);
        std::string joined;
        // Even offsets are the key-downs. Each carries its piece as text with key code 0 and no
        // flags, and the pieces join back to the original text.
        for (size_t i = before; i < events.size(); i += 2) {
            EXPECT_EQ(events[i]["keyCode"], 0);
            EXPECT_EQ(events[i]["flags"], 0);
            joined += events[i]["text"].get<std::string>();
        }
        EXPECT_EQ(joined, c.text);
    }
    // The field holds the initial value followed by every case's text, the megabyte included.
    EXPECT_EQ(nameField(), typed);
}

TEST_F(SendInput, AClickIsPressedWhereThePointerArrived) {
    // Screen space: the point as given, no window read.
    Json answer = send({{"mode", "mouse_click"}, {"x", 930}, {"y", 684}});
    EXPECT_THAT(answer, SucceedsAs(sendInput));
    EXPECT_EQ(answer["summary"], "Mouse click posted.");
    EXPECT_EQ(answer["result"], (Json{{"x", 930}, {"y", 684}, {"button", "left"}}));
    // Screen space never looks up window geometry.
    EXPECT_EQ(calls("copyWindowInfo"), 0);
    std::vector<Json> mouse = posted("mouse");
    // A move, a press, then a release, all at the given point.
    ASSERT_EQ(mouse.size(), 3u);
    EXPECT_EQ(mouse[0]["type"], "mouseMoved");
    EXPECT_EQ(mouse[1]["type"], "leftMouseDown");
    EXPECT_EQ(mouse[2]["type"], "leftMouseUp");
    EXPECT_EQ(mouse[2]["x"], 930.0);
    ASSERT_EQ(posted("action").size(), 1u) << "the OK button was pressed";
    // Exactly one 0.02 s settle pause: the pointer was read at the point on the first try, so no
    // polling was needed.
    EXPECT_NEAR(clock - 100, 0.02, 1e-9) << "the pointer was there after the settle pause";

    // Window space: relative to the window's current place, reported as given.
    answer = send({{"mode", "mouse_click"},
                   {"coordinateSpace", "window"},
                   {"windowId", 217},
                   {"x", 50.9},
                   {"y", "70"},
                   {"screenshotWindowWidth", 800},
                   {"screenshotWindowHeight", 600}});
    // Numbers are floored and numeric strings accepted: 50.9 becomes 50 and "70" becomes 70.
    EXPECT_EQ(answer["result"], (Json{{"x", 50}, {"y", 70}, {"button", "left"}}));
    // Window points are offset by the window's origin: (200 + 50, 120 + 70) = (250, 190). Index 3
    // is the move of this second click, after the first click's three events.
    EXPECT_EQ(posted("mouse")[3]["x"], 250.0);
    EXPECT_EQ(posted("mouse")[3]["y"], 190.0);
    // (799, 599) is the last point inside an 800 by 600 window. The origin also succeeds, here
    // with screenshotWindowHeight given and no width.
    for (Json edge :
         {Json{{"x", 799}, {"y", 599}}, Json{{"x", 0}, {"y", 0}, {"screenshotWindowHeight", 1}}}) {
        edge.update({{"mode", "mouse_click"}, {"coordinateSpace", "window"}, {"windowId", 217}});
        EXPECT_THAT(send(edge), SucceedsAs(sendInput)) << edge.dump();
    }
}

// A button word the driver does not know used to press the left button, the destructive one:
// known words match in any case, "middle" is center, and anything else presses nothing.
TEST_F(SendInput, TheButtonIsMappedAndReportedAsGiven) {
    // A null down marks a refused button. The reported value is what the result echoes.
    struct Case {
        Json button;
        const char* down; // nullptr: refused
        const char* up;
        Json reported;
    } cases[] = {
        {nullptr, "leftMouseDown", "leftMouseUp", "left"},
        {"right", "rightMouseDown", "rightMouseUp", "right"},
        {"center", "otherMouseDown", "otherMouseUp", "center"},
        {"middle", "otherMouseDown", "otherMouseUp", "middle"},
        {" Right ", "rightMouseDown", "rightMouseUp", "Right"},
        {"RIGHT", "rightMouseDown", "rightMouseUp", "RIGHT"},
        {"Left", "leftMouseDown", "leftMouseUp", "Left"},
        {"Middle", "otherMouseDown", "otherMouseUp", "Middle"},
        {"", "leftMouseDown", "leftMouseUp", "left"},
        {"bogus", nullptr, nullptr, nullptr},
        {"middle-click", nullptr, nullptr, nullptr},
        {2, nullptr, nullptr, nullptr},
        {Json::array({"right"}), nullptr, nullptr, nullptr},
    };
    // Every button case runs for a single click, a double click and a drag. A given word is echoed
    // trimmed, case kept; a missing or empty button reports "left".
    for (const char* mode : {"click", "double click", "drag"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(mode) + " " + c.button.dump());
            Json fields{{"mode", "mouse_click"}, {"x", 700}, {"y", 500}};
            if (std::string(mode) == "double click") fields["clickCount"] = 2;
            if (std::string(mode) == "drag") {
                fields.update({{"mode", "drag"}, {"toX", 720}, {"toY", 500}, {"durationMs", 0}});
            }
            // A null case sends no button field at all.
            if (!c.button.is_null()) fields["button"] = c.button;
            markEvents();
            const Json answer = send(fields);
            std::vector<Json> mouse = posted("mouse");
            // A refused button's message lists the accepted words, and not even the initial move
            // is posted.
            if (c.down == nullptr) {
                EXPECT_EQ(answer["error"]["code"], "invalid_input") << answer.dump();
                EXPECT_THAT(answer["error"]["message"].get<std::string>(),
                            ::testing::HasSubstr("\"left\", \"right\" or \"center\""));
                EXPECT_TRUE(mouse.empty()) << Json(mouse).dump();
                continue;
            }
            EXPECT_EQ(answer["result"]["button"], c.reported) << answer.dump();
            // Index 0 is the move, so index 1 is the press. The release is always last, whatever
            // comes between.
            ASSERT_GE(mouse.size(), 3u);
            EXPECT_EQ(mouse[1]["type"], c.down);
            EXPECT_EQ(mouse.back()["type"], c.up);
        }
    }
}

TEST_F(SendInput, APointerThatNeverArrivesIsNeverPressed) {
    const Json notThere = failure("execution_failed", "cursor_not_at_point",
                                  "The cursor did not reach the click point, so nothing was "
                                  "pressed (the mouse may be in use). Capture again, then retry.",
                                  true);
    // A cursor that stays put and a cursor that cannot be read must both end in the same retryable
    // refusal.
    for (const char* mode : {"fixed", "unreadable"}) {
        SCOPED_TRACE(mode);
        Json scenario = defaultDesktop();
        scenario["cursor"] = {{"mode", mode}, {"x", 1}, {"y", 1}};
        load(scenario);
        // Resetting the clock makes this mode's wait measurable on its own.
        clock = 100;
        // Counts from the current log size, so only this send's events are compared.
        const size_t before = posted("mouse").size();
        EXPECT_EQ(send({{"mode", "mouse_click"}, {"x", 930}, {"y", 684}}), notThere);
        std::vector<Json> mouse = posted("mouse");
        // The pointer was sent once and nothing was pressed.
        ASSERT_EQ(mouse.size(), before + 1) << "exactly one move";
        EXPECT_EQ(mouse.back()["type"], "mouseMoved");
        // The driver gave up after waiting between 0.25 and 0.26 s.
        EXPECT_GE(clock - 100, 0.25);
        EXPECT_LT(clock - 100, 0.26);
    }
    EXPECT_TRUE(posted("action").empty());

    Json lagging = defaultDesktop();
    // The cursor reports arrival only after 5 readings.
    lagging["cursor"] = {{"mode", "lags"}, {"readings", 5}};
    load(lagging);
    clock = 100;
    EXPECT_THAT(send({{"mode", "mouse_click"}, {"x", 930}, {"y", 684}}), SucceedsAs(sendInput));
    // 0.02 + 5 * 0.005 = 0.045 s: the settle pause plus one 5 ms wait per lagging reading.
    EXPECT_NEAR(clock - 100, 0.02 + 5 * 0.005, 1e-9);
    EXPECT_EQ(posted("action").size(), 1u);
}

TEST_F(SendInput, EventsThatCannotBeMadeAreRetryableFailures) {
    Json scenario = defaultDesktop();
    // Every event creation fails, so each mode must refuse before posting anything.
    scenario["faults"] = {{"eventCreation", true}};
    load(scenario);
    // Each mode names its own failure, and each such failure is retryable.
    EXPECT_EQ(
        send({{"mode", "keystroke"}, {"key", "a"}}),
        failure("execution_failed", "event_post_failed", "Failed to post keystroke event.", true));
    EXPECT_EQ(send({{"mode", "text"}, {"text", "a"}}),
              failure("execution_failed", "event_post_failed", "Failed to post text input.", true));
    EXPECT_EQ(
        send({{"mode", "mouse_click"}, {"x", 5}, {"y", 5}}),
        failure("execution_failed", "event_post_failed", "Failed to post mouse click.", true));
    EXPECT_EQ(calls("postEvent"), 0);
}

TEST_F(SendInput, KeysWaitForTheExpectedAppAndClicksForAClearWindow) {
    Json scenario = defaultDesktop();
    // With no frontmost app, an expected pid cannot be confirmed.
    scenario["frontmostPid"] = nullptr;
    load(scenario);
    // Even pid 0 is compared rather than ignored, and the refusal says the frontmost app was
    // unreadable.
    EXPECT_EQ(send({{"mode", "text"}, {"text", "x"}, {"expectedFrontmostPid", 0}}),
              failure("execution_failed", "target_missing",
                      "Keyboard input refused (target_missing): the frontmost app could not be "
                      "read when the keys were due to be sent. Nothing was typed. Bring the "
                      "target window's app to the front, then list windows and retry.",
                      false));
    // Without an expectation (or with null) nothing is checked.
    EXPECT_THAT(send({{"mode", "text"}, {"text", "x"}}), SucceedsAs(sendInput));
    EXPECT_THAT(send({{"mode", "text"}, {"text", "x"}, {"expectedFrontmostPid", nullptr}}),
                SucceedsAs(sendInput));

    scenario = defaultDesktop();
    // A 100 by 100 window inserted first, at window 217's origin, covers window points (0, 0) to
    // (99, 99).
    scenario["windows"].insert(
        scenario["windows"].begin(),
        testing::serverWindow(300, 312, "Finder", testing::rect(200, 120, 100, 100)));
    load(scenario);
    const size_t before = desktop->events().size();
    // (50, 50) maps to screen (250, 170), inside the covering window, so the click is refused and
    // the coverer is named.
    EXPECT_EQ(send({{"mode", "mouse_click"},
                    {"coordinateSpace", "window"},
                    {"windowId", 217},
                    {"x", 50},
                    {"y", 50}}),
              failure("execution_failed", "target_occluded",
                      "Target window is not reachable at this point (covered by Finder); bring "
                      "it to the front, then capture again.",
                      false));
    // An occluded click posts nothing, not even the move.
    EXPECT_EQ(desktop->events().size(), before);
    // (150, 50) maps to (350, 170), right of the covering window, so the click goes ahead.
    EXPECT_THAT(send({{"mode", "mouse_click"},
                      {"coordinateSpace", "window"},
                      {"windowId", 217},
                      {"x", 150},
                      {"y", 50}}),
                SucceedsAs(sendInput));
}

// Each pointer mode proves its point as a click does; only a hover may rest over another window.
TEST_F(SendInput, EveryPointerModeMeetsTheClicksChecksBeforeAnythingIsPosted) {
    // Covered, plain, stuck and denied are the four desktops the checks below load in turn.
    Json covered = defaultDesktop();
    covered["windows"].insert(
        covered["windows"].begin(),
        testing::serverWindow(300, 312, "Finder", testing::rect(200, 120, 100, 100)));
    const Json plain = defaultDesktop();
    Json stuck = defaultDesktop();
    stuck["cursor"] = {{"mode", "fixed"}, {"x", 1}, {"y", 1}};
    // Without the right to post, macOS drops presses and moves alike; a click where the
    // pointer already rests would look delivered.
    Json denied = defaultDesktop();
    // With posting not permitted, the refusal must come before any event is posted.
    denied["permissions"]["postEvent"] = false;
    // The pointer modes under test: a double click, a modified click, a scroll, a drag and a
    // hover.
    const Json modes[] = {
        {{"mode", "mouse_click"}, {"clickCount", 2}},
        {{"mode", "mouse_click"}, {"modifiers", "shift"}},
        {{"mode", "scroll"}, {"deltaY", 3}},
        {{"mode", "drag"}, {"toX", 400}, {"toY", 300}, {"durationMs", 0}},
        {{"mode", "move"}},
    };
    // Window-space fields with screenshot dimensions matching the 800 by 600 window.
    const Json window{{"coordinateSpace", "window"},
                      {"windowId", 217},
                      {"screenshotWindowWidth", 800},
                      {"screenshotWindowHeight", 600}};
    // moved means exactly one move event was posted. code is null only where a hover is allowed to
    // go ahead.
    struct Check {
        const char* name;
        const Json* scenario;
        Json fields;
        const char* code; // nullptr: a hover goes ahead
        bool moved;       // the pointer was sent on its way (and nothing else)
    };
    for (const Json& mode : modes) {
        // Only a hover may proceed over a covering window, and when it does it reports what covers
        // it.
        const bool hover = mode["mode"] == "move";
        Json resized = window;
        resized["screenshotWindowWidth"] = 801;
        Json outside = window;
        outside["x"] = 800;
        Json under = window;
        under["x"] = 50;
        under["y"] = 50;
        Json misspelt = window;
        misspelt["coordinateSpace"] = "Windows";
        // Only the stuck pointer and the covered hover post anything, and then just the single
        // move.
        const Check checks[] = {
            {"resized", &plain, resized, "stale_screenshot", false},
            {"outside the window", &plain, outside, "stale_screenshot", false},
            {"off every display", &plain, {{"x", -5}, {"y", 10}}, "point_off_display", false},
            {"a misspelt coordinate space", &plain, misspelt, "invalid_input", false},
            {"posting not permitted",
             &denied,
             {{"x", 930}, {"y", 684}},
             "post_event_not_permitted",
             false},
            {"covered by another window", &covered, under, hover ? nullptr : "target_occluded",
             hover},
            {"a pointer that never arrives",
             &stuck,
             {{"x", 930}, {"y", 684}},
             "cursor_not_at_point",
             true},
        };
        for (const Check& check : checks) {
            SCOPED_TRACE(mode.dump() + " " + check.name);
            // Each check loads its own desktop, so no check inherits the previous one's state.
            load(*check.scenario);
            Json fields = mode;
            fields.update(check.fields);
            // The default (150, 50) is window-space where the check gives a window and lies
            // outside the covering window. Checks with screen points set their own x and y.
            if (!fields.contains("x")) fields["x"] = 150;
            if (!fields.contains("y")) fields["y"] = 50;
            const size_t before = desktop->events().size();
            Json answer = send(fields);
            if (check.code == nullptr) {
                EXPECT_EQ(answer["ok"], true) << answer.dump();
                EXPECT_EQ(answer["result"]["overAnotherWindow"], "covered by Finder");
            } else {
                EXPECT_EQ(answer["error"]["code"], check.code) << answer.dump();
            }
            std::vector<Json> events = desktop->events();
            // Drops the events from before this send, so only its own events are compared.
            events.erase(events.begin(), events.begin() + static_cast<long>(before));
            if (!check.moved) {
                EXPECT_TRUE(events.empty()) << Json(events).dump();
            } else {
                ASSERT_EQ(events.size(), 1u) << Json(events).dump();
                EXPECT_EQ(events[0]["type"], "mouseMoved");
            }
        }
    }
}

TEST_F(SendInput, TheNewParametersAreReadStrictly) {
    // Returns "none" when the answer has no error code.
    const auto code = [&](Json fields) {
        return send(std::move(fields))["error"].value("code", "none");
    };
    // Scrolls need x and y and a nonzero delta. The accepted examples here are 2 and 3, while
    // 1001, -1001, fractions, padded or decimal strings and booleans are refused. durationMs is
    // refused at -1, 10001 and "x" (0 and 500 pass elsewhere). clickCount is refused at 0, 4 and
    // "two". Modifiers may name only modifier keys.
    struct Case {
        Json fields;
        const char* code;
    } cases[] = {
        {{{"mode", "scroll"}}, "invalid_coordinates"},
        {{{"mode", "scroll"}, {"x", 930}, {"y", 684}}, "invalid_scroll"},
        {{{"mode", "scroll"}, {"x", 930}, {"y", 684}, {"deltaY", 0}, {"deltaX", 0}},
         "invalid_scroll"},
        {{{"mode", "scroll"}, {"x", 930}, {"y", 684}, {"deltaY", 1001}}, "invalid_scroll"},
        {{{"mode", "scroll"}, {"x", 930}, {"y", 684}, {"deltaX", -1001}}, "invalid_scroll"},
        {{{"mode", "scroll"}, {"x", 930}, {"y", 684}, {"deltaY", 1.5}}, "invalid_scroll"},
        {{{"mode", "scroll"}, {"x", 930}, {"y", 684}, {"deltaY", "3.0"}}, "invalid_scroll"},
        {{{"mode", "scroll"}, {"x", 930}, {"y", 684}, {"deltaY", " 3"}}, "invalid_scroll"},
        {{{"mode", "scroll"}, {"x", 930}, {"y", 684}, {"deltaY", "1001"}}, "invalid_scroll"},
        {{{"mode", "scroll"}, {"x", 930}, {"y", 684}, {"deltaY", true}}, "invalid_scroll"},
        {{{"mode", "scroll"}, {"x", 930}, {"y", 684}, {"deltaY", 2}, {"deltaX", "a"}},
         "invalid_scroll"},
        {{{"mode", "drag"}, {"x", 930}, {"y", 684}, {"toX", 10}}, "invalid_coordinates"},
        {{{"mode", "drag"}, {"x", 930}, {"y", 684}, {"toX", 10}, {"toY", 10}, {"durationMs", -1}},
         "invalid_duration"},
        {{{"mode", "drag"},
          {"x", 930},
          {"y", 684},
          {"toX", 10},
          {"toY", 10},
          {"durationMs", 10001}},
         "invalid_duration"},
        {{{"mode", "drag"}, {"x", 930}, {"y", 684}, {"toX", 10}, {"toY", 10}, {"durationMs", "x"}},
         "invalid_duration"},
        {{{"mode", "drag"}, {"x", 930}, {"y", 684}, {"toX", -10}, {"toY", 10}},
         "point_off_display"},
        {{{"mode", "move"}, {"x", 930}}, "invalid_coordinates"},
        {{{"mode", "mouse_click"}, {"x", 930}, {"y", 684}, {"clickCount", 0}},
         "invalid_click_count"},
        {{{"mode", "mouse_click"}, {"x", 930}, {"y", 684}, {"clickCount", 4}},
         "invalid_click_count"},
        {{{"mode", "mouse_click"}, {"x", 930}, {"y", 684}, {"clickCount", "two"}},
         "invalid_click_count"},
        {{{"mode", "mouse_click"}, {"x", 930}, {"y", 684}, {"modifiers", "cmd+foo"}},
         "invalid_key"},
        {{{"mode", "mouse_click"}, {"x", 930}, {"y", 684}, {"modifiers", "shift+a"}},
         "invalid_key"},
        {{{"mode", "mouse_click"}, {"x", 930}, {"y", 684}, {"modifiers", 5}}, "invalid_key"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fields.dump());
        EXPECT_EQ(code(c.fields), c.code);
    }
    // None of these refusals posted anything.
    EXPECT_TRUE(desktop->events().empty());
    EXPECT_EQ(code({{"mode", "mouse_click"}, {"x", 930}, {"y", 684}, {"modifiers", "cmd+foo"}}),
              "invalid_key");
    // The unknown modifier is quoted by name in the message.
    const Json unknown =
        send({{"mode", "mouse_click"}, {"x", 930}, {"y", 684}, {"modifiers", "cmd+foo"}});
    EXPECT_NE(unknown["error"]["message"].get<std::string>().find("\"foo\""), std::string::npos);
    // A mebibyte of modifiers is named by its start only.
    const Json huge = send({{"mode", "mouse_click"},
                            {"x", 930},
                            {"y", 684},
                            {"modifiers", "cmd+" + std::string(1 << 20, 'x')}});
    // Only the first 64 characters of the unknown name are quoted, followed by an ellipsis.
    EXPECT_EQ(huge["error"]["message"],
              "Unknown modifier \"" + std::string(64, 'x') +
                  "\u2026\" in modifiers; nothing was clicked. Use cmd, shift, opt, alt or ctrl, "
                  "joined with \"+\".");
    EXPECT_TRUE(desktop->events().empty());
}

// Lines are whole numbers as ids are: 3, 3.0 and "3" scroll alike.
TEST_F(SendInput, ScrollLinesAreWholeNumbersHoweverWritten) {
    // These four spellings all mean 3; 1.5, "3.0" and " 3" are refused in the strict-parameters
    // test.
    for (const Json& lines : {Json(3), Json(3.0), Json("3"), Json("+3")}) {
        SCOPED_TRACE(lines.dump());
        markEvents();
        const Json answer = send({{"mode", "scroll"}, {"x", 930}, {"y", 684}, {"deltaY", lines}});
        // The result reports the parsed whole number, with deltaX defaulting to 0.
        EXPECT_EQ(answer["result"], (Json{{"x", 930}, {"y", 684}, {"deltaX", 0}, {"deltaY", 3}}))
            << answer.dump();
        std::vector<Json> wheel = posted("wheel");
        ASSERT_EQ(wheel.size(), 1u);
        EXPECT_EQ(wheel[0]["linesY"], 3);
    }
}

TEST_F(SendInput, PointerModesPostTheirGestureAndAnswerWhatWasDone) {
    // A scroll: the move, then notch-sized wheel turns where the pointer rests.
    Json scrolled = send({{"mode", "scroll"}, {"x", 930}, {"y", 684}, {"deltaY", 7}});
    EXPECT_EQ(scrolled["result"], (Json{{"x", 930}, {"y", 684}, {"deltaX", 0}, {"deltaY", 7}}));
    std::vector<Json> wheel = posted("wheel");
    ASSERT_EQ(wheel.size(), 3u);
    EXPECT_EQ(wheel[0]["linesY"], 3);
    EXPECT_EQ(wheel[2]["linesY"], 1);
    // The wheel turns where the pointer was moved.
    EXPECT_EQ(wheel[0]["x"], 930.0);

    // A double click with shift: two pairs with their click states and the flags.
    markEvents();
    Json clicked = send({{"mode", "mouse_click"},
                         {"x", 930},
                         {"y", 684},
                         {"clickCount", 2},
                         {"modifiers", "Shift"}});
    EXPECT_EQ(clicked["result"], (Json{{"x", 930},
                                       {"y", 684},
                                       {"button", "left"},
                                       {"clickCount", 2},
                                       {"modifiers", "Shift"}}));
    std::vector<Json> mouse = posted("mouse");
    ASSERT_EQ(mouse.size(), 5u);
    EXPECT_EQ(mouse[0]["type"], "mouseMoved");
    // Indices 1 to 4 alternate press and release, with click states 1, 1, 2, 2 from (i + 1) / 2,
    // and every one carries the shift flag.
    for (size_t i = 1; i < 5; ++i) {
        EXPECT_EQ(mouse[i]["type"], i % 2 ? "leftMouseDown" : "leftMouseUp");
        EXPECT_EQ(mouse[i]["clickState"], (i + 1) / 2);
        EXPECT_EQ(mouse[i]["flags"], KeySpec::maskShift);
    }

    // A drag over half a second with the right button: pressed at the start, released at the
    // end, the time spent moving.
    markEvents();
    // The clock is reset so the drag's duration can be measured from 100.
    clock = 100;
    Json dragged = send({{"mode", "drag"},
                         {"x", 300},
                         {"y", 200},
                         {"toX", 500},
                         {"toY", 260},
                         {"durationMs", 500},
                         {"button", "right"}});
    EXPECT_EQ(dragged["result"],
              (Json{{"x", 300}, {"y", 200}, {"toX", 500}, {"toY", 260}, {"button", "right"}}));
    mouse = posted("mouse");
    ASSERT_GE(mouse.size(), 4u);
    EXPECT_EQ(mouse[0]["type"], "mouseMoved");
    EXPECT_EQ(mouse[1]["type"], "rightMouseDown");
    EXPECT_EQ(mouse[1]["x"], 300.0);
    // Drag events come between the press at the start and the release at the end point.
    EXPECT_EQ(mouse[mouse.size() - 2]["type"], "rightMouseDragged");
    EXPECT_EQ(mouse.back()["type"], "rightMouseUp");
    EXPECT_EQ(mouse.back()["x"], 500.0);
    EXPECT_EQ(mouse.back()["y"], 260.0);
    // The requested 500 ms was actually spent, in sleeps on the fake clock.
    EXPECT_GE(clock - 100, 0.5);

    // A hover moves and presses nothing.
    markEvents();
    // A hover answers with its point only.
    EXPECT_EQ(send({{"mode", "move"}, {"x", 930}, {"y", 684}})["result"],
              (Json{{"x", 930}, {"y", 684}}));
    mouse = posted("mouse");
    ASSERT_EQ(mouse.size(), 1u);
    EXPECT_EQ(mouse[0]["type"], "mouseMoved");
    // No control was pressed by the hover.
    EXPECT_TRUE(posted("action").empty());
}

} // namespace
} // namespace dorvex
