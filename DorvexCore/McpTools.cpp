#include "DorvexCore/McpTools.h"

#include "DorvexCore/Base64.h"
#include "DorvexCore/SchemaCheck.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace dorvex::McpTools {
namespace {

constexpr std::string_view executeMethod = "automation.execute";
constexpr std::string_view cancelMethod = "automation.cancel";
constexpr std::string_view schemaPrefix = "#/components/schemas/";
// References deeper than this are cut and accept anything.
constexpr int maxReferenceDepth = 32;

const Json& componentSchema(const Json& document, const std::string& reference) {
    if (reference.rfind(schemaPrefix, 0) != 0) {
        throw OpenRpcError("unsupported reference " + reference);
    }
    const std::string name = reference.substr(schemaPrefix.size());
    const Json* schemas = nullptr;
    if (auto components = document.find("components"); components != document.end()) {
        if (auto found = components->find("schemas"); found != components->end()) {
            schemas = &*found;
        }
    }
    if (schemas == nullptr || !schemas->contains(name)) {
        throw OpenRpcError("no schema " + name);
    }
    return (*schemas)[name];
}

// The schema with every "$ref" replaced by what it names. A reference back into a schema being
// written out (a tree node's children) accepts anything there: written out again and again it
// would make the tool list megabytes long.
Json resolvedWithin(const Json& schema, const Json& document, std::vector<std::string>& within) {
    if (schema.is_array()) {
        Json items = Json::array();
        for (const Json& item : schema)
            items.push_back(resolvedWithin(item, document, within));
        return items;
    }
    if (!schema.is_object()) return schema;
    if (auto reference = schema.find("$ref"); reference != schema.end()) {
        if (!reference->is_string() || within.size() >= static_cast<size_t>(maxReferenceDepth))
            return Json::object();
        const std::string name = reference->get<std::string>();
        if (std::find(within.begin(), within.end(), name) != within.end()) return Json::object();
        within.push_back(name);
        Json written = resolvedWithin(componentSchema(document, name), document, within);
        within.pop_back();
        return written;
    }
    Json copy = Json::object();
    for (const auto& [key, value] : schema.items())
        copy[key] = resolvedWithin(value, document, within);
    return copy;
}

Json resolved(const Json& schema, const Json& document) {
    std::vector<std::string> within;
    return resolvedWithin(schema, document, within);
}

struct NamedHints {
    std::string_view tool;
    ToolHints hints;
};

// Reads, listings, captures and waits change nothing on the desktop; input, element actions,
// values, scripts, windows and the clipboard do.
constexpr std::array<NamedHints, 29> toolHints{{
    // tool, {title, read-only, destructive, idempotent}
    {"system_ping", {"Check the driver", true, false, true}},
    {"system_capabilities", {"Driver capabilities", true, false, true}},
    {"system_appState", {"Is an app running", true, false, true}},
    {"system_runningApps", {"Running apps", true, false, true}},
    {"system_automationTargetInfo", {"Can an app be scripted", true, false, true}},
    {"system_requestAutomationPermission", {"Ask for Apple Events permission", false, false, true}},
    {"app_launch", {"Launch an app", false, false, true}},
    {"permissions_status", {"Privacy permissions", true, false, true}},
    {"permissions_request", {"Ask for a privacy permission", false, false, true}},
    {"permissions_openSettings", {"Open privacy settings", false, false, true}},
    {"automation_execute", {"Run any desktop action", false, true, false}},
    {"desktop_list_apps", {"List apps", true, false, true}},
    {"desktop_list_windows", {"List windows", true, false, true}},
    {"desktop_list_monitors", {"List displays", true, false, true}},
    {"desktop_get_ui_tree", {"Read a window's UI tree", true, false, true}},
    {"desktop_find_elements", {"Find UI elements", true, false, true}},
    {"desktop_invoke_element_action", {"Act on a UI element", false, true, false}},
    {"desktop_set_element_value", {"Set a UI element's value", false, true, true}},
    {"desktop_subscribe_ui_events", {"Subscribe to UI events", true, false, false}},
    {"desktop_get_ui_events", {"Read UI events", true, false, false}},
    {"desktop_capture_screen", {"Capture the screen", true, false, true}},
    {"desktop_run_applescript", {"Run an AppleScript", false, true, false}},
    {"desktop_send_input", {"Type, press keys or use the mouse", false, true, false}},
    {"desktop_activate_app", {"Bring an app to the front", false, true, true}},
    {"desktop_set_window", {"Move, resize, raise or minimize a window", false, true, true}},
    {"desktop_read_clipboard", {"Read the clipboard", true, false, true}},
    {"desktop_write_clipboard", {"Write the clipboard", false, true, true}},
    {"desktop_wait_for", {"Wait for a condition", true, false, true}},
    // Each snapshot takes a new id and may leave older refs stale, so it is not idempotent.
    {"desktop_snapshot", {"Snapshot a window for an agent", true, false, false}},
}};

// "desktop_new_thing" is "Desktop new thing": the title of a tool the table does not know.
std::string titleFromName(std::string_view name) {
    std::string title(name);
    std::replace(title.begin(), title.end(), '_', ' ');
    if (!title.empty())
        title[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(title[0])));
    return title;
}

