// The MCP server's entry point: the Model Context Protocol on standard input and output, over
// the driver in this process.
#include "Dorvex/OpenRpcDocument.h"
#include "Dorvex/ProcessMain.h"
#include "Dorvex/Transport.h"
#include "DorvexCore/CommandLine.h"
#include "DorvexCore/FreshPermissionProbe.h"
#include "DorvexCore/McpTools.h"
#include "DorvexCore/ProjectInfo.h"
#include "DorvexMcp/McpServer.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <unistd.h>

namespace {

constexpr dorvex::CommandLine::Option options[] = {
    {"--with-execute-tool", "", "also offer automation_execute, which runs any action"},
    {dorvex::FreshPermissionProbe::argument, "",
     "exit 42 when screen capture is granted, 1 when not, serving nothing"},
};

// The command line's options and usage text.
dorvex::CommandLine::Program program() {
    return {
        .name = "dorvex-mcp",
        .usages = {"[OPTION]..."},
        .about = "Serves the driver's tools over the Model Context Protocol on standard input and\n"
                 "output (see docs/mcp.md).",
        .options = options,
        .footer = "environment:\n"
                  "  DORVEX_PLATFORM      the desktop to drive: sim, macos or linux, as built\n"
                  "  DORVEX_SIM_SCENARIO  the simulated desktop's scenario file\n",
    };
}

// "automation_execute" runs any action, so a host allowing one tool would allow everything: it
// is offered only with --with-execute-tool or DORVEX_MCP_EXECUTE_TOOL=1.
dorvex::McpToolOptions toolOptions(const dorvex::CommandLine::Parsed& arguments) {
    dorvex::McpToolOptions options;
    options.executeTool = arguments.has("--with-execute-tool");
    const char* environment = std::getenv("DORVEX_MCP_EXECUTE_TOOL");
    if (environment != nullptr && std::strcmp(environment, "1") == 0) options.executeTool = true;
    return options;
}

} // namespace

int main(int argc, char** argv) {
    const dorvex::CommandLine::Parsed arguments = dorvex::readCommandLine(program(), argc, argv);
    const dorvex::Json document = dorvex::Json::parse(dorvex::openRpcText());
    const std::string version(dorvex::projectVersion());
    auto output = std::make_shared<dorvex::DescriptorTransport>(STDOUT_FILENO);
    auto bridge = std::make_shared<dorvex::mcp::CallBridge>(
        output, dorvex::McpTools::fromOpenRpc(document, toolOptions(arguments)));
    dorvex::runDriverProcess(arguments, bridge, [&](dorvex::Driver& driver) {
        dorvex::mcp::McpServer(driver, *bridge, version).run(STDIN_FILENO);
    });
}
