#pragma once

// The desktop the simulator shows when no scenario file is named: the text of
// examples/scenarios/default.json, embedded at build time.
#include <string_view>

namespace dorvex::platform::sim {

std::string_view defaultScenarioText();

// The folder default.json was embedded from, where its relative bundle paths start while the
// driver runs from its build tree; an installed driver names its own copy of the examples
// (makeSimPlatform).
std::string_view defaultScenarioDirectory();

} // namespace dorvex::platform::sim
