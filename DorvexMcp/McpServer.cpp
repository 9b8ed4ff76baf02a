/*
 * Carries MCP calls between the client and the driver running in this process. run reads client
 * lines, handleLine parses each one and answer routes it by method. A tools/call is registered
 * with the CallBridge by expect, which names a driver request "mcp-N", and is then handed to the
 * driver. The driver's answer line later reaches CallBridge::writeLine and becomes the call's
 * response. Cancellation removes a call from the bridge's pending map so its answer is dropped,
 * while a second thread asks the bridge for progress reports every quarter interval. The reading
 * thread, the reporter thread and any thread the driver answers from all share the pending map, so
 * each access to it holds its mutex.
 */
#include "DorvexMcp/McpServer.h"

#include "Dorvex/Methods.h"
#include "Dorvex/RequestLoop.h"
#include "DorvexCore/Text.h"
#include "DorvexOS/LineReader.h"

#include <condition_variable>
#include <fstream>
#include <iterator>
#include <stop_token>
#include <thread>

namespace dorvex::mcp {
namespace {

// Larger captures are answered with their path only: a client must not be handed a message
// of hundreds of megabytes.
constexpr std::uintmax_t largestImageBytes = 32u << 20;

// Gives the file's bytes, or nothing when its size cannot be read, it exceeds 32 << 20 =
// 33,554,432 bytes, it cannot be opened, or the stream goes bad. toolResult is handed this
// function as its way of reading a capture.
std::optional<std::vector<uint8_t>> readCaptureFile(const std::string& path) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    // The error is tested first because file_size reports a failure with the largest uintmax_t,
    // which the size test would also catch, but without naming the cause.
    if (error || size > largestImageBytes) return std::nullopt;
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                               std::istreambuf_iterator<char>());
    if (file.bad()) return std::nullopt;
    return bytes;
}

// Milliseconds on the monotonic clock, so a change of the wall clock cannot shift a call's elapsed
// time. Only differences between two of its values mean anything.
int64_t steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

CallBridge::CallBridge(std::shared_ptr<Transport> output, std::vector<McpTool> tools)
    : output_(std::move(output)), tools_(std::move(tools)) {}

std::string CallBridge::expect(const Json& callId, const McpTool& tool,
                               std::optional<Json> progressToken) {
    std::lock_guard<std::mutex> guard(lock_);
    // The counter is raised under the lock, so calls registered from different threads never share
    // a driver request id. The first one is "mcp-1".
    std::string id = "mcp-" + std::to_string(nextRequest_++);
    // reportedMs starts empty and reports starts at 0, so the first progress notification of a
    // call is numbered 1. The tool is kept by address and must outlive the pending call.
    pending_[id] = Pending{callId, &tool, std::move(progressToken), steadyMs(), std::nullopt, 0};
    return id;
}

void CallBridge::reportProgress(int64_t nowMs, int64_t intervalMs) {
    std::lock_guard<std::mutex> guard(lock_);
    for (auto& [id, call] : pending_) {
        // McpProtocol::progressDue decides from the start time, the last report and the interval.
        // Calls without a token are never reported.
        if (!call.progressToken ||
            !McpProtocol::progressDue(call.startedMs, call.reportedMs, nowMs, intervalMs)) {
            continue;
        }
        // Stamped before writing, so the next look waits a full interval from now rather than from
        // the start.
        call.reportedMs = nowMs;
        // Whole seconds, truncated: a call started at 1000 ms and reported at 3500 ms says "still
        // running after 2 s".
        const int64_t seconds = (nowMs - call.startedMs) / 1000;
        writeJSON(*output_,
                  McpProtocol::progressNotification(*call.progressToken, ++call.reports,
                                                    call.tool->name + " still running after " +
                                                        std::to_string(seconds) + " s"));
    }
}

