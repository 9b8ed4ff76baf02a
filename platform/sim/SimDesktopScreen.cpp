// The simulated desktop's window server, displays and images.
#include "platform/sim/SimDesktop.h"
#include "platform/sim/SimRender.h"

#include <algorithm>
#include <chrono>

namespace dorvex::platform::sim {
namespace {

constexpr int32_t displayFailure = 1000; // the window server's generic failure code

} // namespace

// Window server.

std::optional<std::vector<WindowRow>> SimDesktop::copyWindowInfo(WindowListOption option,
                                                                 uint32_t relativeToWindow) {
    // Under the lock, a pending activation is settled and the timeline applied before the list is
    // read, so the rows already include their effects. The "activated" log line is written only
    // after the lock is released.
    Call call(*this, "copyWindowInfo");
    std::optional<int32_t> arrived;
    std::optional<std::vector<WindowRow>> rows;
    {
        std::lock_guard lock(mutex_);
        arrived = settleActivation();
        applyTimeline();
        // The option is passed on as raw bits, so a window-list fault can be set up for one
        // combination of options and not for others.
        uint32_t bits = static_cast<uint32_t>(option);
        if (!model_.faults.windowListFails(bits)) {
            rows = windowList(model_.windows, bits, relativeToWindow);
        }
    }
    if (arrived) recorder_.recordEvent(Json{{"event", "activated"}, {"pid", *arrived}});
    return rows;
}

int32_t SimDesktop::windowLevelForKey(int32_t key) {
    Call call(*this, "windowLevelForKey");
    std::lock_guard lock(mutex_);
    auto found = model_.windowLevels.find(key);
    // A key with no entry in the model answers level 0 rather than failing.
    return found == model_.windowLevels.end() ? 0 : found->second;
}

// Displays.

DisplayCountResult SimDesktop::activeDisplayCount() {
    Call call(*this, "activeDisplayCount");
    std::lock_guard lock(mutex_);
    // On a fault the count is 0 and the code is the failure code. Otherwise the code is 0 and the
    // count is the number of modelled displays.
    if (model_.faults.displayCount) return {displayFailure, 0};
    return {0, static_cast<uint32_t>(model_.displays.size())};
}

DisplayListResult SimDesktop::activeDisplayList(uint32_t capacity) {
    Call call(*this, "activeDisplayList");
    std::lock_guard lock(mutex_);
    if (model_.faults.displayList) return {displayFailure, {}};
    DisplayListResult result{0, {}};
    for (const SimDisplay& display : model_.displays) {
        // The list is cut at the caller's capacity and keeps model order. With three displays and
        // capacity 2, the first two ids come back with code 0; with capacity 0, an empty list
        // comes back with code 0.
        if (result.displayIds.size() == capacity) break;
        result.displayIds.push_back(display.id);
    }
    return result;
}

Rect SimDesktop::displayBounds(uint32_t displayId) {
    Call call(*this, "displayBounds");
    std::lock_guard lock(mutex_);
    const SimDisplay* display = model_.display(displayId);
    // An unknown id answers an all-zero Rect, not an error.
    return display ? display->bounds : Rect{};
}

uint32_t SimDesktop::mainDisplayId() {
    Call call(*this, "mainDisplayId");
    std::lock_guard lock(mutex_);
    const SimDisplay* main = model_.mainDisplay();
    // 0 stands for no main display.
    return main ? main->id : 0;
}

std::vector<uint32_t> SimDesktop::displaysWithPoint(Point point) {
    Call call(*this, "displaysWithPoint");
    std::lock_guard lock(mutex_);
    std::vector<uint32_t> ids;
    for (const SimDisplay& display : model_.displays) {
        // Bounds may overlap, so one point can name several displays. A point on no display gives
        // an empty list.
        if (contains(display.bounds, point)) ids.push_back(display.id);
    }
    return ids;
}

std::optional<Size> SimDesktop::displayModePixelSize(uint32_t displayId) {
    Call call(*this, "displayModePixelSize");
    std::lock_guard lock(mutex_);
    const SimDisplay* display = model_.display(displayId);
    // An unknown display and one whose mode cannot be read both answer nullopt. The caller then
    // has displayPixelsFallback.
    if (!display || !display->modeReadable) return std::nullopt;
    return display->pixelSize;
}

Size SimDesktop::displayPixelsFallback(uint32_t displayId) {
    Call call(*this, "displayPixelsFallback");
    std::lock_guard lock(mutex_);
    const SimDisplay* display = model_.display(displayId);
    return display ? display->fallbackPixelSize : Size{};
}

// Screens answer in the screen list's own coordinates: origin at the bottom left of the main
// display, y upwards, the main screen first.
std::vector<ScreenInfo> SimDesktop::screens() {
    Call call(*this, "screens");
    std::lock_guard lock(mutex_);
    const SimDisplay* main = model_.mainDisplay();
    if (!main) return {};
    // top is the main display's bottom edge in the model's y-down coordinates. With main bounds y
    // 0 and height 900, top is 900, and a rect at y 100 with height 200 flips to y 900 - 300 =
    // 600.
    double top = main->bounds.y + main->bounds.height;
    auto flip = [&](const Rect& rect) {
        return Rect{rect.x, top - (rect.y + rect.height), rect.width, rect.height};
    };
    // The main screen is placed first, and the loop skips it by address so it is not listed twice.
    std::vector<ScreenInfo> screens{{flip(main->bounds), flip(main->visibleFrame), main->id}};
    for (const SimDisplay& display : model_.displays) {
        if (&display == main) continue;
        screens.push_back({flip(display.bounds), flip(display.visibleFrame), display.id});
    }
    return screens;
}

// Images. Rendering runs on copies, outside the lock.

// As ScreenCaptureKit says why: no Screen Recording permission, or nothing on screen to take.
CaptureRefusal SimDesktop::captureRefusal(bool found) const {
    // Permission is checked before existence, so a denied process gets screenRecordingDenied even
    // for an id that does not exist. unknown means there is no refusal.
    if (!seesGranted(model_.permissions.screenCapture))
        return CaptureRefusal::screenRecordingDenied;
    if (!found) return CaptureRefusal::noSuchContent;
    return CaptureRefusal::unknown;
}

CaptureRefusal SimDesktop::lastCaptureRefusal() {
    Call call(*this, "lastCaptureRefusal", Call::Kind::local);
    std::lock_guard lock(mutex_);
    return lastCaptureRefusal_;
}

std::optional<Image> SimDesktop::createDisplayImage(uint32_t displayId) {
    Call call(*this, "createDisplayImage");
    Rect bounds;
    Size pixels;
    SimPictureRef background;
    std::vector<SimWindow> windows; // pictures are shared, not copied
    {
        std::lock_guard lock(mutex_);
        const SimDisplay* display = model_.display(displayId);
        // The refusal is stored before the fault check. A fault therefore returns nullopt while
        // lastCaptureRefusal still reports unknown.
        lastCaptureRefusal_ = captureRefusal(display != nullptr);
        if (lastCaptureRefusal_ != CaptureRefusal::unknown || model_.faults.displayImage ||
            !display) {
            return std::nullopt;
        }
        bounds = display->bounds;
        pixels = display->pixelSize;
        background = display->content;
        // Bounds, pixels, background and windows are copied here so renderDisplay can run after
        // the lock is released.
        windows = model_.windows;
    }
    return renderDisplay(bounds, pixels, windows, background);
}

double SimDesktop::scaleForWindow(const SimWindow& window) const {
    // Only called with a window whose bounds are set; createWindowImage returns earlier when they
    // are missing.
    const Rect& bounds = *window.bounds;
    Point centre{bounds.x + bounds.width / 2, bounds.y + bounds.height / 2};
    const SimDisplay* holder = model_.mainDisplay();
    for (const SimDisplay& display : model_.displays) {
        // The last display whose bounds hold the window's centre wins, and the main display is
        // used when none does. The scale is pixel width over point width: 2880 / 1440 gives 2.0.
        // With no displays at all it is 1.0.
        if (contains(display.bounds, centre)) holder = &display;
    }
    return holder ? holder->pixelSize.width / holder->bounds.width : 1.0;
}

std::optional<Image> SimDesktop::createWindowImage(uint32_t windowId) {
    Call call(*this, "createWindowImage");
    SimWindow window;
    double scale = 1;
    {
        std::lock_guard lock(mutex_);
        const SimWindow* found = findWindow(model_.windows, windowId);
        lastCaptureRefusal_ = captureRefusal(found && found->bounds);
        if (lastCaptureRefusal_ != CaptureRefusal::unknown || model_.faults.windowImage) {
            return std::nullopt;
        }
        // found is non-null with bounds here, because any other case made the refusal differ from
        // unknown and returned above.
        window = *found;
        scale = scaleForWindow(window);
    }
    return renderWindow(window, scale);
}

} // namespace dorvex::platform::sim
