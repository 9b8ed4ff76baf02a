#pragma once

// How long one request waits for applications that do not answer. An accessibility call that
// runs out of time is an answer too: the app did not respond. A request then asks that app
// nothing more, and all its calls together wait at most a fixed time for apps that do not
// answer, so a request on a hung app is answered in seconds while a long read of a healthy
// app, whose calls all answer, is never cut short.
#include <cstdint>
#include <optional>
#include <set>

namespace dorvex::AppWaits {

// One call waits this long at most.
inline constexpr double callSeconds = 3.0;
// The calls of one request that went unanswered wait this long in all.
inline constexpr double requestSeconds = 3.5;

class RequestWaits {
public:
    explicit RequestWaits(double callLimit = callSeconds, double requestLimit = requestSeconds)
        : callLimit_(callLimit), left_(requestLimit) {}

    // The time-out for the next call to the app of `pid` (unknown: nothing), or nothing when
    // it must not be asked: the app did not respond earlier in this request, or the request
    // has waited all it may.
    std::optional<double> timeoutFor(std::optional<int32_t> pid) const;

    // A call given `timeout` seconds answered "cannot complete" after `waited` seconds. It
    // counts as the app not responding when the call waited at least half its time-out (a
    // quick refusal is the element's own failure, not silence); the time waited is taken from
    // the request's. Gives whether it counted.
    bool cannotComplete(std::optional<int32_t> pid, double timeout, double waited);

    double callLimit() const { return callLimit_; }
    bool silent(int32_t pid) const { return silent_.count(pid) > 0; }
    // Whether any call of the request ran out of time (its app known or not).
    bool anySilent() const { return timedOut_; }
    // The request has waited all it may: nothing more is asked of any app.
    bool gaveUp() const { return gaveUp_; }

private:
    double callLimit_;
    double left_;
    bool gaveUp_ = false;
    bool timedOut_ = false;
    std::set<int32_t> silent_;
};

} // namespace dorvex::AppWaits
