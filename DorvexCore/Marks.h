#pragma once

// Numbered boxes drawn over a captured image, so that an agent looking at it can name what it
// sees by number (and so by the snapshot ref the number stands for). Pure pixel work over an
// RGBA buffer; the digits come from a tiny bitmap font of our own.
#include "platform/types/Displays.h"
#include "platform/types/Geometry.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace dorvex::Marks {

// One mark: its number and the box it frames, in the image's pixels.
struct Mark {
    int64_t n = 0;
    platform::Rect box;
};

// Where a mark's label went, in the image's pixels (whole pixels, inside the image).
struct Label {
    int64_t x = 0;
    int64_t y = 0;
    int64_t width = 0;
    int64_t height = 0;
    friend bool operator==(const Label&, const Label&) = default;
};

// The part of the rectangle inside a width x height image, in whole pixels; nothing when no
// pixel of it is inside.
std::optional<Label> clip(const platform::Rect& rect, int64_t width, int64_t height);

// The size of the label of number n at `scale` (pixels per font dot): its digits, one dot
// apart, with a dot of margin all round.
Label labelSize(int64_t n, int64_t scale);

// The dot scale readable on an image of this width: one more for every 500 pixels, 1 to 5
// (a label 7 pixels high below 500 pixels wide, 35 on a 2880-pixel capture).
int64_t scaleFor(int64_t imageWidth);

// Where each mark's label goes: the first of (above the box's top left, inside its top left,
// below its bottom left, inside its top right, inside its bottom left) that lies in the image
// and covers no label placed before it; when none does, the first that lies in the image,
// moved into it. In the marks' order.
std::vector<Label> placeLabels(const std::vector<Mark>& marks, int64_t width, int64_t height,
                               int64_t scale);

// Draws every mark on the RGBA image (4 bytes a pixel, rows top to bottom): the box's outline,
// two dots wide where it is inside the image, in the mark's colour, and its label, the number
// in white on that colour. Answers the labels as placed. An image whose buffer is smaller than
// its size says is left as it is.
std::vector<Label> draw(platform::Image& image, const std::vector<Mark>& marks);

} // namespace dorvex::Marks
