#include "DorvexCore/AppWaits.h"

#include <algorithm>

namespace dorvex::AppWaits {

std::optional<double> RequestWaits::timeoutFor(std::optional<int32_t> pid) const {
    if (gaveUp_ || (pid && silent(*pid))) return std::nullopt;
    return std::min(callLimit_, left_);
}

bool RequestWaits::cannotComplete(std::optional<int32_t> pid, double timeout, double waited) {
    if (!(waited >= timeout / 2)) return false;
    left_ -= waited;
    timedOut_ = true;
    if (pid) silent_.insert(*pid);
    // A call shorter than a tenth of one call's time could not tell a slow app from a hung one.
    if (left_ < callLimit_ / 10) gaveUp_ = true;
    return true;
}

} // namespace dorvex::AppWaits
