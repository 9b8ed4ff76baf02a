/*
 * Checks the drawing of numbered marks onto an image: clipping a mark's rectangle to whole pixels,
 * drawing each number in a dot font beside its box, placing labels inside the image without
 * overlap, choosing a dot scale from the image size, and leaving alone a buffer shorter than its
 * size claims. The helpers build an all-zero image with four bytes per pixel and read single
 * pixels back, so assertions compare exact dot patterns.
 */
#include "DorvexCore/Marks.h"

#include <gtest/gtest.h>
#include <string>

namespace dorvex::Marks {
namespace {

// Every byte starts at zero, so any pixel whose fourth byte is 255 afterwards was written by the
// drawing code.
platform::Image blank(size_t width, size_t height) {
    platform::Image image;
    image.width = width;
    image.height = height;
    image.pixels.assign(width * height * 4, 0);
    return image;
}

bool white(const platform::Image& image, int64_t x, int64_t y) {
    // Pixels are row-major with four bytes each: x 2, y 1 in a width-10 image starts at byte
    // (1*10+2)*4 = 48. There is no bounds check, so callers keep coordinates inside the image.
    const uint8_t* pixel = image.pixels.data() + (y * static_cast<int64_t>(image.width) + x) * 4;
    return pixel[0] == 255 && pixel[1] == 255 && pixel[2] == 255;
}

bool painted(const platform::Image& image, int64_t x, int64_t y) {
    // Only the fourth byte is checked, which blank() leaves at 0, so a painted pixel is found
    // whatever its colour.
    return image.pixels[static_cast<size_t>((y * static_cast<int64_t>(image.width) + x) * 4 + 3)] ==
           255;
}

// The label's dots as text rows ('#' white, '.' not), read at one pixel per dot.
std::vector<std::string> dots(const platform::Image& image, const Label& label) {
    std::vector<std::string> rows;
    for (int64_t y = label.y; y < label.y + label.height; ++y) {
        std::string row;
        for (int64_t x = label.x; x < label.x + label.width; ++x) {
            row += white(image, x, y) ? '#' : '.';
        }
        rows.push_back(row);
    }
    return rows;
}

// Fractional edges widen outward to whole pixels: x 10.5 with width 5 ends at 15.5, giving columns
// 10 to 15, width 6. Parts outside the 100 by 100 image are cut off. A rectangle wholly outside,
// of zero width or of infinite width yields nothing.
TEST(Marks, ClipKeepsWholePixelsInsideTheImage) {
    struct Case {
        platform::Rect rect;
        std::optional<Label> expected;
    } cases[] = {
        {{10, 20, 30, 40}, Label{10, 20, 30, 40}},
        {{10.5, 20.2, 5, 5}, Label{10, 20, 6, 6}},
        {{-10, -10, 30, 30}, Label{0, 0, 20, 20}},
        {{90, 90, 30, 30}, Label{90, 90, 10, 10}},
        {{100, 10, 5, 5}, std::nullopt},
        {{-20, 10, 20, 5}, std::nullopt},
        {{10, 10, 0, 5}, std::nullopt},
        {{10, 10, 1.0 / 0.0, 5}, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(clip(c.rect, 100, 100), c.expected) << c.rect.x << "," << c.rect.y;
    }
}

TEST(Marks, DigitsAreDrawnReadablyInTheLabel) {
    platform::Image image = blank(200, 100);
    const std::vector<Label> labels =
        draw(image, {Mark{7, {50, 40, 60, 30}}, Mark{10, {120, 40, 40, 20}}});
    ASSERT_EQ(labels.size(), 2u);
    // Above the box's top left, one dot per pixel on an image this narrow.
    EXPECT_EQ(labels[0], (Label{50, 33, 5, 7}));
    EXPECT_EQ(dots(image, labels[0]), (std::vector<std::string>{".....", ".###.", "...#.", "...#.",
                                                                "...#.", "...#.", "....."}));
    // Mark 10's label holds two digits side by side, nine dots wide against five for one digit,
    // with a blank border around the digits.
    EXPECT_EQ(dots(image, labels[1]),
              (std::vector<std::string>{".........", "..#..###.", ".##..#.#.", "..#..#.#.",
                                        "..#..#.#.", ".###.###.", "........."}));
    // The box's outline is painted, its inside is not.
    EXPECT_TRUE(painted(image, 50, 50));
    // (109, 69) is the bottom-right pixel of the box spanning x 50 to 109 and y 40 to 69, and (50,
    // 50) lies on its left edge.
    EXPECT_TRUE(painted(image, 109, 69));
    EXPECT_FALSE(painted(image, 80, 55));
}

// Labels are placed at scale 1 in a 100 by 100 image, in mark order. A label first goes above the
// box's top left, at y 20 - 7 = 13. If that spot leaves the image or overlaps an earlier label,
// the next spot is tried: inside top left, then below, then inside top right at x 10 + 40 - 5 =
// 45.
TEST(Marks, LabelsStayInsideTheImageAndAvoidEachOther) {
    struct Case {
        const char* what;
        std::vector<Mark> marks;
        std::vector<Label> expected;
    } cases[] = {
        {"a box at the top edge: its label goes inside",
         {Mark{1, {10, 0, 50, 20}}},
         {Label{10, 0, 5, 7}}},
        {"two boxes side by side share no label spot",
         {Mark{1, {10, 20, 50, 20}}, Mark{2, {12, 20, 50, 20}}},
         {Label{10, 13, 5, 7}, Label{12, 20, 5, 7}}},
        {"a box past the right edge: the label goes inside its top right",
         {Mark{123, {98, 50, 30, 20}}},
         {Label{87, 50, 13, 7}}},
        {"a box too small for any spot: the label is moved into the image",
         {Mark{1, {0, 0, 100, 100}}, Mark{2, {96, 96, 4, 4}}},
         {Label{0, 0, 5, 7}, Label{95, 93, 5, 7}}},
        {"stacked boxes: below, then inside right",
         {Mark{1, {10, 20, 40, 10}}, Mark{2, {10, 20, 40, 10}}, Mark{3, {10, 20, 40, 10}},
          Mark{4, {10, 20, 40, 10}}},
         {Label{10, 13, 5, 7}, Label{10, 20, 5, 7}, Label{10, 30, 5, 7}, Label{45, 20, 5, 7}}},
    };
    for (const Case& c : cases) {
        const std::vector<Label> placed = placeLabels(c.marks, 100, 100, 1);
        EXPECT_EQ(placed, c.expected) << c.what;
        for (const Label& label : placed) {
            EXPECT_TRUE(label.x >= 0 && label.y >= 0 && label.x + label.width <= 100 &&
                        label.y + label.height <= 100)
                << c.what;
        }
    }
}

TEST(Marks, ScaleGrowsWithTheImage) {
    EXPECT_EQ(scaleFor(0), 1);
    EXPECT_EQ(scaleFor(499), 1);
    EXPECT_EQ(scaleFor(640), 2);
    EXPECT_EQ(scaleFor(1600), 4);
    EXPECT_EQ(scaleFor(2880), 5);
    EXPECT_EQ(scaleFor(100000), 5);
    // Label size is dots times scale: two digits make 9 by 7 dots, so scale 3 gives 27 by 21,
    // placed at the origin.
    EXPECT_EQ(labelSize(42, 3), (Label{0, 0, 27, 21}));
}

TEST(Marks, AnImageShortOfItsPixelsIsLeftAlone) {
    platform::Image image = blank(10, 10);
    // The size claims 10 by 10 pixels, which needs 400 bytes, but only 20 remain. draw then
    // returns no labels and leaves every byte zero.
    image.pixels.resize(20);
    EXPECT_TRUE(draw(image, {Mark{1, {0, 0, 5, 5}}}).empty());
    EXPECT_EQ(image.pixels, std::vector<uint8_t>(20, 0));
}

} // namespace
} // namespace dorvex::Marks
