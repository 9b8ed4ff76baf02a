// "desktop_send_input": a key press, a typed text or a mouse click. Every check comes before
// anything is posted, so a refused request leaves the desktop as it was.
#include "Dorvex/ActionHandlers.h"
#include "Dorvex/ClickBlocker.h"
#include "Dorvex/ElementActions.h"
#include "Dorvex/Elements.h"
#include "Dorvex/Input.h"
#include "Dorvex/RequestAccessibility.h"
#include "Dorvex/Snapshot.h"
#include "DorvexCore/Coercions.h"
#include "DorvexCore/ElementPath.h"
#include "DorvexCore/InputParameters.h"
#include "DorvexCore/KeySpec.h"
#include "DorvexCore/MouseClick.h"
#include "DorvexCore/MouseGesture.h"
#include "DorvexCore/RefClick.h"
#include "DorvexCore/Snapshot.h"
#include "DorvexCore/Text.h"
#include "DorvexCore/WindowRows.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <variant>

namespace dorvex {
namespace {

using InputParameters::CoordinateSpace;
using platform::MouseButton;
using platform::Point;

bool present(const Json* value) {
    return value != nullptr && !value->is_null();
}

// Keys go only to the app the controller expects, read just before they are posted. An
// expectation that cannot be read as a pid is refused rather than taken as none: a typo must
// not turn the check off and type into whatever app is in front.
std::optional<Failure> frontmostRefusal(Driver& driver, const Json& action) {
    const Json* given = field(action, "expectedFrontmostPid");
    const std::optional<int64_t> expected = intValue(given);
    if (!expected && given != nullptr && !given->is_null()) {
        return failures::malformedExpectedFrontmostPid();
    }
    if (!expected) return std::nullopt;
    std::optional<platform::RunningApplication> app =
        driver.platform.workspace.frontmostApplication();
    std::optional<int32_t> frontmost = app ? DriverProtocol::knownPid(app->pid) : std::nullopt;
    if (std::optional<std::string> refusal =
            DriverProtocol::keyboardTargetRefusal(expected, frontmost)) {
        return failures::targetMissing(std::move(*refusal));
    }
    return std::nullopt;
}

// The system drops posted events silently when this process may not post them: nothing reads
// keys back, and a dropped click whose pointer already rests at the point looks delivered. So
// every mode asks first, and posts nothing without the permission.
std::optional<Failure> postingRefusal(Driver& driver, bool pointer = false) {
    if (driver.platform.permissions.preflightPostEventAccess()) return std::nullopt;
    return pointer ? failures::pointerEventsNotPermitted() : failures::postEventNotPermitted();
}

// The chord a keystroke presses: its "key", with its separate "modifiers" (when given) joined
// before it, so that they meet every check a chord written in the key meets.
std::variant<std::string, Failure> keystrokeChord(const Json& action, const std::string& key) {
    const Json* modifiers = field(action, "modifiers");
    if (!present(modifiers)) return key;
    if (!modifiers->is_string()) return failures::modifiersNotText(*modifiers);
    return KeySpec::withModifiers(key, modifiers->get_ref<const std::string&>());
}

Json sendKeystroke(Driver& driver, const ActionContext& context, const Json& action) {
    const std::optional<std::string> key = stringValue(field(action, "key"));
    if (!key || !KeySpec::parseKeySpec(*key)) return context.failure(failures::invalidKey());
    std::variant<std::string, Failure> joined = keystrokeChord(action, *key);
    if (const Failure* failure = std::get_if<Failure>(&joined)) return context.failure(*failure);
    const std::string& chord = std::get<std::string>(joined);
    const std::optional<KeySpec::ParsedKey> parsed = KeySpec::parseKeySpec(chord);
    if (!parsed) return context.failure(failures::invalidKey());
    const platform::KeyboardDesktop desktop = driver.platform.input.keyboardDesktop();
    if (std::optional<std::string> word = KeySpec::unknownModifier(chord, desktop)) {
        return context.failure(failures::unknownModifier(*word, desktop, chord != *key));
    }
    // Before the lookup and the frontmost check: a blocked shortcut is refused whatever else.
    // Judged as the binding will post it: on an X11 desktop "ctrl+q" quits as "cmd+q" does.
    if (KeySpec::isBlockedShortcut(chord, desktop)) {
        return context.failure(failures::policyBlocked());
    }
    const std::optional<uint16_t> code = KeySpec::keyCode(parsed->key);
    if (!code) return context.failure(failures::unsupportedKey(parsed->key));
    if (std::optional<Failure> refusal = frontmostRefusal(driver, action)) {
        return context.failure(*refusal);
    }
    if (std::optional<Failure> refusal = postingRefusal(driver)) return context.failure(*refusal);
    if (!postKeystroke(driver.platform.input, *code, parsed->flags)) {
        return context.failure(failures::keystrokeNotPosted());
    }
    Json result{{"key", *key}};
    if (const Json* modifiers = field(action, "modifiers"); present(modifiers)) {
        result["modifiers"] = *modifiers;
    }
    return context.success("Keystroke posted.", result);
}

Json sendText(Driver& driver, const ActionContext& context, const Json& action) {
    const Json* text = field(action, "text");
    if (text == nullptr || !text->is_string() || text->get_ref<const std::string&>().empty()) {
        return context.failure(failures::invalidText());
    }
    const std::string& typed = text->get_ref<const std::string&>();
    if (std::optional<Failure> refusal = frontmostRefusal(driver, action)) {
        return context.failure(*refusal);
    }
    if (std::optional<Failure> refusal = postingRefusal(driver)) return context.failure(*refusal);
    if (!postTextEvent(driver.platform.input, typed)) {
        return context.failure(failures::textNotPosted());
    }
    return context.success("Text input posted.", Json{{"textLength", text::characterCount(typed)}});
}

// A point proven for the pointer: global, and (for a hover, which may rest over another window)
// what would take a click there instead of the target.
struct ProvenPoint {
    Point global;
    std::optional<std::string> occludedBy;
};

// The captured window: its id and its frame.
struct CapturedWindow {
    int64_t windowId = 0;
    platform::Rect frame;
};

// The window's frame, while the window still has the captured size and holds the point.
std::variant<CapturedWindow, Failure> capturedFrame(Driver& driver, const Json& action, int64_t x,
                                                    int64_t y) {
    const Json* given = field(action, "windowId");
    if (!present(given)) return failures::windowIdMissing();
    // Window numbers are unsigned 32-bit whole numbers: anything else names no window (and
    // 217.5 is no more window 217 than "217abc" is).
    const std::optional<int64_t> windowId = wholeNumber(given);
    if (!windowId || *windowId < 0 || *windowId > std::numeric_limits<uint32_t>::max()) {
        return failures::windowIdNotAWindow(*given);
    }
    std::optional<std::vector<platform::WindowRow>> rows =
        driver.platform.windowServer.copyWindowInfo(platform::WindowListOption::includingWindow,
                                                    static_cast<uint32_t>(*windowId));
    std::optional<platform::Rect> frame =
        rows && !rows->empty() ? WindowRows::frame(rows->front()) : std::nullopt;
    if (!frame) return failures::noSuchWindow(*windowId);
    const auto px = static_cast<double>(x);
    const auto py = static_cast<double>(y);
    if (!(px >= 0 && py >= 0 && px < frame->width && py < frame->height)) {
        return failures::staleScreenshot();
    }
    if (std::optional<int64_t> width = intValue(field(action, "screenshotWindowWidth"))) {
        const int64_t height = intValue(field(action, "screenshotWindowHeight")).value_or(0);
        if (frame->width != static_cast<double>(*width) ||
            frame->height != static_cast<double>(height)) {
            return failures::staleScreenshot();
        }
    }
    return CapturedWindow{*windowId, *frame};
}

// The window-relative point as a global one, once the window still has the captured size and
// holds the point, and nothing else would take the click there (unless `occlusionAllowed`, when
// what is there is told instead).
std::variant<ProvenPoint, Failure> windowPoint(Driver& driver, const Json& action, int64_t x,
                                               int64_t y, bool occlusionAllowed = false) {
    std::variant<CapturedWindow, Failure> captured = capturedFrame(driver, action, x, y);
    if (const Failure* failure = std::get_if<Failure>(&captured)) return *failure;
    const CapturedWindow& window = std::get<CapturedWindow>(captured);
    const Point global{window.frame.x + static_cast<double>(x),
                       window.frame.y + static_cast<double>(y)};
    std::optional<std::string> reason =
        clickBlocker(driver.platform, global, window.windowId, intValue(field(action, "hostPid")));
    if (reason && !occlusionAllowed) return failures::targetOccluded(*reason);
    return ProvenPoint{global, std::move(reason)};
}

// The coordinate space, or its refusal: a misspelt one beside a windowId must not click the
// screen at the window's coordinates, skipping every check of the window.
std::variant<CoordinateSpace, Failure> coordinateSpace(const Json& action) {
    const Json* given = field(action, "coordinateSpace");
    if (std::optional<CoordinateSpace> space =
            InputParameters::coordinateSpace(given, present(field(action, "windowId")))) {
        return *space;
    }
    return failures::invalidCoordinateSpace(*given);
}

bool windowSpace(const Json& action) {
    const std::variant<CoordinateSpace, Failure> space = coordinateSpace(action);
    const CoordinateSpace* read = std::get_if<CoordinateSpace>(&space);
    return read != nullptr && *read == CoordinateSpace::window;
}

// The point in global coordinates, proven on the window in window space.
std::variant<ProvenPoint, Failure> provenPoint(Driver& driver, const Json& action, int64_t x,
                                               int64_t y, bool occlusionAllowed = false) {
    std::variant<CoordinateSpace, Failure> space = coordinateSpace(action);
    if (const Failure* failure = std::get_if<Failure>(&space)) return *failure;
    if (std::get<CoordinateSpace>(space) == CoordinateSpace::window) {
        return windowPoint(driver, action, x, y, occlusionAllowed);
    }
    return ProvenPoint{Point{static_cast<double>(x), static_cast<double>(y)}, std::nullopt};
}

bool onDisplay(Driver& driver, Point point) {
    const size_t displays = driver.platform.displays.displaysWithPoint(point).size();
    return MouseClick::isOnDisplay(static_cast<uint32_t>(displays));
}

constexpr int64_t maxScrollLines = 1000;
constexpr int64_t maxDragMs = 10000;

Failure missingCoordinates(const std::string& mode) {
    const char* which = mode == "drag" ? "x, y, toX and toY are" : "x and y are";
    return {"invalid_params", "invalid_coordinates",
            std::string(which) + " required for " + mode + " mode.", false};
}

Failure invalidClickCount() {
    return {"invalid_params", "invalid_click_count", "clickCount must be 1, 2 or 3.", false};
}

Failure unknownClickModifier(const std::string& word) {
    return {"invalid_params", "invalid_key",
            "Unknown modifier \"" + text::echoed(word) +
                "\" in modifiers; nothing was clicked. Use cmd, shift, opt, alt or ctrl, joined "
                "with \"+\".",
            false};
}

Failure invalidScroll() {
    return {"invalid_params", "invalid_scroll",
            "deltaY and/or deltaX are required for scroll mode: whole lines (positive scrolls "
            "down or right), each at most 1000 in size, not both zero.",
            false};
}

Failure invalidDuration() {
    return {"invalid_params", "invalid_duration",
            "durationMs must be a whole number of milliseconds from 0 to 10000.", false};
}

Failure pointerNotPosted() {
    return {"execution_failed", "event_post_failed", "Failed to post mouse events.", true};
}

Failure pointerNotAtPoint(const std::string& what) {
    return {"execution_failed", "cursor_not_at_point",
            "The cursor did not reach the point, so " + what +
                " (the mouse may be in use). Capture again, then retry.",
            true};
}

Failure dragCutShort(Point releasedAt) {
    return {"execution_failed", "drag_interrupted",
            "The cursor stopped following the drag (the mouse may be in use), so the button was "
            "released at (" +
                std::to_string(static_cast<int64_t>(std::lround(releasedAt.x))) + ", " +
                std::to_string(static_cast<int64_t>(std::lround(releasedAt.y))) +
                ") in global display points, short of the end point. Capture again to see what "
                "moved before retrying.",
            false};
}

// The button to press, or its refusal: an unknown word pressing the left button would be the
// destructive click nobody asked for.
std::variant<MouseButton, Failure> buttonOf(const Json& action) {
    const Json* given = field(action, "button");
    if (std::optional<MouseButton> button = InputParameters::button(given)) return *button;
    return failures::invalidButton(*given);
}

// "AXParent", when it reads as an element.
std::optional<platform::Element> parentOf(platform::Accessibility& ax,
                                          const platform::Element& element) {
    platform::AXAttributeResult read = ax.copyAttributeValue(element, "AXParent");
    const platform::Element* parent =
        read.code == platform::axerr::success ? read.value.element() : nullptr;
    if (parent == nullptr || !*parent) return std::nullopt;
    return *parent;
}

// The element and its ancestors up to its window, nearest first: what a hit inside the element,
// over it in its window, or around it meets.
std::vector<platform::Element> ancestry(platform::Accessibility& ax,
                                        const platform::Element& element) {
    std::vector<platform::Element> chain{element};
    for (std::optional<platform::Element> parent = parentOf(ax, element);
         parent && chain.size() <= static_cast<size_t>(ClickTarget::maxAncestorDepth);
         parent = parentOf(ax, *parent)) {
        if (axString(ax, *parent, "AXRole") == "AXApplication") break;
        chain.push_back(*parent);
    }
    return chain;
}

// An element as a refusal names it: its role and name as a snapshot line shows them.
std::string shownElement(platform::Accessibility& ax, const platform::Element& element) {
    std::string shown =
        Snapshot::shortRole(axString(ax, element, "AXRole"), axString(ax, element, "AXSubrole"));
    if (shown.empty()) shown = "an element";
    std::optional<std::string> name = axString(ax, element, "AXTitle");
    if (!name || name->empty()) name = axString(ax, element, "AXDescription");
    if (name && !name->empty()) shown += " \"" + text::echoed(*name) + "\"";
    return shown;
}

// The point of the element's visible part to click, in window space: the first tried whose hit
// test finds the element (or something inside it), as something else of its window (a sheet,
// a popover) may lie over its centre.
std::variant<RefClick::WindowPoint, Failure> unobstructedPoint(platform::Accessibility& ax,
                                                               const ResolvedElement& resolved,
                                                               const platform::Rect& window,
                                                               const platform::Rect& visible) {
    const std::vector<RefClick::WindowPoint> candidates = RefClick::candidatePoints(
        {visible.x - window.x, visible.y - window.y, visible.width, visible.height});
    const std::vector<platform::Element> chain = ancestry(ax, resolved.element);
    std::optional<platform::Element> overCentre;
    const RefClick::Choice choice =
        RefClick::choose(candidates, [&](const RefClick::WindowPoint& point) {
            std::optional<ClickHit> hit =
                hitTest(ax, Point{window.x + static_cast<double>(point.x),
                                  window.y + static_cast<double>(point.y)});
            std::optional<platform::Element> found;
            if (hit) found = hit->element;
            if (!overCentre && point == candidates.front()) overCentre = found;
            return RefClick::placeOf(
                found, hit && hit->pid == resolved.pid, chain,
                [&](const platform::Element& e) { return parentOf(ax, e); },
                [&](const platform::Element& a, const platform::Element& b) {
                    return ax.sameElement(a, b);
                });
        });
    if (const auto* click = std::get_if<RefClick::ClickAt>(&choice)) return click->point;
    return failures::elementCovered(overCentre ? shownElement(ax, *overCentre) : "an element");
}

// A click on a snapshot's ref as the click on a point of its window it is: a point of the part
// of the element's frame inside the window that reaches the element (its centre when nothing
// lies over it), in window space, so that every check of a click on a captured window applies
// (the window's size and owner, occlusion, displays).
std::variant<Json, Failure> refClick(Driver& driver, const Json& action,
                                     const std::vector<std::string>& path) {
    std::optional<ElementPath> parsed = ElementPath::parse(path);
    if (!parsed || !parsed->windowId) return failures::elementNotVisible();
    const std::optional<uint32_t> number = *parsed->windowId <= std::numeric_limits<uint32_t>::max()
                                               ? std::optional<uint32_t>(*parsed->windowId)
                                               : std::nullopt;
    RequestAccessibility ax(driver.platform.accessibility, driver.uptime);
    platform::Platform platform = ax.over(driver.platform);
    std::optional<ResolvedElement> resolved = resolveElement(platform, std::nullopt, path);
    if (!resolved) {
        return ax.anySilent() ? failures::appNotResponding() : failures::refElementNotFound();
    }
    std::optional<platform::Rect> frame = axFrame(ax, resolved->element);
    if (ax.anySilent()) return failures::appNotResponding();
    std::optional<std::vector<platform::WindowRow>> rows =
        number ? driver.platform.windowServer.copyWindowInfo(
                     platform::WindowListOption::includingWindow, *number)
               : std::nullopt;
    std::optional<platform::Rect> window =
        rows && !rows->empty() ? WindowRows::frame(rows->front()) : std::nullopt;
    if (!frame || !window) return failures::elementNotVisible();
    const double left = std::max(frame->x, window->x);
    const double top = std::max(frame->y, window->y);
    const double right = std::min(frame->x + frame->width, window->x + window->width);
    const double bottom = std::min(frame->y + frame->height, window->y + window->height);
    if (!(right > left && bottom > top)) return failures::elementNotVisible();
    std::variant<RefClick::WindowPoint, Failure> point =
        unobstructedPoint(ax, *resolved, *window, {left, top, right - left, bottom - top});
    if (ax.anySilent()) return failures::appNotResponding();
    if (const Failure* failure = std::get_if<Failure>(&point)) return *failure;
    Json click = action;
    click.erase("ref");
    click["coordinateSpace"] = "window";
    click["windowId"] = *parsed->windowId;
    click["x"] = std::get<RefClick::WindowPoint>(point).x;
    click["y"] = std::get<RefClick::WindowPoint>(point).y;
    return click;
}

Json sendMouseClick(Driver& driver, const ActionContext& context, const Json& action);

// "ref" in place of x and y.
Json sendRefClick(Driver& driver, const ActionContext& context, const Json& action,
                  const std::variant<std::vector<std::string>, Failure>& path) {
    if (const Failure* failure = std::get_if<Failure>(&path)) return context.failure(*failure);
    const Json* y = field(action, "y");
    if (y != nullptr && !y->is_null()) {
        return context.failure(failures::invalidInput("Give ref or x and y, not both."));
    }
    std::variant<Json, Failure> click =
        refClick(driver, action, std::get<std::vector<std::string>>(path));
    if (const Failure* failure = std::get_if<Failure>(&click)) return context.failure(*failure);
    Json answer = sendMouseClick(driver, context, std::get<Json>(click));
    if (answer.value("ok", false)) {
        answer["result"]["ref"] = stringValue(field(action, "ref")).value_or("");
    }
    return answer;
}

Json sendMouseClick(Driver& driver, const ActionContext& context, const Json& action) {
    if (std::optional<std::variant<std::vector<std::string>, Failure>> byRef =
            refPath(driver, action, "x")) {
        return sendRefClick(driver, context, action, *byRef);
    }
    const std::optional<int64_t> x = intValue(field(action, "x"));
    const std::optional<int64_t> y = intValue(field(action, "y"));
    if (!x || !y) return context.failure(failures::invalidCoordinates());
    // Both optional: a request without them is the single plain click it always was.
    const Json* countField = field(action, "clickCount");
    const Json* modifiersField = field(action, "modifiers");
    const bool gesture = present(countField) || present(modifiersField);
    const std::optional<int64_t> clickCount =
        present(countField) ? intValue(countField) : std::optional<int64_t>(1);
    if (!clickCount || *clickCount < 1 || *clickCount > MouseGesture::maxClickCount) {
        return context.failure(invalidClickCount());
    }
    KeySpec::ModifierFlags modifiers;
    if (present(modifiersField)) {
        if (!modifiersField->is_string()) {
            return context.failure(unknownClickModifier(modifiersField->dump()));
        }
        modifiers = KeySpec::parseModifiers(modifiersField->get_ref<const std::string&>());
        if (modifiers.unknown) return context.failure(unknownClickModifier(*modifiers.unknown));
    }
    std::variant<MouseButton, Failure> pressed = buttonOf(action);
    if (const Failure* failure = std::get_if<Failure>(&pressed)) return context.failure(*failure);
    const MouseButton buttonPressed = std::get<MouseButton>(pressed);
    std::variant<ProvenPoint, Failure> proven = provenPoint(driver, action, *x, *y);
    if (const Failure* failure = std::get_if<Failure>(&proven)) return context.failure(*failure);
    const Point point = std::get<ProvenPoint>(proven).global;
    const std::optional<std::string> button = stringValue(field(action, "button"));
    if (!onDisplay(driver, point)) return context.failure(failures::pointOffDisplay());
    if (std::optional<Failure> refusal = postingRefusal(driver, true)) {
        return context.failure(*refusal);
    }
    Json result{{"x", *x}, {"y", *y}, {"button", button.value_or("left")}};
    if (!gesture) {
        std::optional<MouseClickOutcome> outcome = postMouseClick(driver, point, buttonPressed);
        if (!outcome) return context.failure(failures::clickNotPosted());
        if (std::holds_alternative<MouseCursorNotAtPoint>(*outcome)) {
            return context.failure(failures::cursorNotAtPoint());
        }
        return context.success("Mouse click posted.", result);
    }
    const int count = static_cast<int>(*clickCount);
    std::optional<MouseGestureOutcome> outcome =
        postMouseGesture(driver, buttonPressed, modifiers.flags, point,
                         [&](const MouseGesture::Operations& operations) {
                             return MouseGesture::click(point, count, operations);
                         });
    if (!outcome) return context.failure(failures::clickNotPosted());
    if (std::holds_alternative<MouseCursorNotAtPoint>(*outcome)) {
        return context.failure(failures::cursorNotAtPoint());
    }
    result["clickCount"] = count;
    if (present(modifiersField)) result["modifiers"] = *modifiersField;
    return context.success(count == 1 ? "Mouse click posted." : "Mouse clicks posted.", result);
}

// The pointer moved to the point and waited for; nothing pressed. Hovering over another window
// is what a user may mean (a tooltip of a window behind), so occlusion is told, not refused.
Json sendMove(Driver& driver, const ActionContext& context, const Json& action) {
    const std::optional<int64_t> x = intValue(field(action, "x"));
    const std::optional<int64_t> y = intValue(field(action, "y"));
    if (!x || !y) return context.failure(missingCoordinates("move"));
    std::variant<ProvenPoint, Failure> proven = provenPoint(driver, action, *x, *y, true);
    if (const Failure* failure = std::get_if<Failure>(&proven)) return context.failure(*failure);
    const ProvenPoint& point = std::get<ProvenPoint>(proven);
    if (!onDisplay(driver, point.global)) return context.failure(failures::pointOffDisplay());
    if (std::optional<Failure> refusal = postingRefusal(driver, true)) {
        return context.failure(*refusal);
    }
    std::optional<MouseGestureOutcome> outcome =
        postMouseGesture(driver, MouseButton::left, 0, point.global,
                         [&](const MouseGesture::Operations& operations) {
                             return MouseGesture::hover(point.global, operations);
                         });
    if (!outcome) return context.failure(pointerNotPosted());
    if (std::holds_alternative<MouseCursorNotAtPoint>(*outcome)) {
        return context.failure(pointerNotAtPoint("nothing was moved over"));
    }
    Json result{{"x", *x}, {"y", *y}};
    if (point.occludedBy) result["overAnotherWindow"] = *point.occludedBy;
    return context.success("Pointer moved.", result);
}

// Whole lines of an optional delta: nothing when absent, an error when not a whole number
// (3, 3.0 or "3", as ids are read; a fraction is no number of lines) of at most maxScrollLines
// in size.
std::variant<int32_t, Failure> scrollLines(const Json* given) {
    if (!present(given)) return 0;
    const std::optional<int64_t> lines = wholeNumber(given);
    if (!lines || *lines < -maxScrollLines || *lines > maxScrollLines) return invalidScroll();
    return static_cast<int32_t>(*lines);
}

Json sendScroll(Driver& driver, const ActionContext& context, const Json& action) {
    const std::optional<int64_t> x = intValue(field(action, "x"));
    const std::optional<int64_t> y = intValue(field(action, "y"));
    if (!x || !y) return context.failure(missingCoordinates("scroll"));
    std::variant<int32_t, Failure> linesY = scrollLines(field(action, "deltaY"));
    std::variant<int32_t, Failure> linesX = scrollLines(field(action, "deltaX"));
    if (const Failure* failure = std::get_if<Failure>(&linesY)) return context.failure(*failure);
    if (const Failure* failure = std::get_if<Failure>(&linesX)) return context.failure(*failure);
    const int32_t dy = std::get<int32_t>(linesY);
    const int32_t dx = std::get<int32_t>(linesX);
    if (dy == 0 && dx == 0) return context.failure(invalidScroll());
    std::variant<ProvenPoint, Failure> proven = provenPoint(driver, action, *x, *y);
    if (const Failure* failure = std::get_if<Failure>(&proven)) return context.failure(*failure);
    const Point point = std::get<ProvenPoint>(proven).global;
    if (!onDisplay(driver, point)) return context.failure(failures::pointOffDisplay());
    if (std::optional<Failure> refusal = postingRefusal(driver, true)) {
        return context.failure(*refusal);
    }
    std::optional<MouseGestureOutcome> outcome = postMouseGesture(
        driver, MouseButton::left, 0, point, [&](const MouseGesture::Operations& operations) {
            return MouseGesture::scroll(point, dy, dx, operations);
        });
    if (!outcome) return context.failure(pointerNotPosted());
    if (std::holds_alternative<MouseCursorNotAtPoint>(*outcome)) {
        return context.failure(pointerNotAtPoint("nothing was scrolled"));
    }
    return context.success("Scroll posted.",
                           Json{{"x", *x}, {"y", *y}, {"deltaX", dx}, {"deltaY", dy}});
}

Json sendDrag(Driver& driver, const ActionContext& context, const Json& action) {
    const std::optional<int64_t> x = intValue(field(action, "x"));
    const std::optional<int64_t> y = intValue(field(action, "y"));
    const std::optional<int64_t> toX = intValue(field(action, "toX"));
    const std::optional<int64_t> toY = intValue(field(action, "toY"));
    if (!x || !y || !toX || !toY) return context.failure(missingCoordinates("drag"));
    const Json* durationField = field(action, "durationMs");
    const std::optional<int64_t> durationMs =
        present(durationField) ? intValue(durationField) : std::optional<int64_t>(300);
    if (!durationMs || *durationMs < 0 || *durationMs > maxDragMs) {
        return context.failure(invalidDuration());
    }
    std::variant<MouseButton, Failure> pressed = buttonOf(action);
    if (const Failure* failure = std::get_if<Failure>(&pressed)) return context.failure(*failure);
    std::variant<ProvenPoint, Failure> proven = provenPoint(driver, action, *x, *y);
    if (const Failure* failure = std::get_if<Failure>(&proven)) return context.failure(*failure);
    const Point from = std::get<ProvenPoint>(proven).global;
    // The end point in the same space; it may lie outside the window (a drop elsewhere), but
    // on a display.
    Point to{static_cast<double>(*toX), static_cast<double>(*toY)};
    if (windowSpace(action)) {
        to =
            Point{from.x + static_cast<double>(*toX - *x), from.y + static_cast<double>(*toY - *y)};
    }
    if (!onDisplay(driver, from)) return context.failure(failures::pointOffDisplay());
    if (!onDisplay(driver, to)) return context.failure(failures::dragEndOffDisplay());
    if (std::optional<Failure> refusal = postingRefusal(driver, true)) {
        return context.failure(*refusal);
    }
    const std::optional<std::string> button = stringValue(field(action, "button"));
    const double seconds = static_cast<double>(*durationMs) / 1000.0;
    std::optional<MouseGestureOutcome> outcome =
        postMouseGesture(driver, std::get<MouseButton>(pressed), 0, to,
                         [&](const MouseGesture::Operations& operations) {
                             return MouseGesture::drag(from, to, seconds, operations);
                         });
    if (!outcome) return context.failure(pointerNotPosted());
    if (std::holds_alternative<MouseCursorNotAtPoint>(*outcome)) {
        return context.failure(pointerNotAtPoint("nothing was pressed"));
    }
    if (const auto* cut = std::get_if<MouseDragCutShort>(&*outcome)) {
        return context.failure(dragCutShort(cut->releasedAt));
    }
    return context.success("Drag posted.", Json{{"x", *x},
                                                {"y", *y},
                                                {"toX", *toX},
                                                {"toY", *toY},
                                                {"button", button.value_or("left")}});
}

} // namespace

Json handleSendInput(Driver& driver, const ActionContext& context, const Json& action) {
    const std::optional<std::string> mode = stringValue(field(action, "mode"));
    if (!mode) return context.failure(failures::modeRequired());
    if (*mode == "keystroke") return sendKeystroke(driver, context, action);
    if (*mode == "text") return sendText(driver, context, action);
    if (*mode == "mouse_click") return sendMouseClick(driver, context, action);
    if (*mode == "move") return sendMove(driver, context, action);
    if (*mode == "scroll") return sendScroll(driver, context, action);
    if (*mode == "drag") return sendDrag(driver, context, action);
    return context.failure(failures::invalidMode(*mode));
}

} // namespace dorvex
