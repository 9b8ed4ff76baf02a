// JSON-RPC's own methods in the OpenRPC document ("rpc.discover") describe the protocol to a
// JSON-RPC client; they are not MCP tools.
#include "DorvexCore/McpTools.h"

#include <gtest/gtest.h>

namespace dorvex {
namespace {

TEST(McpTools, JsonRpcsOwnMethodsAreNotTools) {
    const Json document = Json::parse(R"({
      "methods": [
        {"name": "system.ping", "description": "Checks.", "params": []},
        {"name": "rpc.discover", "description": "This document.", "params": []},
        {"name": "automation.execute", "description": "Runs.", "params": [
          {"name": "action", "required": true, "schema": {"oneOf": [
            {"$ref": "#/components/schemas/action.desktop_list_apps"}]}}]}
      ],
      "components": {"schemas": {
        "action.desktop_list_apps": {"type": "object", "description": "Lists.",
          "properties": {"actionType": {"const": "desktop_list_apps"}}}
      }}
    })");
    // With every tool offered, automation_execute included: rpc.discover is still none.
    McpToolOptions everything;
    everything.executeTool = true;
    std::vector<std::string> names;
    for (const McpTool& tool : McpTools::fromOpenRpc(document, everything))
        names.push_back(tool.name);
    EXPECT_EQ(names,
              (std::vector<std::string>{"system_ping", "automation_execute", "desktop_list_apps"}));
}

} // namespace
} // namespace dorvex
