#pragma once

// The pointer gestures beyond a single click: hover, wheel scrolling, dragging and multi-clicks.
// Each moves the pointer first and presses or turns nothing until the system reports it at the
// point, as a click does. Pure: posting, the pointer, sleeping and the clock are injected.
#include "DorvexCore/MouseClick.h"
#include "platform/types/Geometry.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <variant>

namespace dorvex {

// One event of a gesture. Moves and drags carry the point; presses and releases the point and
// which click of a multi-click they are; a wheel turn its lines (positive: down, right).
struct MouseGestureStep {
    enum class Kind { move, press, release, drag, wheel };
    Kind kind = Kind::move;
    platform::Point point;
    int64_t clickState = 1;
    int32_t linesY = 0;
    int32_t linesX = 0;
    friend bool operator==(const MouseGestureStep&, const MouseGestureStep&) = default;
};

struct MouseGestureDone {
    friend bool operator==(const MouseGestureDone&, const MouseGestureDone&) = default;
};

// A drag whose pointer stopped following after the press: the button was released anyway, where
// the pointer last was (the end point when it could not be read).
struct MouseDragCutShort {
    std::optional<platform::Point> cursor;
    platform::Point releasedAt;
    friend bool operator==(const MouseDragCutShort&, const MouseDragCutShort&) = default;
};

// MouseCursorNotAtPoint: the pointer never reached the first point; nothing was pressed.
using MouseGestureOutcome =
    std::variant<MouseGestureDone, MouseCursorNotAtPoint, MouseDragCutShort>;

namespace MouseGesture {

// A real wheel sends a few lines per notch; apps that drop large deltas still take these.
inline constexpr int32_t linesPerWheelEvent = 3;
inline constexpr double wheelPause = 0.008; // seconds between wheel events
// Intermediate moves of a drag: one per frame of this length, at least one, at most maxDragMoves.
inline constexpr double dragFrame = 0.016;
inline constexpr int maxDragMoves = 625;
inline constexpr int maxClickCount = 3;

struct Operations {
    std::function<void(const MouseGestureStep&)> post;
    std::function<std::optional<platform::Point>()> cursor;
    std::function<void(double seconds)> sleep;
    std::function<double()> now; // monotonic seconds
};

// Moves the pointer to the point and waits for it there (the click's settle, poll, deadline and
// tolerance). Nothing else is posted.
MouseGestureOutcome hover(platform::Point at, const Operations& operations);

// Moves and waits as hover does, then posts the lines as wheel events of at most
// linesPerWheelEvent lines each (vertical ones first), a short pause between them.
MouseGestureOutcome scroll(platform::Point at, int32_t linesY, int32_t linesX,
                           const Operations& operations);

// Moves and waits as hover does, then posts clickCount (1 to maxClickCount) presses and releases,
// each pair carrying its click state, with nothing between them.
MouseGestureOutcome click(platform::Point at, int clickCount, const Operations& operations);

// Moves to `from` and waits; presses there only once the pointer arrived; posts drag moves
// along the straight line to `to` over `seconds`; waits for the pointer at `to`; releases. Once
// the press was posted the release always is: at `to` when the pointer arrived there, otherwise
// where it last was read.
MouseGestureOutcome drag(platform::Point from, platform::Point to, double seconds,
                         const Operations& operations);

} // namespace MouseGesture
} // namespace dorvex
