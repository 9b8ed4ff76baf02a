#include "DorvexCore/WaitSchedule.h"

#include <algorithm>
#include <cmath>

namespace dorvex::WaitSchedule {

std::variant<int64_t, std::string> timeoutOf(const Json* value) {
    if (value == nullptr || value->is_null()) return defaultTimeoutMs;
    const std::string refusal = "timeout must be a whole number of milliseconds from 0 to " +
                                std::to_string(longestTimeoutMs) + ".";
    if (value->is_number_integer() || value->is_number_unsigned()) {
        if (value->is_number_unsigned() && value->get<uint64_t>() > uint64_t(longestTimeoutMs))
            return refusal;
        const int64_t ms = value->get<int64_t>();
        if (ms < 0 || ms > longestTimeoutMs) return refusal;
        return ms;
    }
    if (value->is_number_float()) {
        const double ms = value->get<double>();
        if (!std::isfinite(ms) || ms < 0 || ms > double(longestTimeoutMs) || std::floor(ms) != ms)
            return refusal;
        return static_cast<int64_t>(ms);
    }
    return refusal;
}

Wait::Wait(int64_t startMs, int64_t timeoutMs)
    : startMs_(startMs), deadlineMs_(startMs + timeoutMs), nextMs_(startMs) {}

Due Wait::due(int64_t nowMs) const {
    if (nowMs < nextMs_) return Due::nothing;
    if (finalCheckDone_) return Due::timedOut;
    return Due::check;
}

void Wait::checked(int64_t nowMs, bool slow) {
    if (nowMs >= deadlineMs_) {
        // The check at (or past) the deadline was the last: the time-out is due now.
        finalCheckDone_ = true;
        nextMs_ = nowMs;
        return;
    }
    if (slow) intervalMs_ = longestIntervalMs;
    const int64_t next = nowMs + intervalMs_;
    intervalMs_ = std::min(intervalMs_ * 2, longestIntervalMs);
    if (next < deadlineMs_) {
        nextMs_ = next;
        return;
    }
    // The deadline comes first: check once more on it, unless that would read again sooner than
    // the shortest interval allows; then the deadline answers with what this check saw.
    nextMs_ = deadlineMs_;
    if (deadlineMs_ - nowMs < firstIntervalMs) finalCheckDone_ = true;
}

} // namespace dorvex::WaitSchedule
