#pragma once

// Where a click on a snapshot's ref may land. The window checks of a click prove only that the
// click reaches the ref's window; inside it a sheet, a popover or an overlapping sibling may lie
// over the element, and a click at its centre would press that instead. So the point is
// hit-tested first: the element found there must be the ref's element or inside it, else other
// points of the element's visible part are tried, and a click that would only reach what covers
// it is refused. Pure: the hit tests and element reads are injected.
#include "DorvexCore/ClickTarget.h"
#include "platform/types/Geometry.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <variant>
#include <vector>

namespace dorvex::RefClick {

// A point in window space, in whole points, as a click by coordinates takes it.
struct WindowPoint {
    int64_t x = 0;
    int64_t y = 0;
    friend bool operator==(const WindowPoint&, const WindowPoint&) = default;
};

// Cells per side of the grid of points tried over the element's visible part.
inline constexpr int gridSide = 5;

// The points to try on the visible part of an element's frame (window space): its centre
// first, then the centres of the cells of a gridSide x gridSide grid over it, the cells nearest
// the centre first; each floored to whole points, without repeats. Nothing for a part without
// area (or with a NaN edge).
std::vector<WindowPoint> candidatePoints(const platform::Rect& visible);

// What the hit test found at a point, seen from the ref's element.
enum class Place {
    nothing,   // no element there, or the hit test failed
    element,   // the ref's element itself, or an element inside it
    ancestor,  // an element that holds the ref's element (the app hit-tests coarsely)
    cover,     // another element of the element's own window, lying over it
    elsewhere, // an element of another app or another window: the click blocker judges those
};

// Where a hit sits. `chain` is the ref's element and its ancestors up to its window, nearest
// first. A hit of the element's own app is walked up through its own ancestry (the hit and at
// most ClickTarget::maxAncestorDepth parents) until it meets the chain: meeting it at the
// element means inside it; the hit itself being on the chain means an ancestor; meeting it
// higher up means a cover within the window. A hit of another app, or whose ancestry never
// meets the chain, is elsewhere. Accessors: parent(e) -> optional<Element>, same(a, b) -> bool.
template <class Element, class Parent, class Same>
Place placeOf(const std::optional<Element>& hit, bool sameApp, const std::vector<Element>& chain,
              Parent&& parent, Same&& same) {
    if (!hit) return Place::nothing;
    if (!sameApp) return Place::elsewhere;
    std::optional<Element> current = hit;
    for (int depth = 0; current && depth <= ClickTarget::maxAncestorDepth; ++depth) {
        for (size_t link = 0; link < chain.size(); ++link) {
            if (!same(*current, chain[link])) continue;
            if (link == 0) return Place::element;
            return depth == 0 ? Place::ancestor : Place::cover;
        }
        current = parent(*current);
    }
    return Place::elsewhere;
}

// Click at this point of the window.
struct ClickAt {
    WindowPoint point;
    friend bool operator==(const ClickAt&, const ClickAt&) = default;
};

// No point tried reaches the element, and what lies over its centre is part of its own window:
// the caller names that (the hit at the first candidate) and clicks nothing.
struct CoveredInWindow {
    friend bool operator==(const CoveredInWindow&, const CoveredInWindow&) = default;
};

using Choice = std::variant<ClickAt, CoveredInWindow>;

// The point to click, asking `placeAt` about the candidates in order and only as far as needed.
// The centre (the first candidate) when its hit is the element, an ancestor or nothing (a hit
// test that cannot see into the element is no reason to refuse). Otherwise the first candidate
// whose hit is the element; failing that, the centre still when what lies there is elsewhere
// (the window checks then refuse it as they would any click there), or CoveredInWindow when it
// is a cover. Nothing is asked of an empty list, which gives CoveredInWindow.
Choice choose(const std::vector<WindowPoint>& candidates,
              const std::function<Place(const WindowPoint&)>& placeAt);

} // namespace dorvex::RefClick
