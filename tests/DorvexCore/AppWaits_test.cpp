// How long one request waits for apps that do not answer: the time-out each call gets, which
// answers count as an app falling silent, and when the request stops asking anyone.
#include "DorvexCore/AppWaits.h"

#include <gtest/gtest.h>
#include <optional>
#include <vector>

namespace dorvex {
namespace {

using AppWaits::RequestWaits;

// One call's cannot-complete answer: the app, the time-out it was given, how long it waited.
struct Answer {
    std::optional<int32_t> pid;
    double timeout;
    double waited;
};

struct Case {
    const char* name;
    std::vector<Answer> answers;
    // What the request then gives these apps (nothing: not asked).
    std::vector<std::pair<std::optional<int32_t>, std::optional<double>>> next;
    bool anySilent;
};

TEST(AppWaits, TimeOutsSilenceTheirAppAndBoundTheRequest) {
    const std::optional<int32_t> unknown;
    const Case cases[] = {
        {"nothing ran out: a full call's time for everyone", {}, {{7, 3.0}, {unknown, 3.0}}, false},
        {"a hung app is asked nothing more; another gets what is left",
         {{7, 3.0, 3.0}},
         {{7, std::nullopt}, {8, 0.5}, {unknown, 0.5}},
         true},
        {"a quick refusal is the element's failure, not silence",
         {{7, 3.0, 0.01}, {7, 3.0, 1.4}},
         {{7, 3.0}},
         false},
        {"half the time-out waited counts", {{7, 3.0, 1.5}}, {{7, std::nullopt}, {8, 2.0}}, true},
        {"a call cut short by what was left still counts for its app",
         {{7, 3.0, 3.0}, {8, 0.5, 0.5}},
         {{8, std::nullopt}, {9, std::nullopt}, {unknown, std::nullopt}},
         true},
        {"with no app to blame the request's time is still spent",
         {{unknown, 3.0, 3.4}},
         {{7, std::nullopt}},
         true},
        {"a wait past the time-out takes its whole length", {{7, 3.0, 3.1}}, {{8, 0.4}}, true},
        {"less than a tenth of a call left: nobody is asked",
         {{7, 3.0, 3.0}, {8, 0.5, 0.25}},
         {{9, std::nullopt}},
         true},
    };
    for (const Case& c : cases) {
        RequestWaits waits;
        for (const Answer& answer : c.answers)
            waits.cannotComplete(answer.pid, answer.timeout, answer.waited);
        for (const auto& [pid, timeout] : c.next) {
            const std::optional<double> given = waits.timeoutFor(pid);
            ASSERT_EQ(given.has_value(), timeout.has_value()) << c.name;
            if (timeout) {
                EXPECT_NEAR(*given, *timeout, 1e-9) << c.name;
            }
        }
        EXPECT_EQ(waits.anySilent(), c.anySilent) << c.name;
    }
}

TEST(AppWaits, OnlyTheAppThatRanOutIsSilent) {
    RequestWaits waits(2.0, 10.0);
    EXPECT_TRUE(waits.cannotComplete(7, 2.0, 2.0));
    EXPECT_FALSE(waits.cannotComplete(8, 2.0, 0.5));
    EXPECT_TRUE(waits.silent(7));
    EXPECT_FALSE(waits.silent(8));
    EXPECT_EQ(waits.timeoutFor(8), 2.0);
    EXPECT_FALSE(waits.gaveUp());
}

} // namespace
} // namespace dorvex
