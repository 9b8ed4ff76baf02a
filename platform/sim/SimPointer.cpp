/*
 * Applies pointer effects to a SimTree by rewriting node attributes in place. Scrolling changes a
 * scroll area's offset, then layoutRows places every row and moves each row's descendants by the
 * same amount through placeRow and moveBy, and sets the scroll bars' values. Slider values and
 * text selections are computed from a node's frame and its string "AXValue", measured in
 * characterWidth columns over UTF-8 character starts. setAttribute is what all the writes go
 * through; it keeps attribute order by replacing an entry in place.
 */
#include "platform/sim/SimPointer.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace dorvex::platform::sim {
namespace {

constexpr std::string_view scrollBarRole = "AXScrollBar";
constexpr std::string_view sliderRole = "AXSlider";

// Every element below moves with its row, so a row's cells stay inside it.
void moveBy(SimTree& tree, uint32_t index, double dx, double dy) {
    SimNode& node = tree.nodes[index];
    if (const SimValue* position = explicitAttribute(node, "AXPosition")) {
        if (const auto* point = std::get_if<Point>(&position->value)) {
            setAttribute(node, "AXPosition", {Point{point->x + dx, point->y + dy}});
        }
    }
    for (uint32_t child : tree.nodes[index].children)
        moveBy(tree, child, dx, dy);
}

// A row without a frame of its own stood at the top of its area, as far as its elements'
// frames are concerned.
void placeRow(SimTree& tree, uint32_t row, Rect frame, Point top) {
    // A row without a frame counts as standing at `top`, the area's corner, so its children move
    // as if from there.
    const Point old = [&] {
        const std::optional<Rect> given = nodeFrame(tree.nodes[row]);
        return given ? Point{given->x, given->y} : top;
    }();
    for (uint32_t child : tree.nodes[row].children)
        moveBy(tree, child, frame.x - old.x, frame.y - old.y);
    setAttribute(tree.nodes[row], "AXPosition", {Point{frame.x, frame.y}});
    setAttribute(tree.nodes[row], "AXSize", {Size{frame.width, frame.height}});
}

// A value that is not a number, or is NaN or infinite, gives the fallback, so a slider's range is
// always finite.
double numberAttribute(const SimNode& node, std::string_view name, double fallback) {
    const SimValue* value = explicitAttribute(node, name);
    const auto* number = value ? std::get_if<AXNumber>(&value->value) : nullptr;
    return number && std::isfinite(number->value) ? number->value : fallback;
}

// The byte where each character starts, and the end.
std::vector<std::size_t> characterStarts(const std::string& text) {
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
    }
    starts.push_back(text.size());
    return starts;
}

// How many character widths the point lies right of the element's left edge.
double columnsAt(const SimNode& node, Point point) {
    std::optional<Rect> frame = nodeFrame(node);
    // Without a frame the left edge is x 0. The result is fractional, and negative for points left
    // of the element.
    return (point.x - (frame ? frame->x : 0)) / characterWidth;
}

// Every byte of 0x80 or above counts as a word character, so non-ASCII characters join words and
// only ASCII spaces and signs separate them.
bool wordCharacter(const std::string& text, std::size_t byte) {
    const auto c = static_cast<unsigned char>(text[byte]);
    return c >= 0x80 || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
           (c >= 'A' && c <= 'Z') || c == '_';
}

// `!(columns > 0)` also sends NaN to 0; a value at or past `last` gives `last`, and anything else
// is truncated. Example: 3.7 with last 5 gives 3.
std::size_t clampedIndex(double columns, std::size_t last) {
    if (!(columns > 0)) return 0;
    return columns >= static_cast<double>(last) ? last : static_cast<std::size_t>(columns);
}

} // namespace

// A help tag is recognised because its parent names it as `helpTag`, not by its role.
bool isRow(const SimTree& tree, uint32_t child) {
    const SimNode& node = tree.nodes[child];
    if (stringAttribute(node, "AXRole") == scrollBarRole) return false;
    return !(node.parent && tree.nodes[*node.parent].helpTag == child);
}

uint32_t rowCount(const SimTree& tree, uint32_t area) {
    const std::vector<uint32_t>& children = tree.nodes[area].children;
    return static_cast<uint32_t>(std::count_if(children.begin(), children.end(),
                                               [&](uint32_t child) { return isRow(tree, child); }));
}

// Does nothing unless the node has both a scroll state and a frame. Rows before the offset get a
// negative y and lie above the area. Example: frame y 0, height 100, 4 visible rows, offset 2:
// each row is 25 tall, row 0 is at y -50 and row 2 at y 0.
void layoutRows(SimTree& tree, uint32_t area) {
    const std::optional<SimScroll> scroll = tree.nodes[area].scroll;
    const std::optional<Rect> frame = nodeFrame(tree.nodes[area]);
    if (!scroll || !frame) return;
    const double height = frame->height / scroll->visibleRows;
    const std::vector<uint32_t> children = tree.nodes[area].children;
    int64_t row = 0;
    for (uint32_t child : children) {
        if (!isRow(tree, child)) continue;
        // Done in int64_t, so rows before the offset give a negative difference instead of
        // wrapping around.
        const double y = frame->y + static_cast<double>(row++ - scroll->offset) * height;
        placeRow(tree, child, {frame->x, y, frame->width, height}, {frame->x, frame->y});
    }
    // The scroll bar value is the offset over the largest possible offset. Example: 10 rows, 4
    // visible, offset 3: the most is 6 and the value is 0.5. When all rows fit, the most is 0 and
    // the value is 0.
    const int64_t most = std::max<int64_t>(row - scroll->visibleRows, 0);
    const double value = most == 0 ? 0 : static_cast<double>(scroll->offset) / most;
    for (uint32_t child : children) {
        if (stringAttribute(tree.nodes[child], "AXRole") == scrollBarRole) {
            setAttribute(tree.nodes[child], "AXValue", {AXNumber{value, false}});
        }
    }
}

