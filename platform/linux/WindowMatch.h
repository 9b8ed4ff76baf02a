#pragma once

// Which X window an application's accessibility window is. AT-SPI gives a window no X id, and
// toolkits disagree on what its extents are: GTK 3 reports the window manager's frame in
// screen coordinates, Qt its client area, GTK 4 its own widget relative to itself (at 0,0
// whatever its place on screen). So a window is matched by its owner first (the caller passes
// one pid's windows), then by being the only one of each, by title, and by geometry against
// every rectangle X knows for the window; only a pairing that no other window could share is
// accepted.
#include "platform/types/Geometry.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dorvex::platform::linux_desktop {

// An X window of the owner, with every rectangle an application may call its extents.
struct XWindowShape {
    uint32_t id = 0;
    std::string title;
    Rect frame;   // the window manager's frame, root coordinates
    Rect client;  // the client window, root coordinates
    Rect content; // the client less its invisible borders (_GTK_FRAME_EXTENTS)
};

// An accessibility window (a child of the application root) as the application reports it.
struct AccessibleWindowShape {
    std::string name;
    std::optional<Rect> screenExtents; // asked in screen coordinates
    std::optional<Rect> windowExtents; // asked in window coordinates
    bool showing = false;
};

// Whether the window's answers are relative to the window itself: asked for screen and for
// window coordinates, it gives the same origin.
bool answersInWindowCoordinates(const AccessibleWindowShape& window);

// For each accessible window, the index of its X window, where proven. A window that is
// neither showing nor has a size (a toolkit's hidden helper) takes part in nothing.
std::vector<std::optional<size_t>> matchWindows(const std::vector<AccessibleWindowShape>& windows,
                                                const std::vector<XWindowShape>& xWindows);

// What to add to the window's coordinates to make them screen coordinates: nothing (0,0) when
// its screen answer already agrees with X; otherwise the origin of the X window's content.
Point screenOffset(const AccessibleWindowShape& window, const XWindowShape& xWindow);

} // namespace dorvex::platform::linux_desktop
