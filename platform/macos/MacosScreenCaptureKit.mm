// Single-frame captures through ScreenCaptureKit (macOS 14 and later). Translation only: find
// the display or window, capture one frame at its pixel size, hand the pixels on, or say why
// the system refused. Compiled into a build whose SDK has ScreenCaptureKit (one configure check
// decides, DORVEX_HAS_SCREENCAPTUREKIT); elsewhere it reports itself unavailable and captures
// take CoreGraphics' path.
#include "platform/macos/MacosCapture.h"

#include <algorithm>
#include <cmath>

namespace dorvex::platform::macos {

size_t pixelLength(double points, double scale) {
    const double pixels = std::round(points * scale);
    return pixels > 0 ? static_cast<size_t>(pixels) : 0;
}

} // namespace dorvex::platform::macos

#if DORVEX_HAS_SCREENCAPTUREKIT

#include <CoreFoundation/CoreFoundation.h>
#import <Foundation/Foundation.h>
#import <ScreenCaptureKit/ScreenCaptureKit.h>
#include <memory>

namespace dorvex::platform::macos {
namespace {

// The whole capture (finding the content and taking the frame) gives up after this long: the
// request loop is held meanwhile.
constexpr double captureBoundSeconds = 4;
// How long one turn of the main run loop may take while a completion is awaited.
constexpr double runLoopSliceSeconds = 0.01;

// When the whole capture must be done by.
class Deadline {
public:
    Deadline() : end_(CFAbsoluteTimeGetCurrent() + captureBoundSeconds) {}
    double left() const { return end_ - CFAbsoluteTimeGetCurrent(); }

private:
    CFAbsoluteTime end_;
};

// Waits for the completion's signal until the deadline. The completions arrive on the
// system's own queues, but on the main thread the run loop keeps turning while waiting, so
// anything the system schedules there (and the driver's own sources) is not held up.
bool waitFor(dispatch_semaphore_t done, const Deadline& deadline) {
    const bool mainThread = [NSThread isMainThread];
    for (;;) {
        if (dispatch_semaphore_wait(done, DISPATCH_TIME_NOW) == 0) return true;
        const double left = deadline.left();
        if (left <= 0) return false;
        if (mainThread) {
            @autoreleasepool {
                CFRunLoopRunInMode(kCFRunLoopDefaultMode, std::min(left, runLoopSliceSeconds),
                                   true);
            }
        } else {
            const auto ns = static_cast<int64_t>(left * static_cast<double>(NSEC_PER_SEC));
            return dispatch_semaphore_wait(done, dispatch_time(DISPATCH_TIME_NOW, ns)) == 0;
        }
    }
}

// ScreenCaptureKit's error, as the permission or the content at fault.
CaptureRefusal refusalOf(NSError* error) API_AVAILABLE(macos(14.0)) {
    if (error == nil) return CaptureRefusal::unknown;
    if (![error.domain isEqualToString:SCStreamErrorDomain]) return CaptureRefusal::unknown;
    switch (error.code) {
    case SCStreamErrorUserDeclined:
        return CaptureRefusal::screenRecordingDenied;
    case SCStreamErrorMissingEntitlements:
        return CaptureRefusal::missingEntitlement;
    case SCStreamErrorNoCaptureSource:
    case SCStreamErrorNoWindowList:
    case SCStreamErrorNoDisplayList:
        return CaptureRefusal::noSuchContent;
    default:
        return CaptureRefusal::unknown;
    }
}

// What a completion hands back, filled in on the system's queue and read only after it
// signalled (or never, once the wait gave up: the block keeps its own reference).
struct Content {
    SCShareableContent* content = nil;
    NSError* error = nil;
};
struct Frame {
    std::optional<Image> image;
    NSError* error = nil;
};

struct ContentOutcome {
    SCShareableContent* content = nil;
    CaptureRefusal refusal = CaptureRefusal::unknown;
};

ContentOutcome shareableContent(const Deadline& deadline) API_AVAILABLE(macos(14.0)) {
    auto answer = std::make_shared<Content>();
    dispatch_semaphore_t done = dispatch_semaphore_create(0);
    [SCShareableContent
        getShareableContentWithCompletionHandler:^(SCShareableContent* content, NSError* error) {
          answer->content = content;
          answer->error = error;
          dispatch_semaphore_signal(done);
        }];
    if (!waitFor(done, deadline)) return {nil, CaptureRefusal::timedOut};
    if (answer->content == nil) return {nil, refusalOf(answer->error)};
    return {answer->content, CaptureRefusal::unknown};
}

CaptureOutcome capture(SCContentFilter* filter, const Deadline& deadline)
    API_AVAILABLE(macos(14.0)) {
    SCStreamConfiguration* configuration = [[SCStreamConfiguration alloc] init];
    const CGRect points = filter.contentRect;
    const CGFloat scale = filter.pointPixelScale;
    configuration.width = pixelLength(points.size.width, scale);
    configuration.height = pixelLength(points.size.height, scale);
    configuration.showsCursor = NO;
    configuration.ignoreShadowsSingleWindow = YES;
    configuration.captureResolution = SCCaptureResolutionBest;
    auto frame = std::make_shared<Frame>();
    dispatch_semaphore_t done = dispatch_semaphore_create(0);
    [SCScreenshotManager captureImageWithFilter:filter
                                  configuration:configuration
                              completionHandler:^(CGImageRef image, NSError* error) {
                                frame->image = rgbaImage(image);
                                frame->error = error;
                                dispatch_semaphore_signal(done);
                              }];
    if (!waitFor(done, deadline)) return {std::nullopt, CaptureRefusal::timedOut};
    if (!frame->image) return {std::nullopt, refusalOf(frame->error)};
    return {std::move(frame->image), CaptureRefusal::unknown};
}

} // namespace

bool screenCaptureKitAvailable() {
    if (@available(macOS 14.0, *)) return true;
    return false;
}

CaptureOutcome screenCaptureKitDisplayImage(uint32_t displayId) {
    if (@available(macOS 14.0, *)) {
        @autoreleasepool {
            const Deadline deadline;
            ContentOutcome found = shareableContent(deadline);
            if (found.content == nil) return {std::nullopt, found.refusal};
            for (SCDisplay* display in found.content.displays) {
                if (display.displayID != displayId) continue;
                return capture([[SCContentFilter alloc] initWithDisplay:display
                                                       excludingWindows:@[]],
                               deadline);
            }
            return {std::nullopt, CaptureRefusal::noSuchContent};
        }
    }
    return {};
}

CaptureOutcome screenCaptureKitWindowImage(uint32_t windowId) {
    if (@available(macOS 14.0, *)) {
        @autoreleasepool {
            const Deadline deadline;
            ContentOutcome found = shareableContent(deadline);
            if (found.content == nil) return {std::nullopt, found.refusal};
            for (SCWindow* window in found.content.windows) {
                if (window.windowID != windowId) continue;
                return capture([[SCContentFilter alloc] initWithDesktopIndependentWindow:window],
                               deadline);
            }
            return {std::nullopt, CaptureRefusal::noSuchContent};
        }
    }
    return {};
}

} // namespace dorvex::platform::macos

#else

namespace dorvex::platform::macos {

bool screenCaptureKitAvailable() {
    return false;
}
CaptureOutcome screenCaptureKitDisplayImage(uint32_t) {
    return {};
}
CaptureOutcome screenCaptureKitWindowImage(uint32_t) {
    return {};
}

} // namespace dorvex::platform::macos

#endif
