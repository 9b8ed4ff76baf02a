// The simulated desktop's window and app control: activation (taken, declined or late) and
// window moves, resizes, minimizing and raising through accessibility, kept in step with the
// window server's list.
#include "platform/sim/SimDesktop.h"

#include <algorithm>

namespace dorvex::platform::sim {
namespace {

// A window with no layer counts as layer 0, the normal layer of app windows.
bool isNormalLayer(const SimWindow& window) {
    return window.layer.value_or(0) == 0;
}

// Moves the windows `moved` picks in front of every other window of the normal layer, keeping
// their order; windows of higher layers (menus, the Dock) stay in front of them.
template <class Pick> void moveForward(std::vector<SimWindow>& windows, Pick moved) {
    // The list runs front to back. Picked windows of other layers fail the test below and keep
    // their place in `rest`.
    std::vector<SimWindow> forward;
    std::vector<SimWindow> rest;
    for (SimWindow& window : windows) {
        (moved(window) && isNormalLayer(window) ? forward : rest).push_back(std::move(window));
    }
    // The first window not above the normal layer marks where the higher-layer prefix ends.
    // Example: [menu (25), A (0), B (0, picked), C (-1)] gives forward [B], rest [menu, A, C], and
    // B goes in before A: [menu, B, A, C].
    auto at = std::find_if(rest.begin(), rest.end(),
                           [](const SimWindow& window) { return window.layer.value_or(0) <= 0; });
    rest.insert(at, std::make_move_iterator(forward.begin()),
                std::make_move_iterator(forward.end()));
    // Every window was moved out of `windows` above, so it must be replaced whole. Pointers into
    // the old vector, such as those from windowOf, no longer hold after this.
    windows = std::move(rest);
}

// The window must match both number and owner pid, so a node whose number belongs to another app's
// window finds nothing. The pointer lasts only until the vector is next rebuilt.
SimWindow* windowOf(std::vector<SimWindow>& windows, const SimNode& node, int32_t pid) {
    if (!node.windowNumber) return nullptr;
    for (SimWindow& window : windows) {
        if (window.number == node.windowNumber && window.ownerPid == pid) return &window;
    }
    return nullptr;
}

// Overwrites the first entry of that name in place, keeping the attribute order. It appends only
// when the node lacks the attribute.
void putAttribute(SimNode& node, const std::string& name, SimValue value) {
    for (auto& [key, stored] : node.attributes) {
        if (key == name) {
            stored = std::move(value);
            return;
        }
    }
    node.attributes.emplace_back(name, std::move(value));
}

// The element and everything below it moved by the same distance, as a window's content does.
void shiftFrames(SimTree& tree, uint32_t index, double dx, double dy) {
    // Depth-first walk with an explicit stack, starting with the element itself. Only AXPosition
    // entries that hold a Point move; sizes and other positions stay as they are.
    std::vector<uint32_t> pending{index};
    while (!pending.empty()) {
        SimNode& node = tree.nodes[pending.back()];
        pending.pop_back();
        for (auto& [key, stored] : node.attributes) {
            if (key != "AXPosition") continue;
            if (auto* point = std::get_if<Point>(&stored.value))
                *point = {point->x + dx, point->y + dy};
        }
        pending.insert(pending.end(), node.children.begin(), node.children.end());
    }
}

Json valueJson(const AXValue& value) {
    // Booleans are written as JSON true/false rather than numbers. Any value kind not handled here
    // logs as null.
    if (const Point* point = value.point()) return Json{{"x", point->x}, {"y", point->y}};
    if (const Size* size = value.size())
        return Json{{"width", size->width}, {"height", size->height}};
    if (const AXNumber* number = value.number()) {
        if (number->isBoolean) return number->value != 0;
        return number->value;
    }
    if (const std::string* text = value.string()) return *text;
    return nullptr;
}

// Returns nothing for a value kind the model cannot store. setAttributeValue then treats the
// attribute as not settable.
std::optional<SimValue> simValue(const AXValue& value) {
    if (const Point* point = value.point()) return SimValue{*point};
    if (const Size* size = value.size()) return SimValue{*size};
    if (const AXNumber* number = value.number()) return SimValue{*number};
    if (const std::string* text = value.string()) return SimValue{*text};
    return std::nullopt;
}

} // namespace

bool SimDesktop::activateApplication(int32_t pid) {
    Call call(*this, "activateApplication");
    Json event{{"event", "activate"}, {"pid", pid}};
    bool accepted = false;
    {
        std::lock_guard lock(mutex_);
        const SimApp* app = model_.app(pid);
        // Refused when the app is gone, declines, or has the prohibited policy. A refusal leaves
        // any pending activation in place.
        accepted = app != nullptr && !app->declinesActivation &&
                   app->info.activationPolicy != ActivationPolicy::prohibited;
        if (accepted && app->activationDelayMs > 0) {
            // Only one activation can wait. A newer delayed one replaces the earlier one.
            pendingActivation_ =
                PendingActivation{pid, std::chrono::steady_clock::now() +
                                           std::chrono::milliseconds(app->activationDelayMs)};
            event["delayMs"] = app->activationDelayMs;
        } else if (accepted) {
            // An immediate activation cancels a delayed one still pending, so that one cannot
            // later take the front from this app.
            pendingActivation_.reset();
            bringForward(pid);
        }
    }
    event["accepted"] = accepted;
    recorder_.recordEvent(std::move(event));
    return accepted;
}

std::optional<int32_t> SimDesktop::settleActivation() {
    // Not yet due: the pending activation stays for a later read to settle.
    if (!pendingActivation_ || std::chrono::steady_clock::now() < pendingActivation_->at) {
        return std::nullopt;
    }
    const int32_t pid = pendingActivation_->pid;
    // Cleared before the app check, so an activation for an app that has gone is dropped, not
    // retried.
    pendingActivation_.reset();
    if (model_.app(pid) == nullptr) return std::nullopt; // quit (or reloaded away) meanwhile
    bringForward(pid);
    return pid;
}

void SimDesktop::bringForward(int32_t pid) {
    activate(pid);
    // All of the app's normal-layer windows come forward together, keeping their order among
    // themselves.
    moveForward(model_.windows, [pid](const SimWindow& window) { return window.ownerPid == pid; });
}

void SimDesktop::raiseWindowOf(const SimApp& app, uint32_t index, Json& event) {
    const SimNode& node = app.tree.nodes[index];
    const SimWindow* window = windowOf(model_.windows, node, app.info.pid);
    if (window == nullptr) return;
    // The number is copied because moveForward rebuilds the vector and leaves `window` dangling.
    const uint32_t number = *window->number;
    moveForward(model_.windows, [number](const SimWindow& w) { return w.number == number; });
    event["raised"] = number;
}

int32_t SimDesktop::setWindowAttribute(SimApp& app, uint32_t index, SimWindow& window,
                                       const std::string& attribute, const AXValue& value,
                                       Json& event) {
    SimNode& node = app.tree.nodes[index];
    // The starting frame is the node's own frame, else the window's bounds, else a zero rect.
    // Moves and resizes measure from it.
    const Rect before = nodeFrame(node).value_or(window.bounds.value_or(Rect{}));
    if (attribute == "AXPosition") {
        const Point* point = value.point();
        if (point == nullptr) return axerr::illegalArgument;
        // The top left stays inside the visible frame of the display it lands on (the main
        // display's when it lands on none): below the menu bar, off the Dock.
        const SimDisplay* display = model_.mainDisplay();
        // The last listed display containing the point wins. When none contains it, the main
        // display is used.
        for (const SimDisplay& candidate : model_.displays) {
            if (contains(candidate.bounds, *point)) display = &candidate;
        }
        Point placed = *point;
        if (display != nullptr) {
            const Rect& visible = display->visibleFrame;
            // The -1 keeps the top left on the visible frame itself. Example: visible frame {0,
            // 25, 1440, 875} and a request of (-50, 10) places the window at (0, 25), which is
            // logged as placedAt.
            placed.x = std::clamp(placed.x, visible.x, visible.x + visible.width - 1);
            placed.y = std::clamp(placed.y, visible.y, visible.y + visible.height - 1);
        }
        if (placed != *point) event["placedAt"] = Json{{"x", placed.x}, {"y", placed.y}};
        // Content moves by the distance actually placed, not the distance asked. Example: before
        // (100, 100), placed (0, 25) shifts each descendant by (-100, -75).
        shiftFrames(app.tree, index, placed.x - before.x, placed.y - before.y);
        putAttribute(node, "AXPosition", SimValue{placed});
        // The size is written back as well, so the node holds both halves of its frame after a
        // move.
        putAttribute(node, "AXSize", SimValue{Size{before.width, before.height}});
        window.bounds = Rect{placed.x, placed.y, before.width, before.height};
        return axerr::success;
    }
    if (attribute == "AXSize") {
        const Size* size = value.size();
        if (size == nullptr) return axerr::illegalArgument;
        if (!window.resizable) {
            // As a fixed-size window does: the call goes through and the size stays.
            event["resizable"] = false;
            return axerr::success;
        }
        // The top left stays fixed and descendants are not shifted. Only the window's own frame
        // changes size.
        putAttribute(node, "AXPosition", SimValue{Point{before.x, before.y}});
        putAttribute(node, "AXSize", SimValue{*size});
        window.bounds = Rect{before.x, before.y, size->width, size->height};
        return axerr::success;
    }
    // Only AXMinimized reaches this point, since the caller routes just the three window
    // attributes here. It needs a boolean, which is stored as 1.0 or 0.0.
    const AXNumber* flag = value.number();
    if (flag == nullptr || !flag->isBoolean) return axerr::illegalArgument;
    putAttribute(node, "AXMinimized", SimValue{AXNumber{flag->value != 0 ? 1.0 : 0.0, true}});
    // A minimized window leaves the screen, as the window server lists it.
    window.onScreen = flag->value == 0;
    return axerr::success;
}

int32_t SimDesktop::setAttributeValue(const Element& element, const std::string& attribute,
                                      const AXValue& value) {
    Call call(*this, "setAttributeValue");
    Json event{{"event", "setAttribute"}};
    int32_t code = axerr::failure;
    {
        std::lock_guard lock(mutex_);
        Target target = resolve(element);
        if (target.code != axerr::success || target.systemWide) {
            code = target.systemWide ? axerr::attributeUnsupported : target.code;
        } else {
            SimApp& app = *target.app;
            SimNode& node = app.tree.nodes[target.index];
            event.update(labelFields(labelOf(app, target.index)));
            SimWindow* window = windowOf(model_.windows, node, app.info.pid);
            const bool windowAttribute =
                attribute == "AXPosition" || attribute == "AXSize" || attribute == "AXMinimized";
            // Checked in order: a node-wide error, then an error for this attribute, then window
            // handling, then the node's settable list. The first that applies decides the code.
            if (node.error) {
                code = *node.error;
            } else if (auto found = node.setErrors.find(attribute); found != node.setErrors.end()) {
                code = found->second;
            } else if (window != nullptr && windowAttribute) {
                event["event"] = "setWindow";
                event["windowNumber"] = *window->number;
                code = setWindowAttribute(app, target.index, *window, attribute, value, event);
            } else if (node.settable && node.settable->contains(attribute) && simValue(value)) {
                putAttribute(node, attribute, *simValue(value));
                code = axerr::success;
            } else {
                // An attribute the node lists explicitly but cannot set fails; one it does not
                // list is unsupported.
                code = explicitAttribute(node, attribute) ? axerr::failure
                                                          : axerr::attributeUnsupported;
            }
        }
    }
    event["attribute"] = attribute;
    // The requested value is logged even when the set failed or was clamped. The event is recorded
    // after the lock is released.
    event["value"] = valueJson(value);
    event["result"] = code;
    recorder_.recordEvent(std::move(event));
    return code;
}

} // namespace dorvex::platform::sim
