#pragma once

// The MCP server over the driver in the same process: each tools/call becomes one driver
// request through the same dispatcher, and the driver's answer, now or later from a script
// run's thread, becomes the call's result.
#include "Dorvex/Driver.h"
#include "Dorvex/Transport.h"
#include "DorvexCore/McpProtocol.h"
#include "DorvexCore/McpTools.h"

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dorvex::mcp {

// The driver's transport: turns each answer line into the result of the call that asked for
// it and writes that to the client's output.
class CallBridge final : public Transport {
public:
    CallBridge(std::shared_ptr<Transport> output, std::vector<McpTool> tools);

    const std::vector<McpTool>& tools() const { return tools_; }
    Transport& output() { return *output_; }

    // Registers a call and names the driver request that serves it. With a progress token the
    // call is reported by reportProgress while it runs.
    std::string expect(const Json& callId, const McpTool& tool,
                       std::optional<Json> progressToken = std::nullopt);
    // The driver request serving a call still waiting; its answer is then dropped.
    std::optional<std::string> forget(const Json& callId);

    void writeLine(std::string_view line) override;

    // Sends "notifications/progress" for every call with a progress token that has run for an
    // interval since it started or was last reported. Never after the call's answer.
    void reportProgress(int64_t nowMs, int64_t intervalMs);

private:
    struct Pending {
        Json callId;
        const McpTool* tool;
        std::optional<Json> progressToken;
        int64_t startedMs = 0;
        std::optional<int64_t> reportedMs;
        uint64_t reports = 0;
    };

    std::shared_ptr<Transport> output_;
    const std::vector<McpTool> tools_;
    // Guards the two below, and is held while progress is written: a call leaves the pending
    // ones before its answer is written, so no report of it follows the answer.
    std::mutex lock_;
    std::map<std::string, Pending> pending_;
    uint64_t nextRequest_ = 1;
};

class McpServer {
public:
    McpServer(Driver& driver, CallBridge& bridge, std::string version,
              std::chrono::milliseconds progressInterval = std::chrono::seconds(1))
        : driver_(driver), bridge_(bridge), version_(std::move(version)),
          progressInterval_(progressInterval) {}

    // Answers one line of the client (or nothing, for notifications and responses).
    void handleLine(std::string_view line);
    // Until end of input; progress of long calls is reported meanwhile from a thread of its own,
    // since a launch or a wait holds this one.
    void run(int inputFd);

private:
    std::optional<Json> answer(const McpProtocol::Message& message);
    Json initializeResult(const Json& params) const;
    Json toolList() const;
    std::optional<Json> callTool(const Json& id, const Json& params);
    void cancel(const Json& params);
    void send(const Json& line);

    Driver& driver_;
    CallBridge& bridge_;
    std::string version_;
    std::chrono::milliseconds progressInterval_;
    uint64_t nextInternal_ = 1;
};

} // namespace dorvex::mcp
