/*
 * Tests the hover, scroll, click and drag gestures against a fake desktop that records every
 * posted step, moves a simulated pointer and advances a clock only when a gesture sleeps. Each
 * gesture posts a move to its point first and goes on only once the pointer reads there. The fake
 * can stop following moves after a set count, optionally reporting no pointer at all, so the tests
 * reach both the not-at-point refusal and a drag cut short. Expectations compare the posted steps,
 * their order and the time slept.
 */
#include "DorvexCore/MouseGesture.h"

#include <gtest/gtest.h>
#include <numeric>
#include <vector>

namespace dorvex {
namespace {

using Kind = MouseGestureStep::Kind;
using platform::Point;

// The drag from here to end spans 300 in x and 60 in y, the figures behind the cut-short
// expectations below.
const Point start{100, 200};
const Point end{400, 260};

// A pointer that goes where moves and drags send it, until it freezes after `followMoves`
// of them (or is unreadable); a clock that moves only when slept on.
struct FakeDesktop {
    // Starts away from zero and is advanced only by the sleep operation, so every second that
    // passes is one the gesture chose to wait.
    double clock = 50;
    double slept = 0;
    // Large enough that the pointer never freezes in these tests.
    int followMoves = 1 << 30;
    bool unreadableWhenFrozen = false;
    // Counts move and drag steps alike, so followMoves = 5 lets the start move and four drag moves
    // land.
    int moves = 0;
    // Starts at (0, 0), so a gesture whose move never lands reads (0, 0), the point expected in
    // its refusal.
    std::optional<Point> pointer = Point{0, 0};
    std::vector<MouseGestureStep> posted;

