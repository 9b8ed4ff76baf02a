#pragma once

// When a pending wait reads the desktop again, and when it gives up. A wait checks at once,
// then after 50 ms, doubling each time up to one second, so it never reads more than 20 times a
// second and a long wait costs one read a second. It is answered at its deadline: the last check
// falls on the deadline, unless the check before it was too recent, in which case the deadline
// answers with what that check saw.
#include "platform/types/Json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace dorvex::WaitSchedule {

inline constexpr int64_t defaultTimeoutMs = 5000;
inline constexpr int64_t longestTimeoutMs = 60000;
inline constexpr int64_t firstIntervalMs = 50;
inline constexpr int64_t longestIntervalMs = 1000;

// The action's "timeout": absent gives the default; a whole number of milliseconds from 0 to
// the longest is taken; anything else is refused with the text that says why.
std::variant<int64_t, std::string> timeoutOf(const Json* value);

enum class Due { nothing, check, timedOut };

class Wait {
public:
    Wait(int64_t startMs, int64_t timeoutMs);

    // What is due at `nowMs`: another check, the time-out answer, or nothing yet.
    Due due(int64_t nowMs) const;
    // When something is next due (the caller sleeps until then at most).
    int64_t nextMs() const { return nextMs_; }
    int64_t deadlineMs() const { return deadlineMs_; }
    int64_t startMs() const { return startMs_; }
    // A check made at `nowMs` did not meet the condition. `slow`: an app did not answer in
    // time, so the wait backs off to its longest interval at once.
    void checked(int64_t nowMs, bool slow = false);

private:
    int64_t startMs_;
    int64_t deadlineMs_;
    int64_t intervalMs_ = firstIntervalMs;
    int64_t nextMs_;
    bool finalCheckDone_ = false; // the next due answers the time-out without reading again
};

} // namespace dorvex::WaitSchedule
