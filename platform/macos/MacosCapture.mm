// The captures of the displays facet: ScreenCaptureKit where the system has it, CoreGraphics'
// image calls before.
#include "platform/macos/MacosCapture.h"

#include "platform/macos/MacosDesktop.h"

namespace dorvex::platform::macos {

std::optional<Image> MacosDesktop::createDisplayImage(uint32_t displayId) {
    CaptureOutcome outcome = screenCaptureKitAvailable()
                                 ? screenCaptureKitDisplayImage(displayId)
                                 : CaptureOutcome{legacyCapture_.displayImage(displayId), {}};
    lastCaptureRefusal_ = outcome.refusal;
    return std::move(outcome.image);
}

std::optional<Image> MacosDesktop::createWindowImage(uint32_t windowId) {
    CaptureOutcome outcome = screenCaptureKitAvailable()
                                 ? screenCaptureKitWindowImage(windowId)
                                 : CaptureOutcome{legacyCapture_.windowImage(windowId), {}};
    lastCaptureRefusal_ = outcome.refusal;
    return std::move(outcome.image);
}

CaptureRefusal MacosDesktop::lastCaptureRefusal() {
    return lastCaptureRefusal_;
}

} // namespace dorvex::platform::macos