// A linear search, because the map is keyed by driver request id, not by the client's call id.
// Only the first match is removed. The driver request id is returned so the caller can cancel the
// work behind it.
std::optional<std::string> CallBridge::forget(const Json& callId) {
    std::lock_guard<std::mutex> guard(lock_);
    for (auto entry = pending_.begin(); entry != pending_.end(); ++entry) {
        if (entry->second.callId == callId) {
            std::string id = entry->first;
            pending_.erase(entry);
            return id;
        }
    }
    return std::nullopt;
}

void CallBridge::writeLine(std::string_view line) {
    // Parsed without exceptions. A line that is not JSON yields a discarded value that fails
    // is_object and is dropped, as is any answer without a string id.
    const Json answer = Json::parse(line, nullptr, /*allow_exceptions=*/false);
    if (!answer.is_object() || !answer.contains("id") || !answer["id"].is_string()) return;
    std::optional<Pending> call;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (auto found = pending_.find(answer["id"].get<std::string>()); found != pending_.end()) {
            // Moved out and erased under the lock, but written only after the lock is released. A
            // slow client write therefore never holds up expect, forget or reportProgress.
            call = std::move(found->second);
            pending_.erase(found);
        }
    }
    // An answer nobody waits for: the call was cancelled, or the request was internal.
    if (!call) return;
    writeJSON(*output_,
              McpProtocol::response(call->callId,
                                    McpTools::toolResult(*call->tool, answer, readCaptureFile)));
}

void McpServer::run(int inputFd) {
    // A quarter of the interval between looks keeps each report within that of its time.
    std::mutex tickLock;
    std::condition_variable_any tick;
    // A jthread: when run returns, its destructor requests stop, which wakes wait_for at once, and
    // then joins. No report can start after run ends.
    std::jthread reporter([this, &tickLock, &tick](std::stop_token stop) {
        std::unique_lock<std::mutex> guard(tickLock);
        for (;;) {
            // The predicate is always false, so each wait ends only by timeout or by a stop
            // request. With the default one-second interval the reporter looks every 250 ms.
            tick.wait_for(guard, stop, progressInterval_ / 4, [] { return false; });
            if (stop.stop_requested()) return;
            bridge_.reportProgress(steadyMs(), progressInterval_.count());
        }
    });
    LineReader reader(inputFd);
    std::string line;
    while (nextLineServingWaits(driver_, reader, line))
        handleLine(line);
    // Runs at end of input, before the reporter thread is stopped by leaving this scope.
    cancelAllWaits(driver_);
}

void McpServer::handleLine(std::string_view line) {
    const std::string trimmed = text::trimWhitespaceAndNewlines(std::string(line));
    // Blank or whitespace-only lines get no reply, not even an error.
    if (trimmed.empty()) return;
    McpProtocol::ParsedLine parsed = McpProtocol::parseLine(trimmed);
    if (const auto* refusal = std::get_if<McpProtocol::Refusal>(&parsed)) {
        return send(McpProtocol::errorResponse(refusal->id, refusal->code, refusal->message));
    }
    const auto* message = std::get_if<McpProtocol::Message>(&parsed);
    // A parse result that is neither a refusal nor a message gets no reply.
    if (message == nullptr) return;
    if (std::optional<Json> line = answer(*message)) send(*line);
}

std::optional<Json> McpServer::answer(const McpProtocol::Message& message) {
    // A message without an id is a notification and is never answered. Only cancellation acts on
    // one.
    if (!message.id) {
        if (message.method == "notifications/cancelled") cancel(message.params);
        return std::nullopt; // "notifications/initialized" and the rest need nothing
    }
    const Json& id = *message.id;
    if (message.method == "initialize") {
        return McpProtocol::response(id, initializeResult(message.params));
    }
    if (message.method == "ping") return McpProtocol::response(id, Json::object());
    if (message.method == "tools/list") return McpProtocol::response(id, toolList());
    // callTool returns a response only when it refuses. Otherwise the result comes later through
    // the bridge.
    if (message.method == "tools/call") return callTool(id, message.params);
    // Method names match exactly. Any other method with an id gets methodNotFound naming it.
    return McpProtocol::errorResponse(id, McpProtocol::methodNotFound,
                                      "Method not found: " + message.method);
}

