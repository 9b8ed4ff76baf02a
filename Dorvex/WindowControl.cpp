// "desktop_activate_app" and "desktop_set_window": an app brought to the front and waited for,
// and a window (proven to be the named app's) moved, sized, minimized or raised, answered with
// what the window list shows afterwards.
#include "DorvexCore/WindowControl.h"

#include "Dorvex/ActionHandlers.h"
#include "Dorvex/RequestAccessibility.h"
#include "Dorvex/WindowAccess.h"
#include "DorvexCore/Coercions.h"
#include "DorvexCore/WindowRows.h"
#include "DorvexCore/WindowTarget.h"

#include <limits>

namespace dorvex {
namespace {

using WindowControl::WindowCalls;
using WindowControl::WindowChange;
using WindowControl::WindowState;

// The app "appPid" (and "appBundleId", which must agree) or "appBundleId" alone names, or the
// failure that answers the action.
std::variant<platform::RunningApplication, Failure> namedApp(platform::Workspace& workspace,
                                                             const Json& action) {
    // The pid is read before the missing-selector check, so an impossible pid such as -1 or 0
    // answers "app_not_running" rather than asking for a selector.
    const std::optional<std::string> appBundleId = stringValue(field(action, "appBundleId"));
    std::variant<std::optional<int32_t>, Failure> pidRead = appPidOf(action);
    if (Failure* failure = std::get_if<Failure>(&pidRead)) return std::move(*failure);
    const std::optional<int32_t> appPid = std::get<std::optional<int32_t>>(pidRead);
    // Without this check, runningApp with no bundle id would fall back to the frontmost app. The
    // action would then bring forward whatever is already in front.
    if (!appPid && !appBundleId) {
        return failures::invalidInput(
            "appPid or appBundleId is required: the app to bring to the front.");
    }
    // With a bundle id alone, the first running app with that id is used. When several instances
    // run, the workspace's order decides which one.
    if (!appPid) {
        std::optional<platform::RunningApplication> app = runningApp(workspace, appBundleId);
        if (!app) return failures::appNotRunning();
        return *app;
    }
    const int32_t pid = *appPid;
    // With a pid, that process must be running. A bundle id given as well is only checked against
    // this process and is never used to look up another.
    std::optional<platform::RunningApplication> app = workspace.runningApplicationWithPid(pid);
    if (!app) return failures::appNotRunning();
    // appSelectorConflict returns a message when the given bundle id does not match this process.
    // That message answers as "invalid_input".
    const WindowOwner owner{pid, app->bundleIdentifier, app->localizedName, std::nullopt};
    if (std::optional<std::string> conflict =
            WindowTarget::appSelectorConflict(pid, appBundleId, owner)) {
        return failures::invalidInput(*conflict);
    }
    return *app;
}

// For example, pid 812 named Notes gives "App Notes (pid 812)", and the same pid without a name
// gives "App pid 812".
std::string appLabel(const platform::RunningApplication& app) {
    const std::string pid = "pid " + std::to_string(app.pid);
    return app.localizedName ? "App " + *app.localizedName + " (" + pid + ")" : "App " + pid;
}

// The window's row of the full window list, minimized and hidden windows included.
std::optional<WindowState> windowState(platform::WindowServer& windowServer, int64_t windowId) {
    // The list is read with the all option so a window the change just minimized still has a row.
    // A failed read, a missing row or a row without a frame all give nothing, which the caller
    // reports as a vanished window.
    std::optional<std::vector<platform::WindowRow>> rows =
        windowServer.copyWindowInfo(platform::WindowListOption::all, 0);
    if (!rows) return std::nullopt;
    for (const platform::WindowRow& row : *rows) {
        if (WindowRows::integer(row, WindowRows::number) != windowId) continue;
        std::optional<platform::Rect> bounds = WindowRows::frame(row);
        if (!bounds) return std::nullopt;
        return WindowState{*bounds, WindowRows::flag(row, WindowRows::isOnScreen)};
    }
    return std::nullopt;
}

// Booleans go to the accessibility attribute as the numbers 1 and 0.
platform::AXValue flagValue(bool value) {
    return {platform::AXNumber{value ? 1.0 : 0.0, true}};
}

// Un-minimizing first and minimizing last, so a window that is to move is on screen while it
// moves; the size before the position, so the system places the window at its new size.
WindowCalls applyChange(platform::Accessibility& ax, const platform::Element& window,
                        const WindowChange& change) {
    // Only the calls the change asks for are made, and each one's result is kept in calls for
    // notTaken to weigh against what the window list later shows.
    WindowCalls calls;
    // minimized is compared with false and with true separately, so an absent value makes neither
    // call. Whichever call is made fills the same calls.minimized.
    if (change.minimized == false) {
        calls.minimized = ax.setAttributeValue(window, "AXMinimized", flagValue(false));
    }
    if (change.size) calls.size = ax.setAttributeValue(window, "AXSize", {*change.size});
    if (change.position) {
        calls.position = ax.setAttributeValue(window, "AXPosition", {*change.position});
    }
    // The raise comes after the move and before any minimize, so a window that is to be minimized
    // is raised while still visible.
    if (change.raise) calls.raise = ax.performAction(window, "AXRaise");
    if (change.minimized == true) {
        calls.minimized = ax.setAttributeValue(window, "AXMinimized", flagValue(true));
    }
    return calls;
}

} // namespace

Json handleActivateApp(Driver& driver, const ActionContext& context, const Json& action) {
    // Malformed selectors answer before the timeout is parsed or any platform call is made.
    if (std::optional<Failure> malformed = malformedSelectorFailure(action)) {
        return context.failure(*malformed);
    }
    const std::variant<int64_t, std::string> timeout =
        WindowControl::activationTimeout(field(action, "timeout"));
    if (const auto* problem = std::get_if<std::string>(&timeout)) {
        return context.failure(failures::invalidInput(*problem));
    }
    const int64_t timeoutMs = std::get<int64_t>(timeout);
    platform::Workspace& workspace = driver.platform.workspace;
    std::variant<platform::RunningApplication, Failure> named = namedApp(workspace, action);
    if (const auto* failure = std::get_if<Failure>(&named)) return context.failure(*failure);
    const auto& app = std::get<platform::RunningApplication>(named);

    // A refused activation answers at once, with no wait.
    if (!workspace.activateApplication(app.pid)) {
        return context.failure(failures::activationRefused(appLabel(app)));
    }
    // The system's idea of the frontmost app changes on its own run loop: pass it each time.
    std::optional<int32_t> frontmost;
    // frontmost keeps the last pid seen, so a timeout can name the app that was in front instead.
    const WindowControl::PollOutcome wait = WindowControl::pollUntil(
        [&] {
            workspace.runMainRunLoopOnce();
            std::optional<platform::RunningApplication> front = workspace.frontmostApplication();
            frontmost = front ? std::optional<int32_t>(front->pid) : std::nullopt;
            // An absent frontmost app never equals the pid, so the wait goes on.
            return frontmost == app.pid;
        },
        timeoutMs, driver.uptime, driver.sleep);
    if (!wait.met) {
        return context.failure(failures::activationTimeout(appLabel(app), timeoutMs, frontmost));
    }
    // waitedMs is the time the poll took. bundleId appears only when the app reports one.
    Json result{{"frontmostPid", app.pid}, {"waitedMs", wait.elapsedMs}};
    if (app.bundleIdentifier) result["bundleId"] = *app.bundleIdentifier;
    return context.success(appLabel(app) + " is in front.", std::move(result));
}

Json handleSetWindow(Driver& driver, const ActionContext& context, const Json& action) {
    if (std::optional<Failure> malformed = malformedSelectorFailure(action)) {
        return context.failure(*malformed);
    }
    // A non-integer windowId has already failed above, so nothing here means it was absent or
    // null.
    const std::optional<int64_t> windowId = intValue(field(action, "windowId"));
    if (!windowId) {
        return context.failure(failures::invalidInput(
            "windowId is required: list windows and use a windowId from the list."));
    }
    // The change is parsed before the app is touched, so bad change fields fail without any
    // accessibility call.
    const std::variant<WindowChange, std::string> parsed = WindowControl::parseWindowChange(action);
    if (const auto* problem = std::get_if<std::string>(&parsed)) {
        return context.failure(failures::invalidInput(*problem));
    }
    const WindowChange& change = std::get<WindowChange>(parsed);
    // An impossible pid such as 0 answers "app_not_running" here, before any window lookup.
    std::variant<std::optional<int32_t>, Failure> pidRead = appPidOf(action);
    if (const Failure* failure = std::get_if<Failure>(&pidRead)) return context.failure(*failure);

    // Every accessibility call, including those inside resolveOwnedWindow through the platform
    // copy, goes through ax. anySilent can then tell whether the app failed to answer. In that
    // case a refusal is reported as "app_not_responding" rather than "window_not_found".
    RequestAccessibility ax(driver.platform.accessibility, driver.uptime);
    platform::Platform platform = ax.over(driver.platform);
    OwnedWindowResolution owned =
        resolveOwnedWindow(platform, *windowId, std::get<std::optional<int32_t>>(pidRead),
                           stringValue(field(action, "appBundleId")));
    if (const auto* refusal = std::get_if<WindowTargetRefusal>(&owned)) {
        return context.failure(ax.anySilent() ? failures::appNotResponding()
                                              : failures::windowNotFound(refusal->message));
    }
    // The change is checked for silence on its own, because a window that resolved can still
    // belong to an app that stops answering.
    const WindowCalls calls = applyChange(ax, std::get<OwnedAXWindow>(owned).window, change);
    if (ax.anySilent()) return context.failure(failures::appNotResponding());

    // A window manager applies changes on its own time: read until they show, for a while.
    std::optional<WindowState> state;
    // The poll's outcome is not used. It stops early when the window leaves the list or the change
    // shows. On timeout the last state read stands, and notTaken reports what did not take.
    WindowControl::pollUntil(
        [&] {
            // This reads through the same platform copy that resolved the window.
            state = windowState(platform.windowServer, *windowId);
            return !state || WindowControl::showsChange(change, *state);
        },
        WindowControl::settleTimeoutMs, driver.uptime, driver.sleep);
    if (!state) {
        return context.failure(failures::windowNotFound(
            "Window " + std::to_string(*windowId) +
            " is no longer in the window list after the change (window_not_found): it closed, "
            "or its app replaced it. List windows again."));
    }
    // notTaken compares the requested change with the calls' results and the observed state. For
    // two misses with change texts A and B, the summary becomes "Window changed, except: A, B.".
    const std::vector<WindowControl::NotTaken> missed =
        WindowControl::notTaken(change, calls, *state);
    std::string summary = "Window changed.";
    if (!missed.empty()) {
        summary = "Window changed, except:";
        for (size_t i = 0; i < missed.size(); ++i) {
            summary += (i == 0 ? " " : ", ") + missed[i].change;
        }
        summary += ".";
    }
    // The bounds reported are those last read from the window list, not the values requested.
    const platform::Rect& bounds = state->bounds;
    return context.success(summary, Json{{"windowId", *windowId},
                                         {"bounds", Json{{"x", bounds.x},
                                                         {"y", bounds.y},
                                                         {"width", bounds.width},
                                                         {"height", bounds.height}}},
                                         {"onScreen", state->onScreen},
                                         {"notTaken", WindowControl::notTakenJson(missed)}});
}

} // namespace dorvex