Json annotations(std::string_view toolName) {
    const std::optional<ToolHints> known = knownHints(toolName);
    const ToolHints hints = known.value_or(ToolHints{"", false, true, false});
    return Json{{"title", known ? std::string(hints.title) : titleFromName(toolName)},
                {"readOnlyHint", hints.readOnly},
                {"destructiveHint", hints.destructive},
                {"idempotentHint", hints.idempotent},
                {"openWorldHint", false}};
}

struct Rewrite {
    std::string_view tool;
    std::string_view from;
    std::string_view to;
};

// The document speaks of the driver's wire; through MCP a capture comes inline and a call is
// cancelled by the host.
constexpr std::array<Rewrite, 4> rewrites{{
    {"desktop_run_applescript", "\"automation.cancel\" with this request's id stops it.",
     "Cancelling the call (notifications/cancelled) stops it; a call with a progress token "
     "gets progress notifications about once a second while it runs."},
    {"desktop_wait_for", "and \"automation.cancel\" with this request's id cancels it",
     "and cancelling the call (notifications/cancelled) cancels it; a call with a progress "
     "token gets progress notifications about once a second while it waits"},
    {"desktop_capture_screen", "The image bytes are not sent on the wire.",
     "The picture also comes back inline, as PNG image content (the marked copy when marks "
     "were asked for; a file over 32 MiB with its path only)."},
    {"app_launch", "A failure is \"ok\" false with a message, not a JSON-RPC error.",
     "A failure is a tool error with \"ok\" false and a message."},
}};

std::string forMcp(std::string_view toolName, std::string description) {
    for (const Rewrite& rewrite : rewrites) {
        if (rewrite.tool != toolName) continue;
        if (const size_t at = description.find(rewrite.from); at != std::string::npos) {
            description.replace(at, rewrite.from.size(), rewrite.to);
        }
    }
    return description;
}

std::string textOf(const Json& object, const char* key) {
    auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : "";
}

Json methodInputSchema(const Json& method, const Json& document) {
    Json properties = Json::object();
    Json required = Json::array();
    for (const Json& param : method.value("params", Json::array())) {
        const std::string name = textOf(param, "name");
        if (name.empty())
            throw OpenRpcError("a param of " + textOf(method, "name") + " has no name");
        Json schema = resolved(param.value("schema", Json::object()), document);
        const std::string description = textOf(param, "description");
        if (schema.is_object() && !description.empty() && !schema.contains("description")) {
            schema["description"] = description;
        }
        properties[name] = std::move(schema);
        if (param.value("required", false)) required.push_back(name);
    }
    // A misspelled name is refused rather than ignored, as the actions' schemas already say.
    Json schema{
        {"type", "object"}, {"properties", std::move(properties)}, {"additionalProperties", false}};
    if (!required.empty()) schema["required"] = std::move(required);
    return schema;
}

const Json* optionalComponent(const Json& document, const std::string& name) {
    const auto components = document.find("components");
    if (components == document.end() || !components->is_object()) return nullptr;
    const auto schemas = components->find("schemas");
    if (schemas == components->end() || !schemas->is_object()) return nullptr;
    const auto found = schemas->find(name);
    return found == schemas->end() ? nullptr : &*found;
}

bool describesObjects(const Json& schema) {
    if (!schema.is_object()) return false;
    if (schema.value("type", Json()) == "object") return true;
    for (const char* key : {"oneOf", "anyOf"}) {
        const auto branches = schema.find(key);
        if (branches == schema.end() || !branches->is_array() || branches->empty()) continue;
        return std::all_of(branches->begin(), branches->end(), [](const Json& branch) {
            return branch.is_object() && branch.value("type", Json()) == "object";
        });
    }
    return false;
}

// The method's result schema, when its answers are objects (only those are structured content).
std::optional<Json> methodOutputSchema(const Json& method, const Json& document) {
    const Json result = method.value("result", Json::object());
    if (!result.is_object()) return std::nullopt;
    Json schema = resolved(result.value("schema", Json::object()), document);
    if (!describesObjects(schema)) return std::nullopt;
    schema["type"] = "object";
    return schema;
}

