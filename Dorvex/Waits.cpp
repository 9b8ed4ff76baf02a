/*
 * Checks pending "desktop_wait_for" conditions and answers them. startWaitFor validates the action
 * and makes one check at once; only a wait left open has its reply registered in the shared
 * WaitReplies and its PendingWait stored in the driver state. runDueWaits walks those waits, drops
 * any the other thread already answered, and times out or checks each one that is due. Each check
 * yields Met, NotYet or Failure; step turns that into an envelope, or records what was seen and
 * reschedules. Each check's accessibility waits are capped by checkWaits.
 */
#include "Dorvex/Waits.h"

#include "Dorvex/ActionHandlers.h"
#include "Dorvex/ElementActions.h"
#include "Dorvex/Elements.h"
#include "Dorvex/RequestAccessibility.h"
#include "Dorvex/RequestLoop.h"
#include "Dorvex/UiTree.h"
#include "Dorvex/WindowAccess.h"
#include "DorvexCore/Coercions.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <variant>
#include <vector>

namespace dorvex {
namespace {

using WaitConditions::Condition;

// The longest one check may wait for apps that do not answer: a hung app holds the loop (and
// every other request) this long at most, and then the wait backs off to one check a second.
constexpr double checkPatienceSeconds = 0.5;
// A check made on the deadline still gets this much.
constexpr double leastPatienceSeconds = 0.1;

// A met condition: the fields merged into the success result, and its one-line summary.
struct Met {
    Json fields;
    std::string summary;
};
// An unmet condition: seen becomes the wait's lastSeen for the timeout message, and slow is passed
// to the schedule.
struct NotYet {
    std::string seen;
    bool slow = false; // an app did not answer in time
};
using Outcome = std::variant<Met, NotYet, Failure>;

// "appPid" as a process id: a whole number from 1 to the largest pid.
std::optional<int32_t> pidOf(const Json& action) {
    // Only a whole number in 1..INT32_MAX counts: 0, -5 or 3000000000 all give nothing.
    const std::optional<int64_t> pid = intValue(field(action, "appPid"));
    if (!pid || *pid < 1 || *pid > std::numeric_limits<int32_t>::max()) return std::nullopt;
    return static_cast<int32_t>(*pid);
}

std::optional<std::string> bundleIdOf(const Json& action) {
    std::optional<std::string> id = stringValue(field(action, "appBundleId"));
    // An empty bundle id names no app, so it counts as absent.
    if (id && id->empty()) return std::nullopt;
    return id;
}

// The pids of the app the action names: the one pid, or every instance of the bundle id.
std::vector<int32_t> appPids(platform::Workspace& workspace, const Json& action) {
    // A pid takes precedence over a bundle id; a pid that is not running gives an empty list
    // rather than a fallback to the bundle id.
    if (std::optional<int32_t> pid = pidOf(action)) {
        if (!workspace.runningApplicationWithPid(*pid)) return {};
        return {*pid};
    }
    std::vector<int32_t> pids;
    if (std::optional<std::string> bundleId = bundleIdOf(action)) {
        for (const auto& app : workspace.runningApplicationsWithBundleId(*bundleId))
            pids.push_back(app.pid);
    }
    return pids;
}

std::string appName(const Json& action) {
    if (std::optional<int32_t> pid = pidOf(action)) return "app " + std::to_string(*pid);
    return "app " + bundleIdOf(action).value_or("");
}

ElementFilters filtersOf(const Json& action) {
    return {stringValue(field(action, "role")), stringValue(field(action, "title")),
            stringValue(field(action, "identifier"))};
}

// What the action must hold for its condition; the refusal when it does not.
std::optional<Failure> malformed(Condition condition, const Json& action) {
    const Json* title = field(action, "windowTitle");
    switch (condition) {
    case Condition::windowAppears:
    case Condition::windowDisappears:
        // A null windowTitle is accepted as no title filter.
        if (title != nullptr && !title->is_null() && !title->is_string()) {
            return failures::invalidInput("windowTitle must be a string.");
        }
        // Window conditions also need the app selector checked below.
        [[fallthrough]];
    case Condition::appFrontmost:
        // An appPid that is given but is no pid is refused, instead of quietly falling back to
        // appBundleId.
        if (field(action, "appPid") != nullptr && !pidOf(action)) {
            return failures::invalidInput("appPid must be the pid of a running app.");
        }
        if (!pidOf(action) && !bundleIdOf(action)) {
            return failures::invalidInput("appPid or appBundleId is required.");
        }
        return std::nullopt;
    case Condition::elementAppears:
    case Condition::elementDisappears: {
        if (std::optional<Failure> selector = malformedSelectorFailure(action)) return selector;
        const ElementFilters filters = filtersOf(action);
        // At least one filter is required, because absent filters take no part and a search with
        // none would match every element.
        if (!filters.role && !filters.title && !filters.identifier) {
            return failures::invalidInput("role, title or identifier is required.");
        }
        return std::nullopt;
    }
    case Condition::valueEquals: {
        const Json* value = field(action, "value");
        // elementPath must give at least one token; value must be a string, which checkValue
        // relies on.
        if (value == nullptr || !value->is_string() ||
            pathTokens(field(action, "elementPath")).empty()) {
            return failures::invalidInput("value and elementPath are required.");
        }
        return std::nullopt;
    }
    }
    // Reached only for a condition outside the enum.
    return std::nullopt;
}

// The accessibility waits of one check: never past the wait's own deadline, and at most the
// check's patience, so a hung app cannot hold the loop long.
AppWaits::RequestWaits checkWaits(const PendingWait& wait, int64_t nowMs) {
    // Example: 2000 ms before the deadline, left is 2.0 and is clamped to 0.5; 300 ms before it,
    // 0.3 is kept; 300 ms past it, -0.3 is raised to 0.1.
    const double left = double(wait.schedule.deadlineMs() - nowMs) / 1000.0;
    return AppWaits::RequestWaits(AppWaits::callSeconds,
                                  std::clamp(left, leastPatienceSeconds, checkPatienceSeconds));
}

Outcome checkWindows(Driver& driver, PendingWait& wait) {
    platform::Platform& platform = driver.platform;
    const std::vector<int32_t> pids = appPids(platform.workspace, wait.action);
    const bool absence = wait.condition == Condition::windowDisappears;
    if (pids.empty()) {
        // With no app running, no window of it can be on screen.
        if (absence) return Met{Json{{"windows", Json::array()}}, "The app is not running."};
        // A pid that has gone never comes back; a bundle id may still be launched.
        if (pidOf(wait.action)) return failures::appNotRunning();
        return NotYet{appName(wait.action) + " was not running"};
    }
    std::optional<std::vector<platform::WindowRow>> rows =
        platform.windowServer.copyWindowInfo(platform::WindowListOption::onScreenWithoutDesktop, 0);
    // An unreadable window list is not a failure; the next check tries again.
    if (!rows) return NotYet{"the window list could not be read"};
    const std::optional<std::string> title = stringValue(field(wait.action, "windowTitle"));
    Json windows = WaitConditions::matchingWindows(*rows, pids, title);
    const std::string seen = appName(wait.action) + " had " +
                             WaitConditions::describeWindows(windows) +
                             (title ? " titled like " + WaitConditions::shortQuote(*title) : "");
    if (absence) {
        if (windows.empty()) return Met{Json{{"windows", Json::array()}}, "The window is gone."};
        return NotYet{seen};
    }
    if (windows.empty()) return NotYet{seen};
    // With several matching windows, the first one is reported.
    return Met{Json{{"window", windows.front()}}, "The window appeared."};
}

Outcome checkFrontmost(Driver& driver, PendingWait& wait) {
    platform::Workspace& workspace = driver.platform.workspace;
    const std::vector<int32_t> pids = appPids(workspace, wait.action);
    // Only a pid target that has gone fails; a bundle id with no instance keeps waiting, since it
    // may be launched and come to the front.
    if (pids.empty() && pidOf(wait.action)) return failures::appNotRunning();
    std::optional<platform::RunningApplication> front = workspace.frontmostApplication();
    if (!front) return NotYet{"no app was frontmost"};
    if (std::find(pids.begin(), pids.end(), front->pid) != pids.end()) {
        return Met{Json{{"frontmostPid", front->pid}}, "The app is frontmost."};
    }
    std::string seen = "the frontmost app was pid " + std::to_string(front->pid);
    if (front->bundleIdentifier) seen += " (" + *front->bundleIdentifier + ")";
    if (pids.empty()) seen += "; " + appName(wait.action) + " was not running";
    return NotYet{seen};
}

Outcome checkElements(Driver& driver, PendingWait& wait, int64_t nowMs) {
    const bool absence = wait.condition == Condition::elementDisappears;
    ElementSearch search =
        searchElements(driver, wait.action, filtersOf(wait.action), 1, checkWaits(wait, nowMs));
    if (search.failure) {
        if (search.failure->code == "app_not_responding") {
            // A silent app is marked slow rather than failed, so the schedule can back off instead
            // of ending the wait.
            return NotYet{"the app did not answer in time", true};
        }
        // A target that never resolved was wrong from the start; one that goes away later has
        // taken its elements with it.
        if (!wait.resolved) return *search.failure;
        if (absence) {
            return Met{Json{{"targetGone", true}}, "The window or app searched is gone."};
        }
        return NotYet{search.failure->message};
    }
    // Set after the first search that resolves its target, so that later target failures are read
    // as the target going away.
    wait.resolved = true;
    if (absence) {
        // Absence is proven only by a search that found nothing and was not truncated; a truncated
        // search may have missed an element.
        if (search.matches.count == 0 && !search.truncated) {
            return Met{Json{{"matches", 0}}, "No element matches any more."};
        }
        if (search.matches.count == 0) return NotYet{"the search was cut short before the end"};
        // With a limit of one, text holds a single node and parses as one object; parsing is told
        // not to throw, so the path is read only when an object with one came out.
        Json element = Json::parse(search.matches.text, nullptr, false);
        std::string seen = "a matching element was still there";
        if (element.is_object() && element.contains("path"))
            seen += " at " + element["path"].dump();
        return NotYet{seen};
    }
    if (search.matches.count == 0) {
        return NotYet{search.truncated ? "no matching element in the part searched"
                                       : "no matching element"};
    }
    return Met{Json{{"element", Json::parse(search.matches.text, nullptr, false)}},
               "A matching element appeared."};
}

Outcome checkValue(Driver& driver, PendingWait& wait, int64_t nowMs) {
    // The check's waits apply to every accessibility read of this check, and anySilent afterward
    // tells whether any app failed to answer in time.
    RequestAccessibility ax(driver.platform.accessibility, driver.uptime, checkWaits(wait, nowMs));
    platform::Platform platform = ax.over(driver.platform);
    const std::vector<std::string> path = pathTokens(field(wait.action, "elementPath"));
    std::optional<ResolvedElement> resolved =
        resolveElement(platform, bundleIdOf(wait.action), path);
    // A path that did not resolve because an app was silent is reported as slow; otherwise the
    // element simply is not there yet.
    if (!resolved) {
        if (ax.anySilent()) return NotYet{"the app did not answer in time", true};
        return NotYet{"no element was found at elementPath"};
    }
    // A secure field's value is never read, so it is never compared either.
    const SecureField::Verdict verdict = resolved->insideSecureField
                                             ? SecureField::Verdict::secure
                                             : secureVerdict(ax, resolved->element);
    // A secure value ends the wait with a failure rather than waiting, because it will never be
    // compared.
    if (verdict == SecureField::Verdict::secure) return failures::secureValue();
    if (verdict == SecureField::Verdict::unknown) {
        if (ax.anySilent()) return NotYet{"the app did not answer in time", true};
        return NotYet{"the element's value could not be judged safe to read"};
    }
    platform::AXAttributeResult value = ax.copyAttributeValue(resolved->element, "AXValue");
    if (ax.anySilent()) return NotYet{"the app did not answer in time", true};
    std::optional<std::string> preview =
        value.code == platform::axerr::success ? valuePreview(value.value) : std::nullopt;
    if (!preview) return NotYet{"the element had no value"};
    // malformed has already required value to be a string, so get_ref finds one.
    const std::string& expected = field(wait.action, "value")->get_ref<const std::string&>();
    // The comparison is exact, against the preview text of the value.
    if (*preview == expected) {
        return Met{Json{{"path", path}, {"value", expected}}, "The value is as expected."};
    }
    return NotYet{"the value was " + WaitConditions::shortQuote(*preview)};
}

Outcome check(Driver& driver, PendingWait& wait, int64_t nowMs) {
    switch (wait.condition) {
    case Condition::windowAppears:
    case Condition::windowDisappears:
        return checkWindows(driver, wait);
    case Condition::elementAppears:
    case Condition::elementDisappears:
        return checkElements(driver, wait, nowMs);
    case Condition::valueEquals:
        return checkValue(driver, wait, nowMs);
    case Condition::appFrontmost:
        return checkFrontmost(driver, wait);
    }
    return NotYet{};
}

Json metEnvelope(const PendingWait& wait, Met met, int64_t nowMs) {
    // The condition's own fields are merged after these three, so a field of the same name
    // replaces one of them.
    Json result{{"met", true},
                {"condition", WaitConditions::wireName(wait.condition)},
                {"elapsedMs", std::max<int64_t>(0, nowMs - wait.schedule.startMs())}};
    for (auto& [key, value] : met.fields.items())
        result[key] = std::move(value);
    return wait.context.success(met.summary, std::move(result));
}

Json timeoutEnvelope(const PendingWait& wait) {
    // The timeout is the span from start to deadline: a wait started at 1000 ms with its deadline
    // at 6000 ms reports "within 5000 ms".
    const int64_t timeoutMs = wait.schedule.deadlineMs() - wait.schedule.startMs();
    return wait.context.failure(failures::waitTimeout(
        std::string(WaitConditions::wireName(wait.condition)) + " was not met within " +
        std::to_string(timeoutMs) + " ms. Last seen: " + wait.lastSeen + "."));
}

// One check of a wait: its answer when it is over, nothing while it goes on.
std::optional<Json> step(Driver& driver, PendingWait& wait) {
    // The clock is read on both sides of the check, so the time a slow check took counts toward
    // elapsedMs and the schedule.
    const int64_t before = uptimeMs(driver);
    Outcome outcome = check(driver, wait, before);
    const int64_t after = uptimeMs(driver);
    if (auto* met = std::get_if<Met>(&outcome)) return metEnvelope(wait, std::move(*met), after);
    if (auto* failure = std::get_if<Failure>(&outcome)) return wait.context.failure(*failure);
    auto& notYet = std::get<NotYet>(outcome);
    wait.lastSeen = std::move(notYet.seen);
    // The schedule learns when this check ended and whether it was slow; only then is the deadline
    // tested, so a check running past it times out now instead of at the next round.
    wait.schedule.checked(after, notYet.slow);
    if (wait.schedule.due(after) == WaitSchedule::Due::timedOut) return timeoutEnvelope(wait);
    return std::nullopt;
}

} // namespace

int64_t uptimeMs(const Driver& driver) {
    // Seconds rounded to the nearest millisecond: 12.3456 s gives 12346.
    return std::llround(driver.uptime() * 1000.0);
}

std::optional<int64_t> nextWaitDueMs(const Driver& driver) {
    std::optional<int64_t> next;
    // The earliest nextMs of all pending waits, found by one pass over the map.
    for (const auto& [id, wait] : driver.driverState.waits) {
        if (!next || wait.schedule.nextMs() < *next) next = wait.schedule.nextMs();
    }
    return next;
}

void runDueWaits(Driver& driver) {
    PendingWaits& waits = driver.driverState.waits;
    // Events are drained at most once per round, and only if some wait is actually checked.
    bool drained = false;
    for (auto entry = waits.begin(); entry != waits.end();) {
        const std::string& id = entry->first;
        PendingWait& wait = entry->second;
        // Answered cancelled meanwhile, by the SIGTERM watcher.
        if (!driver.shared.waits->pending(id)) {
            entry = waits.erase(entry);
            continue;
        }
        std::optional<Json> answer;
        // Each wait's due state is read at the current time, so a slow check earlier in the round
        // can make later waits due or timed out.
        switch (wait.schedule.due(uptimeMs(driver))) {
        case WaitSchedule::Due::nothing:
            break;
        case WaitSchedule::Due::timedOut:
            answer = timeoutEnvelope(wait);
            break;
        case WaitSchedule::Due::check:
            // Platform events (focus and workspace changes) are let in once per round.
            if (!drained) drainPendingEvents(driver.platform.workspace);
            drained = true;
            answer = step(driver, wait);
            break;
        }
        if (!answer) {
            ++entry;
            continue;
        }
        // If the other thread took the reply meanwhile, answer returns false and this envelope
        // goes nowhere; the entry is erased either way.
        driver.shared.waits->answer(id, std::move(*answer));
        entry = waits.erase(entry);
    }
}

bool cancelWait(Driver& driver, const std::string& requestId) {
    // The driver's copy is erased first, so it is gone whether or not a reply was still pending.
    driver.driverState.waits.erase(requestId);
    return driver.shared.waits->cancel(requestId);
}

void cancelAllWaits(Driver& driver) {
    driver.driverState.waits.clear();
    driver.shared.waits->cancelAll();
}

void startWaitFor(Driver& driver, const ActionContext& context, const Json& action, Reply& reply) {
    const std::optional<std::string> name = stringValue(field(action, "condition"));
    // A missing, non-string or unknown condition is refused with the list of names.
    const std::optional<Condition> condition = name ? WaitConditions::parse(*name) : std::nullopt;
    if (!condition) {
        return std::move(reply).result(context.failure(failures::invalidInput(
            "condition must be one of window_appears, window_disappears, element_appears, "
            "element_disappears, value_equals, app_frontmost.")));
    }
    // timeoutOf gives either the timeout in milliseconds or a refusal message.
    const std::variant<int64_t, std::string> timeout =
        WaitSchedule::timeoutOf(field(action, "timeout"));
    if (const auto* refusal = std::get_if<std::string>(&timeout)) {
        return std::move(reply).result(context.failure(failures::invalidInput(*refusal)));
    }
    if (std::optional<Failure> refusal = malformed(*condition, action)) {
        return std::move(reply).result(context.failure(*refusal));
    }
    const std::string id = reply.id();
    // A duplicate id is refused before any check runs; add would also refuse it, but only with
    // driverStopping.
    if (driver.shared.waits->pending(id)) {
        return std::move(reply).result(context.failure(failures::requestAlreadyRunning(id)));
    }
    PendingWait wait{context,    action,
                     *condition, WaitSchedule::Wait(uptimeMs(driver), std::get<int64_t>(timeout)),
                     "",         false};
    // The first check is made at once: a condition already met is answered now.
    if (std::optional<Json> answer = step(driver, wait)) {
        return std::move(reply).result(std::move(*answer));
    }
    // With duplicates refused above, a false add here means the replies have stopped accepting
    // waits.
    if (!driver.shared.waits->add(id, reply, context)) {
        return std::move(reply).result(context.failure(failures::driverStopping()));
    }
    // The wait is stored only after its reply is registered, so runDueWaits never finds a wait
    // without a pending reply at the start.
    driver.driverState.waits.insert_or_assign(id, std::move(wait));
}

} // namespace dorvex
