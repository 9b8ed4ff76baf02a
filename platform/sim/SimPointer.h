#pragma once

// What the simulated pointer does to one application's tree: scroll areas and their rows,
// sliders, and text selected at points. Pure: the desktop finds the elements and logs.
#include "platform/sim/SimElementTree.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace dorvex::platform::sim {

// Text is one line of characters of one width, from the element's left edge.
inline constexpr double characterWidth = 8;
// A help tag sits this far below its element, this tall, as wide as its text plus a margin.
inline constexpr double helpTagGap = 4;
inline constexpr double helpTagHeight = 20;
// A slider without "AXMinValue" or "AXMaxValue" runs over these.
inline constexpr double sliderMinimum = 0;
inline constexpr double sliderMaximum = 100;

// A child of a scroll area that is one of its rows: neither a scroll bar nor a help tag.
bool isRow(const SimTree& tree, uint32_t child);
uint32_t rowCount(const SimTree& tree, uint32_t area);
// Puts every row of a scroll area where its offset shows it, each row's elements moving with it
// (rows out of view lie above or below the area), and sets its scroll bars' values: the offset
// over the most it can be, 0 to 1.
void layoutRows(SimTree& tree, uint32_t area);
// Scrolls by whole rows (positive: down), clamped to the rows there are; true when it moved.
bool scrollBy(SimTree& tree, uint32_t area, int64_t lines);

// The nearest of the element and its ancestors that matches.
std::optional<uint32_t> nearest(const SimTree& tree, uint32_t index,
                                const std::function<bool(const SimNode&)>& matches);

void setAttribute(SimNode& node, std::string_view name, SimValue value);

bool isSlider(const SimNode& node);
// The value a slider takes with the pointer at the point: from "AXMinValue" to "AXMaxValue"
// along its frame, left to right when it is wider than tall, else bottom to top, clamped to
// its ends. Nothing for a slider without a frame.
std::optional<double> sliderValueAt(const SimNode& node, Point point);

// The string "AXValue" of the element, else empty.
std::string textOf(const SimNode& node);
// The word (or run of spaces and signs) under the point.
SimTextSelection wordAt(const SimNode& node, Point point);
SimTextSelection wholeText(const SimNode& node);
// The text between the character boundaries nearest to the two points.
SimTextSelection textBetween(const SimNode& node, Point from, Point to);
std::string selectedText(const SimNode& node);

} // namespace dorvex::platform::sim
