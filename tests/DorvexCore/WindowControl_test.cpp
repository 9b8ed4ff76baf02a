/*
 * Checks the window-control helpers: pollUntil waiting on a condition, activationTimeout reading
 * an optional JSON time-out, and parseWindowChange turning an action object into a WindowChange.
 * notTaken and showsChange then compare a requested change with the call results and the state
 * read back. FakeClock feeds pollUntil a condition, a clock and a sleep function, so time moves
 * only through the sleeps and elapsed times come out exact. Each case table pairs inputs with the
 * outcome expected.
 */
#include "DorvexCore/WindowControl.h"

#include <gtest/gtest.h>
#include <string>
#include <variant>
#include <vector>

namespace dorvex {
namespace {

using platform::Point;
using platform::Rect;
using platform::Size;
using WindowControl::NotTaken;
using WindowControl::WindowCalls;
using WindowControl::WindowChange;
using WindowControl::WindowState;

// A clock that moves only when slept on, and a condition that turns true at a given time.
struct FakeClock {
    // Fake time in seconds; starting at 100 keeps it apart from the relative times in the cases.
    double now = 100;
    // Every requested sleep, checked afterwards to be positive and no longer than one poll
    // interval.
    std::vector<double> sleeps;
    // How many times pollUntil evaluated the condition.
    int asks = 0;

