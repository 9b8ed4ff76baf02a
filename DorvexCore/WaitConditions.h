#pragma once

// The conditions of "desktop_wait_for", judged over plain values the driver read: window-list
// rows, the frontmost pid, a value already read. What a check saw is kept as one short text,
// which a time-out answers with.
#include "platform/types/Json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dorvex::WaitConditions {

enum class Condition {
    windowAppears,
    windowDisappears,
    elementAppears,
    elementDisappears,
    valueEquals,
    appFrontmost
};

std::optional<Condition> parse(const std::string& name);
const char* wireName(Condition condition);
// Whether the condition is met by something being gone.
bool wantsAbsence(Condition condition);

// The rows owned by one of `pids` whose title contains `title` (ignoring case; absent: any
// title), as window listings ("windowId", "ownerPid", "ownerName", "title", "layer",
// "bounds"), front to back. Rows that are not objects or name no owner are passed over.
Json matchingWindows(const std::vector<Json>& rows, const std::vector<int32_t>& pids,
                     const std::optional<std::string>& title);

// Listed windows in a few words: "2 windows: 41 \"Save\", 42 \"Untitled\"".
std::string describeWindows(const Json& listed);

// A text shown in a time-out, cut to a readable length.
std::string shortQuote(const std::string& text);

} // namespace dorvex::WaitConditions