// The action's envelope: its success with its own result, or one of its failures.
std::optional<Json> actionOutputSchema(const std::string& type, const Json& document) {
    const Json* success = optionalComponent(document, "envelope.success");
    const Json* failure = optionalComponent(document, "failure." + type);
    if (failure == nullptr) failure = optionalComponent(document, "envelope.failure");
    if (success == nullptr || failure == nullptr) return std::nullopt;
    Json answered = resolved(*success, document);
    if (!answered.is_object() || !answered.contains("properties")) return std::nullopt;
    answered["properties"]["actionType"] = Json{{"const", type}};
    if (const Json* result = optionalComponent(document, "result." + type)) {
        answered["properties"]["result"] = resolved(*result, document);
    }
    return Json{{"type", "object"},
                {"anyOf", Json::array({answered, resolved(*failure, document)})}};
}

// A schema without its prose (descriptions, titles, examples): an output schema is for a host
// to validate answers by, and its prose was most of the tool list's bytes. Only the keywords
// that hold schemas are walked, so a property named "title" stays.
Json withoutProse(const Json& schema) {
    if (!schema.is_object()) return schema;
    Json bare = Json::object();
    for (const auto& [key, value] : schema.items()) {
        if (key == "description" || key == "title" || key == "examples") continue;
        if ((key == "properties" || key == "patternProperties" || key == "$defs") &&
            value.is_object()) {
            Json named = Json::object();
            for (const auto& [name, inner] : value.items())
                named[name] = withoutProse(inner);
            bare[key] = std::move(named);
        } else if ((key == "allOf" || key == "anyOf" || key == "oneOf" || key == "prefixItems") &&
                   value.is_array()) {
            Json branches = Json::array();
            for (const Json& inner : value)
                branches.push_back(withoutProse(inner));
            bare[key] = std::move(branches);
        } else if (key == "items" || key == "additionalProperties" || key == "not" || key == "if" ||
                   key == "then" || key == "else") {
            bare[key] = withoutProse(value);
        } else {
            bare[key] = value;
        }
    }
    return bare;
}

Json toolDefinition(const std::string& name, const std::string& description, Json input,
                    const std::optional<Json>& output) {
    Json hints = annotations(name);
    Json definition{{"name", name},
                    {"title", hints["title"]},
                    {"description", forMcp(name, description)},
                    {"inputSchema", std::move(input)}};
    if (output) definition["outputSchema"] = withoutProse(*output);
    definition["annotations"] = std::move(hints);
    return definition;
}

// The action's parameters without "actionType", which the tool's name gives.
void dropActionType(Json& schema) {
    if (!schema.is_object()) return;
    if (auto properties = schema.find("properties"); properties != schema.end()) {
        properties->erase("actionType");
    }
    if (auto required = schema.find("required"); required != schema.end() && required->is_array()) {
        required->erase(std::remove(required->begin(), required->end(), Json("actionType")),
                        required->end());
        if (required->empty()) schema.erase("required");
    }
    for (const char* key : {"allOf", "anyOf", "oneOf"}) {
        if (auto branches = schema.find(key); branches != schema.end() && branches->is_array()) {
            for (Json& branch : *branches)
                dropActionType(branch);
        }
    }
}

McpTool actionTool(const Json& actionSchema, const Json& document) {
    const Json* type = nullptr;
    if (auto properties = actionSchema.find("properties"); properties != actionSchema.end()) {
        if (auto found = properties->find("actionType"); found != properties->end()) {
            type = found->contains("const") ? &(*found)["const"] : nullptr;
        }
    }
    if (type == nullptr || !type->is_string()) {
        throw OpenRpcError("an action schema has no \"actionType\" const");
    }
    Json input = actionSchema;
    dropActionType(input);
    const std::string description = textOf(input, "description");
    input.erase("description");
    input["type"] = "object";
    const std::string name = type->get<std::string>();
    return {
        name, std::string(executeMethod), name,
        toolDefinition(name, description, std::move(input), actionOutputSchema(name, document))};
}

std::vector<McpTool> actionTools(const Json& execute, const Json& document) {
    std::vector<McpTool> tools;
    for (const Json& param : execute.value("params", Json::array())) {
        if (textOf(param, "name") != "action") continue;
        const Json schema = param.value("schema", Json::object());
        for (const Json& branch : schema.value("oneOf", Json::array()))
            tools.push_back(actionTool(resolved(branch, document), document));
    }
    if (tools.empty()) throw OpenRpcError("automation.execute lists no actions");
    return tools;
}

Json textContent(const std::string& text) {
    return Json{{"type", "text"}, {"text", text}};
}

Json errorResult(const std::string& message, std::optional<Json> structured) {
    Json result{{"content", Json::array({textContent(message)})}, {"isError", true}};
    if (structured) result["structuredContent"] = std::move(*structured);
    return result;
}

