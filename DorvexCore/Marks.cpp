/*
 * Draws numbered, coloured outlines over an RGBA image. placeLabels first fixes every label's
 * position in the marks' order, checking each only against labels placed before it. draw then
 * outlines every clipped box and paints each label over the outlines at exactly the returned
 * positions. Outline and label take the same palette entry, chosen by the number modulo six.
 * Canvas writes through a reference to the image and clips every fill to its bounds, so boxes may
 * reach outside it.
 */
#include "DorvexCore/Marks.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

namespace dorvex::Marks {
namespace {

// Digits 0-9, three dots wide and five high: each row's three bits, left dot highest.
constexpr std::array<std::array<uint8_t, 5>, 10> digits = {{
    {7, 5, 5, 5, 7}, // 0
    {2, 6, 2, 2, 7}, // 1
    {7, 1, 7, 4, 7}, // 2
    {7, 1, 7, 1, 7}, // 3
    {5, 5, 7, 1, 1}, // 4
    {7, 4, 7, 1, 7}, // 5
    {7, 4, 7, 5, 7}, // 6
    {7, 1, 1, 1, 1}, // 7
    {7, 5, 7, 5, 7}, // 8
    {7, 5, 7, 1, 7}, // 9
}};

struct Colour {
    uint8_t r, g, b;
};
// Saturated colours that white digits read well on, and that stand out of most interfaces.
constexpr std::array<Colour, 6> palette = {{
    {214, 39, 40},  // red
    {31, 119, 180}, // blue
    {44, 140, 44},  // green
    {148, 73, 189}, // purple
    {200, 100, 0},  // orange
    {0, 128, 128},  // teal
}};

// Half-open rectangles: edges that only touch do not overlap. With a at x 0, width 10 and b at x
// 10, the test 10 < 10 fails.
bool overlaps(const Label& a, const Label& b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height &&
           b.y < a.y + a.height;
}

// The right and bottom edges may equal the image size, because they are exclusive.
bool inside(const Label& label, int64_t width, int64_t height) {
    return label.x >= 0 && label.y >= 0 && label.x + label.width <= width &&
           label.y + label.height <= height;
}

// Holds a reference, so it must not outlive the image. It indexes pixels as width*height*4 bytes,
// which draw checks before constructing one.
class Canvas {
public:
    explicit Canvas(platform::Image& image)
        : image_(image), width_(static_cast<int64_t>(image.width)),
          height_(static_cast<int64_t>(image.height)) {}

    // Clipped to the image, so a negative or off-image rectangle leaves the loops empty. Each
    // pixel is written fully opaque at byte offset (row*width+left)*4.
    void fill(int64_t x, int64_t y, int64_t w, int64_t h, Colour colour) {
        const int64_t left = std::max<int64_t>(x, 0);
        const int64_t top = std::max<int64_t>(y, 0);
        const int64_t right = std::min(x + w, width_);
        const int64_t bottom = std::min(y + h, height_);
        for (int64_t row = top; row < bottom; ++row) {
            uint8_t* pixel = image_.pixels.data() + (row * width_ + left) * 4;
            for (int64_t column = left; column < right; ++column, pixel += 4) {
                pixel[0] = colour.r;
                pixel[1] = colour.g;
                pixel[2] = colour.b;
                pixel[3] = 255;
            }
        }
    }

    // Four bars along the edges, each clipped separately; they overlap at the corners.
    void outline(const Label& box, int64_t thickness, Colour colour) {
        fill(box.x, box.y, box.width, thickness, colour);
        fill(box.x, box.y + box.height - thickness, box.width, thickness, colour);
        fill(box.x, box.y, thickness, box.height, colour);
        fill(box.x + box.width - thickness, box.y, thickness, box.height, colour);
    }

