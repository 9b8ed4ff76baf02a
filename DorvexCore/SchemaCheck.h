#pragma once

// Checks a JSON value against a JSON Schema, for refusing a tool call's arguments before
// anything runs. It knows the keywords the driver's schemas use (type, const, enum,
// properties, required, additionalProperties, items, minimum, maximum, minLength, minItems,
// maxItems, pattern, allOf, anyOf, oneOf, not, if/then/else); references must already be
// written out in place. Other keywords are ignored, so an unknown one never refuses a value.
// The answer is the first problem as a sentence naming what is wrong and what it must be,
// since an agent reads it and tries again.
#include "platform/types/Json.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dorvex::SchemaCheck {

// The first problem of a tool's arguments (an object) against its input schema: an unknown
// name first ("unknown argument windowID; did you mean windowId?"), then the rest
// ("windowId must be an integer"). Nothing when they hold.
std::optional<std::string> argumentProblem(const Json& schema, const Json& arguments);

// The first problem of any value, named `name` in the sentence ("" for the value itself).
std::optional<std::string> problem(const Json& schema, const Json& value, const std::string& name);

// The candidate a mistyped name most likely meant: the same but for case, else one within a
// small edit distance (at most 1 for short names, 2 for longer ones). Nothing when none is near.
std::optional<std::string> nearestName(std::string_view name,
                                       const std::vector<std::string>& candidates);

} // namespace dorvex::SchemaCheck
