#pragma once

// The process around a driver, shared by the executables that serve one (the driver's line
// protocol and the MCP server): the binding, the probe argument, the SIGTERM watcher, the
// process-wide state, and the stop of running scripts at the end. Built with the binding list,
// not into the driver library, since it chooses a binding.
#include "Dorvex/Driver.h"
#include "Dorvex/Transport.h"
#include "DorvexCore/CommandLine.h"

#include <functional>
#include <memory>

namespace dorvex {

// The command line read against `program`: --help and --version answer on standard output and
// exit 0; a refusal prints its problem and the usage on standard error and exits 2.
CommandLine::Parsed readCommandLine(const CommandLine::Program& program, int argc, char** argv);

// Serves through `serve` (which returns at end of input), then stops the running scripts and
// exits with status 0. With "--probe-screen-capture" it only answers through its exit status.
// A binding that cannot start (a scenario file that cannot be used) ends the process with
// status 2 and one line on standard error, before any protocol line.
[[noreturn]] void runDriverProcess(const CommandLine::Parsed& arguments,
                                   std::shared_ptr<Transport> transport,
                                   const std::function<void(Driver&)>& serve);

} // namespace dorvex
