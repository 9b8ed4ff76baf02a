/*
 * Declares the macOS implementation of Binding, one override per boundary operation, grouped as
 * accessibility, window server, displays and captures, input events, permissions, workspace and
 * clipboard. Only keyboardDesktop is defined here; it answers a constant without any system call.
 * Every other body is defined outside this header. The class is final, so no subclass can replace
 * these operations. Its private state is a window-number function pointer that starts null, a
 * CoreGraphicsCapture held by value, and a capture-refusal value that starts as unknown.
 */
#pragma once

// The real macOS desktop: every boundary operation as the one system call it names, over
// ApplicationServices, CoreGraphics, AppKit, CoreFoundation and Apple Events. It translates
// and decides nothing; the driver's rules decide.
//
// Threads: the driver calls it on its main thread, except runningApplications and the
// prompting determinePermissionToAutomate (worker threads), and the completion of
// openApplication (the system's thread). AppKit calls that belong to
// the main thread (screens) answer nothing elsewhere.
#include "platform/Platform.h"
#include "platform/macos/MacosCapture.h"

#include <cstdint>

namespace dorvex::platform::macos {

class MacosDesktop final : public Binding {
public:
    // Takes no arguments, so nothing the caller passes configures the binding.
    MacosDesktop();

    // Accessibility.
    Element createApplicationElement(int32_t pid) override;
    Element createSystemWideElement() override;
    AXElementResult copyElementAtPosition(const Element& root, Point point) override;
    // The pid comes back with a code, so a failed lookup is told apart from pid 0 by the code and
    // not by the number.
    AXPidResult elementPid(const Element& element) override;
    // Like the other setters and performAction, this returns the accessibility error code as a
    // plain int32_t, the numbers axErrorCode in MacosTables.h maps.
    int32_t setMessagingTimeout(const Element& element, double seconds) override;
    AXAttributeResult copyAttributeValue(const Element& element,
                                         const std::string& attribute) override;
    AXAttributesResult
    copyMultipleAttributeValues(const Element& element,
                                const std::vector<std::string>& attributes) override;
    AXNamesResult copyAttributeNames(const Element& element) override;
    int32_t performAction(const Element& element, const std::string& action) override;
    int32_t setStringAttribute(const Element& element, const std::string& attribute,
                               const std::string& value) override;
    int32_t setAttributeValue(const Element& element, const std::string& attribute,
                              const AXValue& value) override;
    bool sameElement(const Element& a, const Element& b) override;
    AXInstanceResult elementInstance(const Element& element) override;
    // Lets the driver learn whether elementWindowNumber can work at all before calling it, because
    // the function it rests on may be absent.
    bool hasWindowNumberFunction() override;
    AXWindowNumberResult elementWindowNumber(const Element& element) override;

    // Window server.
    std::optional<std::vector<WindowRow>> copyWindowInfo(WindowListOption option,
                                                         uint32_t relativeToWindow) override;
    int32_t windowLevelForKey(int32_t key) override;

    // Displays and captures.
    DisplayCountResult activeDisplayCount() override;
    // capacity bounds how many display ids are asked for; activeDisplayCount gives the number to
    // pass.
    DisplayListResult activeDisplayList(uint32_t capacity) override;
    Rect displayBounds(uint32_t displayId) override;
    uint32_t mainDisplayId() override;
    std::vector<uint32_t> displaysWithPoint(Point point) override;
    std::optional<Size> displayModePixelSize(uint32_t displayId) override;
    Size displayPixelsFallback(uint32_t displayId) override;
    std::vector<ScreenInfo> screens() override;
    std::optional<Image> createDisplayImage(uint32_t displayId) override;
    std::optional<Image> createWindowImage(uint32_t windowId) override;
    CaptureRefusal lastCaptureRefusal() override;

    // Input events.
    Event createKeyboardEvent(uint16_t keyCode, bool keyDown) override;
    void setEventFlags(Event& event, uint64_t flags) override;
    void setKeyboardEventText(Event& event, const std::u16string& text) override;
    Event createMouseEvent(MouseEventType type, Point point, MouseButton button) override;
    Event createScrollWheelEvent(int32_t linesY, int32_t linesX) override;
    void setMouseClickState(Event& event, int64_t clickState) override;
    void postEvent(const Event& event) override;
    std::optional<Point> cursorLocation() override;
    // The one member defined inline. It returns a constant, so it touches no system state and
    // answers the same on any thread.
    KeyboardDesktop keyboardDesktop() override { return KeyboardDesktop::macos; }

    // Permissions.
    bool isProcessTrusted() override;
    bool isProcessTrustedWithPrompt() override;
    bool preflightScreenCaptureAccess() override;
    bool requestScreenCaptureAccess() override;
    bool preflightListenEventAccess() override;
    bool requestListenEventAccess() override;
    bool preflightPostEventAccess() override;
    bool requestPostEventAccess() override;
    // Returns an int32_t status rather than a bool, so the caller sees the system's own answer and
    // not a yes or no.
    int32_t determinePermissionToAutomate(int32_t pid, bool askUserIfNeeded) override;

    // Workspace.
    std::vector<RunningApplication> runningApplications() override;
    std::optional<RunningApplication> frontmostApplication() override;
    std::optional<std::string> urlForApplication(const std::string& bundleId) override;
    // completion receives its result later, on the system's thread, so it must not assume it runs
    // on the driver's main thread.
    void openApplication(const std::string& url, bool activates,
                         std::function<void(OpenApplicationResult)> completion) override;
    bool openURL(const std::string& url) override;
    std::vector<RunningApplication>
    runningApplicationsWithBundleId(const std::string& bundleId) override;
    std::optional<RunningApplication> runningApplicationWithPid(int32_t pid) override;
    std::optional<std::string> processExecutablePath(int32_t pid) override;
    bool activateApplication(int32_t pid) override;
    bool runMainRunLoopOnce() override;
    std::string scriptInterpreterPath() override;
    std::string platformName() override;

    // Clipboard: the general pasteboard.
    ClipboardKind clipboardKind() override;
    ClipboardTypes clipboardTypes() override;
    // maxBytes caps how many bytes of the one named type are returned.
    ClipboardData clipboardData(const std::string& type, size_t maxBytes) override;
    bool writeClipboard(const std::vector<ClipboardItem>& items) override;

private:
    // The private window-number function, looked up once by name; null when missing.
    using WindowNumberFunction = int32_t (*)(const void* element, uint32_t* windowNumber);
    WindowNumberFunction windowNumberFunction_ = nullptr;
    // Held by value, so it lives exactly as long as the binding.
    CoreGraphicsCapture legacyCapture_;
    // Starts as unknown, the value before any capture attempt has set it.
    CaptureRefusal lastCaptureRefusal_ = CaptureRefusal::unknown;
};

} // namespace dorvex::platform::macos
