#include "Dorvex/ActionResults.h"

#include "DorvexCore/DriverProtocol.h"
#include "DorvexCore/NumberText.h"
#include "DorvexCore/Text.h"

namespace dorvex {
namespace {

// A caller's value as a refusal repeats it: a string in quotes, anything else as JSON, either
// cut short when long.
std::string shown(const Json& given) {
    if (given.is_string()) return "\"" + text::echoed(given.get_ref<const std::string&>()) + "\"";
    return text::echoed(given.dump());
}

} // namespace

const char* wireName(ActionPath path) {
    switch (path) {
    case ActionPath::ax:
        return "ax";
    case ActionPath::observer:
        return "observer";
    case ActionPath::screenCapture:
        return "screen_capture";
    case ActionPath::appleScript:
        return "applescript";
    case ActionPath::cgEvent:
        return "cgevent";
    case ActionPath::clipboard:
        return "clipboard";
    case ActionPath::none:
        return "none";
    }
    return "none";
}

Json ActionContext::success(const std::string& summary, Json result) const {
    // Built key by key: an initializer list makes an array of each pair first.
    Json answer = Json::object();
    answer["ok"] = true;
    answer["status"] = "ok";
    answer["actionType"] = actionType;
    answer["pathUsed"] = wireName(path);
    answer["summary"] = summary;
    answer["result"] = std::move(result);
    return answer;
}

Json ActionContext::failure(const Failure& failure) const {
    return Json{
        {"ok", false},
        {"status", failure.status},
        {"actionType", actionType},
        {"pathUsed", wireName(path)},
        {"error",
         {{"code", failure.code}, {"message", failure.message}, {"retryable", failure.retryable}}}};
}

namespace failures {

Failure invalidInput(std::string message) {
    return {"invalid_params", "invalid_input", std::move(message), false};
}

Failure notImplemented(const std::string& actionType) {
    return {"not_implemented", "unsupported_action",
            "Action " + actionType + " is not implemented.", false};
}

Failure axError(int32_t code, const std::string& operation) {
    DriverAXErrorMapping mapping = DriverProtocol::mapAXError(code, operation);
    return {mapping.status, mapping.code, mapping.message, mapping.retryable};
}

Failure appNotRunning() {
    return {"semantic_unavailable", "app_not_running", "Target app is not running.", false};
}

Failure appPidNotAPid(const Json& given) {
    return {"semantic_unavailable", "app_not_running",
            "appPid " + shown(given) +
                " is not the pid of a running app: pids are whole numbers from 1 to 2147483647. "
                "List apps (desktop_list_apps) and retry with a pid from the list.",
            false};
}

Failure windowNotFound(std::string refusal) {
    return {"semantic_unavailable", "window_not_found", std::move(refusal), true};
}

Failure appNotAccessible(int32_t pid) {
    return {"semantic_unavailable", "window_not_found",
            "App " + std::to_string(pid) +
                " could not be read (window_not_found): it exposes no accessibility (it may "
                "not be ready yet, or it has none). Nothing was read. If it stays so, capture its "
                "window (desktop_capture_screen) and click by coordinates (desktop_send_input) "
                "instead.",
            true};
}

Failure windowsQueryFailed() {
    return {"execution_failed", "windows_query_failed", "Unable to query window list.", false};
}

Failure elementNotFound() {
    return {"semantic_unavailable", "element_not_found",
            "Element path could not be resolved: its window may have closed, or the path is out "
            "of date. Read the UI tree again.",
            true};
}

Failure refElementNotFound() {
    return {"semantic_unavailable", "element_not_found",
            "The ref's element could not be found again: its window may have closed, or the "
            "element changed or went away. Take a new snapshot (desktop_snapshot) and use its "
            "refs.",
            true};
}

Failure staleRef(const std::string& ref, bool older) {
    const std::string shownRef = text::echoed(ref);
    return {"semantic_unavailable", "stale_ref",
            older ? "Ref " + shownRef +
                        " is of an older snapshot of its window, and a newer one was taken "
                        "without it. Use the refs of the window's newest snapshot, or take a new "
                        "one (desktop_snapshot)."
                  : "Ref " + shownRef +
                        " was not handed out by a snapshot this driver still keeps (it keeps the "
                        "last 3 snapshots of the 16 windows read last). Take a new snapshot "
                        "(desktop_snapshot) and use its refs.",
            true};
}

Failure snapshotNotKept(const std::string& id) {
    return {"semantic_unavailable", "stale_ref",
            "Snapshot " + text::echoed(id) +
                " is not kept (the driver keeps the last 3 snapshots of the 16 windows read "
                "last). Take a snapshot without since, and diff against that one next time.",
            true};
}

Failure appInventoryTimeout(std::string message) {
    return {"timeout", "app_inventory_timeout", std::move(message), true};
}

Failure appNotResponding() {
    return {"timeout", "app_not_responding",
            "The app did not respond to accessibility requests in time: it may be busy or hung, "
            "so it was asked nothing more. An action sent to it may still take effect once it "
            "responds. Retry then.",
            true};
}

Failure windowBoundsUnavailable() {
    return {"execution_failed", "window_not_found", "Window bounds unavailable.", false};
}

Failure windowHasNoSize(int64_t windowId, const platform::Rect& bounds) {
    return {"execution_failed", "capture_failed",
            "Failed to capture screen image. Window " + std::to_string(windowId) +
                " has no size (" + shortestNumberText(bounds.width) + " x " +
                shortestNumberText(bounds.height) +
                " points), so there is nothing to capture: it may be hidden or still opening. List "
                "windows again and capture it once it has a size.",
            false};
}

Failure captureFailed(platform::CaptureRefusal refusal) {
    using platform::CaptureRefusal;
    std::string message = "Failed to capture screen image.";
    switch (refusal) {
    case CaptureRefusal::unknown:
        break;
    case CaptureRefusal::screenRecordingDenied:
        message += " macOS refused it: the driver is not allowed Screen Recording. Grant it in "
                   "System Settings > Privacy & Security > Screen & System Audio Recording, "
                   "then restart the driver.";
        break;
    case CaptureRefusal::missingEntitlement:
        message += " macOS refused the driver itself (its signature or entitlements): sign it "
                   "as the build does, then grant Screen Recording again.";
        break;
    case CaptureRefusal::noSuchContent:
        message += " The window or display is no longer on screen (closed, minimized or on "
                   "another space): list windows again.";
        break;
    case CaptureRefusal::timedOut:
        message += " macOS did not deliver the image in time; retry.";
        break;
    }
    return {"execution_failed", "capture_failed", std::move(message), false};
}

Failure displayQueryFailed() {
    return {"execution_failed", "display_query_failed", "Unable to query displays.", false};
}

Failure monitorNotFound(int64_t monitorId) {
    return {"invalid_request", "monitor_not_found",
            "No display has id " + std::to_string(monitorId) + "; nothing was captured.", false};
}

Failure captureDirectoryFailed() {
    return {"execution_failed", "io_failed", "Failed to create capture directory.", false};
}

Failure encodeFailed() {
    return {"execution_failed", "encode_failed", "Failed to encode capture as PNG.", false};
}

Failure tooManySubscriptions() {
    return {"execution_failed", "too_many_subscriptions", "Subscription limit reached.", false};
}

Failure subscriptionNotFound() {
    return {"invalid_params", "subscription_not_found", "subscriptionId is missing or expired.",
            false};
}

Failure targetAppNotRunning(const std::string& bundleId) {
    return {"target_app_not_running", "target_app_not_running",
            "Target app " + bundleId + " is not running.", true};
}

Failure requestAlreadyRunning(const std::string& id) {
    return invalidInput("Request " + id + " is already running.");
}

Failure driverStopping() {
    return {"execution_failed", "cancelled",
            "The desktop driver is stopping; the AppleScript was not started.", true};
}

Failure scriptFileFailed() {
    return {"execution_failed", "io_failed", "Failed to create AppleScript file.", false};
}

Failure scriptCancelled() {
    return {"execution_failed", "cancelled",
            "AppleScript execution was cancelled; the script and its child processes were "
            "stopped.",
            false};
}

Failure scriptTimedOut() {
    return {"execution_failed", "timeout", "AppleScript execution timed out.", true};
}

Failure interpreterFailed(const std::string& standardError) {
    return {"execution_failed", "osascript_failed",
            standardError.empty() ? "osascript failed." : standardError, true};
}

Failure scriptResourcesExhausted(const std::string& reason) {
    return {"execution_failed", "resources_exhausted",
            "The AppleScript was not run: the system ran out of resources (" + reason +
                "). Try again when fewer scripts or processes are running.",
            true};
}

Failure interpreterNotStarted(const std::string& reason) {
    return {"execution_failed", "interpreter_not_started",
            "The AppleScript interpreter could not be started (" + reason + ").", false};
}

Failure modeRequired() {
    return invalidInput("mode is required.");
}

Failure invalidMode(const std::string& mode) {
    return {"invalid_params", "invalid_mode", "Unsupported input mode " + text::echoed(mode) + ".",
            false};
}

Failure invalidKey() {
    return {"invalid_params", "invalid_key", "key is required for keystroke mode.", false};
}

Failure unknownModifier(const std::string& word, platform::KeyboardDesktop desktop,
                        bool inModifiers) {
    const std::string known = desktop == platform::KeyboardDesktop::x11
                                  ? "cmd, shift, opt, alt, ctrl or super"
                                  : "cmd, shift, opt, alt or ctrl";
    return {"invalid_params", "invalid_key",
            "Unknown modifier \"" + text::echoed(word) + "\" in the key" +
                (inModifiers ? " or modifiers" : "") + "; nothing was posted. Use " + known +
                ", joined to the key with \"+\".",
            false};
}

Failure modifiersNotText(const Json& given) {
    return {"invalid_params", "invalid_key",
            "modifiers " + shown(given) +
                " is not text; nothing was posted. Give the modifiers as text, such as "
                "\"cmd+shift\", or write them in the key (\"cmd+shift+t\").",
            false};
}

Failure policyBlocked() {
    return {"execution_failed", "policy_blocked", "Guarded fallback policy blocked this shortcut.",
            false};
}

Failure unsupportedKey(const std::string& key) {
    return {"execution_failed", "unsupported_key", "Unsupported key " + text::echoed(key) + ".",
            false};
}

Failure targetMissing(std::string refusal) {
    return {"execution_failed", "target_missing", std::move(refusal), false};
}

Failure malformedExpectedFrontmostPid() {
    return invalidInput("expectedFrontmostPid must be a whole number. Nothing was typed; retry "
                        "with the pid of the app that must be in front.");
}

Failure keystrokeNotPosted() {
    return {"execution_failed", "event_post_failed", "Failed to post keystroke event.", true};
}

Failure textNotPosted() {
    return {"execution_failed", "event_post_failed", "Failed to post text input.", true};
}

Failure clickNotPosted() {
    return {"execution_failed", "event_post_failed", "Failed to post mouse click.", true};
}

Failure invalidText() {
    return {"invalid_params", "invalid_text", "text is required for text mode.", false};
}

Failure invalidCoordinates() {
    return {"invalid_params", "invalid_coordinates", "x and y are required for mouse_click mode.",
            false};
}

Failure staleScreenshot() {
    return {"invalid_params", "stale_screenshot",
            "Window resized or point outside window; capture again.", false};
}

Failure windowIdMissing() {
    return {"invalid_params", "stale_screenshot",
            "No windowId was given, so the window-space point is in no window; nothing was "
            "posted. Give the windowId of the window the point was read from.",
            false};
}

Failure windowIdNotAWindow(const Json& given) {
    return {"invalid_params", "stale_screenshot",
            "windowId " + shown(given) +
                " is not a window: window ids are whole numbers from 0 to 4294967295. Nothing "
                "was posted; list windows and use a windowId from the list.",
            false};
}

Failure noSuchWindow(int64_t windowId) {
    return {"invalid_params", "stale_screenshot",
            "windowId " + std::to_string(windowId) +
                " is not a window on this desktop (it may have closed). Nothing was posted; list "
                "windows, capture again and use the new point.",
            false};
}

Failure invalidButton(const Json& given) {
    return invalidInput("button " + shown(given) +
                        " is not a mouse button; nothing was posted. Use \"left\", \"right\" or "
                        "\"center\" (\"middle\" is center), in any case.");
}

Failure invalidCoordinateSpace(const Json& given) {
    return invalidInput("coordinateSpace " + shown(given) +
                        " is neither \"window\" nor \"screen\"; nothing was posted. With a "
                        "windowId, use \"window\" for a point in that window or \"screen\" "
                        "for global display points.");
}

Failure targetOccluded(const std::string& reason) {
    return {"execution_failed", "target_occluded",
            "Target window is not reachable at this point (" + reason +
                "); bring it to the front, then capture again.",
            false};
}

Failure pointOffDisplay() {
    return {"execution_failed", "point_off_display",
            "The click point is outside every display (for example, on a part of the window that "
            "is off screen), so nothing was clicked. Retrying cannot reach it: click a visible "
            "part of the window, or move the window fully on screen, then capture again.",
            false};
}

Failure dragEndOffDisplay() {
    return {"execution_failed", "point_off_display",
            "The drag's end point (toX, toY) is outside every display, so nothing was pressed. "
            "Retrying cannot reach it: choose an end point on a display (desktop_list_monitors "
            "gives their bounds), then retry.",
            false};
}

Failure cursorNotAtPoint() {
    return {"execution_failed", "cursor_not_at_point",
            "The cursor did not reach the click point, so nothing was pressed (the mouse may be in "
            "use). Capture again, then retry.",
            true};
}

Failure elementNotVisible() {
    return {"execution_failed", "element_not_visible",
            "The ref's element has no visible frame in its window, so there is no point to "
            "click; nothing was clicked. Scroll it into view or act on it with "
            "desktop_invoke_element_action, then take a new snapshot.",
            false};
}

Failure elementCovered(const std::string& cover) {
    return {"execution_failed", "element_not_visible",
            "The ref's element is covered by " + cover +
                " of its own window (a sheet, popover or overlapping element) at every point "
                "tried, so nothing was clicked. Deal with what covers it first (take a new "
                "snapshot to see it), then retry.",
            false};
}

Failure postEventNotPermitted() {
    return {"permission_required", "post_event_not_permitted",
            "Keyboard input refused (post_event_not_permitted): macOS does not let the driver "
            "post input events, so nothing was typed. Grant the driver Accessibility in System "
            "Settings > Privacy & Security > Accessibility (permissions.request with kind "
            "\"post_event\" asks for it), then retry.",
            false};
}

Failure pointerEventsNotPermitted() {
    return {"permission_required", "post_event_not_permitted",
            "Mouse input refused (post_event_not_permitted): macOS does not let the driver post "
            "input events, so nothing was pressed, moved or scrolled. Grant the driver "
            "Accessibility in System Settings > Privacy & Security > Accessibility "
            "(permissions.request with kind \"post_event\" asks for it), then retry.",
            false};
}

Failure activationRefused(const std::string& app) {
    return {"execution_failed", "activation_refused",
            app + " was not brought to the front (activation_refused): the system declined to "
                  "activate it (a background-only app, one with no window to show, or one the "
                  "system keeps behind the app the user is using). Click one of its windows "
                  "(desktop_send_input) or ask the user to bring it forward.",
            false};
}

Failure activationTimeout(const std::string& app, int64_t timeoutMs,
                          std::optional<int32_t> frontmostPid) {
    const std::string front =
        frontmostPid ? "app " + std::to_string(*frontmostPid) + " is" : "no app could be read as";
    return {"timeout", "activation_timeout",
            app + " was asked to come to the front but did not within " +
                std::to_string(timeoutMs) + " ms (activation_timeout); " + front +
                " in front. Retry with a larger \"timeout\" (at most 10000), or click one of "
                "its windows (desktop_send_input).",
            true};
}

Failure clipboardUnavailable() {
    return {"execution_failed", "clipboard_unavailable",
            "The clipboard could not be read: the app that copied to it, or the system, did not "
            "answer in time. Nothing was read. Retry; if it stays so, copy again in that app.",
            true};
}

Failure clipboardChanged() {
    return {"execution_failed", "clipboard_changed",
            "The clipboard changed while it was read (another copy replaced it), so nothing of "
            "it is answered. Read it again.",
            true};
}

Failure clipboardWriteFailed() {
    return {"execution_failed", "clipboard_write_failed",
            "The system did not take the text onto the clipboard, so nothing was written. "
            "Retry.",
            true};
}

Failure waitTimeout(std::string message) {
    return {"timeout", "wait_timeout", std::move(message), true};
}

Failure waitCancelled() {
    return {"execution_failed", "cancelled", "The wait was cancelled before its condition was met.",
            false};
}

Failure secureValue() {
    return {"invalid_request", "secure_value",
            "The element is a secure text field: its value is never read or compared. Wait for "
            "another element, or for the window to change.",
            false};
}

} // namespace failures
} // namespace dorvex
