// The simulated desktop's input events: what posting a key or a mouse event does to the
// desktop (the cursor, the keyboard focus, typed text, pressed buttons), and the event log.
#include "platform/sim/SimDesktop.h"

#include <algorithm>
#include <utility>

namespace dorvex::platform::sim {

Event SimDesktop::createKeyboardEvent(uint16_t keyCode, bool keyDown) {
    Call call(*this, "createKeyboardEvent");
    std::lock_guard lock(mutex_);
    if (model_.faults.eventCreation) return {};
    auto event = std::make_shared<SimEvent>();
    event->keyCode = keyCode;
    event->down = keyDown;
    return {std::move(event)};
}

void SimDesktop::setEventFlags(Event& event, uint64_t flags) {
    Call call(*this, "setEventFlags");
    if (auto* simEvent = static_cast<SimEvent*>(event.handle.get())) simEvent->flags = flags;
}

// Like macOS, an event keeps only the first units of its text; the rest is dropped without a
// word (a pair cut in two leaves a replacement character).
void SimDesktop::setKeyboardEventText(Event& event, const std::u16string& text) {
    Call call(*this, "setKeyboardEventText");
    if (auto* simEvent = static_cast<SimEvent*>(event.handle.get())) {
        simEvent->text = utf8(text.substr(0, maxEventTextUnits));
    }
}

Event SimDesktop::createMouseEvent(MouseEventType type, Point point, MouseButton button) {
    Call call(*this, "createMouseEvent");
    std::lock_guard lock(mutex_);
    if (model_.faults.eventCreation) return {};
    auto event = std::make_shared<SimEvent>();
    event->keyboard = false;
    event->type = type;
    event->point = point;
    event->button = button;
    return {std::move(event)};
}

Event SimDesktop::createScrollWheelEvent(int32_t linesY, int32_t linesX) {
    Call call(*this, "createScrollWheelEvent");
    std::lock_guard lock(mutex_);
    if (model_.faults.eventCreation) return {};
    auto event = std::make_shared<SimEvent>();
    event->keyboard = false;
    event->wheel = true;
    event->linesY = linesY;
    event->linesX = linesX;
    return {std::move(event)};
}

void SimDesktop::setMouseClickState(Event& event, int64_t clickState) {
    Call call(*this, "setMouseClickState");
    if (auto* simEvent = static_cast<SimEvent*>(event.handle.get())) {
        simEvent->clickState = clickState;
    }
}

// Keys go to the focused element of the frontmost app, when that element takes text. The log
// names the element; for a secure field it keeps neither the text nor the key, only how many
// characters were typed.
void SimDesktop::deliverKey(const SimEvent& event, Json& line) {
    SimApp* app = model_.frontmostPid ? model_.app(*model_.frontmostPid) : nullptr;
    if (!app || !app->tree.focus || *app->tree.focus >= app->tree.nodes.size()) return;
    const uint32_t index = *app->tree.focus;
    SimNode& node = app->tree.nodes[index];
    if (!acceptsText(node)) return;
    const Typing typing = typingOf(event);
    if (!typing.empty() && !typeInto(node, typing.erases, typing.text)) return;
    line["into"] = labelFields(labelOf(*app, index));
    if (touchesSecureText(app->tree, index)) {
        line.erase("keyCode");
        line.erase("text");
        line["secure"] = true;
        line["length"] = codePointCount(typing.text);
    }
}

// A left press and release on the same element clicks it: a text field takes the focus, an
// element with "AXPress" is pressed.
void SimDesktop::click(SimNodeRef ref, std::vector<Json>& consequences) {
    SimApp* app = model_.app(ref.pid);
    if (!app || ref.index >= app->tree.nodes.size()) return;
    const SimNode& node = app->tree.nodes[ref.index];
    Json label = labelFields(labelOf(*app, ref.index));
    if (acceptsText(node) && !node.error) {
        app->tree.focus = ref.index;
        Json focus{{"event", "focus"}};
        focus.update(label);
        consequences.push_back(std::move(focus));
    }
    if (node.actions &&
        std::find(node.actions->begin(), node.actions->end(), "AXPress") != node.actions->end()) {
        Json press{{"event", "action"}};
        press.update(label);
        press["action"] = "AXPress";
        press["result"] = sim::performAction(app->tree, ref.index, "AXPress");
        press["by"] = "click";
        consequences.push_back(std::move(press));
    }
}

void SimDesktop::deliverMouse(const SimEvent& event, std::vector<Json>& consequences) {
    SimCursor& cursor = model_.cursor;
    if (event.wheel) {
        scrollUnder(cursor.location, event.linesY, consequences);
        return;
    }
    if (cursor.mode == CursorMode::follows) cursor.location = event.point;
    if (cursor.mode == CursorMode::lags) {
        cursor.arriving = event.point;
        cursor.readingsLeft = cursor.lagReadings;
    }
    hover(event.point, consequences);
    if (event.type == MouseEventType::leftMouseDown) {
        pressed_ = hitNode(std::nullopt, event.point).node;
        pressedAt_ = event.point;
        if (pressed_) slide(*pressed_, event.point, nullptr);
    } else if (event.type == MouseEventType::leftMouseDragged) {
        if (pressed_) slide(*pressed_, event.point, nullptr);
    } else if (event.type == MouseEventType::leftMouseUp) {
        release(event, consequences);
    }
}

void SimDesktop::postEvent(const Event& event) {
    Call call(*this, "postEvent");
    const auto* simEvent = static_cast<const SimEvent*>(event.handle.get());
    if (!simEvent) return;
    std::vector<Json> consequences;
    Json line;
    {
        std::lock_guard lock(mutex_);
        if (simEvent->wheel) {
            // A wheel turns where the pointer is; the event carries no point of its own.
            SimEvent at = *simEvent;
            at.point = model_.cursor.location;
            line = eventLine(at);
        } else {
            line = eventLine(*simEvent);
        }
        if (!seesGranted(model_.permissions.postEvent)) {
            // As on macOS, a process that may not post events has them dropped silently.
            line["dropped"] = true;
        } else if (simEvent->keyboard) {
            deliverKey(*simEvent, line);
        } else {
            deliverMouse(*simEvent, consequences);
        }
    }
    recorder_.recordEvent(std::move(line));
    for (Json& consequence : consequences)
        recorder_.recordEvent(std::move(consequence));
}

std::optional<Point> SimDesktop::cursorLocation() {
    Call call(*this, "cursorLocation");
    std::lock_guard lock(mutex_);
    SimCursor& cursor = model_.cursor;
    if (cursor.mode == CursorMode::unreadable) return std::nullopt;
    if (cursor.arriving) {
        if (cursor.readingsLeft > 0) {
            --cursor.readingsLeft;
        } else {
            cursor.location = *std::exchange(cursor.arriving, std::nullopt);
        }
    }
    return cursor.location;
}

KeyboardDesktop SimDesktop::keyboardDesktop() {
    Call call(*this, "keyboardDesktop", Call::Kind::local);
    return KeyboardDesktop::macos; // the simulated desktop is a macOS desktop
}

} // namespace dorvex::platform::sim
