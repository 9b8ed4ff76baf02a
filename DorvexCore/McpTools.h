#pragma once

// The MCP tools of the driver, made from its OpenRPC document: one per method ("system.ping"
// is "system_ping") and one per action of "automation.execute" (named by its action type),
// each with its title, description, hints for a host's approval rules, and the schemas of its
// arguments and of its structured content; the check of a call's arguments; and what a driver
// answer becomes as a tool's result.
#include "platform/types/Json.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace dorvex {

struct McpTool {
    std::string name;       // what the client calls
    std::string method;     // the driver method it sends
    std::string actionType; // the action it runs; empty for a method's own tool
    Json definition;        // "name", "title", "description", "inputSchema", "outputSchema",
                            // "annotations", as tools/list gives it
};

// What a host's approval rules read: kept here rather than in the document, since they are
// about MCP hosts, not the driver.
struct ToolHints {
    std::string_view title;
    bool readOnly;
    bool destructive;
    bool idempotent;
};

struct McpToolOptions {
    // "automation_execute" runs every action, scripts included: a host that allowed it would
    // allow everything, so it is offered only when asked for.
    bool executeTool = false;
};

// A document without the methods or schemas the tools need.
struct OpenRpcError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

namespace McpTools {

// Methods first, in the document's order, then the actions in the order of the
// "automation.execute" action's "oneOf". References into the document are written out in
// place, so each schema stands alone. "automation.cancel" is no tool: a call is cancelled by
// "notifications/cancelled". Throws OpenRpcError.
std::vector<McpTool> fromOpenRpc(const Json& document, McpToolOptions options = {});

// The hints of a tool this table knows; nothing for one it does not (a new action), which is
// then offered with cautious defaults: not read-only, destructive, not idempotent.
std::optional<ToolHints> knownHints(std::string_view toolName);

// The first problem of a call's arguments against the tool's input schema, as a sentence
// naming the argument ("windowId must be an integer"); nothing when they hold.
std::optional<std::string> argumentProblem(const McpTool& tool, const Json& arguments);

// The tool error answered for a call refused before it ran.
Json refusalResult(const std::string& message);

// A method's name as a tool's: "." is not allowed in tool names everywhere.
std::string toolName(std::string_view method);

const McpTool* find(const std::vector<McpTool>& tools, std::string_view name);

// The driver request's params for a call with these arguments (an object).
Json driverParams(const McpTool& tool, const Json& arguments);

// Reads a capture's file; nothing when it cannot.
using FileReader = std::function<std::optional<std::vector<uint8_t>>(const std::string& path)>;

// The tools/call result of the driver's answer line: the method's result or the action's
// envelope as JSON text and as structured content (a capture's picture too, as PNG image
// content). An answer with "ok" false is a tool error with the failure's message and its
// structured content; a JSON-RPC error is a tool error with its message only, since it is no
// answer of the shape the output schema gives.
Json toolResult(const McpTool& tool, const Json& answer, const FileReader& readFile);

} // namespace McpTools
} // namespace dorvex
