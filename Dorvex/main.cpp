// The driver's entry point: the line protocol on standard input and output.
#include "Dorvex/ProcessMain.h"
#include "Dorvex/RequestLoop.h"
#include "Dorvex/Transport.h"
#include "DorvexCore/CommandLine.h"
#include "DorvexCore/FreshPermissionProbe.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <variant>

namespace {

constexpr dorvex::CommandLine::Option options[] = {
    {"--log-file", "PATH", "append a line to PATH for each input line that gets no answer"},
    {dorvex::FreshPermissionProbe::argument, "",
     "exit 42 when screen capture is granted, 1 when not, serving nothing"},
};

// The command line's options and usage text.
dorvex::CommandLine::Program program() {
    return {
        .name = "dorvex",
        .usages = {"[OPTION]..."},
        .about = "Drives the desktop: JSON-RPC requests on standard input, one per line, each\n"
                 "answered by one line on standard output (see docs/protocol.md).",
        .options = options,
        .footer = "environment:\n"
                  "  DORVEX_PLATFORM      the desktop to drive: sim, macos or linux, as built\n"
                  "  DORVEX_SIM_SCENARIO  the simulated desktop's scenario file\n"
                  "  DORVEX_LOG_FILE      as --log-file, which wins over it\n",
    };
}

// The drop log --log-file or DORVEX_LOG_FILE names, opened before any protocol line; one that
// cannot be opened ends the process with status 2 and one line on standard error.
std::optional<dorvex::LogFile> dropLog(const dorvex::CommandLine::Parsed& arguments) {
    std::string path;
    if (auto option = arguments.options.find("--log-file"); option != arguments.options.end()) {
        path = option->second;
    } else if (const char* variable = std::getenv("DORVEX_LOG_FILE")) {
        path = variable;
    }
    if (path.empty()) return std::nullopt;
    auto opened = dorvex::LogFile::open(path);
    if (auto* error = std::get_if<std::string>(&opened)) {
        std::fprintf(stderr, "dorvex: the log file %s cannot be opened: %s\n", path.c_str(),
                     error->c_str());
        std::exit(2);
    }
    return std::move(std::get<dorvex::LogFile>(opened));
}

} // namespace

int main(int argc, char** argv) {
    const dorvex::CommandLine::Parsed arguments = dorvex::readCommandLine(program(), argc, argv);
    std::optional<dorvex::LogFile> log = dropLog(arguments);
    dorvex::runDriverProcess(
        arguments, std::make_shared<dorvex::DescriptorTransport>(STDOUT_FILENO),
        [&](dorvex::Driver& driver) {
            dorvex::runRequestLoop(driver, STDIN_FILENO, log ? &*log : nullptr);
        });
}
