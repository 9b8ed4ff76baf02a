/*
 * Implements the dorvex-scenario command. runTool parses the command line and picks runCheck or
 * runRender from the operands. Both read the scenario text, check it against its own folder, and
 * on any problem print each one and exit with 1. check then prints counts of what the scenario
 * holds. render draws the chosen display's windows and content into RGBA pixels, encodes them as
 * PNG and writes the file atomically. Status 2 covers bad operands, an unreadable scenario and an
 * output that cannot be written.
 */
#include "DorvexScenario/ScenarioTool.h"

#include "DorvexCore/CommandLine.h"
#include "DorvexCore/ProjectInfo.h"
#include "DorvexOS/Files.h"
#include "DorvexOS/PngEncoder.h"
#include "platform/sim/SimRender.h"
#include "platform/sim/SimScenario.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <sstream>

namespace dorvex::scenario {
namespace {

namespace fs = std::filesystem;
using platform::sim::SimScenario;
using platform::sim::SimScenarioCheck;

// The command line's options and usage text.
CommandLine::Program program() {
    // takesOperands lets the words "check" and "render" and their files arrive as operands. There
    // are no options of its own; help and version come back from CommandLine as outcomes.
    return {
        .name = "dorvex-scenario",
        .usages = {"check FILE", "render FILE DISPLAY OUT.png"},
        .about = "Checks a simulated-desktop scenario and lists its problems, or renders what a\n"
                 "capture of one of its displays (by id) would show into a PNG file.",
        .options = {},
        .takesOperands = true,
        .footer = "exit status: 0 done, 1 the scenario has problems or the display is not there,\n"
                  "2 the command line or a file cannot be used.\n",
    };
}

std::optional<std::string> readText(const std::string& file) {
    // Read in binary mode so the checker gets the bytes unchanged. A file that cannot be opened,
    // or a stream gone bad, gives nothing.
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return text.str();
}

// Relative paths inside a scenario are taken from its own folder, as the driver takes them.
std::string baseDirectoryOf(const std::string& file) {
    std::error_code error;
    fs::path absolute = fs::absolute(file, error);
    // If absolute fails, the path as given is used. "a/b.json" still gives "a", while a bare
    // "b.json" gives an empty folder.
    return (error ? fs::path(file) : absolute).parent_path().string();
}

// The scenario, or nothing after printing why it cannot be used.
std::optional<SimScenarioCheck> checked(const std::string& file, std::ostream& err) {
    std::optional<std::string> text = readText(file);
    if (!text) {
        err << file << ": cannot be read\n";
        return std::nullopt;
    }
    // The check is returned even when it lists problems. Each caller tests problems before using
    // the scenario.
    return platform::sim::checkScenario(*text, baseDirectoryOf(file));
}

void printProblems(const std::string& file, const SimScenarioCheck& check, std::ostream& out) {
    for (const platform::sim::ScenarioProblem& problem : check.problems) {
        // An empty pointer stands for the whole file. Each problem line pairs where the problem is
        // with what was expected there.
        out << file << ": " << (problem.pointer.empty() ? "(whole file)" : problem.pointer) << ": "
            << problem.expected << "\n";
    }
    out << file << ": " << check.problems.size()
        << (check.problems.size() == 1 ? " problem\n" : " problems\n");
}

size_t elementCount(const SimScenario& scenario) {
    size_t count = 0;
    // Counts the nodes of both running and installed apps' trees.
    for (const auto& app : scenario.apps)
        count += app.tree.nodes.size();
    for (const auto& installed : scenario.installedApps)
        count += installed.app.tree.nodes.size();
    return count;
}

std::optional<uint32_t> displayIdOf(const std::string& text) {
    // At most ten digits keeps stoull within unsigned long long, so it cannot throw here.
    // "4294967296" passes the digit test but exceeds UINT32_MAX and is refused, as are "0", "-1"
    // and "+1". A value like "007" is taken as 7.
    if (text.empty() || text.size() > 10 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    const unsigned long long id = std::stoull(text);
    if (id == 0 || id > UINT32_MAX) return std::nullopt;
    return static_cast<uint32_t>(id);
}

std::string displayIds(const SimScenario& scenario) {
    std::string ids;
    for (const auto& display : scenario.displays)
        ids += (ids.empty() ? "" : ", ") + std::to_string(display.id);
    return ids.empty() ? "none" : ids;
}

} // namespace

int runCheck(const std::string& file, std::ostream& out, std::ostream& err) {
    std::optional<SimScenarioCheck> check = checked(file, err);
    if (!check) return 2;
    if (!check->problems.empty()) {
        printProblems(file, *check, out);
        return 1;
    }
    // Reached only with no problems, after which the checked scenario is used.
    const SimScenario& scenario = *check->scenario;
    out << file << ": ok: " << scenario.displays.size() << " displays, " << scenario.apps.size()
        << " running apps, " << scenario.installedApps.size() << " installed apps, "
        << scenario.windows.size() << " windows, " << elementCount(scenario) << " elements\n";
    return 0;
}

int runRender(const std::string& file, const std::string& display, const std::string& png,
              std::ostream& out, std::ostream& err) {
    // The id is checked before the file is read, so a bad id gives the usage and status 2 even
    // when the file cannot be read.
    const std::optional<uint32_t> displayId = displayIdOf(display);
    if (!displayId) {
        err << "DISPLAY is a display's \"id\" in the scenario, a whole number from 1\n"
            << CommandLine::usage(program());
        return 2;
    }
    std::optional<SimScenarioCheck> check = checked(file, err);
    if (!check) return 2;
    if (!check->problems.empty()) {
        printProblems(file, *check, out);
        return 1;
    }
    const SimScenario& scenario = *check->scenario;
    const platform::sim::SimDisplay* shown = scenario.display(*displayId);
    if (shown == nullptr) {
        out << file << ": no display has the id " << *displayId << " (the scenario has "
            << displayIds(scenario) << ")\n";
        return 1;
    }
    const platform::sim::RgbaImage image = platform::sim::renderDisplay(
        shown->bounds, shown->pixelSize, scenario.windows, shown->content);
    std::optional<std::vector<uint8_t>> bytes =
        png::encodeRgba(image.width, image.height, image.pixels);
    // A PNG that cannot be encoded and a file that cannot be written give the same message and
    // status 2.
    if (!bytes ||
        !files::writeFileAtomically(
            png, std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()))) {
        err << png << ": cannot be written\n";
        return 2;
    }
    out << png << ": display " << *displayId << ", " << image.width << "x" << image.height
        << " pixels\n";
    return 0;
}

int runTool(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
    const CommandLine::Parsed parsed = CommandLine::parse(program(), arguments);
    switch (parsed.outcome) {
    case CommandLine::Outcome::help:
        out << CommandLine::usage(program());
        return 0;
    case CommandLine::Outcome::version:
        out << CommandLine::versionLine(program(), projectVersion());
        return 0;
    case CommandLine::Outcome::refused:
        err << parsed.problem << "\n" << CommandLine::usage(program());
        return 2;
    case CommandLine::Outcome::run:
        break;
    }
    const std::vector<std::string>& words = parsed.operands;
    // Operand counts must match exactly: "check" with one file, "render" with three words.
    // Anything else, including an extra word, prints the usage and returns 2.
    if (words.size() == 2 && words[0] == "check") return runCheck(words[1], out, err);
    if (words.size() == 4 && words[0] == "render") {
        return runRender(words[1], words[2], words[3], out, err);
    }
    err << CommandLine::usage(program());
    return 2;
}

} // namespace dorvex::scenario
