// When a pending wait reads again and when it is answered: the rate stays bounded, the back-off
// reaches its ceiling, and the time-out is answered on its deadline whatever the checks cost.
#include "DorvexCore/WaitConditions.h"
#include "DorvexCore/WaitSchedule.h"

#include <gtest/gtest.h>
#include <string>
#include <variant>
#include <vector>

namespace dorvex {
namespace {

using WaitSchedule::Due;
using WaitSchedule::Wait;

// Runs a wait whose condition is never met, each check lasting `checkCostMs`, with a loop that
// wakes exactly when the wait is due; gives the times of the checks and of the time-out answer.
struct Checks {
    // Absolute times, in ms, at which each check started.
    std::vector<int64_t> checks;
    // Stays -1 unless the time-out was answered, so a run that exhausted the guard is visible.
    int64_t answeredAt = -1;
};
// slow[n] is passed to checked for check n; checks beyond the vector count as not slow.
Checks runUnmet(int64_t timeoutMs, int64_t checkCostMs, std::vector<bool> slow = {}) {
    Checks run;
    // Both the wait and the fake clock start at 1000, so the cases subtract 1000 to get times from
    // the start.
    Wait wait(1000, timeoutMs);
    int64_t now = 1000;
    // Caps the loop so a schedule that never times out fails instead of hanging.
    for (int guard = 0; guard < 10000; ++guard) {
        // Wakes exactly when the wait is next due, but never moves the clock back after a check
        // has already run past that time.
        now = std::max(now, wait.nextMs());
        const Due due = wait.due(now);
        if (due == Due::timedOut) {
            run.answeredAt = now;
            return run;
        }
        // The condition is never met, so any wake-up that neither times out nor checks means the
        // loop woke for nothing.
        EXPECT_EQ(due, Due::check);
        run.checks.push_back(now);
        // The check's cost is added before checked, so the next interval counts from the end of
        // the check. With a cost of 30 and a 600 ms time-out, the checks fall at 0, 80, 210 and
        // 440, and the answer comes at 630.
        now += checkCostMs;
        const size_t n = run.checks.size() - 1;
        wait.checked(now, n < slow.size() && slow[n]);
    }
    ADD_FAILURE() << "never answered";
    return run;
}

// Intervals double from 50 ms, giving 0, 50, 150, 350, 750, and stop growing at one second. A last
// check runs on the deadline before the time-out is answered.
TEST(WaitSchedule, ChecksBackOffAndTheDeadlineAnswers) {
    struct Case {
        const char* name;
        int64_t timeoutMs;
        int64_t checkCostMs;
        std::vector<int64_t> checks; // relative to the start
        int64_t answeredAfterMs;
    };
    // In the 360 ms case the check at 350 would be followed by one on the deadline only 10 ms
    // later, so the deadline answers without it. In the overrun case, a check at 0 costing 120 ms
    // ends after the 100 ms deadline and is answered at 120.
    const Case cases[] = {
        {"doubling from 50 ms, a last check on the deadline",
         1000,
         0,
         {0, 50, 150, 350, 750, 1000},
         1000},
        {"the ceiling of one second",
         5000,
         0,
         {0, 50, 150, 350, 750, 1550, 2550, 3550, 4550, 5000},
         5000},
        {"no time-out: one check, answered at once", 0, 0, {0}, 0},
        {"a check too close to the deadline is not repeated on it", 360, 0, {0, 50, 150, 350}, 360},
        {"a check that overruns the deadline answers right after it", 100, 120, {0}, 120},
        {"slow checks push the next ones later; the one on the deadline still runs",
         600,
         30,
         {0, 80, 210, 440, 600},
         630},
    };
    for (const Case& c : cases) {
        const Checks run = runUnmet(c.timeoutMs, c.checkCostMs);
        std::vector<int64_t> relative;
        for (int64_t at : run.checks)
            relative.push_back(at - 1000);
        EXPECT_EQ(relative, c.checks) << c.name;
        EXPECT_EQ(run.answeredAt - 1000, c.answeredAfterMs) << c.name;
    }
}

TEST(WaitSchedule, NeverReadsMoreThanTwentyTimesASecond) {
    // Time-outs around 50 and 100 ms probe the edges where a deadline check could land too close
    // to the previous check.
    for (int64_t timeout : {0, 1, 49, 50, 51, 99, 101, 333, 1000, 2049, 60000}) {
        const Checks run = runUnmet(timeout, 0);
        for (size_t i = 1; i < run.checks.size(); ++i) {
            // Consecutive checks must be at least firstIntervalMs apart, the 50 ms of the first
            // case.
            EXPECT_GE(run.checks[i] - run.checks[i - 1], WaitSchedule::firstIntervalMs)
                << "timeout " << timeout << " check " << i;
        }
        // Answered on the deadline, never before it, never late.
        EXPECT_EQ(run.answeredAt, 1000 + timeout) << timeout;
    }
}

// The second check is reported slow, so the gap after it jumps to longestIntervalMs instead of
// continuing to double.
TEST(WaitSchedule, AnAppThatDidNotAnswerSendsTheWaitToItsLongestInterval) {
    const Checks run = runUnmet(3000, 0, {false, true});
    ASSERT_GE(run.checks.size(), 3u);
    EXPECT_EQ(run.checks[2] - run.checks[1], WaitSchedule::longestIntervalMs);
}

// Immediately after a check at 0, nothing is due until exactly 50 ms have passed.
TEST(WaitSchedule, NothingIsDueBeforeItsTime) {
    Wait wait(0, 1000);
    EXPECT_EQ(wait.due(0), Due::check);
    wait.checked(0);
    EXPECT_EQ(wait.due(49), Due::nothing);
    EXPECT_EQ(wait.due(50), Due::check);
}

// A null value or absent pointer gives 5000. Integers from 0 to 60000 and whole doubles are
// accepted. Values above 60000, negative, fractional, a string, a bool, an array, or too large for
// int64_t are refused with a message.
TEST(WaitSchedule, TimeoutValues) {
    struct Case {
        Json value;
        std::optional<int64_t> ms; // nothing: refused
    };
    const Case cases[] = {
        {Json(nullptr), 5000}, {Json(0), 0},      {Json(60000), 60000},
        {Json(250.0), 250},    {Json(60001), {}}, {Json(-1), {}},
        {Json(12.5), {}},      {Json("500"), {}}, {Json(true), {}},
        {Json::array(), {}},   {Json(1e300), {}}, {Json(uint64_t(1) << 63), {}},
    };
    for (const Case& c : cases) {
        const auto got = WaitSchedule::timeoutOf(&c.value);
        if (c.ms) {
            ASSERT_TRUE(std::holds_alternative<int64_t>(got)) << c.value.dump();
            EXPECT_EQ(std::get<int64_t>(got), *c.ms) << c.value.dump();
        } else {
            EXPECT_TRUE(std::holds_alternative<std::string>(got)) << c.value.dump();
        }
    }
    EXPECT_EQ(std::get<int64_t>(WaitSchedule::timeoutOf(nullptr)), 5000);
}

// Rows are filtered by owner pid and, when a title is asked for, by a case-insensitive substring
// of the window name. Each matching row is reported with a windowId taken from its window number.
TEST(WaitConditions, WindowsOfTheAppMatchByTitle) {
    const std::vector<Json> rows = {
        {{"kCGWindowNumber", 1}, {"kCGWindowOwnerPID", 7}, {"kCGWindowName", "Export Finished"}},
        {{"kCGWindowNumber", 2}, {"kCGWindowOwnerPID", 8}, {"kCGWindowName", "Export Finished"}},
        {{"kCGWindowNumber", 3}, {"kCGWindowOwnerPID", 7}, {"kCGWindowName", "Untitled"}},
        {{"kCGWindowNumber", 4}, {"kCGWindowOwnerPID", 7}},
        Json("not a row"),
        {{"kCGWindowNumber", 5}, {"kCGWindowOwnerPID", 4294967303LL}, {"kCGWindowName", "x"}},
    };
    struct Case {
        std::vector<int32_t> pids;
        std::optional<std::string> title;
        std::vector<int64_t> ids;
    };
    // The nameless window 4 matches only when no title is asked for. The row that is not an object
    // is skipped. A pid of 4294967303, which would equal 7 if cut to 32 bits, never matches pid 7.
    const Case cases[] = {
        {{7}, std::nullopt, {1, 3, 4}},
        {{7}, "FINISHED", {1}},
        {{7, 8}, "export", {1, 2}},
        {{7}, "", {1, 3}}, // an empty title matches any window that has one
        {{9}, std::nullopt, {}},
        {{}, std::nullopt, {}},
    };
    for (const Case& c : cases) {
        const Json listed = WaitConditions::matchingWindows(rows, c.pids, c.title);
        std::vector<int64_t> ids;
        for (const Json& window : listed)
            ids.push_back(window["windowId"].get<int64_t>());
        EXPECT_EQ(ids, c.ids) << c.title.value_or("(no title)");
    }
}

TEST(WaitConditions, NamesAndQuotes) {
    // Each wire name must parse, and wireName must give the same text back.
    for (const char* name : {"window_appears", "window_disappears", "element_appears",
                             "element_disappears", "value_equals", "app_frontmost"}) {
        const auto condition = WaitConditions::parse(name);
        ASSERT_TRUE(condition) << name;
        EXPECT_STREQ(WaitConditions::wireName(*condition), name);
    }
    // Matching is exact: different case, a leading space, an empty text or an unknown name all
    // fail to parse.
    for (const char* name : {"", "Window_Appears", " window_appears", "exists"})
        EXPECT_FALSE(WaitConditions::parse(name)) << name;
    // A long text is cut on a character boundary, never inside one.
    const std::string long_(79, 'a');
    // 79 ASCII bytes plus a two-byte character pass the cut point, so the cut comes before that
    // character and "..." is added inside the quotes.
    EXPECT_EQ(WaitConditions::shortQuote(long_ + "\xC3\xA9" + "tail"), "\"" + long_ + "...\"");
    EXPECT_EQ(WaitConditions::describeWindows(Json::array()), "no window");
    // A window with a null id prints "(no id)" in place of its id and title, after a count of all
    // windows.
    EXPECT_EQ(WaitConditions::describeWindows(
                  Json::array({{{"windowId", 41}, {"title", "Save"}}, {{"windowId", nullptr}}})),
              "2 windows: 41 \"Save\", (no id)");
}

} // namespace
} // namespace dorvex
