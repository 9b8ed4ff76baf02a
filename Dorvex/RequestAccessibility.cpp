#include "Dorvex/RequestAccessibility.h"

#include <algorithm>

namespace dorvex {

using platform::axerr::cannotComplete;
using platform::axerr::success;

std::optional<int32_t> RequestAccessibility::pidOf(const platform::Element& element) {
    // Asks the element's owner, never the app itself (a local read on macOS, the bus on Linux).
    platform::AXPidResult pid = inner_.elementPid(element);
    if (pid.code != success || pid.pid <= 0) return std::nullopt;
    return pid.pid;
}

template <class Result, class Call, class Code>
Result RequestAccessibility::bounded(const platform::Element& element, Call&& call, Code&& codeOf,
                                     Result silence) {
    // The owner is looked up only once some app fell silent: healthy requests pay nothing.
    std::optional<int32_t> pid;
    if (waits_.anySilent()) pid = pidOf(element);
    const std::optional<double> timeout = waits_.timeoutFor(pid);
    if (!timeout) return silence;
    // Until the request has lost time to a silent app, a call waits what the binding's own
    // time-out allows (one call's limit); only a shorter wait is set on the element. Never on
    // the system-wide element: on macOS its time-out is every element's.
    const bool systemWide =
        std::find(systemWide_.begin(), systemWide_.end(), element.raw()) != systemWide_.end();
    if (*timeout < waits_.callLimit() && !systemWide) inner_.setMessagingTimeout(element, *timeout);
    const double start = clock_();
    Result result = call();
    if (codeOf(result) == cannotComplete) {
        const double waited = clock_() - start;
        if (!pid) pid = pidOf(element);
        waits_.cannotComplete(pid, *timeout, waited);
    }
    return result;
}

platform::Element RequestAccessibility::createApplicationElement(int32_t pid) {
    return inner_.createApplicationElement(pid);
}

platform::Element RequestAccessibility::createSystemWideElement() {
    platform::Element element = inner_.createSystemWideElement();
    systemWide_.push_back(element.raw());
    return element;
}

platform::AXElementResult RequestAccessibility::copyElementAtPosition(const platform::Element& root,
                                                                      platform::Point point) {
    return bounded(
        root, [&] { return inner_.copyElementAtPosition(root, point); },
        [](const platform::AXElementResult& r) { return r.code; },
        platform::AXElementResult{cannotComplete, {}});
}

platform::AXPidResult RequestAccessibility::elementPid(const platform::Element& element) {
    return inner_.elementPid(element);
}

int32_t RequestAccessibility::setMessagingTimeout(const platform::Element& element,
                                                  double seconds) {
    return inner_.setMessagingTimeout(element, seconds);
}

platform::AXAttributeResult
RequestAccessibility::copyAttributeValue(const platform::Element& element,
                                         const std::string& attribute) {
    return bounded(
        element, [&] { return inner_.copyAttributeValue(element, attribute); },
        [](const platform::AXAttributeResult& r) { return r.code; },
        platform::AXAttributeResult{cannotComplete, {}});
}

platform::AXAttributesResult
RequestAccessibility::copyMultipleAttributeValues(const platform::Element& element,
                                                  const std::vector<std::string>& attributes) {
    // A batch that ran out of time may say so in its values rather than in its own code.
    return bounded(
        element, [&] { return inner_.copyMultipleAttributeValues(element, attributes); },
        [](const platform::AXAttributesResult& r) {
            if (r.code != success) return r.code;
            const bool timedOut =
                !r.values.empty() && std::all_of(r.values.begin(), r.values.end(),
                                                 [](const platform::AXAttributeResult& v) {
                                                     return v.code == cannotComplete;
                                                 });
            return timedOut ? cannotComplete : success;
        },
        platform::AXAttributesResult{cannotComplete, {}});
}

platform::AXNamesResult RequestAccessibility::copyAttributeNames(const platform::Element& element) {
    return bounded(
        element, [&] { return inner_.copyAttributeNames(element); },
        [](const platform::AXNamesResult& r) { return r.code; },
        platform::AXNamesResult{cannotComplete, {}});
}

int32_t RequestAccessibility::performAction(const platform::Element& element,
                                            const std::string& action) {
    return bounded(
        element, [&] { return inner_.performAction(element, action); },
        [](int32_t code) { return code; }, cannotComplete);
}

int32_t RequestAccessibility::setStringAttribute(const platform::Element& element,
                                                 const std::string& attribute,
                                                 const std::string& value) {
    return bounded(
        element, [&] { return inner_.setStringAttribute(element, attribute, value); },
        [](int32_t code) { return code; }, cannotComplete);
}

int32_t RequestAccessibility::setAttributeValue(const platform::Element& element,
                                                const std::string& attribute,
                                                const platform::AXValue& value) {
    return bounded(
        element, [&] { return inner_.setAttributeValue(element, attribute, value); },
        [](int32_t code) { return code; }, cannotComplete);
}

bool RequestAccessibility::sameElement(const platform::Element& a, const platform::Element& b) {
    return inner_.sameElement(a, b);
}

// Asked of no app, so nothing to bound.
platform::AXInstanceResult RequestAccessibility::elementInstance(const platform::Element& element) {
    return inner_.elementInstance(element);
}

bool RequestAccessibility::hasWindowNumberFunction() {
    return inner_.hasWindowNumberFunction();
}

platform::AXWindowNumberResult
RequestAccessibility::elementWindowNumber(const platform::Element& element) {
    return bounded(
        element, [&] { return inner_.elementWindowNumber(element); },
        [](const platform::AXWindowNumberResult& r) { return r.code; },
        platform::AXWindowNumberResult{cannotComplete, 0});
}

} // namespace dorvex
