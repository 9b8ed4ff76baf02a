#pragma once

// The data an install puts beside the executables, found from the running executable's own
// folder, so an install to any prefix finds its own copy.
#include <optional>
#include <string>

namespace dorvex {

// The installed examples' scenario folder (bin/../share/dorvex/examples/scenarios), when this
// executable has one beside it; a build tree's executable has none.
std::optional<std::string> installedScenarioDirectory();

} // namespace dorvex
