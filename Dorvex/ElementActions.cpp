/*
 * Turns a wire element path back into a live accessibility element and acts on it, either by
 * performing a named action or by setting its AXValue text. Each handler takes the path from
 * "elementPath" or from a snapshot ref through namedElement, checks its inputs, then resolves the
 * path through a RequestAccessibility wrapped around the platform. resolveElement parses the path,
 * finds its root window or application, and walks down while collecting whether any step was a
 * secure field. Afterwards the same wrapper is asked whether the app stayed silent, which decides
 * whether a failure reads as an unresponsive app or as a missing element or AX error.
 */
#include "Dorvex/ElementActions.h"

#include "Dorvex/ActionHandlers.h"
#include "Dorvex/Elements.h"
#include "Dorvex/RequestAccessibility.h"
#include "Dorvex/Snapshot.h"
#include "Dorvex/WindowAccess.h"
#include "DorvexCore/Coercions.h"
#include "DorvexCore/DriverProtocol.h"
#include "DorvexCore/ElementPath.h"
#include "DorvexCore/SecureField.h"
#include "DorvexCore/Text.h"

#include <variant>

namespace dorvex {

// A single non-string item empties the whole result, so ["a", 3] gives {} rather than ["a"]; the
// handlers then refuse the empty path as missing.
std::vector<std::string> pathTokens(const Json* value) {
    std::vector<std::string> tokens;
    if (value == nullptr || !value->is_array()) return tokens;
    for (const Json& item : *value) {
        if (!item.is_string()) return {};
        tokens.push_back(item.get<std::string>());
    }
    return tokens;
}

namespace {

// The root a path is walked from, and the pid that owns it.
std::optional<ResolvedElement> pathRoot(platform::Platform& platform,
                                        const std::optional<std::string>& appBundleId,
                                        const ElementPath& path) {
    // A window-rooted path is checked against the path's pid and appBundleId by
    // resolveOwnedWindow; any outcome other than an OwnedAXWindow gives no root.
    if (path.windowId) {
        OwnedWindowResolution owned =
            resolveOwnedWindow(platform, *path.windowId, path.pid, appBundleId);
        const OwnedAXWindow* window = std::get_if<OwnedAXWindow>(&owned);
        if (window == nullptr) return std::nullopt;
        return ResolvedElement{window->pid, window->window};
    }
    int32_t pid = 0;
    if (path.pid) {
        pid = static_cast<int32_t>(*path.pid); // a parsed pid lies within 1..2147483647
    } else {
        // With no pid in the path, the root app is the running application runningApp finds for
        // appBundleId; if it finds none, there is no root.
        std::optional<platform::RunningApplication> app =
            runningApp(platform.workspace, appBundleId);
        if (!app) return std::nullopt;
        pid = app->pid;
    }
    platform::Element application = platform.accessibility.createApplicationElement(pid);
    // A path without a window id was handed out for an app without windows; once one
    // appears, the path no longer proves which tree it meant.
    if (!axWindows(platform.accessibility, application).empty()) return std::nullopt;
    return ResolvedElement{pid, application};
}

// A path into an app that did not answer is not out of date: the app did not respond.
Failure unresolved(const RequestAccessibility& ax, bool byRef) {
    if (ax.anySilent()) return failures::appNotResponding();
    // A ref-named element that is gone gets its own failure, so a caller can tell a stale snapshot
    // ref from a bad literal path.
    return byRef ? failures::refElementNotFound() : failures::elementNotFound();
}

// The element an action names: "elementPath", or the path of a snapshot's "ref".
struct NamedElement {
    std::vector<std::string> path;
    std::optional<std::string> ref;
};
// If refPath yields nothing, the raw "elementPath" is used and no ref is echoed; a Failure from it
// ends the request; otherwise its path is used and the wire "ref" is reported with it.
std::variant<NamedElement, Failure> namedElement(const Driver& driver, const Json& action) {
    std::optional<std::variant<std::vector<std::string>, Failure>> byRef =
        refPath(driver, action, "elementPath");
    if (!byRef) return NamedElement{pathTokens(field(action, "elementPath")), std::nullopt};
    if (const Failure* failure = std::get_if<Failure>(&*byRef)) return *failure;
    return NamedElement{std::get<std::vector<std::string>>(std::move(*byRef)),
                        stringValue(field(action, "ref"))};
}

// The answer echoes the path that was walked, and the ref only when the element was named by one.
Json namedResult(const NamedElement& named) {
    Json result = Json::object();
    result["path"] = named.path;
    if (named.ref) result["ref"] = *named.ref;
    return result;
}

// A silent app outranks the AX error code, since the code may only reflect the app not answering.
Failure refused(const RequestAccessibility& ax, int32_t code, const std::string& operation) {
    return ax.anySilent() ? failures::appNotResponding() : failures::axError(code, operation);
}

} // namespace

std::optional<ResolvedElement> resolveElement(platform::Platform& platform,
                                              const std::optional<std::string>& appBundleId,
                                              const std::vector<std::string>& path) {
    // An unparsable path gives nothing, just as an element that is not found does, so callers
    // cannot tell the two apart.
    std::optional<ElementPath> parsed = ElementPath::parse(path);
    if (!parsed) return std::nullopt;
    std::optional<ResolvedElement> root = pathRoot(platform, appBundleId, *parsed);
    if (!root) return std::nullopt;
    platform::Accessibility& ax = platform.accessibility;
    // Once any step reports a secure field, the flag stays true for every step below it, and the
    // final element inherits it.
    bool insideSecureField = false;
    // The walk gets four callbacks, all reading through the same ax: one for a step's children,
    // one for identity, one comparing two elements and one for instance.
    std::optional<platform::Element> element = parsed->resolve(
        root->element,
        [&](const platform::Element& e) {
            PathStep step = readPathStep(ax, e);
            insideSecureField = insideSecureField || step.secureField;
            return std::move(step.children);
        },
        [&](const platform::Element& e) { return axIdentity(ax, e); },
        [&](const platform::Element& a, const platform::Element& b) {
            return ax.sameElement(a, b);
        },
        [&](const platform::Element& e) { return axInstance(ax, e); });
    if (!element) return std::nullopt;
    return ResolvedElement{root->pid, *element, insideSecureField};
}

Json handleInvokeElementAction(Driver& driver, const ActionContext& context, const Json& action) {
    const std::optional<std::string> appBundleId = stringValue(field(action, "appBundleId"));
    const std::optional<std::string> elementAction = stringValue(field(action, "elementAction"));
    std::variant<NamedElement, Failure> named = namedElement(driver, action);
    if (const Failure* failure = std::get_if<Failure>(&named)) return context.failure(*failure);
    const NamedElement& element = std::get<NamedElement>(named);
    // Both the action name and a non-empty path are needed; the message leaves out elementPath
    // when a ref supplied the path.
    if (!elementAction || element.path.empty()) {
        return context.failure(
            failures::invalidInput(element.ref ? "elementAction is required."
                                               : "elementAction and elementPath are required."));
    }
    // Resolution runs over the platform view that ax.over returns, and the later unresolved and
    // refused calls ask this same ax whether the app went silent during this request.
    RequestAccessibility ax(driver.platform.accessibility, driver.uptime);
    platform::Platform platform = ax.over(driver.platform);
    std::optional<ResolvedElement> resolved = resolveElement(platform, appBundleId, element.path);
    if (!resolved) return context.failure(unresolved(ax, element.ref.has_value()));
    // Any code other than axerr::success is a refusal, reported with the action's name.
    const int32_t code = ax.performAction(resolved->element, *elementAction);
    if (code != platform::axerr::success) {
        return context.failure(refused(ax, code, "AX action " + *elementAction));
    }
    Json result = namedResult(element);
    result["elementAction"] = *elementAction;
    return context.success("Executed AX action " + *elementAction + ".", std::move(result));
}

Json handleSetElementValue(Driver& driver, const ActionContext& context, const Json& action) {
    const std::optional<std::string> appBundleId = stringValue(field(action, "appBundleId"));
    const Json* value = field(action, "value");
    std::variant<NamedElement, Failure> named = namedElement(driver, action);
    if (const Failure* failure = std::get_if<Failure>(&named)) return context.failure(*failure);
    const NamedElement& element = std::get<NamedElement>(named);
    // The value must already be a JSON string; a number or a boolean is refused, not converted.
    if (value == nullptr || !value->is_string() || element.path.empty()) {
        return context.failure(failures::invalidInput(
            element.ref ? "value is required." : "value and elementPath are required."));
    }
    RequestAccessibility ax(driver.platform.accessibility, driver.uptime);
    platform::Platform platform = ax.over(driver.platform);
    std::optional<ResolvedElement> resolved = resolveElement(platform, appBundleId, element.path);
    if (!resolved) return context.failure(unresolved(ax, element.ref.has_value()));
    const std::string& text = value->get_ref<const std::string&>();
    const int32_t code = ax.setStringAttribute(resolved->element, "AXValue", text);
    if (code != platform::axerr::success) return context.failure(refused(ax, code, "set AXValue"));
    // Only the length is reported, never the value, for a secure field or any other.
    Json result = namedResult(element);
    result["valueLength"] = text::characterCount(text);
    // "secure" is set when any step on the path was secure or secureVerdict judges the element
    // itself secure; otherwise the key is left out rather than set to false.
    if (resolved->insideSecureField ||
        secureVerdict(ax, resolved->element) == SecureField::Verdict::secure) {
        result["secure"] = true;
    }
    return context.success("Updated element value.", std::move(result));
}

} // namespace dorvex
