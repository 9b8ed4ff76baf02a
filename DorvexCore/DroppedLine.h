#pragma once

// Why an input line gets no answer, as one line of the drop log (--log-file), so a controller
// waiting on a line the driver never took can see why. A dropped line may hold text to type or
// a secret, so the log shows its length and structure, never its values: of a line that is
// JSON, the id's type and the method; of one that is not, where it fails and its first bytes
// up to the first ':' (at most 16), only when it starts like a JSON object or array: that is
// at most the first key, never a value, and any text the driver types sits deeper (at
// "params" > "action" > "text", 29 bytes in at least).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dorvex::DroppedLine {

// Why the line is not a request, or nothing when it is one (it gets an answer).
std::optional<std::string> reason(std::string_view line);

// The log line (ending in a newline) for the `number`th input line, dropped for `why`, at
// `nowMs` (milliseconds since 1970).
std::string logLine(int64_t nowMs, uint64_t number, std::string_view line, std::string_view why);

} // namespace dorvex::DroppedLine
