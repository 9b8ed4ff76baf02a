// The posting steps bound to the platform's event calls, over a fake that records every event
// it makes and posts and can refuse to make the n-th one.
#include "Dorvex/Input.h"
#include "support/FakePlatform.h"
#include "support/InProcessDriver.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace dorvex {
namespace {

using platform::Event;
using platform::MouseButton;
using platform::MouseEventType;

// The record the fake keeps for each event it makes; the event's handle points at it, so whatever
// the code under test sets on an event lands here.
struct Made {
    std::string kind; // "key down", "key up" or the mouse event type's number
    uint16_t keyCode = 0;
    uint64_t flags = 0;
    std::u16string text;
    // Tells flags set to zero apart from flags never set, so the tests can require that flags are
    // set even when there are none.
    bool flagsSet = false;
};

// Each made event is a shared Made, so `posted` holds the very objects the posting code filled in,
// in the order they were posted.
class RecordingInput : public testing::NoInput {
public:
    int failAt = 0; // the n-th event made (from 1) cannot be made; 0: all can
    std::vector<std::shared_ptr<Made>> posted;
    // Counts every attempt to make an event, including a refused one, so `failAt` refuses exactly
    // one attempt.
    int made = 0;
    // Returned by cursorLocation; it starts at the same point the mouse tests click.
    std::optional<platform::Point> pointer = platform::Point{10, 20};

