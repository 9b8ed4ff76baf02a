#include "platform/sim/MakeSimPlatform.h"

#include "platform/sim/DefaultScenario.h"
#include "platform/sim/SimDesktop.h"
#include "platform/sim/SimFile.h"
#include "platform/sim/SimScenario.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/stat.h>

namespace dorvex::platform::sim {
namespace {

std::optional<std::string> environment(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value) return std::nullopt;
    return std::string(value);
}

// Whole microseconds from 0 to 10 s; anything else counts as unset.
std::optional<int64_t> latency(const std::optional<std::string>& text) {
    if (!text || text->size() > 8 || text->find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    const int64_t value = std::stoll(*text);
    return value <= 10'000'000 ? std::optional<int64_t>(value) : std::nullopt;
}

// The whole text of a regular file, or nothing when it cannot be read.
std::optional<std::string> fileText(const std::string& path) {
    File file(std::fopen(path.c_str(), "re"));
    struct stat info {};
    if (!file || ::fstat(::fileno(file.get()), &info) != 0 || !S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    std::string text;
    char buffer[65536];
    for (size_t read; (read = std::fread(buffer, 1, sizeof buffer, file.get())) > 0;)
        text.append(buffer, read);
    if (std::ferror(file.get())) return std::nullopt;
    return text;
}

// A scenario file the desktop starts from must be usable: a driver that served an empty
// desktop instead would look like a desktop without windows. The checks are those of
// `dorvex-scenario check`; a refusal names the file and its first problem on one line.
void refuseUnusableScenario(const std::string& path) {
    const std::string named = "DORVEX_SIM_SCENARIO=" + path + ": ";
    const std::optional<std::string> text = fileText(path);
    if (!text) throw std::runtime_error(named + "cannot be read");
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    const SimScenarioCheck check =
        checkScenario(*text, error ? std::string("/") : absolute.parent_path().string());
    if (check.problems.empty()) return;
    const ScenarioProblem& first = check.problems.front();
    std::string line =
        named + (first.pointer.empty() ? "(whole file)" : first.pointer) + ": " + first.expected;
    if (check.problems.size() > 1) {
        line += " (and " + std::to_string(check.problems.size() - 1) +
                " more; dorvex-scenario check lists them)";
    }
    for (char& c : line) {
        if (static_cast<unsigned char>(c) < 0x20) c = '?';
    }
    throw std::runtime_error(line);
}

} // namespace

std::unique_ptr<Binding> makeSimPlatform(std::optional<std::string> installedScenarios) {
    SimOptions options;
    options.scenarioPath = environment("DORVEX_SIM_SCENARIO");
    if (options.scenarioPath) refuseUnusableScenario(*options.scenarioPath);
    if (!options.scenarioPath) {
        options.scenarioText = std::string(defaultScenarioText());
        options.baseDirectory =
            installedScenarios ? *installedScenarios : std::string(defaultScenarioDirectory());
    }
    options.eventLogPath = environment("DORVEX_SIM_EVENT_LOG");
    options.statsPath = environment("DORVEX_SIM_STATS");
    options.latencyUs = latency(environment("DORVEX_SIM_LATENCY_US"));
    return std::make_unique<SimDesktop>(std::move(options));
}

} // namespace dorvex::platform::sim
