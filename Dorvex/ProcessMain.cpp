#include "Dorvex/ProcessMain.h"

#include "Dorvex/Bindings.h"
#include "Dorvex/ProcessWide.h"
#include "Dorvex/Termination.h"
#include "DorvexCore/KeySpec.h"
#include "DorvexCore/PlatformChoice.h"
#include "DorvexCore/ProjectInfo.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dorvex {
namespace {

// The factory of the binding DORVEX_PLATFORM (or the host) asks for; a refusal ends the
// process here, before any protocol line, with one line on standard error.
platform::BindingFactory chosenBinding() {
    const char* requested = std::getenv("DORVEX_PLATFORM");
    std::vector<std::string_view> built;
    for (const BuiltBinding& binding : builtBindings())
        built.push_back(binding.name);
    auto choice = PlatformChoice::choose(requested ? std::optional<std::string_view>(requested)
                                                   : std::nullopt,
                                         built, hostDefaultBinding());
    if (const auto* refusal = std::get_if<PlatformChoice::Refusal>(&choice)) {
        std::fprintf(stderr, "%s\n", refusal->message.c_str());
        std::exit(2);
    }
    for (const BuiltBinding& binding : builtBindings()) {
        if (binding.name == std::get<std::string>(choice)) return binding.make;
    }
    std::exit(2); // not reached: the choice is one of the built bindings
}

// The binding, or the end of the process with one line on standard error saying why it
// cannot start (a factory refuses by throwing).
std::unique_ptr<platform::Binding> startedBinding(platform::BindingFactory makeBinding) {
    try {
        return makeBinding();
    } catch (const std::exception& refusal) {
        std::fprintf(stderr, "dorvex: %s\n", refusal.what());
        std::exit(2);
    }
}

} // namespace

CommandLine::Parsed readCommandLine(const CommandLine::Program& program, int argc, char** argv) {
    const std::vector<std::string> arguments(argv + std::min(argc, 1), argv + argc);
    CommandLine::Parsed parsed = CommandLine::parse(program, arguments);
    switch (parsed.outcome) {
    case CommandLine::Outcome::run:
        break;
    case CommandLine::Outcome::help:
        std::fputs(CommandLine::usage(program).c_str(), stdout);
        std::exit(0);
    case CommandLine::Outcome::version:
        std::fputs(CommandLine::versionLine(program, projectVersion()).c_str(), stdout);
        std::exit(0);
    case CommandLine::Outcome::refused:
        std::fprintf(stderr, "%s\n%s", parsed.problem.c_str(), CommandLine::usage(program).c_str());
        std::exit(2);
    }
    return parsed;
}

void runDriverProcess(const CommandLine::Parsed& arguments, std::shared_ptr<Transport> transport,
                      const std::function<void(Driver&)>& serve) {
    const platform::BindingFactory makeBinding = chosenBinding();
    if (arguments.has("--probe-screen-capture")) {
        // The binding is gone before exit, so a simulated desktop writes its counters.
        const bool granted = startedBinding(makeBinding)->preflightScreenCaptureAccess();
        std::exit(granted ? 42 : 1);
    }
    // A controller that closes its end must not kill the driver mid-write.
    std::signal(SIGPIPE, SIG_IGN);
    blockTermination();
    std::unique_ptr<platform::Binding> binding = startedBinding(makeBinding);
    const platform::Platform platform = binding->facets();
    ProcessWide shared(std::move(transport), ProcessSettings::fromEnvironment(platform.workspace));
    startTerminationWatcher(shared.scripts, shared.waits);
    KeySpec::buildTables();
    {
        Driver driver{platform, shared};
        serve(driver);
    }
    stopScriptsForShutdown(*shared.scripts);
    // An app-inventory read that never returned is still inside the platform on its worker
    // thread: the platform must then outlive this, so exit without destroying it.
    if (!shared.appInventory.isRunning()) binding.reset();
    std::exit(0);
}

} // namespace dorvex