Json successResult(const Json& value) {
    Json result{{"content", Json::array({textContent(value.dump())})}, {"isError", false}};
    if (value.is_object()) result["structuredContent"] = value;
    return result;
}

// A failed envelope is a tool error; a capture's file (the marked one when marks were asked
// for) comes along as an image.
Json envelopeResult(const Json& envelope, const FileReader& readFile) {
    if (!envelope.is_object() || envelope.value("ok", false) != true) {
        const Json error = envelope.is_object() ? envelope.value("error", Json::object()) : Json();
        const std::string message = error.is_object() ? textOf(error, "message") : "";
        return errorResult(message.empty() ? "The action failed." : message, envelope);
    }
    Json result = successResult(envelope);
    if (textOf(envelope, "actionType") != "desktop_capture_screen") return result;
    const Json data = envelope.value("result", Json::object());
    // A marked capture is what a vision agent reads: its marks are the snapshot's refs.
    std::string path = data.is_object() ? textOf(data, "markedFilePath") : "";
    if (path.empty() && data.is_object()) path = textOf(data, "filePath");
    if (path.empty()) return result;
    if (std::optional<std::vector<uint8_t>> png = readFile(path)) {
        result["content"].push_back(
            Json{{"type", "image"}, {"data", base64Encode(*png)}, {"mimeType", "image/png"}});
    }
    return result;
}

} // namespace

std::string toolName(std::string_view method) {
    std::string name(method);
    std::replace(name.begin(), name.end(), '.', '_');
    return name;
}

std::vector<McpTool> fromOpenRpc(const Json& document, McpToolOptions options) {
    if (!document.is_object() || !document.contains("methods") || !document["methods"].is_array()) {
        throw OpenRpcError("the document has no \"methods\"");
    }
    std::vector<McpTool> tools;
    const Json* execute = nullptr;
    for (const Json& method : document["methods"]) {
        const std::string name = textOf(method, "name");
        if (name.empty()) throw OpenRpcError("a method has no name");
        // JSON-RPC's own methods ("rpc.discover") describe the protocol; they are not tools.
        if (name.starts_with("rpc.")) continue;
        if (name == executeMethod) execute = &method;
        if (name == cancelMethod || (name == executeMethod && !options.executeTool)) continue;
        std::string description = textOf(method, "description");
        if (description.empty()) description = textOf(method, "summary");
        const std::string tool = toolName(name);
        tools.push_back({tool, name, "",
                         toolDefinition(tool, description, methodInputSchema(method, document),
                                        methodOutputSchema(method, document))});
    }
    if (execute == nullptr) throw OpenRpcError("the document has no automation.execute");
    for (McpTool& tool : actionTools(*execute, document))
        tools.push_back(std::move(tool));
    return tools;
}

std::optional<ToolHints> knownHints(std::string_view toolName) {
    for (const NamedHints& named : toolHints) {
        if (named.tool == toolName) return named.hints;
    }
    return std::nullopt;
}

std::optional<std::string> argumentProblem(const McpTool& tool, const Json& arguments) {
    const auto schema = tool.definition.find("inputSchema");
    if (schema == tool.definition.end()) return std::nullopt;
    return SchemaCheck::argumentProblem(*schema, arguments);
}

Json refusalResult(const std::string& message) {
    return errorResult(message, std::nullopt);
}

const McpTool* find(const std::vector<McpTool>& tools, std::string_view name) {
    for (const McpTool& tool : tools) {
        if (tool.name == name) return &tool;
    }
    return nullptr;
}

Json driverParams(const McpTool& tool, const Json& arguments) {
    if (tool.actionType.empty()) return arguments;
    Json action = arguments;
    action["actionType"] = tool.actionType;
    return Json{{"action", std::move(action)}};
}

Json toolResult(const McpTool& tool, const Json& answer, const FileReader& readFile) {
    if (auto error = answer.find("error"); error != answer.end() && error->is_object()) {
        std::string message = textOf(*error, "message");
        if (auto data = error->find("data"); data != error->end() && data->is_string()) {
            message += ": " + data->get<std::string>();
        }
        return errorResult(message, std::nullopt);
    }
    const Json result = answer.value("result", Json());
    if (tool.method == executeMethod) return envelopeResult(result, readFile);
    // A method's own "ok" false ("app.launch" of an app that is not installed) is a failure.
    if (result.is_object() && result.value("ok", Json()) == false) {
        const Json error = result.value("error", Json());
        std::string message = error.is_string()   ? error.get<std::string>()
                              : error.is_object() ? textOf(error, "message")
                                                  : "";
        if (message.empty()) message = "The call did not succeed: " + result.dump();
        return errorResult(message, result);
    }
    return successResult(result);
}

} // namespace dorvex::McpTools
