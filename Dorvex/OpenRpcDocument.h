#pragma once

// The driver's OpenRPC document, embedded at build time: "rpc.discover" answers it and the MCP
// server's tools take their schemas from it.
#include <string_view>

namespace dorvex {

std::string_view openRpcText();

} // namespace dorvex
