#include "platform/linux/WindowMatch.h"

#include <array>
#include <cmath>

namespace dorvex::platform::linux_desktop {
namespace {

// Toolkits round their extents; a point either way is the same place.
bool near(double a, double b) {
    return std::fabs(a - b) <= 1.0;
}

bool sameOrigin(const Rect& a, const Rect& b) {
    return near(a.x, b.x) && near(a.y, b.y);
}

bool sameSize(const Rect& a, const Rect& b) {
    return near(a.width, b.width) && near(a.height, b.height);
}

std::array<Rect, 3> shapesOf(const XWindowShape& x) {
    return {x.frame, x.client, x.content};
}

bool takesPart(const AccessibleWindowShape& window) {
    return window.showing || (window.screenExtents && window.screenExtents->width > 0 &&
                              window.screenExtents->height > 0);
}

// A client-decorated window that declares no invisible border still keeps one around its
// widgets (resize handles), the same on every side: the widget is that much smaller.
constexpr double widestBorder = 64;

std::optional<Point> evenBorder(const Rect& inner, const Rect& outer) {
    const double dx = (outer.width - inner.width) / 2;
    const double dy = (outer.height - inner.height) / 2;
    if (dx < 0 || dy < 0 || dx > widestBorder || !near(dx, dy)) return std::nullopt;
    return Point{dx, dy};
}

// The window's extents are one of the X window's rectangles: in place and size when the
// application knows where it is on screen, in size alone (or inside an even border) when it
// answers relative to itself.
bool geometryFits(const AccessibleWindowShape& window, const XWindowShape& x) {
    if (!window.screenExtents) return false;
    const bool relative = answersInWindowCoordinates(window);
    for (const Rect& shape : shapesOf(x)) {
        if (!sameSize(*window.screenExtents, shape)) continue;
        if (relative || sameOrigin(*window.screenExtents, shape)) return true;
    }
    return relative && evenBorder(*window.screenExtents, x.content).has_value();
}

} // namespace

bool answersInWindowCoordinates(const AccessibleWindowShape& window) {
    return window.screenExtents && window.windowExtents &&
           sameOrigin(*window.screenExtents, *window.windowExtents);
}

std::vector<std::optional<size_t>> matchWindows(const std::vector<AccessibleWindowShape>& windows,
                                                const std::vector<XWindowShape>& xWindows) {
    std::vector<std::optional<size_t>> matched(windows.size());
    std::vector<bool> taken(xWindows.size(), false);
    auto open = [&](size_t i) { return !matched[i] && takesPart(windows[i]); };
    auto pair = [&](size_t i, size_t x) {
        matched[i] = x;
        taken[x] = true;
    };
    // The only candidates on each side for `fits`: a pairing nobody else could claim.
    auto pairUnique = [&](auto fits) {
        for (size_t i = 0; i < windows.size(); ++i) {
            if (!open(i)) continue;
            std::optional<size_t> only;
            size_t count = 0;
            for (size_t x = 0; x < xWindows.size(); ++x) {
                if (!taken[x] && fits(windows[i], xWindows[x])) {
                    only = x;
                    ++count;
                }
            }
            if (count != 1) continue;
            size_t rivals = 0;
            for (size_t j = 0; j < windows.size(); ++j) {
                if (open(j) && fits(windows[j], xWindows[*only])) ++rivals;
            }
            if (rivals == 1) pair(i, *only);
        }
    };
    pairUnique([](const AccessibleWindowShape& w, const XWindowShape& x) {
        return !w.name.empty() && w.name == x.title;
    });
    pairUnique(geometryFits);
    // One window left on each side: they are the same window.
    std::vector<size_t> left;
    for (size_t i = 0; i < windows.size(); ++i) {
        if (open(i)) left.push_back(i);
    }
    std::vector<size_t> leftX;
    for (size_t x = 0; x < xWindows.size(); ++x) {
        if (!taken[x]) leftX.push_back(x);
    }
    if (left.size() == 1 && leftX.size() == 1) pair(left.front(), leftX.front());
    return matched;
}

Point screenOffset(const AccessibleWindowShape& window, const XWindowShape& xWindow) {
    if (!answersInWindowCoordinates(window)) return {0, 0};
    for (const Rect& shape : shapesOf(xWindow)) {
        if (sameOrigin(*window.screenExtents, shape)) return {0, 0};
    }
    const Point border = evenBorder(*window.screenExtents, xWindow.content).value_or(Point{});
    return {xWindow.content.x + border.x - window.screenExtents->x,
            xWindow.content.y + border.y - window.screenExtents->y};
}

} // namespace dorvex::platform::linux_desktop