Json McpServer::initializeResult(const Json& params) const {
    // A missing protocolVersion hands null to negotiatedVersion. listChanged is false because the
    // bridge's tool list is const for its lifetime.
    const auto requested = params.find("protocolVersion");
    return Json{
        {"protocolVersion",
         McpProtocol::negotiatedVersion(requested == params.end() ? nullptr : &*requested)},
        {"capabilities", {{"tools", {{"listChanged", false}}}}},
        {"serverInfo", {{"name", "dorvex-mcp"}, {"title", "Dorvex"}, {"version", version_}}},
        {"instructions",
         "Drives a macOS desktop: list apps and windows, read and search accessibility trees, "
         "act on elements by the paths a read gave, capture screens, type and click, run "
         "AppleScript. Failures are tool errors whose text says what to do next."}};
}

Json McpServer::toolList() const {
    Json tools = Json::array();
    for (const McpTool& tool : bridge_.tools())
        tools.push_back(tool.definition);
    return Json{{"tools", std::move(tools)}};
}

std::optional<Json> McpServer::callTool(const Json& id, const Json& params) {
    const auto name = params.find("name");
    // A missing or non-string name, or a name no tool has, is refused with invalidParams. The
    // message shows the name as JSON, so a string appears quoted; an absent name appears as
    // "(none)".
    const McpTool* tool = name != params.end() && name->is_string()
                              ? McpTools::find(bridge_.tools(), name->get<std::string>())
                              : nullptr;
    if (tool == nullptr) {
        return McpProtocol::errorResponse(
            id, McpProtocol::invalidParams,
            "Unknown tool: " + (name != params.end() ? name->dump() : std::string("(none)")));
    }
    // Absent or null arguments count as an empty object. Any other non-object value is refused.
    Json arguments = params.value("arguments", Json::object());
    if (arguments.is_null()) arguments = Json::object();
    if (!arguments.is_object()) {
        return McpProtocol::errorResponse(id, McpProtocol::invalidParams,
                                          "Invalid params: arguments must be an object");
    }
    // Refused before anything runs: a misspelled guard must not be ignored.
    if (std::optional<std::string> problem = McpTools::argumentProblem(*tool, arguments)) {
        // Sent as a tool result, not a protocol error, so the client sees the problem as the
        // tool's own answer.
        return McpProtocol::response(id, McpTools::refusalResult(*problem));
    }
    // The driver answers through the bridge: now, or when a script run ends.
    DriverRequest request{bridge_.expect(id, *tool, McpProtocol::progressToken(params)),
                          tool->method, McpTools::driverParams(*tool, arguments)};
    drainPendingEvents(driver_.platform.workspace);
    // expect has already run because the driver may answer inside handleRequest itself. writeLine
    // drops any answer whose id is not yet pending.
    handleRequest(driver_, request);
    return std::nullopt;
}

// A cancelled call is not answered; a script it started is cancelled as the driver cancels
// one, by its request id.
void McpServer::cancel(const Json& params) {
    const auto callId = params.find("requestId");
    if (callId == params.end()) return;
    // A requestId of a call already answered, or never seen, matches nothing, and no cancel is
    // sent. The "mcp-cancel-" prefix keeps these ids apart from the "mcp-N" ids that expect hands
    // out.
    std::optional<std::string> requestId = bridge_.forget(*callId);
    if (!requestId) return;
    // Its own answer goes to the bridge, which knows no such call and drops it.
    handleRequest(driver_, DriverRequest{"mcp-cancel-" + std::to_string(nextInternal_++),
                                         "automation.cancel", Json{{"requestId", *requestId}}});
}

void McpServer::send(const Json& line) {
    // Written straight to the client's output rather than through writeLine, so it is never
    // matched against pending calls.
    writeJSON(bridge_.output(), line);
}

} // namespace dorvex::mcp