    // The whole label is filled first, then digits start one dot in and one dot down. Each glyph
    // is three dots wide with a one-dot gap, and bit 2 of a row is its left column. At scale 2, 12
    // gets an 18x14 label, with "1" at x+2 and "2" at x+10.
    void number(const Label& label, int64_t n, int64_t scale, Colour background) {
        fill(label.x, label.y, label.width, label.height, background);
        const std::string text = std::to_string(n);
        int64_t x = label.x + scale;
        for (char c : text) {
            const auto& glyph = digits[static_cast<size_t>(c - '0')];
            for (int64_t row = 0; row < 5; ++row) {
                for (int64_t column = 0; column < 3; ++column) {
                    if ((glyph[static_cast<size_t>(row)] >> (2 - column)) & 1) {
                        fill(x + column * scale, label.y + scale + row * scale, scale, scale,
                             Colour{255, 255, 255});
                    }
                }
            }
            x += 4 * scale;
        }
    }

private:
    platform::Image& image_;
    int64_t width_;
    int64_t height_;
};

} // namespace

// NaN or infinite coordinates give nothing. Flooring the left and top and ceiling the right and
// bottom keeps partly covered pixels: x 10.5 with width 5 in a 100-wide image gives x 10 and width
// 6.
std::optional<Label> clip(const platform::Rect& rect, int64_t width, int64_t height) {
    if (!std::isfinite(rect.x) || !std::isfinite(rect.y) || !std::isfinite(rect.width) ||
        !std::isfinite(rect.height)) {
        return std::nullopt;
    }
    const double left = std::max(rect.x, 0.0);
    const double top = std::max(rect.y, 0.0);
    const double right = std::min(rect.x + rect.width, static_cast<double>(width));
    const double bottom = std::min(rect.y + rect.height, static_cast<double>(height));
    const auto x = static_cast<int64_t>(std::floor(left));
    const auto y = static_cast<int64_t>(std::floor(top));
    const auto r = static_cast<int64_t>(std::ceil(right));
    const auto b = static_cast<int64_t>(std::ceil(bottom));
    if (r <= x || b <= y) return std::nullopt;
    return Label{x, y, r - x, b - y};
}

// A negative n is counted as 0, one digit. 123 at scale 1 is (3*4+1) by 7, so 13x7.
Label labelSize(int64_t n, int64_t scale) {
    const auto count = static_cast<int64_t>(std::to_string(std::max<int64_t>(n, 0)).size());
    return Label{0, 0, (count * 4 + 1) * scale, 7 * scale};
}

// Integer division: 499 gives 1, 500 gives 2, and 2880 gives 6, clamped to 5.
int64_t scaleFor(int64_t imageWidth) {
    return std::clamp<int64_t>(imageWidth / 500 + 1, 1, 5);
}

std::vector<Label> placeLabels(const std::vector<Mark>& marks, int64_t width, int64_t height,
                               int64_t scale) {
    std::vector<Label> placed;
    placed.reserve(marks.size());
    for (const Mark& mark : marks) {
        const Label size = labelSize(mark.n, scale);
        // A box wholly outside the image becomes an empty label at the origin, and candidates are
        // measured from there.
        const Label box = clip(mark.box, width, height).value_or(Label{});
        const std::array<Label, 5> candidates = {{
            {box.x, box.y - size.height, size.width, size.height},
            {box.x, box.y, size.width, size.height},
            {box.x, box.y + box.height, size.width, size.height},
            {box.x + box.width - size.width, box.y, size.width, size.height},
            {box.x, box.y + box.height - size.height, size.width, size.height},
        }};
        std::optional<Label> chosen;
        for (const Label& candidate : candidates) {
            if (!inside(candidate, width, height)) continue;
            if (std::none_of(placed.begin(), placed.end(),
                             [&](const Label& other) { return overlaps(candidate, other); })) {
                chosen = candidate;
                break;
            }
        }
        // The fallback starts from the inside-top-left spot and is clamped into the image, at 0
        // when the label is larger than the image. It may overlap earlier labels.
        if (!chosen) {
            Label moved = candidates[1];
            moved.x = std::clamp<int64_t>(moved.x, 0, std::max<int64_t>(width - moved.width, 0));
            moved.y = std::clamp<int64_t>(moved.y, 0, std::max<int64_t>(height - moved.height, 0));
            chosen = moved;
        }
        placed.push_back(*chosen);
    }
    return placed;
}

std::vector<Label> draw(platform::Image& image, const std::vector<Mark>& marks) {
    const auto width = static_cast<int64_t>(image.width);
    const auto height = static_cast<int64_t>(image.height);
    // The size check comes before any write, so a short buffer is neither drawn on nor given
    // labels.
    if (image.pixels.size() < image.width * image.height * 4) return {};
    const int64_t scale = scaleFor(width);
    std::vector<Label> labels = placeLabels(marks, width, height, scale);
    Canvas canvas(image);
    // Every outline first, then every label, so no outline crosses a number.
    for (const Mark& mark : marks) {
        if (std::optional<Label> box = clip(mark.box, width, height)) {
            // Thickness is min(2*scale, 4): 2 at scale 1, and 4 from scale 2 up. Number 7 takes
            // palette entry 7 % 6 = 1.
            canvas.outline(*box, std::min<int64_t>(2 * scale, 4),
                           palette[static_cast<size_t>(mark.n) % palette.size()]);
        }
    }
    // labels has one entry per mark in the same order, so labels[i] belongs to marks[i].
    for (size_t i = 0; i < marks.size(); ++i) {
        canvas.number(labels[i], marks[i].n, scale,
                      palette[static_cast<size_t>(marks[i].n) % palette.size()]);
    }
    return labels;
}

} // namespace dorvex::Marks
