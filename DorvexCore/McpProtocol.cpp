#include "DorvexCore/McpProtocol.h"

#include "DorvexCore/DriverProtocol.h"

#include <cmath>

namespace dorvex::McpProtocol {
namespace {

bool validId(const Json& id) {
    return id.is_string() || id.is_number_integer();
}

} // namespace

std::string negotiatedVersion(const Json* requested) {
    if (requested && requested->is_string()) {
        for (std::string_view version : supportedVersions) {
            if (version == requested->get<std::string>()) return std::string(version);
        }
    }
    return std::string(supportedVersions.front());
}

ParsedLine parseLine(std::string_view line) {
    // As in the driver: a NUL byte ends the reader's text early, and deep nesting would recurse
    // once per level when the message is copied or written.
    if (line.find('\0') != std::string_view::npos ||
        DriverProtocol::nestingDepth(line) > DriverProtocol::maxNestingDepth) {
        return Refusal{nullptr, parseError, "Parse error"};
    }
    Json document = Json::parse(line, nullptr, /*allow_exceptions=*/false);
    if (document.is_discarded()) return Refusal{nullptr, parseError, "Parse error"};
    if (!document.is_object()) return Refusal{nullptr, invalidRequest, "Invalid Request"};
    const auto id = document.find("id");
    const bool hasId = id != document.end();
    if (hasId && !validId(*id)) return Refusal{nullptr, invalidRequest, "Invalid Request"};
    const auto method = document.find("method");
    if (method == document.end() || !method->is_string()) {
        // A response to a request of ours (this server sends none) or a malformed line.
        if (!hasId || document.contains("result") || document.contains("error")) return Ignored{};
        return Refusal{*id, invalidRequest, "Invalid Request"};
    }
    Message message{hasId ? std::optional<Json>(*id) : std::nullopt, method->get<std::string>()};
    if (const auto params = document.find("params"); params != document.end()) {
        if (!params->is_object()) {
            if (!hasId) return Ignored{};
            return Refusal{*id, invalidParams, "Invalid params: params must be an object"};
        }
        message.params = std::move(*params);
    }
    return message;
}

Json response(const Json& id, Json result) {
    Json line = Json::object();
    line["jsonrpc"] = "2.0";
    line["id"] = id;
    line["result"] = std::move(result);
    return line;
}

std::optional<Json> progressToken(const Json& params) {
    const auto meta = params.find("_meta");
    if (meta == params.end() || !meta->is_object()) return std::nullopt;
    const auto token = meta->find("progressToken");
    if (token == meta->end()) return std::nullopt;
    // A number is a token when it is whole, however the client wrote it: JavaScript clients
    // serialise 1 as 1 but others send 1.0. It is echoed as given, so the client matches it.
    const bool wholeFloat = token->is_number_float() && std::isfinite(token->get<double>()) &&
                            std::trunc(token->get<double>()) == token->get<double>();
    if (!validId(*token) && !wholeFloat) return std::nullopt;
    return *token;
}

bool progressDue(int64_t startedMs, std::optional<int64_t> lastReportMs, int64_t nowMs,
                 int64_t intervalMs) {
    return nowMs - lastReportMs.value_or(startedMs) >= intervalMs;
}

Json progressNotification(const Json& token, uint64_t progress, const std::string& message) {
    return Json{
        {"jsonrpc", "2.0"},
        {"method", "notifications/progress"},
        {"params", {{"progressToken", token}, {"progress", progress}, {"message", message}}}};
}

Json errorResponse(const Json& id, int code, const std::string& message) {
    return Json{{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}};
}

} // namespace dorvex::McpProtocol
