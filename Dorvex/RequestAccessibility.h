#pragma once

// The accessibility facet as one request sees it: every call to an element is bounded by the
// request's waits (DorvexCore/AppWaits.h), and an app that did not answer in time is asked
// nothing more for the rest of the request. The walks run over it unchanged; the handler asks
// it afterwards whether an app fell silent, and answers that rather than a partial tree or a
// "not found".
#include "Dorvex/Driver.h"
#include "DorvexCore/AppWaits.h"
#include "platform/Platform.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dorvex {

class RequestAccessibility final : public platform::Accessibility {
public:
    RequestAccessibility(platform::Accessibility& inner, UptimeClock clock,
                         AppWaits::RequestWaits waits = AppWaits::RequestWaits{})
        : inner_(inner), clock_(std::move(clock)), waits_(waits) {}

    // The platform with this facet in place of its accessibility.
    platform::Platform over(const platform::Platform& platform) {
        return {*this,
                platform.windowServer,
                platform.displays,
                platform.input,
                platform.permissions,
                platform.workspace,
                platform.clipboard};
    }

    // Whether an app (or the request's whole patience) ran out during the request.
    bool anySilent() const { return waits_.anySilent(); }
    bool silent(int32_t pid) const { return waits_.silent(pid); }

    platform::Element createApplicationElement(int32_t pid) override;
    platform::Element createSystemWideElement() override;
    platform::AXElementResult copyElementAtPosition(const platform::Element& root,
                                                    platform::Point point) override;
    platform::AXPidResult elementPid(const platform::Element& element) override;
    int32_t setMessagingTimeout(const platform::Element& element, double seconds) override;
    platform::AXAttributeResult copyAttributeValue(const platform::Element& element,
                                                   const std::string& attribute) override;
    platform::AXAttributesResult
    copyMultipleAttributeValues(const platform::Element& element,
                                const std::vector<std::string>& attributes) override;
    platform::AXNamesResult copyAttributeNames(const platform::Element& element) override;
    int32_t performAction(const platform::Element& element, const std::string& action) override;
    int32_t setStringAttribute(const platform::Element& element, const std::string& attribute,
                               const std::string& value) override;
    int32_t setAttributeValue(const platform::Element& element, const std::string& attribute,
                              const platform::AXValue& value) override;
    bool sameElement(const platform::Element& a, const platform::Element& b) override;
    platform::AXInstanceResult elementInstance(const platform::Element& element) override;
    bool hasWindowNumberFunction() override;
    platform::AXWindowNumberResult elementWindowNumber(const platform::Element& element) override;

private:
    // Runs one call on the element within the request's waits: `call` gives the answer,
    // `codeOf` its code; nothing is asked (and `silence` answered) when the app must not be.
    template <class Result, class Call, class Code>
    Result bounded(const platform::Element& element, Call&& call, Code&& codeOf, Result silence);
    std::optional<int32_t> pidOf(const platform::Element& element);

    platform::Accessibility& inner_;
    UptimeClock clock_;
    AppWaits::RequestWaits waits_;
    std::vector<const void*> systemWide_; // the handles whose time-out is everyone's on macOS
};

} // namespace dorvex
