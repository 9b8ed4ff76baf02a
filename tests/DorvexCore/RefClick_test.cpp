// Where a click by ref lands: the points tried over the element's visible part, what a hit test's
// answer means for the ref's element, and the point chosen (or the refusal) from those answers.
#include "DorvexCore/RefClick.h"

#include <cmath>
#include <gtest/gtest.h>
#include <map>

namespace dorvex::RefClick {
namespace {

using platform::Rect;

TEST(RefClick, CandidatesStartAtTheCentreAndSpreadOverTheVisiblePart) {
    const std::vector<WindowPoint> points = candidatePoints(Rect{100, 40, 100, 50});
    ASSERT_EQ(points.size(), 25u);
    // The centre, then the cells beside it, then those diagonally, then the outer ring.
    EXPECT_EQ(points[0], (WindowPoint{150, 65}));
    EXPECT_EQ(points[1], (WindowPoint{150, 55}));
    EXPECT_EQ(points[2], (WindowPoint{130, 65}));
    EXPECT_EQ(points[3], (WindowPoint{170, 65}));
    EXPECT_EQ(points[4], (WindowPoint{150, 75}));
    EXPECT_EQ(points[5], (WindowPoint{130, 55}));
    EXPECT_EQ(points.back(), (WindowPoint{190, 85}));
    for (const WindowPoint& point : points) {
        EXPECT_GE(point.x, 100);
        EXPECT_LT(point.x, 200);
        EXPECT_GE(point.y, 40);
        EXPECT_LT(point.y, 90);
    }

    struct Case {
        const char* name;
        Rect visible;
        size_t count;
        WindowPoint first;
    } cases[] = {
        {"a fractional frame floors as a click does", {10.5, 20.25, 31, 9}, 25, {26, 24}},
        {"a two-point element has few distinct points", {10, 10, 2, 2}, 4, {11, 11}},
        {"a one-point sliver", {10, 10, 1, 1}, 1, {10, 10}},
        {"a thin row", {0, 0, 300, 1}, 5, {150, 0}},
        {"no width", {10, 10, 0, 20}, 0, {}},
        {"a negative height", {10, 10, 5, -5}, 0, {}},
        {"a NaN edge", {std::nan(""), 10, 5, 5}, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<WindowPoint> found = candidatePoints(c.visible);
        EXPECT_EQ(found.size(), c.count);
        if (!found.empty()) {
            EXPECT_EQ(found.front(), c.first);
        }
    }
}

// A window (1) holding a toolbar (2) with the Keep button (3) and its label (4), a sheet (5)
// holding "Delete All" (6); another window of the app (7) with a field (8). The app element (0)
// holds both windows.
//
//   0 app ── 1 window ─┬─ 2 toolbar ── 3 Keep ── 4 label
//            │         └─ 5 sheet ──── 6 Delete All
//            └─ 7 window ── 8 field
TEST(RefClick, AHitIsPlacedByWhereItsAncestryMeetsTheElements) {
    const std::map<int, int> parents{{1, 0}, {2, 1}, {3, 2}, {4, 3},
                                     {5, 1}, {6, 5}, {7, 0}, {8, 7}};
    const auto parent = [&](int e) -> std::optional<int> {
        auto found = parents.find(e);
        if (found == parents.end()) return std::nullopt;
        return found->second;
    };
    const auto same = [](int a, int b) { return a == b; };
    const std::vector<int> keep{3, 2, 1}; // Keep and its ancestors up to its window
    struct Case {
        const char* name;
        std::optional<int> hit;
        bool sameApp;
        Place expected;
    } cases[] = {
        {"the element itself", 3, true, Place::element},
        {"its label", 4, true, Place::element},
        {"its toolbar", 2, true, Place::ancestor},
        {"its window", 1, true, Place::ancestor},
        {"the sheet's button", 6, true, Place::cover},
        {"the sheet", 5, true, Place::cover},
        {"another window of the app", 8, true, Place::elsewhere},
        {"the app element", 0, true, Place::elsewhere},
        {"another app", 6, false, Place::elsewhere},
        {"no element", std::nullopt, true, Place::nothing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(placeOf(c.hit, c.sameApp, keep, parent, same), c.expected);
    }
}

TEST(RefClick, AnAncestryThatLoopsOrRunsDeepStopsAtTheDepthLimit) {
    int reads = 0;
    const auto loop = [&](int e) -> std::optional<int> {
        ++reads;
        return e == 10 ? 11 : 10; // 10 and 11 name each other as parents
    };
    const std::vector<int> chain{3, 2, 1};
    EXPECT_EQ(
        placeOf(std::optional<int>(10), true, chain, loop, [](int a, int b) { return a == b; }),
        Place::elsewhere);
    EXPECT_EQ(reads, ClickTarget::maxAncestorDepth + 1);
}

TEST(RefClick, ThePointIsTheFirstThatReachesTheElementUnlessTheCentreIsClear) {
    const std::vector<WindowPoint> candidates{{50, 20}, {50, 10}, {30, 20}, {70, 20}};
    using P = Place;
    struct Case {
        const char* name;
        std::vector<Place> places; // the hit at each candidate, in order
        Choice expected;
        size_t asked;
    } cases[] = {
        {"the centre hits the element",
         {P::element, P::cover, P::cover, P::cover},
         ClickAt{{50, 20}},
         1},
        {"the centre hits an ancestor",
         {P::ancestor, P::element, P::element, P::element},
         ClickAt{{50, 20}},
         1},
        {"nothing answers at the centre",
         {P::nothing, P::cover, P::cover, P::cover},
         ClickAt{{50, 20}},
         1},
        {"a sheet over the centre, the element's edge visible",
         {P::cover, P::cover, P::ancestor, P::element},
         ClickAt{{70, 20}},
         4},
        {"a sheet over every point",
         {P::cover, P::cover, P::cover, P::cover},
         CoveredInWindow{},
         4},
        {"a sheet over the centre, only ancestors elsewhere",
         {P::cover, P::ancestor, P::nothing, P::ancestor},
         CoveredInWindow{},
         4},
        {"another window over the centre, the element visible beside it",
         {P::elsewhere, P::element, P::element, P::element},
         ClickAt{{50, 10}},
         2},
        {"another window over every point: the window checks refuse it",
         {P::elsewhere, P::elsewhere, P::cover, P::elsewhere},
         ClickAt{{50, 20}},
         4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        size_t asked = 0;
        const Choice choice = choose(candidates, [&](const WindowPoint& point) {
            EXPECT_EQ(point, candidates[asked]) << "asked in order";
            return c.places[asked++];
        });
        EXPECT_EQ(choice, c.expected);
        EXPECT_EQ(asked, c.asked);
    }
    EXPECT_EQ(choose({}, [](const WindowPoint&) { return P::element; }), Choice{CoveredInWindow{}});
}

} // namespace
} // namespace dorvex::RefClick
