#pragma once

// The action result envelope, and every failure an action answers, by name. Handlers build
// their envelopes through their ActionContext; no failure is spelled out anywhere else.
#include "platform/types/Displays.h"
#include "platform/types/Input.h"
#include "platform/types/Json.h"

#include <cstdint>
#include <optional>
#include <string>

namespace dorvex {

// Which platform mechanism served an action ("pathUsed").
enum class ActionPath { ax, observer, screenCapture, appleScript, cgEvent, clipboard, none };

const char* wireName(ActionPath path);

// "status", "error.code", "error.message" and "error.retryable" of a failure envelope.
struct Failure {
    std::string status;
    std::string code;
    std::string message;
    bool retryable = false;
};

// The action being answered: its trimmed type and the mechanism its entry uses.
struct ActionContext {
    std::string actionType;
    ActionPath path = ActionPath::none;

    // {"ok": true, "status": "ok", "actionType", "pathUsed", "summary", "result"}
    Json success(const std::string& summary, Json result) const;
    // {"ok": false, "status", "actionType", "pathUsed", "error": {code, message, retryable}}
    Json failure(const Failure& failure) const;
};

namespace failures {

// Shared by every action.
Failure invalidInput(std::string message);
Failure notImplemented(const std::string& actionType);
Failure axError(int32_t code, const std::string& operation);

// Apps, windows and elements.
Failure appNotRunning();
// An "appPid" no process can have (below 1, or beyond 32 bits).
Failure appPidNotAPid(const Json& given);
Failure windowNotFound(std::string refusal);
// An app with nothing on the accessibility side (no windows, no readable root), read by pid or
// bundle id: answered as its windows would be by windowId.
Failure appNotAccessible(int32_t pid);
Failure windowsQueryFailed();
Failure elementNotFound();
// The path a snapshot's ref stands for no longer leads to its element.
Failure refElementNotFound();
// A ref of a window's older snapshot (`older`), or one this driver never handed out or no
// longer keeps.
Failure staleRef(const std::string& ref, bool older);
// A "since" snapshot id this driver never handed out or no longer keeps.
Failure snapshotNotKept(const std::string& id);
Failure appInventoryTimeout(std::string message);
// An app did not answer an accessibility request in time (busy or hung), so the request
// stopped asking it; retryable.
Failure appNotResponding();

// Displays and captures.
Failure windowBoundsUnavailable();
// A window whose bounds have no area (0 x 0 while it is hidden or still opening).
Failure windowHasNoSize(int64_t windowId, const platform::Rect& bounds);
// The message names the permission or the window at fault when the system said which.
Failure captureFailed(platform::CaptureRefusal refusal = platform::CaptureRefusal::unknown);
Failure displayQueryFailed();
Failure monitorNotFound(int64_t monitorId);
Failure captureDirectoryFailed();
Failure encodeFailed();

// UI event subscriptions.
Failure tooManySubscriptions();
Failure subscriptionNotFound();

// Scripts.
Failure targetAppNotRunning(const std::string& bundleId);
Failure requestAlreadyRunning(const std::string& id);
Failure driverStopping();
Failure scriptFileFailed();
Failure scriptCancelled();
Failure scriptTimedOut();
Failure interpreterFailed(const std::string& standardError);
// The interpreter was never started (or stopped at once): `reason` is the runner's own text.
Failure scriptResourcesExhausted(const std::string& reason);
Failure interpreterNotStarted(const std::string& reason);

// Synthesized input.
Failure modeRequired();
Failure invalidMode(const std::string& mode);
Failure invalidKey();
// `inModifiers`: the keystroke had separate "modifiers", joined to its key.
Failure unknownModifier(const std::string& word, platform::KeyboardDesktop desktop,
                        bool inModifiers = false);
// A keystroke's "modifiers" that are not text.
Failure modifiersNotText(const Json& given);
Failure policyBlocked();
Failure unsupportedKey(const std::string& key);
Failure targetMissing(std::string refusal);
Failure malformedExpectedFrontmostPid();
Failure keystrokeNotPosted();
Failure textNotPosted();
Failure clickNotPosted();
Failure invalidText();
Failure invalidCoordinates();
Failure staleScreenshot();
// Window space without a "windowId", with one that cannot name a window (not a whole number,
// or outside the window server's 32 bits), or with one no window has: answered as stale, as
// the capture cannot be matched, with a message that says which.
Failure windowIdMissing();
Failure windowIdNotAWindow(const Json& given);
Failure noSuchWindow(int64_t windowId);
// A "button" that names no mouse button, or a "coordinateSpace" other than "window" or
// "screen" given with a "windowId": refused rather than read as a left click on the screen.
Failure invalidButton(const Json& given);
Failure invalidCoordinateSpace(const Json& given);
Failure targetOccluded(const std::string& reason);
Failure pointOffDisplay();
// A drag whose end point ("toX", "toY") is off every display.
Failure dragEndOffDisplay();
Failure cursorNotAtPoint();
// A click by ref on an element with no visible frame in its window.
Failure elementNotVisible();
// A click by ref whose element is covered, at every point tried, by another element of its own
// window (`cover`: its role and name, as a snapshot shows them).
Failure elementCovered(const std::string& cover);
// The system does not let this process post input events: keys and text would be dropped.
Failure postEventNotPermitted();
// The same for the pointer: presses and moves would be dropped.
Failure pointerEventsNotPermitted();

// Apps brought to the front.
// The system did not take the request to bring the app forward.
Failure activationRefused(const std::string& app);
// The app was asked to come forward but another stayed in front past the time-out; retryable.
Failure activationTimeout(const std::string& app, int64_t timeoutMs,
                          std::optional<int32_t> frontmostPid);

// The clipboard.
// Its owner (the app that copied) or the system did not answer in time; nothing was read.
Failure clipboardUnavailable();
// Another copy replaced the content while it was read; nothing of it is answered.
Failure clipboardChanged();
Failure clipboardWriteFailed();

// Waits.
// The condition was not met in time; the message says what the last check saw. Retryable.
Failure waitTimeout(std::string message);
Failure waitCancelled();
// The element is (or sits inside) a secure text field: its value is never read or compared.
Failure secureValue();

} // namespace failures
} // namespace dorvex
