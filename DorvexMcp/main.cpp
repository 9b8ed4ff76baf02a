// The MCP server's entry point: the Model Context Protocol on standard input and output, over
// the driver in this process.
#include "Dorvex/ProcessMain.h"
#include "Dorvex/Transport.h"
#include "DorvexCore/McpTools.h"
#include "DorvexMcp/McpServer.h"
#include "DorvexMcp/OpenRpcDocument.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <unistd.h>

namespace {

// "automation_execute" runs any action, so a host allowing one tool would allow everything: it
// is offered only with --with-execute-tool or DORVEX_MCP_EXECUTE_TOOL=1.
dorvex::McpToolOptions toolOptions(int argc, char** argv) {
    dorvex::McpToolOptions options;
    for (int index = 1; index < argc; ++index) {
        if (std::strcmp(argv[index], "--with-execute-tool") == 0) options.executeTool = true;
    }
    const char* environment = std::getenv("DORVEX_MCP_EXECUTE_TOOL");
    if (environment != nullptr && std::strcmp(environment, "1") == 0) options.executeTool = true;
    return options;
}

} // namespace

int main(int argc, char** argv) {
    const dorvex::Json document = dorvex::Json::parse(dorvex::mcp::openRpcText());
    const std::string version =
        document.value("info", dorvex::Json::object()).value("version", "0");
    auto output = std::make_shared<dorvex::DescriptorTransport>(STDOUT_FILENO);
    auto bridge = std::make_shared<dorvex::mcp::CallBridge>(
        output, dorvex::McpTools::fromOpenRpc(document, toolOptions(argc, argv)));
    dorvex::runDriverProcess(argc, argv, bridge, [&](dorvex::Driver& driver) {
        dorvex::mcp::McpServer(driver, *bridge, version).run(STDIN_FILENO);
    });
}
