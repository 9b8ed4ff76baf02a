/*
 * Handles the driver's line protocol: it checks and parses one JSON request line into an id, a
 * method and optional params, and serialises answers back to single lines. It also holds the fixed
 * tables the driver consults: which action types are supported and their families, how
 * accessibility error codes become status, code, retry flag and message, and the refusal sent when
 * the frontmost app is not the one keys were meant for. The nesting check and the NUL check run
 * before the JSON parser sees the line.
 */
#include "DorvexCore/DriverProtocol.h"

#include "DorvexCore/RawJson.h"

#include <algorithm>

namespace dorvex::DriverProtocol {

// Counts the deepest bracket nesting outside strings without checking the syntax. In
// {"a":[1,{"b":"]"}]} it finds 3, because the "]" inside the string is skipped. Stray closers
// never push the depth below zero.
size_t nestingDepth(std::string_view text) {
    size_t depth = 0;
    size_t deepest = 0;
    bool inString = false;
    bool escaped = false;
    for (char c : text) {
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        switch (c) {
        case '"':
            inString = true;
            break;
        case '[':
        case '{':
            deepest = std::max(deepest, ++depth);
            break;
        case ']':
        case '}':
            if (depth > 0) --depth;
            break;
        default:
            break;
        }
    }
    return deepest;
}

std::optional<DriverRequest> parseRequestLine(std::string_view line) {
    // A NUL byte is never valid JSON, but the reader would take it as the end of the text and
    // accept whatever came before it.
    if (line.find('\0') != std::string_view::npos) return std::nullopt;
    if (nestingDepth(line) > maxNestingDepth) return std::nullopt;
    // With exceptions off, a syntax error yields a discarded value, which the object check below
    // refuses.
    Json document = Json::parse(line, nullptr, /*allow_exceptions=*/false);
    if (!document.is_object()) return std::nullopt; // also a syntax error ("discarded")
    auto id = document.find("id");
    auto method = document.find("method");
    // The id must be a JSON string, so a numeric id refuses the line just as a missing one does.
    if (id == document.end() || !id->is_string()) return std::nullopt;
    if (method == document.end() || !method->is_string()) return std::nullopt;
    DriverRequest request;
    request.id = id->get<std::string>();
    request.method = method->get<std::string>();
    // Params are taken only when they are an object. An array or other value is ignored rather
    // than refusing the request.
    if (auto params = document.find("params"); params != document.end() && params->is_object()) {
        request.params = std::move(*params);
    }
    return request;
}

bool isActionSupported(std::string_view actionType) {
    return std::find(supportedActionTypes.begin(), supportedActionTypes.end(), actionType) !=
           supportedActionTypes.end();
}

// A linear search over a fixed table. A type that is not listed gives nothing rather than a
// default family.
std::optional<std::string> actionFamily(std::string_view actionType) {
    struct Row {
        std::string_view actionType;
        const char* family;
    };
    static constexpr Row rows[] = {
        {"desktop_list_apps", "read"},          {"desktop_list_windows", "read"},
        {"desktop_list_monitors", "read"},      {"desktop_get_ui_tree", "read"},
        {"desktop_find_elements", "read"},      {"desktop_invoke_element_action", "write"},
        {"desktop_set_element_value", "write"}, {"desktop_subscribe_ui_events", "observer"},
        {"desktop_get_ui_events", "observer"},  {"desktop_capture_screen", "non_ax"},
        {"desktop_run_applescript", "non_ax"},  {"desktop_send_input", "non_ax"},
        {"desktop_activate_app", "write"},      {"desktop_set_window", "write"},
        {"desktop_read_clipboard", "non_ax"},   {"desktop_write_clipboard", "non_ax"},
        {"desktop_wait_for", "read"},           {"desktop_snapshot", "read"},
    };
    for (const Row& row : rows) {
        if (row.actionType == actionType) return row.family;
    }
    return std::nullopt;
}

std::optional<std::string> keyboardTargetRefusal(std::optional<int64_t> expectedFrontmostPid,
                                                 std::optional<int32_t> frontmostPid) {
    // With no expected pid there is nothing to check and no refusal. Only the frontmost pid passes
    // through knownPid, not the expected one.
    if (!expectedFrontmostPid) return std::nullopt;
    frontmostPid = knownPid(frontmostPid); // a pid of 0 or below names no app
    std::string reason;
    if (!frontmostPid) {
        reason = "the frontmost app could not be read when the keys were due to be sent";
    } else if (*frontmostPid == *expectedFrontmostPid) {
        return std::nullopt;
    } else {
        reason = "another app came to the front before the keys were sent";
    }
    return "Keyboard input refused (target_missing): " + reason + ". Nothing was typed. " +
           "Bring the target window's app to the front, then list windows and retry.";
}

std::optional<int32_t> knownPid(std::optional<int32_t> pid) {
    if (pid && *pid > 0) return pid;
    return std::nullopt;
}

// An absent pid is written as JSON null, so the key is still present in the answer.
Json frontmostPidField(std::optional<int64_t> pid) {
    return pid ? Json(*pid) : Json(nullptr);
}

DriverAXErrorMapping mapAXError(int32_t code, const std::string& operation) {
    struct Row {
        const char* status;
        const char* code;
        bool retryable;
        const char* prefix;
    };
    static constexpr Row apiDisabled = {"permission_required", "accessibility_not_granted", true,
                                        "Accessibility permission is required for "};
    static constexpr Row invalidElement = {"semantic_unavailable", "element_not_found", true,
                                           "AX element reference is invalid or stale for "};
    static constexpr Row attributeUnsupported = {"semantic_unavailable", "attribute_unsupported",
                                                 false, "AX attribute is not supported for "};
    static constexpr Row actionUnsupported = {"semantic_unavailable", "unsupported_action", false,
                                              "AX action is not supported for "};
    static constexpr Row notImplemented = {"not_implemented", "ax_not_implemented", false,
                                           "AX operation is not implemented for "};
    static constexpr Row other = {"execution_failed", "ax_operation_failed", true,
                                  "AX operation failed for "};
    // Any code not listed below falls to the "other" row, which reports execution_failed and is
    // retryable.
    const Row* row = &other;
    switch (code) {
    case -25211:
        row = &apiDisabled;
        break;
    case -25202:
    case -25203:
        row = &invalidElement;
        break;
    case -25205:
    case -25213:
        row = &attributeUnsupported;
        break;
    case -25206:
        row = &actionUnsupported;
        break;
    case -25208:
        row = &notImplemented;
        break;
    default:
        break;
    }
    // The message is the row's prefix, the operation and the code: -25206 with "press" gives "AX
    // action is not supported for press (-25206).".
    return {row->status, row->code, row->retryable,
            row->prefix + operation + " (" + std::to_string(code) + ")."};
}

// A serialisation exception becomes nothing, so callers must handle an answer that could not be
// written.
std::optional<std::string> encodeLine(const Json& object) {
    try {
        return RawJson::dumpLine(object);
    } catch (const Json::exception&) {
        return std::nullopt; // not serializable, e.g. a string that is not UTF-8
    }
}

} // namespace dorvex::DriverProtocol
