/*
 * FakePlatform keeps one pointer per facet, and each pointer starts at the matching No* member.
 * The constructor passes every object it is given to use. use checks the object against each facet
 * base on its own and repoints every slot that matches. When two arguments fill the same slot, the
 * later one wins. platform() then builds a platform::Platform from whatever the seven slots point
 * at. The No* answers are empty or default results, nullopt, false, zero or
 * platform::axerr::failure, plus a few fixed values where a call must return something concrete.
 */
#pragma once

// Fakes of the platform's facets. Each No* facet answers "nothing there": no windows, no
// displays, no applications, every accessibility call failing. A test derives from the facets
// its rule touches, overrides only the calls it needs, and hands them to FakePlatform, which
// fills the other facets with these.
#include "platform/Platform.h"

#include <type_traits>

namespace dorvex::testing {

// The element creators return a default-constructed Element, and every query returns its
// default-constructed result type, so any rule that reads these sees no value.
class NoAccessibility : public platform::Accessibility {
public:
    platform::Element createApplicationElement(int32_t) override { return {}; }
    platform::Element createSystemWideElement() override { return {}; }
    platform::AXElementResult copyElementAtPosition(const platform::Element&,
                                                    platform::Point) override {
        return {};
    }
    platform::AXPidResult elementPid(const platform::Element&) override { return {}; }
    // Every call that reports a status code returns platform::axerr::failure, so a rule that
    // checks the code takes its failure branch.
    int32_t setMessagingTimeout(const platform::Element&, double) override {
        return platform::axerr::failure;
    }
    platform::AXAttributeResult copyAttributeValue(const platform::Element&,
                                                   const std::string&) override {
        return {};
    }
    platform::AXAttributesResult
    copyMultipleAttributeValues(const platform::Element&,
                                const std::vector<std::string>&) override {
        return {};
    }
    platform::AXNamesResult copyAttributeNames(const platform::Element&) override { return {}; }
    int32_t performAction(const platform::Element&, const std::string&) override {
        return platform::axerr::failure;
    }
    int32_t setStringAttribute(const platform::Element&, const std::string&,
                               const std::string&) override {
        return platform::axerr::failure;
    }
    int32_t setAttributeValue(const platform::Element&, const std::string&,
                              const platform::AXValue&) override {
        return platform::axerr::failure;
    }
    // This compares raw() values instead of always answering false. That keeps it usable for
    // elements that a derived fake creates without overriding this method.
    bool sameElement(const platform::Element& a, const platform::Element& b) override {
        return a.raw() == b.raw();
    }
    platform::AXInstanceResult elementInstance(const platform::Element&) override { return {}; }
    // No window-number function is reported, and elementWindowNumber still answers with an empty
    // result if it is called anyway.
    bool hasWindowNumberFunction() override { return false; }
    platform::AXWindowNumberResult elementWindowNumber(const platform::Element&) override {
        return {};
    }
};

class NoWindowServer : public platform::WindowServer {
public:
    // This returns nullopt rather than an empty list. A caller that uses value_or sees no windows,
    // while one that checks has_value sees the call give no answer.
    std::optional<std::vector<platform::WindowRow>> copyWindowInfo(platform::WindowListOption,
                                                                   uint32_t) override {
        return std::nullopt;
    }
    // Every key maps to level 0.
    int32_t windowLevelForKey(int32_t) override { return 0; }
};

class NoDisplays : public platform::Displays {
public:
    // Counts, lists, bounds and sizes are default-constructed, the main display id is 0, and both
    // image captures return nullopt.
    platform::DisplayCountResult activeDisplayCount() override { return {}; }
    platform::DisplayListResult activeDisplayList(uint32_t) override { return {}; }
    platform::Rect displayBounds(uint32_t) override { return {}; }
    uint32_t mainDisplayId() override { return 0; }
    std::vector<uint32_t> displaysWithPoint(platform::Point) override { return {}; }
    std::optional<platform::Size> displayModePixelSize(uint32_t) override { return std::nullopt; }
    platform::Size displayPixelsFallback(uint32_t) override { return {}; }
    std::vector<platform::ScreenInfo> screens() override { return {}; }
    std::optional<platform::Image> createDisplayImage(uint32_t) override { return std::nullopt; }
    std::optional<platform::Image> createWindowImage(uint32_t) override { return std::nullopt; }
};

class NoInput : public platform::Input {
public:
    // Events are default-constructed, and the setters and postEvent do nothing, so anything posted
    // through this fake simply vanishes.
    platform::Event createKeyboardEvent(uint16_t, bool) override { return {}; }
    void setEventFlags(platform::Event&, uint64_t) override {}
    void setKeyboardEventText(platform::Event&, const std::u16string&) override {}
    platform::Event createMouseEvent(platform::MouseEventType, platform::Point,
                                     platform::MouseButton) override {
        return {};
    }
    platform::Event createScrollWheelEvent(int32_t, int32_t) override { return {}; }
    void setMouseClickState(platform::Event&, int64_t) override {}
    void postEvent(const platform::Event&) override {}
    std::optional<platform::Point> cursorLocation() override { return std::nullopt; }
    // This must name some desktop, so it returns macos.
    platform::KeyboardDesktop keyboardDesktop() override {
        return platform::KeyboardDesktop::macos;
    }
};

class NoPermissions : public platform::Permissions {
public:
    // Every trust and access check answers false, for both the preflight and the request form.
    bool isProcessTrusted() override { return false; }
    bool isProcessTrustedWithPrompt() override { return false; }
    bool preflightScreenCaptureAccess() override { return false; }
    bool requestScreenCaptureAccess() override { return false; }
    bool preflightListenEventAccess() override { return false; }
    bool requestListenEventAccess() override { return false; }
    bool preflightPostEventAccess() override { return false; }
    bool requestPostEventAccess() override { return false; }
    // -600 is returned unchanged for every pid and prompt flag.
    int32_t determinePermissionToAutomate(int32_t, bool) override { return -600; }
};

class NoWorkspace : public platform::Workspace {
public:
    std::vector<platform::RunningApplication> runningApplications() override { return {}; }
    std::optional<platform::RunningApplication> frontmostApplication() override {
        return std::nullopt;
    }
    std::optional<std::string> urlForApplication(const std::string&) override {
        return std::nullopt;
    }
    // The completion runs at once, before openApplication returns, with no application and the
    // text "not available". A test that waits on it therefore never hangs.
    void openApplication(const std::string&, bool,
                         std::function<void(platform::OpenApplicationResult)> completion) override {
        completion({std::nullopt, std::string("not available")});
    }
    bool openURL(const std::string&) override { return false; }
    std::vector<platform::RunningApplication>
    runningApplicationsWithBundleId(const std::string&) override {
        return {};
    }
    std::optional<platform::RunningApplication> runningApplicationWithPid(int32_t) override {
        return std::nullopt;
    }
    std::optional<std::string> processExecutablePath(int32_t) override { return std::nullopt; }
    bool activateApplication(int32_t) override { return false; }
    bool runMainRunLoopOnce() override { return false; }
    // These return fixed strings, so code that builds a command line or branches on the platform
    // name still gets a value.
    std::string scriptInterpreterPath() override { return "/bin/sh"; }
    std::string platformName() override { return "darwin"; }
};

class NoClipboard : public platform::Clipboard {
public:
    // The kind is pasteboard, reads give nothing, and every write reports false.
    platform::ClipboardKind clipboardKind() override { return platform::ClipboardKind::pasteboard; }
    platform::ClipboardTypes clipboardTypes() override { return {}; }
    platform::ClipboardData clipboardData(const std::string&, size_t) override { return {}; }
    bool writeClipboard(const std::vector<platform::ClipboardItem>&) override { return false; }
};

// The aggregate of the facets a test gives (an object may implement several), the "nothing
// there" fakes standing in for the rest. The facets must outlive it.
class FakePlatform {
public:
    // The fold runs use on each argument from left to right. Only pointers to the arguments are
    // kept, which is why they must outlive this object.
    template <class... Facets> explicit FakePlatform(Facets&... facets) { (use(facets), ...); }
    // Copying is deleted because slots may point at this object's own No* members. A copy would
    // keep pointing into the original.
    FakePlatform(const FakePlatform&) = delete;
    FakePlatform& operator=(const FakePlatform&) = delete;

