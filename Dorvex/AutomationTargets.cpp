// "system.automationTargetInfo" and "system.requestAutomationPermission".
#include "Dorvex/AutomationTargets.h"

#include "Dorvex/MethodHandlers.h"
#include "Dorvex/Permissions.h"
#include "DorvexCore/Coercions.h"
#include "DorvexCore/DriverError.h"
#include "DorvexOS/BundleFiles.h"
#include "DorvexOS/ProcessRunner.h"

#include <vector>

namespace dorvex {
namespace {

// What is known about a target before any permission is asked for.
struct AutomationTarget {
    std::string bundleId;
    // Only the front of the running list is kept, so its pid and name stand for the app even when
    // several instances run.
    std::optional<platform::RunningApplication> firstRunning;
    std::optional<std::string> bundlePath;
    AppScriptability::Value scriptability = AppScriptability::Value::unknown;
};

// A bundleId that stringValue cannot read is thrown as invalidParams, which ends the request
// before any workspace lookup.
std::string requiredBundleId(const DriverRequest& request) {
    std::optional<std::string> bundleId = stringValue(field(request.params, "bundleId"));
    if (!bundleId) throw DriverError::invalidParams("bundleId is required");
    return *bundleId;
}

// The running instance's bundle first, else where the workspace says the app is installed.
AutomationTarget locate(Driver& driver, const std::string& bundleId) {
    // Both optionals start empty; scriptability keeps its unknown default until read overwrites it
    // below.
    AutomationTarget target{bundleId, std::nullopt, std::nullopt};
    platform::Workspace& workspace = driver.platform.workspace;
    const std::vector<platform::RunningApplication> running =
        workspace.runningApplicationsWithBundleId(bundleId);
    if (!running.empty()) target.firstRunning = running.front();
    std::optional<std::string> url;
    // The running instance's bundle URL takes precedence over the workspace's install location;
    // the workspace is asked only when no instance gave a URL.
    if (target.firstRunning) url = target.firstRunning->bundleURL;
    if (!url) url = workspace.urlForApplication(bundleId);
    if (url) target.bundlePath = AppScriptability::filePathOfURL(*url);
    // read is called even when no path was found, so every target carries a scriptability from it.
    target.scriptability = AppScriptability::read(target.bundlePath, systemBundleFiles());
    return target;
}

// A path decoded from a URL may hold bytes that are not UTF-8; the answer must stay writable.
std::string pathText(const std::string& path) {
    return ProcessRunner::decodeUTF8(path);
}

Json describe(const AutomationTarget& target) {
    return Json{{"bundleId", target.bundleId},
                {"running", target.firstRunning.has_value()},
                {"scriptability", AppScriptability::wireName(target.scriptability)}};
}

// The checks run in order: a grant ends them, then a pending prompt, then a non-scriptable app,
// then a denial. For example, a prior grant that becomes notGranted on a scriptable app, with
// nothing awaiting the user, gives "prompt_denied". If none of them matches, errorCode is left
// out.
std::optional<std::string> errorCodeAfterPrompt(const AutomationTarget& target,
                                                const AutomationPermissionOutcome& prior,
                                                const AutomationPermissionOutcome& current) {
    if (current.status == PermissionStatus::granted) return std::nullopt;
    if (current.awaitingUser) return "prompt_pending";
    // A non-scriptable app reports "not_scriptable" even when the OS status is
    // eventNotPermittedStatus.
    if (target.scriptability == AppScriptability::Value::notScriptable) return "not_scriptable";
    if (current.osStatus == eventNotPermittedStatus ||
        (prior.status == PermissionStatus::granted &&
         current.status == PermissionStatus::notGranted)) {
        return "prompt_denied";
    }
    return std::nullopt;
}

} // namespace

// Does the same path step and read as locate, but for a URL the caller already holds; with no URL,
// read gets no path.
AppScriptability::Value scriptabilityOfBundle(const std::optional<std::string>& bundleURL) {
    std::optional<std::string> path;
    if (bundleURL) path = AppScriptability::filePathOfURL(*bundleURL);
    return AppScriptability::read(path, systemBundleFiles());
}

// Only looks the target up and never asks for permission; the "bundleURL" key holds the file path
// decoded from the URL.
Json handleAutomationTargetInfo(Driver& driver, const DriverRequest& request) {
    const AutomationTarget target = locate(driver, requiredBundleId(request));
    Json result = describe(target);
    if (target.bundlePath) result["bundleURL"] = pathText(*target.bundlePath);
    if (target.firstRunning) {
        result["pid"] = target.firstRunning->pid;
        if (target.firstRunning->localizedName) {
            result["label"] = *target.firstRunning->localizedName;
        }
    }
    return result;
}

Json handleRequestAutomationPermission(Driver& driver, const DriverRequest& request) {
    const std::string bundleId = requiredBundleId(request);
    // The prior outcome is read before anything else, with false as the third argument, so the
    // later comparison can see a status that changed across the prompt.
    const AutomationPermissionOutcome prior = automationPermissionOutcome(driver, bundleId, false);
    const AutomationTarget target = locate(driver, bundleId);
    Json result{{"bundleId", bundleId}};
    // With no running instance, the second outcome is never requested, so currentStatus repeats
    // the prior status and osStatus is left out.
    if (!target.firstRunning) {
        result["promptAttempted"] = false;
        result["running"] = false;
        result["scriptability"] = AppScriptability::wireName(target.scriptability);
        result["priorStatus"] = wireName(prior.status);
        result["currentStatus"] = wireName(prior.status);
        if (target.bundlePath) result["bundleURL"] = pathText(*target.bundlePath);
        result["errorCode"] = "target_not_running";
        return result;
    }
    // This call, with true, is what the answer reports as promptAttempted.
    const AutomationPermissionOutcome current = automationPermissionOutcome(driver, bundleId, true);
    result["promptAttempted"] = true;
    result["running"] = true;
    result["scriptability"] = AppScriptability::wireName(target.scriptability);
    result["priorStatus"] = wireName(prior.status);
    result["currentStatus"] = wireName(current.status);
    result["osStatus"] = current.osStatus;
    if (target.bundlePath) result["bundleURL"] = pathText(*target.bundlePath);
    if (auto code = errorCodeAfterPrompt(target, prior, current)) result["errorCode"] = *code;
    return result;
}

} // namespace dorvex