    // The callbacks post a step, read the pointer, sleep and read the clock, each working on this
    // fake's fields.
    MouseGesture::Operations operations() {
        return {[this](const MouseGestureStep& step) {
                    posted.push_back(step);
                    // Presses, releases and wheel turns never move the pointer.
                    if (step.kind != Kind::move && step.kind != Kind::drag) return;
                    if (++moves <= followMoves) {
                        pointer = step.point;
                    } else if (unreadableWhenFrozen) {
                        // Otherwise the pointer stays where the last followed move left it.
                        pointer = std::nullopt;
                    }
                },
                [this] { return pointer; },
                [this](double seconds) {
                    clock += seconds;
                    slept += seconds;
                },
                [this] { return clock; }};
    }
    // Keeps the posted steps of one kind in the order they were posted.
    std::vector<MouseGestureStep> of(Kind kind) const {
        std::vector<MouseGestureStep> found;
        for (const MouseGestureStep& step : posted)
            if (step.kind == kind) found.push_back(step);
        return found;
    }
};

TEST(MouseGesture, NothingButTheMoveIsPostedWhenThePointerNeverArrives) {
    // The unary + turns each captureless lambda into a function pointer, so the list has one
    // element type.
    const auto gestures = {
        +[](const MouseGesture::Operations& o) { return MouseGesture::hover(start, o); },
        +[](const MouseGesture::Operations& o) { return MouseGesture::scroll(start, 5, 2, o); },
        +[](const MouseGesture::Operations& o) { return MouseGesture::click(start, 2, o); },
        +[](const MouseGesture::Operations& o) { return MouseGesture::drag(start, end, 0.3, o); },
    };
    for (auto gesture : gestures) {
        FakeDesktop desktop;
        // With zero moves followed, even the first move leaves the pointer at (0, 0).
        desktop.followMoves = 0;
        MouseGestureOutcome outcome = gesture(desktop.operations());
        EXPECT_EQ(outcome, MouseGestureOutcome(MouseCursorNotAtPoint{Point{0, 0}}));
        ASSERT_EQ(desktop.posted.size(), 1u);
        EXPECT_EQ(desktop.posted[0], (MouseGestureStep{Kind::move, start}));
        // The tolerance absorbs rounding in the summed sleeps.
        EXPECT_GE(desktop.slept, MouseClick::deadline - 1e-9) << "it waited the click's deadline";
    }
}

TEST(MouseGesture, HoverMovesAndWaitsWithoutPressing) {
    FakeDesktop desktop;
    EXPECT_EQ(MouseGesture::hover(start, desktop.operations()),
              MouseGestureOutcome(MouseGestureDone{}));
    EXPECT_EQ(desktop.posted, (std::vector<MouseGestureStep>{{Kind::move, start}}));
}

// A real wheel sends a few lines at a time; one event of a thousand lines is dropped or
// clamped by many apps.
TEST(MouseGesture, ScrollTurnsTheWheelInNotchSizedEventsAtThePoint) {
    // The cases show notches of at most three lines, each event on one axis, vertical before
    // horizontal: 7 becomes 3, 3, 1 and (1, -5) becomes (1, 0), (0, -3), (0, -2); no lines posts
    // no wheel event.
    struct Case {
        int32_t linesY;
        int32_t linesX;
        std::vector<std::pair<int32_t, int32_t>> wheel; // (y, x) per event
    } cases[] = {
        {1, 0, {{1, 0}}},
        {3, 0, {{3, 0}}},
        {7, 0, {{3, 0}, {3, 0}, {1, 0}}},
        {-4, 0, {{-3, 0}, {-1, 0}}},
        {0, 2, {{0, 2}}},
        {0, -6, {{0, -3}, {0, -3}}},
        {1, -5, {{1, 0}, {0, -3}, {0, -2}}},
        {0, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.linesY) + "," + std::to_string(c.linesX));
        FakeDesktop desktop;
        ASSERT_EQ(MouseGesture::scroll(start, c.linesY, c.linesX, desktop.operations()),
                  MouseGestureOutcome(MouseGestureDone{}));
        ASSERT_EQ(desktop.posted.front(), (MouseGestureStep{Kind::move, start}));
        std::vector<std::pair<int32_t, int32_t>> wheel;
        for (const MouseGestureStep& step : desktop.of(Kind::wheel)) {
            EXPECT_EQ(step.point, start);
            wheel.emplace_back(step.linesY, step.linesX);
        }
        EXPECT_EQ(wheel, c.wheel);
        // One for the opening move plus one per wheel event; any press or release would break the
        // count.
        EXPECT_EQ(desktop.posted.size(), 1 + c.wheel.size()) << "nothing but move and wheel";
    }
    // The largest turn the wire allows, in whole notches and nothing lost.
    FakeDesktop desktop;
    // Each event keeps its combined lines within linesPerWheelEvent while the sums still reach
    // -1000 and 1000.
    MouseGesture::scroll(start, -1000, 1000, desktop.operations());
    int64_t y = 0, x = 0;
    for (const MouseGestureStep& step : desktop.of(Kind::wheel)) {
        EXPECT_LE(std::abs(step.linesY) + std::abs(step.linesX), MouseGesture::linesPerWheelEvent);
        y += step.linesY;
        x += step.linesX;
    }
    EXPECT_EQ(y, -1000);
    EXPECT_EQ(x, 1000);
}

TEST(MouseGesture, MultiClicksCarryTheirClickStateBackToBack) {
    for (int count : {1, 2, 3}) {
        SCOPED_TRACE(count);
        FakeDesktop desktop;
        ASSERT_EQ(MouseGesture::click(start, count, desktop.operations()),
                  MouseGestureOutcome(MouseGestureDone{}));
        std::vector<MouseGestureStep> expected{{Kind::move, start}};
        // Click n carries click state n, its press and release posted back to back with no move
        // between clicks.
        for (int state = 1; state <= count; ++state) {
            expected.push_back({Kind::press, start, state});
            expected.push_back({Kind::release, start, state});
        }
        EXPECT_EQ(desktop.posted, expected);
    }
}

TEST(MouseGesture, ADragPressesAtTheStartMovesOverItsDurationAndReleasesAtTheEnd) {
    struct Case {
        double seconds;
        // The cases fit one drag move per started 0.016 s, at least one: 0.3 / 0.016 = 18.75 gives
        // 19, 0.017 gives 2, 0 and 0.016 give 1, and 10 gives 625.
        size_t moves;
    } cases[] = {{0.3, 19}, {0, 1}, {0.016, 1}, {0.017, 2}, {10, 625}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        FakeDesktop desktop;
        ASSERT_EQ(MouseGesture::drag(start, end, c.seconds, desktop.operations()),
                  MouseGestureOutcome(MouseGestureDone{}));
        ASSERT_GE(desktop.posted.size(), 4u);
        EXPECT_EQ(desktop.posted[0], (MouseGestureStep{Kind::move, start}));
        EXPECT_EQ(desktop.posted[1], (MouseGestureStep{Kind::press, start}));
        EXPECT_EQ(desktop.posted.back(), (MouseGestureStep{Kind::release, end}));
        std::vector<MouseGestureStep> drags = desktop.of(Kind::drag);
        EXPECT_EQ(drags.size(), c.moves);
        EXPECT_EQ(drags.back().point, end);
        for (size_t i = 1; i < drags.size(); ++i) {
            EXPECT_GT(drags[i].point.x, drags[i - 1].point.x) << "moving along, never back";
        }
        // The start move, the press, the drag moves and the release.
        EXPECT_EQ(desktop.posted.size(), 3 + c.moves);
        // The moves took the duration; waiting for the pointer adds only the settle pauses.
        EXPECT_NEAR(desktop.slept, c.seconds + 2 * MouseClick::settle, 1e-9);
    }
}

// A user grabbing the mouse mid-drag must not leave the button held down.
TEST(MouseGesture, APointerThatStopsFollowingMidDragIsStillReleased) {
    struct Case {
        const char* name;
        bool unreadable;
        std::optional<Point> cursor;
        Point releasedAt;
    } cases[] = {
        // The start move and four drag moves arrived: released where the fifth left it.
        {"frozen", false, Point{100 + 300 * 4 / 19.0, 200 + 60 * 4 / 19.0},
         Point{100 + 300 * 4 / 19.0, 200 + 60 * 4 / 19.0}},
        {"unreadable", true, std::nullopt, end},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDesktop desktop;
        // The fifth drag move and all later ones leave the pointer at 4/19 of the way.
        desktop.followMoves = 5;
        desktop.unreadableWhenFrozen = c.unreadable;
        MouseGestureOutcome outcome = MouseGesture::drag(start, end, 0.3, desktop.operations());
        ASSERT_TRUE(std::holds_alternative<MouseDragCutShort>(outcome));
        const MouseDragCutShort& cut = std::get<MouseDragCutShort>(outcome);
        ASSERT_EQ(cut.cursor.has_value(), c.cursor.has_value());
        if (c.cursor) {
            EXPECT_NEAR(cut.cursor->x, c.cursor->x, 1e-9);
            EXPECT_NEAR(cut.cursor->y, c.cursor->y, 1e-9);
        }
        // The release lands where the cursor last read, or at end when it could not be read.
        EXPECT_EQ(cut.releasedAt, cut.cursor.value_or(end));
        // Exactly one press and one release, the release last, whatever cut the drag short.
        EXPECT_EQ(desktop.of(Kind::press).size(), 1u);
        ASSERT_EQ(desktop.of(Kind::release).size(), 1u);
        EXPECT_EQ(desktop.posted.back().kind, Kind::release);
        EXPECT_EQ(desktop.posted.back().point, cut.releasedAt);
    }
}

} // namespace
} // namespace dorvex