    Event createKeyboardEvent(uint16_t keyCode, bool keyDown) override {
        Event event = make(keyDown ? "key down" : "key up");
        // A refused event comes back empty and is passed on unchanged, with no key code recorded.
        if (event) madeOf(event).keyCode = keyCode;
        return event;
    }
    // Position and button are ignored; the kind is the type's number as text, so tests compare
    // strings such as "5".
    Event createMouseEvent(MouseEventType type, platform::Point, MouseButton) override {
        return make(std::to_string(static_cast<uint32_t>(type)));
    }
    void setEventFlags(Event& event, uint64_t flags) override {
        // madeOf does no null check, so this is only valid on an event that was made.
        madeOf(event).flags = flags;
        madeOf(event).flagsSet = true;
    }
    void setKeyboardEventText(Event& event, const std::u16string& text) override {
        madeOf(event).text = text;
    }
    void postEvent(const Event& event) override {
        posted.push_back(std::static_pointer_cast<Made>(event.handle));
    }
    std::optional<platform::Point> cursorLocation() override { return pointer; }

private:
    // The count is raised before the comparison, so failAt 1 refuses the first event; with failAt
    // 3, events 1 and 2 are made, the third is empty and any later ones are made again.
    Event make(std::string kind) {
        if (++made == failAt) return {};
        auto event = std::make_shared<Made>();
        event->kind = std::move(kind);
        return {event};
    }
    // Assumes the handle holds a Made, which holds for every event this fake makes.
    static Made& madeOf(Event& event) { return *static_cast<Made*>(event.handle.get()); }
};

// The modifiers' own keys go down before the key and up after it, each event carrying the
// modifiers down at that moment; the key itself carries exactly the parsed ones.
TEST(InputPosting, AKeystrokeIsPressedBetweenItsModifierKeys) {
    // Each modifier is one bit, so combined masks are plain ORs; the expected steps below show
    // cmd's own key as 55, shift's as 56, option's as 58 and control's as 59.
    constexpr uint64_t cmd = 0x00100000, shift = 0x00020000, option = 0x00080000,
                       control = 0x00040000;
    struct Step {
        std::string kind;
        uint16_t keyCode;
        uint64_t flags;
    };
    struct Case {
        uint64_t flags;
        std::vector<Step> steps;
    } cases[] = {
        {0, {{"key down", 17, 0}, {"key up", 17, 0}}},
        {cmd | shift,
         {{"key down", 55, cmd},
          {"key down", 56, cmd | shift},
          {"key down", 17, cmd | shift},
          {"key up", 17, cmd | shift},
          {"key up", 56, cmd},
          {"key up", 55, 0}}},
        {control | option,
         {{"key down", 58, option},
          {"key down", 59, option | control},
          {"key down", 17, option | control},
          {"key up", 17, option | control},
          {"key up", 59, option},
          {"key up", 58, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        RecordingInput input;
        ASSERT_TRUE(postKeystroke(input, 17, c.flags));
        // Sizes are checked first so the indexing below stays in range.
        ASSERT_EQ(input.posted.size(), c.steps.size());
        for (size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(input.posted[i]->kind, c.steps[i].kind);
            EXPECT_EQ(input.posted[i]->keyCode, c.steps[i].keyCode);
            EXPECT_TRUE(input.posted[i]->flagsSet) << "set even when there are none";
            EXPECT_EQ(input.posted[i]->flags, c.steps[i].flags);
        }
    }
}

// macOS keeps 20 UTF-16 units of one event's text: longer texts go in several event pairs,
// with no modifiers, so a held key cannot turn them into shortcuts.
TEST(InputPosting, TextGoesInPiecesAnEventCanCarry) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::u16string> pieces;
    } cases[] = {
        {"one emoji", "\U0001F600", {u"\U0001F600"}},
        {"20 units", "abcdefghijklmnopqrst", {u"abcdefghijklmnopqrst"}},
        {"a pair across the limit",
         "abcdefghijklmnopqrs\U0001F600z",
         {u"abcdefghijklmnopqrs", u"\U0001F600z"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingInput input;
        ASSERT_TRUE(postTextEvent(input, c.text));
        ASSERT_EQ(input.posted.size(), 2 * c.pieces.size());
        for (size_t i = 0; i < input.posted.size(); ++i) {
            EXPECT_EQ(input.posted[i]->kind, i % 2 == 0 ? "key down" : "key up");
            EXPECT_EQ(input.posted[i]->text, c.pieces[i / 2]);
            EXPECT_TRUE(input.posted[i]->flagsSet);
            EXPECT_EQ(input.posted[i]->flags, 0u);
        }
    }
}

// The keystroke's six events and the text's six events must all be made before any is posted, so
// refusing any one leaves nothing posted.
TEST(InputPosting, NothingIsPostedWhenAnEventCannotBeMade) {
    for (int failAt : {1, 2, 3, 6}) {
        SCOPED_TRACE(failAt);
        RecordingInput keys;
        keys.failAt = failAt;
        // 0x00120000 is cmd | shift from the constants above, which gives two modifier keys down,
        // the key down and up, then the two modifier keys up: six events, and failAt 1, 2, 3 and 6
        // cover the first, the middle and the last.
        EXPECT_FALSE(postKeystroke(keys, 0, 0x00120000)); // six events with command and shift
        EXPECT_TRUE(keys.posted.empty());
        RecordingInput text;
        text.failAt = failAt;
        // Fifty units split 20, 20 and 10, giving three down and up pairs.
        EXPECT_FALSE(postTextEvent(text, std::string(50, 'a'))); // three event pairs
        EXPECT_TRUE(text.posted.empty());
    }
    // A click makes three events, so each one is refused in turn.
    for (int failAt : {1, 2, 3}) {
        SCOPED_TRACE(failAt);
        RecordingInput mouse;
        mouse.failAt = failAt;
        testing::FakePlatform platform(mouse);
        testing::InProcessDriver driver(platform.platform());
        EXPECT_EQ(postMouseClick(driver.driver(), {10, 20}, MouseButton::left), std::nullopt);
        EXPECT_TRUE(mouse.posted.empty());
    }
}

TEST(InputPosting, EachButtonPressesAndReleasesWithItsOwnEventTypes) {
    struct Case {
        MouseButton button;
        std::vector<std::string> kinds;
    } cases[] = {
        {MouseButton::left, {"5", "1", "2"}},
        {MouseButton::right, {"5", "3", "4"}},
        {MouseButton::center, {"5", "25", "26"}},
    };
    for (const Case& c : cases) {
        RecordingInput mouse;
        testing::FakePlatform platform(mouse);
        testing::InProcessDriver driver(platform.platform());
        // The pauses between mouse events are replaced with a no-op so the test does not wait.
        driver.driver().sleep = [](double) {};
        // The first event type is the same for every button and comes before that button's own
        // press and release types.
        EXPECT_EQ(postMouseClick(driver.driver(), {10, 20}, c.button),
                  MouseClickOutcome(MouseClicked{}));
        std::vector<std::string> kinds;
        for (const auto& event : mouse.posted)
            kinds.push_back(event->kind);
        EXPECT_EQ(kinds, c.kinds);
    }
}

} // namespace
} // namespace dorvex
