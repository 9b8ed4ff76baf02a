// The button and coordinate-space words of pointer requests: any case, "middle" for center, and
// an unknown word refused instead of read as the left button or the screen.
#include "DorvexCore/InputParameters.h"

#include <gtest/gtest.h>

namespace dorvex::InputParameters {
namespace {

using platform::MouseButton;

// Each row pairs a JSON input with the button that button() should return, and std::nullopt marks
// a refusal. Blank strings fall back to left, as a missing value does, and outer whitespace is
// trimmed. A near miss, two words, a non-ASCII letter or any non-string JSON is refused rather
// than read as left.
TEST(InputParameters, ButtonsAreMatchedInAnyCaseAndUnknownOnesRefused) {
    struct Case {
        Json given; // null stands for absent when `absent` is set
        // When set, the loop passes a null pointer instead of the stored JSON null, so a missing
        // parameter and an explicit null are both covered, and both expect left.
        bool absent;
        std::optional<MouseButton> expected;
    } cases[] = {
        {nullptr, true, MouseButton::left},
        {nullptr, false, MouseButton::left},
        {"", false, MouseButton::left},
        {" \t", false, MouseButton::left},
        {"left", false, MouseButton::left},
        {"Left", false, MouseButton::left},
        {"RIGHT", false, MouseButton::right},
        {" right ", false, MouseButton::right},
        {"center", false, MouseButton::center},
        {"Center", false, MouseButton::center},
        {"middle", false, MouseButton::center},
        {"MIDDLE", false, MouseButton::center},
        {"bogus", false, std::nullopt},
        {"rightt", false, std::nullopt},
        {"left click", false, std::nullopt},
        {"\xC4\xB0left", false, std::nullopt}, // a dotted capital I is no ASCII letter
        {2, false, std::nullopt},
        {true, false, std::nullopt},
        {Json::array({"left"}), false, std::nullopt},
    };
    for (const Case& c : cases) {
        // The dumped input names the failing row, since every row runs through the same assertion.
        SCOPED_TRACE(c.given.dump());
        EXPECT_EQ(button(c.absent ? nullptr : &c.given), c.expected);
    }
}

// Each row expects two results. When the request names a window, an unknown word or a non-string
// value is refused. Without a window, the same input falls back to screen. Blank or missing input
// means screen either way.
TEST(InputParameters, CoordinateSpacesAreMatchedInAnyCaseAndMisspeltOnesRefusedForAWindow) {
    using Space = CoordinateSpace;
    struct Case {
        Json given;
        bool absent;
        std::optional<Space> withWindow;
        std::optional<Space> withoutWindow;
    } cases[] = {
        {nullptr, true, Space::screen, Space::screen},
        {nullptr, false, Space::screen, Space::screen},
        {"  ", false, Space::screen, Space::screen},
        {"window", false, Space::window, Space::window},
        {"Window", false, Space::window, Space::window},
        {" WINDOW\n", false, Space::window, Space::window},
        {"screen", false, Space::screen, Space::screen},
        {"Screen", false, Space::screen, Space::screen},
        {"windows", false, std::nullopt, Space::screen},
        {"win", false, std::nullopt, Space::screen},
        {"global", false, std::nullopt, Space::screen},
        {1, false, std::nullopt, Space::screen},
        {Json::object(), false, std::nullopt, Space::screen},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given.dump());
        // Computed once so both calls receive the same null or pointer.
        const Json* given = c.absent ? nullptr : &c.given;
        EXPECT_EQ(coordinateSpace(given, true), c.withWindow);
        EXPECT_EQ(coordinateSpace(given, false), c.withoutWindow);
    }
}

} // namespace
} // namespace dorvex::InputParameters
