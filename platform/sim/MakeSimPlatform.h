#pragma once

// The simulated desktop's factory: configured from DORVEX_SIM_SCENARIO (a scenario file; the
// embedded default desktop without it), DORVEX_SIM_EVENT_LOG and DORVEX_SIM_STATS.
#include "platform/Platform.h"

#include <memory>
#include <optional>
#include <string>

namespace dorvex::platform::sim {

// Throws std::runtime_error, one line naming the file and its first problem, when the scenario
// file cannot be read or does not check clean.
// `installedScenarios` is the installed examples' scenario folder of an installed driver: the
// default desktop's relative bundle paths start there rather than in the source tree.
std::unique_ptr<Binding> makeSimPlatform(std::optional<std::string> installedScenarios);

} // namespace dorvex::platform::sim