    // Each call builds a fresh platform::Platform from the slots as they stand.
    platform::Platform platform() {
        return {*accessibility_, *windowServer_, *displays_, *input_,
                *permissions_,   *workspace_,    *clipboard_};
    }
    // This lets a FakePlatform be passed directly wherever a platform::Platform is expected.
    operator platform::Platform() { return platform(); }

private:
    // The checks are independent if constexpr tests rather than an else-if chain. An object that
    // implements several facets therefore fills every matching slot, and an object that implements
    // none changes nothing.
    template <class Facet> void use(Facet& facet) {
        if constexpr (std::is_base_of_v<platform::Accessibility, Facet>) accessibility_ = &facet;
        if constexpr (std::is_base_of_v<platform::WindowServer, Facet>) windowServer_ = &facet;
        if constexpr (std::is_base_of_v<platform::Displays, Facet>) displays_ = &facet;
        if constexpr (std::is_base_of_v<platform::Input, Facet>) input_ = &facet;
        if constexpr (std::is_base_of_v<platform::Permissions, Facet>) permissions_ = &facet;
        if constexpr (std::is_base_of_v<platform::Workspace, Facet>) workspace_ = &facet;
        if constexpr (std::is_base_of_v<platform::Clipboard, Facet>) clipboard_ = &facet;
    }

    // These are declared before the slots, so the defaults below point at members that are already
    // constructed.
    NoAccessibility noAccessibility_;
    NoWindowServer noWindowServer_;
    NoDisplays noDisplays_;
    NoInput noInput_;
    NoPermissions noPermissions_;
    NoWorkspace noWorkspace_;
    NoClipboard noClipboard_;
    platform::Accessibility* accessibility_ = &noAccessibility_;
    platform::WindowServer* windowServer_ = &noWindowServer_;
    platform::Displays* displays_ = &noDisplays_;
    platform::Input* input_ = &noInput_;
    platform::Permissions* permissions_ = &noPermissions_;
    platform::Workspace* workspace_ = &noWorkspace_;
    platform::Clipboard* clipboard_ = &noClipboard_;
};

} // namespace dorvex::testing
