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

MouseEventType dragType(MouseButton button) {
    switch (button) {
    case MouseButton::left:
        return MouseEventType::leftMouseDragged;
    case MouseButton::right:
        return MouseEventType::rightMouseDragged;
    case MouseButton::center:
        return MouseEventType::otherMouseDragged;
    }
    return MouseEventType::otherMouseDragged;
}

std::optional<MouseGestureOutcome> postMouseGesture(
    Driver& driver, MouseButton button, uint64_t flags, platform::Point releaseAhead,
    const std::function<MouseGestureOutcome(const MouseGesture::Operations&)>& gesture) {
    using Kind = MouseGestureStep::Kind;
    platform::Input& input = driver.platform.input;
    const auto make = [&](const MouseGestureStep& step) -> Event {
        Event event;
        switch (step.kind) {
        case Kind::move:
            return input.createMouseEvent(MouseEventType::mouseMoved, step.point, button);
        case Kind::drag:
            return input.createMouseEvent(dragType(button), step.point, button);
        case Kind::wheel:
            return input.createScrollWheelEvent(step.linesY, step.linesX);
        case Kind::press:
        case Kind::release:
            event = input.createMouseEvent(step.kind == Kind::press ? pressType(button)
                                                                    : releaseType(button),
                                           step.point, button);
            if (event) {
                // Exactly these modifiers, also none, and which click of a multi-click it is.
                input.setEventFlags(event, flags);
                input.setMouseClickState(event, step.clickState);
            }
            return event;
        }
        return event;
    };
    // One of each kind first: a binding that cannot make them makes none, and nothing moves.
    const Event spareRelease = make({Kind::release, releaseAhead});
    for (Kind kind : {Kind::move, Kind::press, Kind::drag, Kind::wheel}) {
        if (!make({kind, releaseAhead, 1, 1, 0})) return std::nullopt;
    }
    if (!spareRelease) return std::nullopt;
    MouseGesture::Operations operations{
        [&](const MouseGestureStep& step) {
            Event event = make(step);
            if (event) {
                input.postEvent(event);
            } else if (step.kind == Kind::release) {
                input.postEvent(spareRelease); // the button must come up, if not just there
            }
        },
        [&] { return input.cursorLocation(); },
        [&](double seconds) { driver.sleep(seconds); },
        [&] { return driver.uptime(); },
    };
    return gesture(operations);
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
