#pragma once

// "desktop_wait_for": waits answered later, checked by the thread that serves requests between
// them. One schedule drives every pending wait (DorvexCore/WaitSchedule.h): the request loop
// sleeps on its input until the earliest wait is due, checks the due ones, and goes on reading,
// so a pending wait never delays another request and costs no thread of its own.
#include "Dorvex/ActionResults.h"
#include "DorvexCore/WaitConditions.h"
#include "DorvexCore/WaitSchedule.h"
#include "platform/types/Json.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace dorvex {

struct Driver;

// One wait still pending, as the main thread keeps it; its reply is in the WaitReplies.
struct PendingWait {
    ActionContext context;
    Json action;
    WaitConditions::Condition condition;
    WaitSchedule::Wait schedule;
    std::string lastSeen;  // what the last check saw, in a few words
    bool resolved = false; // the target was found once (a window or app of the element search)
};

using PendingWaits = std::map<std::string, PendingWait>;

// The milliseconds of the driver's monotonic clock.
int64_t uptimeMs(const Driver& driver);
// When the earliest pending wait is due; nothing when none is pending.
std::optional<int64_t> nextWaitDueMs(const Driver& driver);
// Checks every wait that is due and answers those met, failed or timed out.
void runDueWaits(Driver& driver);
// Answers the pending wait of this request id cancelled; false when there is none.
bool cancelWait(Driver& driver, const std::string& requestId);
// End of input: every pending wait is answered cancelled.
void cancelAllWaits(Driver& driver);

} // namespace dorvex