bool scrollBy(SimTree& tree, uint32_t area, int64_t lines) {
    std::optional<SimScroll>& scroll = tree.nodes[area].scroll;
    if (!scroll) return false;
    const int64_t most = std::max<int64_t>(int64_t{rowCount(tree, area)} - scroll->visibleRows, 0);
    const auto offset = static_cast<uint32_t>(std::clamp<int64_t>(scroll->offset + lines, 0, most));
    if (offset == scroll->offset) return false;
    scroll->offset = offset;
    layoutRows(tree, area);
    return true;
}

std::optional<uint32_t> nearest(const SimTree& tree, uint32_t index,
                                const std::function<bool(const SimNode&)>& matches) {
    // Starts with the element itself and follows parent links until the root, whose parent is
    // empty, ends the loop.
    for (std::optional<uint32_t> at = index; at; at = tree.nodes[*at].parent) {
        if (matches(tree.nodes[*at])) return at;
    }
    return std::nullopt;
}

// Replaces the first entry with that name in place, so the given order is kept; a new name is
// appended at the end.
void setAttribute(SimNode& node, std::string_view name, SimValue value) {
    for (auto& [key, stored] : node.attributes) {
        if (key == name) {
            stored = std::move(value);
            return;
        }
    }
    node.attributes.emplace_back(std::string(name), std::move(value));
}

bool isSlider(const SimNode& node) {
    return stringAttribute(node, "AXRole") == sliderRole;
}

// A width or height of zero or less gives nothing. A vertical slider counts from its bottom, so
// the top edge gives the maximum. Example: a slider 200 wide and 20 tall at x 0, running from 0 to
// 100, gives 25 for a point at x 50.
std::optional<double> sliderValueAt(const SimNode& node, Point point) {
    const std::optional<Rect> frame = nodeFrame(node);
    if (!frame || !(frame->width > 0) || !(frame->height > 0)) return std::nullopt;
    const double minimum = numberAttribute(node, "AXMinValue", sliderMinimum);
    const double maximum = numberAttribute(node, "AXMaxValue", sliderMaximum);
    const double along = frame->width > frame->height ? (point.x - frame->x) / frame->width
                                                      : 1 - (point.y - frame->y) / frame->height;
    return minimum + (maximum - minimum) * std::clamp(along, 0.0, 1.0);
}

std::string textOf(const SimNode& node) {
    return stringAttribute(node, "AXValue").value_or("");
}

SimTextSelection wordAt(const SimNode& node, Point point) {
    const std::string text = textOf(node);
    const std::vector<std::size_t> starts = characterStarts(text);
    const std::size_t characters = starts.size() - 1;
    // Empty text gives an empty selection at 0; without this check, characters - 1 would wrap
    // around.
    if (characters == 0) return {0, 0};
    std::size_t first = clampedIndex(columnsAt(node, point), characters - 1);
    const bool word = wordCharacter(text, starts[first]);
    std::size_t last = first;
    while (first > 0 && wordCharacter(text, starts[first - 1]) == word)
        --first;
    while (last + 1 < characters && wordCharacter(text, starts[last + 1]) == word)
        ++last;
    return {starts[first], starts[last + 1]};
}

SimTextSelection wholeText(const SimNode& node) {
    return {0, textOf(node).size()};
}

// Columns are rounded, not truncated, to reach the nearest boundary, and clamped to the character
// count so the end boundary can be reached. The points may come in either order. Example: "hello"
// in a frame at x 0, from x 11 to x 30: columns 1.375 and 3.75 round to 1 and 4, giving bytes 1 to
// 4, "ell".
SimTextSelection textBetween(const SimNode& node, Point from, Point to) {
    const std::vector<std::size_t> starts = characterStarts(textOf(node));
    const std::size_t characters = starts.size() - 1;
    const std::size_t a = clampedIndex(std::round(columnsAt(node, from)), characters);
    const std::size_t b = clampedIndex(std::round(columnsAt(node, to)), characters);
    return {starts[std::min(a, b)], starts[std::max(a, b)]};
}

// The stored selection is clamped to the current text, with end no less than start. A selection
// left from a longer value therefore gives a shorter or empty string, and substr never gets a
// start past the end.
std::string selectedText(const SimNode& node) {
    if (!node.selection) return {};
    const std::string text = textOf(node);
    const std::size_t start = std::min(node.selection->start, text.size());
    const std::size_t end = std::clamp(node.selection->end, start, text.size());
    return text.substr(start, end - start);
}

} // namespace dorvex::platform::sim
