// Which X window an application's accessible window is, and how its coordinates become screen
// ones, for what GTK 3, GTK 4 and Qt report on X11 (figures as seen under openbox).
#include "platform/linux/WindowMatch.h"

#include <gtest/gtest.h>

namespace dorvex::platform::linux_desktop {
namespace {

using Matches = std::vector<std::optional<size_t>>;

// An X window whose frame, client and content are given; content defaults to the client.
XWindowShape xWindow(uint32_t id, std::string title, Rect frame, Rect client,
                     std::optional<Rect> content = std::nullopt) {
    // Only the content rectangle is optional: it falls back to the client rectangle, so only a
    // window that declares a border of its own, such as an uneven shadow, needs to pass it.
    return {id, std::move(title), frame, client, content.value_or(client)};
}

// An accessible window answering `screen` for screen coordinates and `window` for window ones.
AccessibleWindowShape accessible(std::string name, std::optional<Rect> screen,
                                 std::optional<Rect> window, bool showing = true) {
    // `showing` defaults to true; only Qt's hidden helper window passes false, and the expected
    // results give that helper no X window at all.
    return {std::move(name), screen, window, showing};
}

// A GTK 4 window knows only itself: (0,0) and its widget's size, asked either way.
AccessibleWindowShape gtk4(std::string name, double width, double height) {
    // Screen and window coordinates are both origin-zero rectangles of the widget size, so a GTK 4
    // window can be matched only by its size and its title, never by its place.
    return accessible(std::move(name), Rect{0, 0, width, height}, Rect{0, 0, width, height});
}

// matchWindows answers, for each accessible window in order, the index of its X window in
// `xWindows`, or nullopt. GTK 3 pairs by its screen extents equalling the frame (1200,60,196,144);
// Qt by its screen extents equalling the client area; GTK 4 by size, since 790x590 sits inside
// 800x600 with an even border of (800-790)/2 = 5 on each side.
TEST(WindowMatch, EachToolkitsWindowFindsItsXWindow) {
    // GTK 3 with the window manager's decorations: its extents are the frame, on screen.
    const XWindowShape zenityX =
        xWindow(1, "Dorvex entry", {1200, 60, 196, 144}, {1201, 80, 194, 123});
    // Qt: its extents are the client area, and its hidden helper window has no size.
    const XWindowShape qtX = xWindow(2, "Untitled", {609, 277, 702, 525}, {610, 297, 700, 500});
    // GTK 4 with client-side decorations and no compositor: a 5-point border it declares
    // nowhere surrounds its widgets.
    const XWindowShape gtk4X = xWindow(3, "GTK Demo", {1120, 480, 800, 600}, {1120, 480, 800, 600});
    // One scenario: the accessible windows of one application, the candidate X windows, and the
    // expected index (or nullopt) for each accessible window.
    struct Case {
        const char* what;
        std::vector<AccessibleWindowShape> windows;
        std::vector<XWindowShape> xWindows;
        Matches expected;
    } cases[] = {
        {"GTK 3 by its frame, though its name is empty",
         {accessible("", Rect{1200, 60, 196, 144}, Rect{-1, -20, 196, 144})},
         {zenityX},
         {0}},
        {"Qt by its client area; the hidden helper takes no part",
         {accessible("Untitled", Rect{610, 297, 700, 500}, Rect{0, -297, 1310, 1094}),
          accessible("", Rect{0, 0, 0, 0}, Rect{0, 0, 0, 0}, false)},
         {qtX},
         {0, std::nullopt}},
        {"Qt by geometry when the titles differ",
         {accessible("Untitled - FeatherPad", Rect{610, 297, 700, 500}, Rect{0, -297, 1310, 1094}),
          accessible("", Rect{0, 0, 0, 0}, Rect{0, 0, 0, 0}, false)},
         {xWindow(9, "Other", {0, 0, 300, 200}, {1, 20, 298, 179}), qtX},
         {1, std::nullopt}},
        {"GTK 4, the only window of each", {gtk4("GTK Demo", 790, 590)}, {gtk4X}, {0}},
        {"GTK 4 by its size inside an even border, among windows of other sizes",
         {gtk4("", 790, 590)},
         {xWindow(8, "Dialog", {0, 0, 400, 300}, {0, 0, 400, 300}), gtk4X},
         {1}},
        {"titles tell two windows of one size apart",
         {gtk4("Preferences", 400, 300), gtk4("Main", 400, 300)},
         {xWindow(5, "Main", {0, 0, 400, 300}, {0, 0, 400, 300}),
          xWindow(6, "Preferences", {500, 0, 400, 300}, {500, 0, 400, 300})},
         {1, 0}},
        {"one pairing by title leaves the last window of each side to each other",
         {accessible("Find", Rect{10, 10, 200, 100}, Rect{0, 0, 200, 100}),
          accessible("", Rect{900, 900, 1, 1}, Rect{0, 0, 1, 1})},
         {xWindow(5, "Find", {10, 10, 200, 100}, {10, 10, 200, 100}),
          xWindow(6, "Editor", {300, 0, 640, 480}, {300, 0, 640, 480})},
         {0, 1}},
        {"one window of each with nothing in common is still the same window",
         {accessible("a", Rect{5, 5, 10, 10}, Rect{0, 0, 10, 10})},
         {xWindow(7, "b", {400, 400, 300, 300}, {400, 400, 300, 300})},
         {0}},
    };
    // The streamed description names the failing scenario, since all cases share one assertion.
    for (const Case& c : cases) {
        EXPECT_EQ(matchWindows(c.windows, c.xWindows), c.expected) << c.what;
    }
}

// Where two candidates fit equally well, the expected answer is nullopt rather than a guess. In
// the title case, "Main" takes X window 0 by title; the two remaining nameless windows then fit X
// windows 1 and 2 equally, so neither gets one.
TEST(WindowMatch, RealAmbiguityMatchesNothing) {
    // Same shape of case as the matching test: accessible windows, X windows, and the expected
    // index or nullopt for each accessible window.
    struct Case {
        const char* what;
        std::vector<AccessibleWindowShape> windows;
        std::vector<XWindowShape> xWindows;
        Matches expected;
    } cases[] = {
        {"twins of one size and title in a window-relative app",
         {gtk4("Doc", 400, 300), gtk4("Doc", 400, 300)},
         {xWindow(1, "Doc", {0, 0, 400, 300}, {0, 0, 400, 300}),
          xWindow(2, "Doc", {500, 0, 400, 300}, {500, 0, 400, 300})},
         {std::nullopt, std::nullopt}},
        {"two accessible windows for one X window",
         {gtk4("a", 400, 300), gtk4("b", 400, 300)},
         {xWindow(1, "c", {0, 0, 400, 300}, {0, 0, 400, 300})},
         {std::nullopt, std::nullopt}},
        {"one accessible window and two X windows it could be",
         {accessible("", Rect{0, 0, 400, 300}, Rect{0, 0, 400, 300})},
         {xWindow(1, "", {0, 0, 400, 300}, {0, 0, 400, 300}),
          xWindow(2, "", {0, 0, 400, 300}, {0, 0, 400, 300})},
         {std::nullopt}},
        {"an X window taken by title is not given to another by geometry",
         {accessible("Main", Rect{0, 0, 400, 300}, Rect{-1, -20, 400, 300}),
          accessible("", Rect{0, 0, 400, 300}, Rect{-1, -20, 400, 300}),
          accessible("", Rect{0, 0, 400, 300}, Rect{-1, -20, 400, 300})},
         {xWindow(1, "Main", {0, 0, 400, 300}, {0, 0, 400, 300}),
          xWindow(2, "", {0, 0, 400, 300}, {0, 0, 400, 300}),
          xWindow(3, "", {0, 0, 400, 300}, {0, 0, 400, 300})},
         {0, std::nullopt, std::nullopt}},
        {"no X window at all", {gtk4("a", 10, 10)}, {}, {std::nullopt}},
    };
    // Each scenario is reported by its description on failure.
    for (const Case& c : cases) {
        EXPECT_EQ(matchWindows(c.windows, c.xWindows), c.expected) << c.what;
    }
}

// screenOffset is what to add to window coordinates to get screen ones. Worked examples from the
// cases: a 790x590 GTK 4 window in an 800x600 X window at (1120,480) gets 1120+5, 480+5 =
// (1125,485); with window coordinates starting at (4,4) the same border gives 1120+5-4, 480+5-4 =
// (1121,481); a declared content rectangle at (120,60) is taken as it stands.
TEST(WindowMatch, WindowCoordinatesBecomeScreenOnesThroughTheXWindow) {
    // One conversion: the accessible window, the X window matched to it, and the offset expected
    // between the two.
    struct Case {
        const char* what;
        AccessibleWindowShape window;
        XWindowShape xWindow;
        Point offset;
    } cases[] = {
        {"GTK 3 knows its place: nothing to add",
         accessible("", Rect{1200, 60, 196, 144}, Rect{-1, -20, 196, 144}),
         xWindow(1, "", {1200, 60, 196, 144}, {1201, 80, 194, 123}),
         {0, 0}},
        {"Qt knows its place, whatever its window coordinates say",
         accessible("", Rect{610, 297, 700, 500}, Rect{0, -297, 1310, 1094}),
         xWindow(1, "", {609, 277, 702, 525}, {610, 297, 700, 500}),
         {0, 0}},
        {"GTK 4 inside an even border it does not declare",
         gtk4("", 790, 590),
         xWindow(1, "", {1120, 480, 800, 600}, {1120, 480, 800, 600}),
         {1125, 485}},
        {"GTK 4 inside the border it declares (a shadow, uneven)",
         gtk4("", 760, 560),
         xWindow(1, "", {100, 50, 800, 600}, {100, 50, 800, 600}, Rect{120, 60, 760, 560}),
         {120, 60}},
        {"GTK 4 without a border",
         gtk4("", 800, 600),
         xWindow(1, "", {300, 200, 800, 600}, {300, 200, 800, 600}),
         {300, 200}},
        {"a window whose own window coordinates are not its origin",
         accessible("", Rect{4, 4, 790, 590}, Rect{4, 4, 790, 590}),
         xWindow(1, "", {1120, 480, 800, 600}, {1120, 480, 800, 600}),
         {1121, 481}},
        {"at the screen's origin both answers agree, and so does X",
         accessible("", Rect{0, 0, 1366, 741}, Rect{0, 0, 1366, 741}),
         xWindow(1, "", {0, 0, 1366, 741}, {0, 0, 1366, 741}),
         {0, 0}},
    };
    // The description identifies which toolkit's layout produced a wrong offset.
    for (const Case& c : cases) {
        EXPECT_EQ(screenOffset(c.window, c.xWindow), c.offset) << c.what;
    }
}

} // namespace
} // namespace dorvex::platform::linux_desktop
