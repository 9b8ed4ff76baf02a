#include "Dorvex/InstalledData.h"

#include "DorvexCore/ProjectInfo.h"
#include "DorvexOS/ExecutablePath.h"

#include <filesystem>
#include <system_error>

namespace dorvex {

std::optional<std::string> installedScenarioDirectory() {
    const std::optional<std::string> executable = ownExecutablePath();
    if (!executable) return std::nullopt;
    const std::filesystem::path folder = std::filesystem::path(*executable).parent_path() /
                                         installedDataFromExecutable() / "examples" / "scenarios";
    std::error_code error;
    const std::filesystem::path canonical = std::filesystem::canonical(folder, error);
    if (error || !std::filesystem::is_directory(canonical, error)) return std::nullopt;
    return canonical.string();
}

} // namespace dorvex
