/*
 * Turns an element's visible rectangle into an ordered list of click points, then picks one using
 * injected hit-test answers. choose asks placeAt one point at a time, so a caller's hit tests run
 * only as far as the decision needs.
 */
#include "DorvexCore/RefClick.h"

#include <algorithm>
#include <cmath>

namespace dorvex::RefClick {

std::vector<WindowPoint> candidatePoints(const platform::Rect& visible) {
    // The test is written as a negated positive so that a NaN width or height also fails and gives
    // no points.
    if (!(visible.width > 0 && visible.height > 0) || std::isnan(visible.x) ||
        std::isnan(visible.y)) {
        return {};
    }
    struct Cell {
        int column;
        int row;
    };
    std::vector<Cell> cells;
    for (int row = 0; row < gridSide; ++row) {
        for (int column = 0; column < gridSide; ++column) {
            cells.push_back({column, row});
        }
    }
    const auto distance = [](const Cell& cell) {
        const int middle = gridSide / 2;
        return (cell.column - middle) * (cell.column - middle) +
               (cell.row - middle) * (cell.row - middle);
    };
    // The sort is stable, so cells at the same distance from the middle keep their row-major
    // order.
    std::stable_sort(cells.begin(), cells.end(),
                     [&](const Cell& a, const Cell& b) { return distance(a) < distance(b); });
    const auto at = [](double origin, double size, double fraction) {
        return static_cast<int64_t>(std::floor(origin + size * fraction));
    };
    std::vector<WindowPoint> points{
        {at(visible.x, visible.width, 0.5), at(visible.y, visible.height, 0.5)}};
    for (const Cell& cell : cells) {
        const WindowPoint point{at(visible.x, visible.width, (cell.column + 0.5) / gridSide),
                                at(visible.y, visible.height, (cell.row + 0.5) / gridSide)};
        // The middle cell's centre repeats the element's centre: for x 10 and width 100 both floor
        // to 60, so this find drops the second.
        if (std::find(points.begin(), points.end(), point) == points.end()) {
            points.push_back(point);
        }
    }
    return points;
}

Choice choose(const std::vector<WindowPoint>& candidates,
              const std::function<Place(const WindowPoint&)>& placeAt) {
    if (candidates.empty()) return CoveredInWindow{};
    const Place centre = placeAt(candidates.front());
    if (centre == Place::element || centre == Place::ancestor || centre == Place::nothing) {
        return ClickAt{candidates.front()};
    }
    // Index 0 is skipped because the centre's answer is already known and was not element.
    for (size_t i = 1; i < candidates.size(); ++i) {
        if (placeAt(candidates[i]) == Place::element) return ClickAt{candidates[i]};
    }
    if (centre == Place::elsewhere) return ClickAt{candidates.front()};
    return CoveredInWindow{};
}

} // namespace dorvex::RefClick