    // trueFrom is the absolute fake time at which the condition becomes true.
    WindowControl::PollOutcome poll(double trueFrom, int64_t timeoutMs) {
        return WindowControl::pollUntil(
            [&] {
                ++asks;
                return now >= trueFrom;
            },
            timeoutMs, [&] { return now; },
            [&](double seconds) {
                sleeps.push_back(seconds);
                // Sleeping is the only thing that advances the fake clock.
                now += seconds;
            });
    }
};

// The counts fit 20 ms pauses: a condition true after 0.09 s is seen at the sixth ask, at 100 ms,
// and a 2000 ms time-out gives 101 asks. With a 30 ms time-out the second pause is cut to 10 ms,
// so the third ask lands exactly on the deadline.
TEST(WindowControlTest, PollingStopsWhenMetOrAtTheDeadlineAndNeverSleepsPastIt) {
    struct Case {
        const char* name;
        double trueAfter; // seconds after the start
        int64_t timeoutMs;
        bool met;
        int64_t elapsedMs;
        int asks;
    } cases[] = {
        {"already true: one ask, no sleep", 0, 2000, true, 0, 1},
        {"true after 0.09 s: met at the fifth pause", 0.09, 2000, true, 100, 6},
        {"never within the time-out", 60, 2000, false, 2000, 101},
        {"zero time-out asks once", 60, 0, false, 0, 1},
        {"a time-out between two asks ends exactly at it", 60, 30, false, 30, 3},
    };
    for (const Case& c : cases) {
        FakeClock clock;
        const WindowControl::PollOutcome outcome = clock.poll(100 + c.trueAfter, c.timeoutMs);
        EXPECT_EQ(outcome.met, c.met) << c.name;
        EXPECT_EQ(outcome.elapsedMs, c.elapsedMs) << c.name;
        EXPECT_EQ(clock.asks, c.asks) << c.name;
        for (double sleep : clock.sleeps) {
            EXPECT_GT(sleep, 0) << c.name;
            EXPECT_LE(sleep, WindowControl::pollIntervalSeconds + 1e-12) << c.name;
        }
        // The clock must never run past the deadline; the small slack absorbs floating-point
        // rounding.
        EXPECT_LE(clock.now - 100, static_cast<double>(c.timeoutMs) / 1000 + 1e-9) << c.name;
    }
}

// Absent or null gives 2000. Integers from 0 to 10000 and whole doubles are accepted. Anything
// above 10000, negative, fractional, a string or a bool is refused.
TEST(WindowControlTest, ActivationTimeoutDefaultsAndBounds) {
    struct Case {
        Json value;
        bool absent;
        std::variant<int64_t, bool> expected; // the time-out, or false when refused
    } cases[] = {
        {nullptr, true, int64_t{2000}},
        {nullptr, false, int64_t{2000}},
        {0, false, int64_t{0}},
        {10000, false, int64_t{10000}},
        {1500.0, false, int64_t{1500}},
        {10001, false, false},
        {-1, false, false},
        {12.5, false, false},
        {"500", false, false},
        {true, false, false},
    };
    for (const Case& c : cases) {
        const auto got = WindowControl::activationTimeout(c.absent ? nullptr : &c.value);
        if (const auto* ms = std::get_if<int64_t>(&c.expected)) {
            ASSERT_TRUE(std::holds_alternative<int64_t>(got)) << c.value.dump();
            EXPECT_EQ(std::get<int64_t>(got), *ms) << c.value.dump();
        } else {
            ASSERT_TRUE(std::holds_alternative<std::string>(got)) << c.value.dump();
            // Every refusal message is expected to name the upper bound.
            EXPECT_NE(std::get<std::string>(got).find("10000"), std::string::npos);
        }
    }
}

// Accepted inputs are raise set to true, a position with numeric x and y, a size with positive
// width and height, and minimized as a bool, with a null field treated as absent. An empty object,
// a lone raise:false, wrong types, a missing coordinate, an array position, a coordinate of 1e300,
// and raise combined with minimized are all refused.
TEST(WindowControlTest, ReadsTheChangesAskedAndRefusesWhatIsNoChange) {
    struct Case {
        const char* action;
        std::optional<WindowChange> change; // nothing: refused
    } cases[] = {
        {R"({"raise":true})", WindowChange{true, {}, {}, {}}},
        {R"({"position":{"x":-20.5,"y":40}})", WindowChange{false, Point{-20.5, 40}, {}, {}}},
        {R"({"size":{"width":640,"height":480},"minimized":false})",
         WindowChange{false, {}, Size{640, 480}, false}},
        {R"({"minimized":true,"position":null})", WindowChange{false, {}, {}, true}},
        {R"({})", std::nullopt},
        {R"({"raise":false})", std::nullopt},
        {R"({"raise":"true"})", std::nullopt},
        {R"({"minimized":1})", std::nullopt},
        {R"({"position":{"x":10}})", std::nullopt},
        {R"({"position":{"x":"10","y":5}})", std::nullopt},
        {R"({"position":[10,5]})", std::nullopt},
        {R"({"position":{"x":1e300,"y":5}})", std::nullopt},
        {R"({"size":{"width":0,"height":10}})", std::nullopt},
        {R"({"size":{"width":100,"height":-1}})", std::nullopt},
        {R"({"raise":true,"minimized":true})", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto got = WindowControl::parseWindowChange(Json::parse(c.action));
        if (c.change) {
            ASSERT_TRUE(std::holds_alternative<WindowChange>(got))
                << c.action << ": " << std::get<std::string>(got);
            EXPECT_EQ(std::get<WindowChange>(got), *c.change) << c.action;
        } else {
            EXPECT_TRUE(std::holds_alternative<std::string>(got)) << c.action;
        }
    }
}

// A change counts as not taken when the state read back differs by more than one point, or when
// its call returned a nonzero code even though the state matches. showsChange looks only at the
// state. When minimizing is asked, only the on-screen flag decides.
TEST(WindowControlTest, SaysWhichChangesTheWindowDidNotTake) {
    const WindowChange all{true, Point{40, 60}, Size{700, 500}, false};
    const WindowCalls succeeded{0, 0, 0, 0};
    struct Case {
        const char* name;
        WindowChange change;
        WindowCalls calls;
        WindowState state;
        std::vector<std::string> missed; // in the order answered
        bool shows;
    } cases[] = {
        {"everything taken", all, succeeded, {Rect{40, 60, 700, 500}, true}, {}, true},
        {"within a point of rounding",
         all,
         succeeded,
         {Rect{40.6, 59.2, 699, 501}, true},
         {},
         true},
        {"a fixed-size window kept its size",
         all,
         succeeded,
         {Rect{40, 60, 232, 364}, true},
         {"size"},
         false},
        {"placed below the menu bar",
         WindowChange{false, Point{10, 0}, {}, {}},
         WindowCalls{{}, 0, {}, {}},
         {Rect{10, 25, 800, 600}, true},
         {"position"},
         false},
        {"still off screen", all, succeeded, {Rect{40, 60, 700, 500}, false}, {"minimized"}, false},
        {"still on screen after minimizing",
         WindowChange{false, {}, {}, true},
         WindowCalls{},
         {Rect{0, 0, 10, 10}, true},
         {"minimized"},
         false},
        {"refused calls are named even where the state happens to match",
         all,
         WindowCalls{-25205, 0, -25200, 0},
         {Rect{40, 60, 700, 500}, true},
         {"size", "raise"},
         true},
        {"a minimized window is judged by its list entry only",
         WindowChange{false, {}, {}, true},
         WindowCalls{{}, {}, {}, 0},
         {Rect{0, 0, 10, 10}, false},
         {},
         true},
    };
    for (const Case& c : cases) {
        const std::vector<NotTaken> missed = WindowControl::notTaken(c.change, c.calls, c.state);
        std::vector<std::string> names;
        // Every change not taken must carry a reason.
        for (const NotTaken& change : missed) {
            names.push_back(change.change);
            EXPECT_FALSE(change.reason.empty()) << c.name;
        }
        EXPECT_EQ(names, c.missed) << c.name;
        EXPECT_EQ(WindowControl::showsChange(c.change, c.state), c.shows) << c.name;
    }
}

// Each entry keeps the requested value as JSON doubles and states in its reason the size or
// position the system set instead. Size is reported before position.
TEST(WindowControlTest, NotTakenNamesWhatTheSystemDidInstead) {
    const WindowChange change{false, Point{10, 0}, Size{400, 500}, {}};
    const std::vector<NotTaken> missed = WindowControl::notTaken(
        change, WindowCalls{{}, 0, 0, {}}, WindowState{Rect{10, 25, 232, 364}, true});
    ASSERT_EQ(missed.size(), 2U);
    EXPECT_EQ(missed[0].requested, Json::parse(R"({"width":400.0,"height":500.0})"));
    EXPECT_NE(missed[0].reason.find("232 x 364"), std::string::npos) << missed[0].reason;
    EXPECT_EQ(missed[1].requested, Json::parse(R"({"x":10.0,"y":0.0})"));
    EXPECT_NE(missed[1].reason.find("(10, 25)"), std::string::npos) << missed[1].reason;
    // notTakenJson keeps the same order and names each change under "change".
    EXPECT_EQ(WindowControl::notTakenJson(missed)[1]["change"], "position");
}

} // namespace
} // namespace dorvex
