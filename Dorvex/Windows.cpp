// "desktop_list_windows": the on-screen windows, front to back, narrowed by owner and window.
#include "Dorvex/ActionHandlers.h"
#include "Dorvex/WindowAccess.h"
#include "DorvexCore/Coercions.h"
#include "DorvexCore/WindowRows.h"
#include "DorvexCore/WindowTarget.h"

#include <limits>

namespace dorvex {
namespace {

// Nothing when the workspace reports no frontmost app.
std::optional<int32_t> frontmostPid(platform::Workspace& workspace) {
    std::optional<platform::RunningApplication> app = workspace.frontmostApplication();
    if (!app) return std::nullopt;
    return app->pid;
}

} // namespace

Json handleListWindows(Driver& driver, const ActionContext& context, const Json& action) {
    platform::Platform& platform = driver.platform;
    if (std::optional<Failure> malformed = malformedSelectorFailure(action)) {
        return context.failure(*malformed);
    }
    const std::optional<std::string> appBundleId = stringValue(field(action, "appBundleId"));
    // The frontmost pid is read once, before any filtering, and reported alongside the list even
    // when a selector narrows it to another app.
    const std::optional<int32_t> frontmost = frontmostPid(platform.workspace);
    const std::optional<int64_t> windowId = intValue(field(action, "windowId"));
    // An impossible pid answers "app_not_running" here instead of listing nothing.
    std::variant<std::optional<int32_t>, Failure> pidRead = appPidOf(action);
    if (const Failure* failure = std::get_if<Failure>(&pidRead)) return context.failure(*failure);
    const std::optional<int32_t> appPid = std::get<std::optional<int32_t>>(pidRead);

    // listOwnerScope gets the bundle-id lookup and the frontmost lookup as callbacks rather than
    // values. A bundle id resolves to the pids of every running instance with it.
    const WindowListOwnerScope scope = WindowTarget::listOwnerScope(
        windowId, appPid, appBundleId,
        [&platform](const std::string& bundleId) {
            std::vector<int32_t> pids;
            for (const auto& app : platform.workspace.runningApplicationsWithBundleId(bundleId)) {
                pids.push_back(app.pid);
            }
            return pids;
        },
        [&platform] { return frontmostPid(platform.workspace); });

    // Only on-screen windows without desktop elements are read, so minimized and hidden windows
    // never appear in the list.
    std::optional<std::vector<platform::WindowRow>> rows =
        platform.windowServer.copyWindowInfo(platform::WindowListOption::onScreenWithoutDesktop, 0);
    // A failed window-server read and a nothing from listRows both answer "windows_query_failed".
    std::optional<Json> windows =
        rows ? WindowRows::listRows(*rows, scope, windowId) : std::nullopt;
    if (!windows) {
        return context.failure(failures::windowsQueryFailed());
    }
    // For example, three listed windows give "Found 3 windows.", and a single window reads "Found
    // 1 windows.".
    const std::string summary = "Found " + std::to_string(windows->size()) + " windows.";
    return context.success(
        summary, Json{{"windows", std::move(*windows)},
                      {"frontmostPid",
                       DriverProtocol::frontmostPidField(DriverProtocol::knownPid(frontmost))}});
}

} // namespace dorvex
