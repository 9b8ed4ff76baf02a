#include "Dorvex/Input.h"

#include "DorvexCore/KeySpec.h"
#include "DorvexCore/Text.h"
#include "DorvexCore/TextChunks.h"

#include <map>
#include <vector>

namespace dorvex {

using platform::Event;
using platform::MouseButton;
using platform::MouseEventType;

namespace {

// Posts the events in order once every one of them exists: a failure leaves no key held down.
bool postAll(platform::Input& input, const std::vector<Event>& events) {
    for (const Event& event : events) {
        if (!event) return false;
    }
    for (const Event& event : events)
        input.postEvent(event);
    return true;
}

Event keyEvent(platform::Input& input, uint16_t keyCode, bool down, uint64_t flags) {
    Event event = input.createKeyboardEvent(keyCode, down);
    // Exactly these modifiers, also none: the events must not pick up held keys.
    if (event) input.setEventFlags(event, flags);
    return event;
}

} // namespace

bool postKeystroke(platform::Input& input, uint16_t keyCode, uint64_t flags) {
    std::vector<const KeySpec::ModifierKey*> held;
    for (const KeySpec::ModifierKey& modifier : KeySpec::modifierKeys) {
        if (flags & modifier.flag) held.push_back(&modifier);
    }
    std::vector<Event> events;
    events.reserve(held.size() * 2 + 2);
    // Each modifier key goes down carrying the modifiers down so far, itself included, and up
    // carrying those still down.
    uint64_t down = 0;
    for (const KeySpec::ModifierKey* modifier : held) {
        down |= modifier->flag;
        events.push_back(keyEvent(input, modifier->keyCode, true, down));
    }
    events.push_back(keyEvent(input, keyCode, true, flags));
    events.push_back(keyEvent(input, keyCode, false, flags));
    for (auto it = held.rbegin(); it != held.rend(); ++it) {
        down &= ~(*it)->flag;
        events.push_back(keyEvent(input, (*it)->keyCode, false, down));
    }
    return postAll(input, events);
}

bool postTextEvent(platform::Input& input, const std::string& text) {
    std::vector<Event> events;
    for (const std::u16string& chunk : text::eventTextChunks(text::utf16(text))) {
        for (bool keyDown : {true, false}) {
            Event event = keyEvent(input, 0, keyDown, 0);
            if (!event) return false;
            input.setKeyboardEventText(event, chunk);
            events.push_back(std::move(event));
        }
    }
    return !events.empty() && postAll(input, events);
}

MouseEventType pressType(MouseButton button) {
    switch (button) {
    case MouseButton::left:
        return MouseEventType::leftMouseDown;
    case MouseButton::right:
        return MouseEventType::rightMouseDown;
    case MouseButton::center:
        return MouseEventType::otherMouseDown;
    }
    return MouseEventType::otherMouseDown;
}

MouseEventType releaseType(MouseButton button) {
    switch (button) {
    case MouseButton::left:
        return MouseEventType::leftMouseUp;
    case MouseButton::right:
        return MouseEventType::rightMouseUp;
    case MouseButton::center:
        return MouseEventType::otherMouseUp;
    }
    return MouseEventType::otherMouseUp;
}

std::optional<MouseClickOutcome> postMouseClick(Driver& driver, platform::Point point,
                                                MouseButton button) {
    platform::Input& input = driver.platform.input;
    std::map<MouseClickStep, Event> events;
    const std::pair<MouseClickStep, MouseEventType> prepared[] = {
        {MouseClickStep::move, MouseEventType::mouseMoved},
        {MouseClickStep::press, pressType(button)},
        {MouseClickStep::release, releaseType(button)},
    };
    for (const auto& [step, type] : prepared) {
        Event event = input.createMouseEvent(type, point, button);
        if (!event) return std::nullopt;
        events.emplace(step, std::move(event));
    }
    MouseClick::Operations operations{
        [&](MouseClickStep step) {
            if (auto found = events.find(step); found != events.end()) {
                input.postEvent(found->second);
            }
        },
        [&] { return input.cursorLocation(); },
        [&](double seconds) { driver.sleep(seconds); },
        [&] { return driver.uptime(); },
    };
    return MouseClick::perform(point, operations);
}

} // namespace dorvex
