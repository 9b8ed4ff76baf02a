#include "DorvexCore/MouseGesture.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace dorvex::MouseGesture {
namespace {

using Kind = MouseGestureStep::Kind;
using platform::Point;

bool arrived(const std::optional<Point>& cursor, Point at) {
    return cursor && std::fabs(cursor->x - at.x) <= MouseClick::tolerance &&
           std::fabs(cursor->y - at.y) <= MouseClick::tolerance;
}

// Waits, as a click does, for the pointer just sent to `at`: nothing when it arrived, else the
// last reading.
std::optional<MouseCursorNotAtPoint> awaitPointer(Point at, const Operations& operations) {
    const double start = operations.now();
    operations.sleep(MouseClick::settle);
    std::optional<Point> cursor = operations.cursor();
    for (int polls = 0; !arrived(cursor, at); ++polls) {
        if (operations.now() - start >= MouseClick::deadline || polls == MouseClick::maxPolls) {
            return MouseCursorNotAtPoint{cursor};
        }
        operations.sleep(MouseClick::pollInterval);
        cursor = operations.cursor();
    }
    return std::nullopt;
}

std::optional<MouseCursorNotAtPoint> moveAndAwait(Point at, const Operations& operations) {
    operations.post({Kind::move, at});
    return awaitPointer(at, operations);
}

// Whole wheel events of at most linesPerWheelEvent lines, in the sign of the total.
void turnWheel(int32_t lines, bool vertical, Point at, const Operations& operations, bool& first) {
    int64_t left = lines;
    while (left != 0) {
        const int64_t step = std::clamp<int64_t>(left, -linesPerWheelEvent, linesPerWheelEvent);
        if (!first) operations.sleep(wheelPause);
        first = false;
        MouseGestureStep wheel{Kind::wheel, at};
        (vertical ? wheel.linesY : wheel.linesX) = static_cast<int32_t>(step);
        operations.post(wheel);
        left -= step;
    }
}

} // namespace

MouseGestureOutcome hover(Point at, const Operations& operations) {
    if (auto missed = moveAndAwait(at, operations)) return *missed;
    return MouseGestureDone{};
}

MouseGestureOutcome scroll(Point at, int32_t linesY, int32_t linesX, const Operations& operations) {
    if (auto missed = moveAndAwait(at, operations)) return *missed;
    bool first = true;
    turnWheel(linesY, true, at, operations, first);
    turnWheel(linesX, false, at, operations, first);
    return MouseGestureDone{};
}

MouseGestureOutcome click(Point at, int clickCount, const Operations& operations) {
    if (auto missed = moveAndAwait(at, operations)) return *missed;
    const int count = std::clamp(clickCount, 1, maxClickCount);
    for (int state = 1; state <= count; ++state) {
        operations.post({Kind::press, at, state});
        operations.post({Kind::release, at, state});
    }
    return MouseGestureDone{};
}

MouseGestureOutcome drag(Point from, Point to, double seconds, const Operations& operations) {
    if (auto missed = moveAndAwait(from, operations)) return *missed;
    operations.post({Kind::press, from});
    // From here on every path ends in the release: a held button is never left behind.
    const double duration = std::isfinite(seconds) && seconds > 0 ? seconds : 0;
    const int moves =
        std::clamp(static_cast<int>(std::ceil(duration / dragFrame)), 1, maxDragMoves);
    for (int i = 1; i <= moves; ++i) {
        if (duration > 0) operations.sleep(duration / moves);
        const double t = static_cast<double>(i) / moves;
        operations.post(
            {Kind::drag, Point{from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t}});
    }
    if (std::optional<MouseCursorNotAtPoint> missed = awaitPointer(to, operations)) {
        const Point releasedAt = missed->cursor.value_or(to);
        operations.post({Kind::release, releasedAt});
        return MouseDragCutShort{missed->cursor, releasedAt};
    }
    operations.post({Kind::release, to});
    return MouseGestureDone{};
}

} // namespace dorvex::MouseGesture
