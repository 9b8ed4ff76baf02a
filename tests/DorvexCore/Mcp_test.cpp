// The MCP server's rules: reading client lines, the version agreed, the tools made from an
// OpenRPC document, and what driver answers become.
#include "DorvexCore/Base64.h"
#include "DorvexCore/McpProtocol.h"
#include "DorvexCore/McpTools.h"

#include <fstream>
#include <gtest/gtest.h>
#include <string>

namespace dorvex {
namespace {

// There is one case per remainder of the byte count modulo 3: a whole group needs no padding, one
// leftover byte gives two '=' and two leftover bytes give one. The last row checks high-bit and
// zero bytes: 0xff 0xfe 0x00 splits into the six-bit groups 63, 63, 56, 0, written "//4A".
TEST(Base64, EncodesEveryPaddingCase) {
    struct Case {
        std::vector<uint8_t> bytes;
        std::string text;
    } cases[] = {{{}, ""},
                 {{'f'}, "Zg=="},
                 {{'f', 'o'}, "Zm8="},
                 {{'f', 'o', 'o'}, "Zm9v"},
                 {{'f', 'o', 'o', 'b'}, "Zm9vYg=="},
                 {{0xff, 0xfe, 0x00}, "//4A"}};
    for (const Case& c : cases)
        EXPECT_EQ(base64Encode(c.bytes), c.text) << c.text;
}

// A version the server speaks is echoed back. Any other version, a number or JSON null gets the
// server's newest. The second row is a well-formed version the server does not speak, so it too
// gets the newest.
TEST(McpProtocol, AnswersTheClientsVersionWhenSpokenElseTheNewest) {
    struct Case {
        Json asked;
        std::string answered;
    } cases[] = {{"2025-06-18", "2025-06-18"}, {"2025-03-26", "2025-06-18"},
                 {"2024-11-05", "2024-11-05"}, {"2099-01-01", "2025-06-18"},
                 {42, "2025-06-18"},           {nullptr, "2025-06-18"}};
    for (const Case& c : cases)
        EXPECT_EQ(McpProtocol::negotiatedVersion(&c.asked), c.answered) << c.asked;
    // A null pointer stands for initialize params that carry no protocolVersion at all.
    EXPECT_EQ(McpProtocol::negotiatedVersion(nullptr), "2025-06-18");
}

TEST(McpProtocol, ReadsRequestsNotificationsAndRefusesTheRest) {
    using namespace McpProtocol;
    // std::get throws if parseLine returned another alternative, so a misread line fails here. A
    // request without params gets an empty object, not null.
    auto message = std::get<Message>(parseLine(R"({"jsonrpc":"2.0","id":7,"method":"ping"})"));
    EXPECT_EQ(message.id, Json(7));
    EXPECT_EQ(message.method, "ping");
    EXPECT_EQ(message.params, Json::object());
    auto notification =
        std::get<Message>(parseLine(R"({"jsonrpc":"2.0","method":"notifications/initialized"})"));
    // A message without an id is a notification and gets no reply. An explicit null id is refused
    // instead, as the table below shows.
    EXPECT_FALSE(notification.id.has_value());

    // Each row gives the id echoed in the error reply and the JSON-RPC code. The id is null
    // whenever the line cannot be parsed or its id is unusable, as a fraction or null is. Once a
    // usable id is read, it is echoed even when the method is missing or not a string. Array
    // params give invalidParams, and 300 nested arrays are a parse error.
    struct Case {
        std::string line;
        Json id;
        int code;
    } refused[] = {
        {"{nope", nullptr, parseError},
        {std::string("{\"id\":1,\"method\":\"ping\"}\0", 23), nullptr, parseError},
        {std::string(300, '[') + std::string(300, ']'), nullptr, parseError},
        {"[1]", nullptr, invalidRequest},
        {R"({"id":1.5,"method":"ping"})", nullptr, invalidRequest},
        {R"({"id":null,"method":"ping"})", nullptr, invalidRequest},
        {R"({"id":"a"})", "a", invalidRequest},
        {R"({"id":"a","method":3})", "a", invalidRequest},
        {R"({"id":2,"method":"tools/call","params":[1]})", 2, invalidParams},
    };
    for (const Case& c : refused) {
        const ParsedLine parsed = parseLine(c.line);
        // ASSERT ends the test on a wrong alternative, so the std::get calls below never throw.
        ASSERT_TRUE(std::holds_alternative<Refusal>(parsed)) << c.line;
        EXPECT_EQ(std::get<Refusal>(parsed).id, c.id) << c.line;
        EXPECT_EQ(std::get<Refusal>(parsed).code, c.code) << c.line;
    }
    // The client's responses and malformed notifications are not answered.
    for (const char* line : {R"({"jsonrpc":"2.0","id":1,"result":{}})",
                             R"({"jsonrpc":"2.0","method":"x","params":3})"}) {
        // The first line carries a result, so it is the client's response. The second has
        // non-object params and no id to answer. Both are dropped without a reply.
        EXPECT_TRUE(std::holds_alternative<Ignored>(parseLine(line))) << line;
    }
}

// A small document in the shape the driver's follows.
Json document() {
    // The document covers each path of tool building: a plain method, a summary in place of a
    // description, a $ref to a shared schema, automation.cancel, and automation.execute whose
    // action oneOf refers to an action schema. "path" refers to itself, to check that expansion
    // stops.
    return Json::parse(R"({
      "openrpc": "1.2.6",
      "methods": [
        {"name": "system.ping", "description": "Checks.", "params": [],
         "result": {"name": "r", "schema": {"type": "object"}}},
        {"name": "app.launch", "summary": "Launches.",
         "params": [{"name": "bundleId", "required": true, "description": "The app.",
                     "schema": {"type": "string"}},
                    {"name": "wait", "required": false, "schema": {"$ref": "#/components/schemas/ms"}}],
         "result": {"name": "r", "schema": {}}},
        {"name": "automation.cancel", "description": "Cancels.", "params": [],
         "result": {"name": "r", "schema": {"type": "object"}}},
        {"name": "automation.execute", "description": "Runs an action.",
         "params": [{"name": "action", "required": true, "schema": {"oneOf": [
           {"$ref": "#/components/schemas/action.desktop_get_ui_tree"}]}}],
         "result": {"name": "r", "schema": {"oneOf": [
           {"$ref": "#/components/schemas/envelope.success"},
           {"$ref": "#/components/schemas/envelope.failure"}]}}}
      ],
      "components": {"schemas": {
        "ms": {"type": "integer", "minimum": 0},
        "envelope.success": {"type": "object", "properties": {"ok": {"const": true},
                             "actionType": {"type": "string"}, "result": {}}},
        "envelope.failure": {"type": "object", "properties": {"ok": {"const": false}}},
        "result.desktop_get_ui_tree": {"type": "object", "properties": {"pid": {"type": "integer"}}},
        "path": {"type": "array", "items": {"$ref": "#/components/schemas/path"}},
        "action.desktop_get_ui_tree": {
          "type": "object", "description": "Reads a tree.",
          "properties": {"actionType": {"const": "desktop_get_ui_tree"},
                         "windowId": {"$ref": "#/components/schemas/ms"},
                         "elementPath": {"$ref": "#/components/schemas/path"}},
          "required": ["actionType"], "additionalProperties": false}
      }}
    })");
}

TEST(McpTools, MakesOneToolPerMethodAndActionWithStandAloneSchemas) {
    // Default options leave out automation_execute, and automation.cancel is never a tool. So the
    // four methods yield system_ping, app_launch and one tool for the single action.
    const std::vector<McpTool> tools = McpTools::fromOpenRpc(document());
    // "automation.cancel" is no tool, and "automation.execute" only when asked for.
    ASSERT_EQ(tools.size(), 3u);
    // The title and the four hints come from the table of known hints, not from the document. A
    // method with no params gets a closed, empty object schema.
    EXPECT_EQ(tools[0].definition, Json::parse(R"({
        "name": "system_ping", "title": "Check the driver", "description": "Checks.",
        "inputSchema": {"type": "object", "properties": {}, "additionalProperties": false},
        "outputSchema": {"type": "object"},
        "annotations": {"title": "Check the driver", "readOnlyHint": true,
                        "destructiveHint": false, "idempotentHint": true,
                        "openWorldHint": false}})"));
    EXPECT_EQ(tools[1].definition["description"], "Launches.");
    // The $ref to ms is replaced by the schema it names, the parameter's description moves into
    // its property, and required parameters are listed under required.
    EXPECT_EQ(tools[1].definition["inputSchema"], Json::parse(R"({"type": "object", "properties": {
                "bundleId": {"type": "string", "description": "The app."},
                "wait": {"type": "integer", "minimum": 0}}, "additionalProperties": false,
                "required": ["bundleId"]})"));
    // A method whose answer is no object has no output schema.
    EXPECT_FALSE(tools[1].definition.contains("outputSchema"));
    // The action tool is named after its actionType, while the driver method it calls stays
    // automation.execute.
    const McpTool& tree = tools[2];
    EXPECT_EQ(tree.name, "desktop_get_ui_tree");
    EXPECT_EQ(tree.method, "automation.execute");
    EXPECT_EQ(tree.definition["description"], "Reads a tree.");
    EXPECT_EQ(tree.definition["annotations"]["readOnlyHint"], true);
    const Json& input = tree.definition["inputSchema"];
    // actionType is left out of the input because driverParams fills it. With it gone, the
    // required list is empty and is dropped entirely.
    EXPECT_FALSE(input["properties"].contains("actionType"));
    EXPECT_FALSE(input.contains("required"));
    EXPECT_EQ(input["properties"]["windowId"], (Json{{"type", "integer"}, {"minimum", 0}}));
    // A schema that refers to itself is cut, not followed for ever.
    EXPECT_EQ(input.dump().find("$ref"), std::string::npos);
    // The action's envelope: its own type and result, or a failure.
    EXPECT_EQ(tree.definition["outputSchema"], Json::parse(R"({"type": "object", "anyOf": [
        {"type": "object", "properties": {"ok": {"const": true},
         "actionType": {"const": "desktop_get_ui_tree"},
         "result": {"type": "object", "properties": {"pid": {"type": "integer"}}}}},
        {"type": "object", "properties": {"ok": {"const": false}}}]})"));

    // With executeTool set, automation_execute takes its method's place after app_launch, ahead of
    // the action tools. It is marked destructive and keeps the method's oneOf of both envelopes as
    // its output.
    const std::vector<McpTool> all = McpTools::fromOpenRpc(document(), {.executeTool = true});
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[2].name, "automation_execute");
    EXPECT_EQ(all[2].definition["annotations"]["destructiveHint"], true);
    EXPECT_EQ(all[2].definition["outputSchema"]["type"], "object");
    EXPECT_EQ(all[2].definition["outputSchema"]["oneOf"].size(), 2u);
}

TEST(McpTools, AnActionTheTableDoesNotKnowIsOfferedCautiously) {
    Json text = document();
    // The action's actionType const is renamed to one the table of hints lacks, while its schemas
    // stay, so the fallback for unlisted actions is what gets checked.
    text["components"]["schemas"]["action.desktop_get_ui_tree"]["properties"]["actionType"]
        ["const"] = "desktop_new_thing";
    const std::vector<McpTool> tools = McpTools::fromOpenRpc(text);
    // The fallback title is the action name with underscores turned into spaces and the first
    // letter capitalised. Its hints are the cautious set: not read-only, destructive and not
    // idempotent.
    EXPECT_EQ(tools[2].definition["title"], "Desktop new thing");
    EXPECT_EQ(tools[2].definition["annotations"], Json::parse(R"({"title": "Desktop new thing",
        "readOnlyHint": false, "destructiveHint": true, "idempotentHint": false,
        "openWorldHint": false})"));
    // Without result and failure schemas of its own, the generic envelope.
    EXPECT_EQ(tools[2].definition["outputSchema"]["anyOf"][0]["properties"]["result"],
              Json::object());
}

Json driverDocument() {
    // The driver's real document is read from the source tree, so DORVEX_SOURCE_DIR must name that
    // tree when this file is compiled.
    std::ifstream file(std::string(DORVEX_SOURCE_DIR) + "/docs/openrpc.json");
    return Json::parse(file);
}

// Tells whoever adds a method or an action to the document to give its tool a title and hints
// here, and keeps the descriptions written for MCP true to the document.
TEST(McpTools, EveryToolOfTheDriversDocumentHasItsOwnHintsAndMcpWording) {
    const std::vector<McpTool> tools =
        McpTools::fromOpenRpc(driverDocument(), {.executeTool = true});
    for (const McpTool& tool : tools) {
        const std::optional<ToolHints> hints = McpTools::knownHints(tool.name);
        ASSERT_TRUE(hints.has_value()) << tool.name << " needs a row in the table of hints";
        EXPECT_EQ(tool.definition["title"], std::string(hints->title));
        EXPECT_TRUE(tool.definition.contains("outputSchema")) << tool.name;
        EXPECT_EQ(tool.definition["outputSchema"]["type"], "object") << tool.name;
        // A row claiming both read-only and destructive contradicts itself and fails here.
        EXPECT_FALSE(hints->readOnly && hints->destructive) << tool.name;
        const std::string description = tool.definition["description"];
        // Wording aimed at the JSON-RPC wire, such as automation.cancel or fields not sent on the
        // wire, must not appear in MCP descriptions. The two long-running tools name
        // notifications/cancelled instead, as checked below.
        EXPECT_EQ(description.find("automation.cancel"), std::string::npos) << tool.name;
        EXPECT_EQ(description.find("not sent on the wire"), std::string::npos) << tool.name;
    }
    // find returns nullptr for a name no tool has, which confirms that automation.cancel became no
    // tool.
    EXPECT_EQ(McpTools::find(tools, "automation_cancel"), nullptr);
    for (const char* name : {"desktop_run_applescript", "desktop_wait_for"}) {
        EXPECT_NE(McpTools::find(tools, name)
                      ->definition["description"]
                      .get<std::string>()
                      .find("notifications/cancelled"),
                  std::string::npos)
            << name;
    }
}

// argumentProblem gives no value for acceptable arguments, compared here as an empty string, and
// otherwise gives the first problem as one sentence. A name that differs only in case or by a
// dropped letter gets a "did you mean" hint. Null and a wrong type are worded differently, and a
// value outside the enum lists the allowed ones. A requirement can depend on another argument's
// value, or be met by either of two arguments.
TEST(McpTools, ArgumentsAreCheckedAgainstTheToolsInputSchema) {
    const std::vector<McpTool> tools = McpTools::fromOpenRpc(driverDocument());
    struct Case {
        const char* tool;
        const char* arguments;
        const char* problem;
    } cases[] = {
        {"desktop_send_input", R"({"mode": "text", "text": "x", "expectedFrontmostPid": 312})", ""},
        {"desktop_send_input", R"({"mode": "text", "text": "x", "expectedFrontmostPID": 312})",
         "unknown argument expectedFrontmostPID; did you mean expectedFrontmostPid?"},
        {"desktop_get_ui_tree", R"({"windowID": 999})",
         "unknown argument windowID; did you mean windowId?"},
        {"desktop_get_ui_tree", R"({"windowId": null})", "windowId must be an integer, not null"},
        {"desktop_get_ui_tree", R"({"windowId": "12"})", "windowId must be an integer"},
        {"desktop_send_input", R"({"mode": "type"})",
         "mode must be one of \"keystroke\", "
         "\"text\", \"mouse_click\", \"move\", "
         "\"scroll\", \"drag\""},
        {"desktop_send_input", R"({"mode": "text"})", "text is required when mode is \"text\""},
        {"app_launch", R"({})", "bundleId is required"},
        {"app_launch", R"({"bundleId": "com.apple.TextEdit", "activte": false})",
         "unknown argument activte; did you mean activate?"},
        {"desktop_activate_app", R"({})", "one of appPid or appBundleId is required"},
    };
    for (const Case& c : cases) {
        const McpTool* tool = McpTools::find(tools, c.tool);
        ASSERT_NE(tool, nullptr) << c.tool;
        EXPECT_EQ(McpTools::argumentProblem(*tool, Json::parse(c.arguments)).value_or(""),
                  c.problem)
            << c.tool << " " << c.arguments;
    }
    // refusalResult is the tool error form: one text item carrying the message, and isError true.
    EXPECT_EQ(McpTools::refusalResult("windowId must be an integer"),
              Json::parse(R"({"content": [{"type": "text", "text": "windowId must be an integer"}],
                              "isError": true})"));
}

TEST(McpTools, RefusesDocumentsTheToolsCannotComeFrom) {
    for (const char* text :
         {R"({})", R"({"methods": [{"name": "system.ping"}]})",
          R"({"methods": [{"name": "automation.execute", "params": [{"name": "action",
              "schema": {"oneOf": [{"$ref": "#/components/schemas/missing"}]}}]}]})",
          R"({"methods": [{"name": "automation.execute", "params": [{"name": "action",
              "schema": {"oneOf": [{"type": "object"}]}}]}]})"}) {
        // Each document lacks something tools are built from. In the last two, the action
        // reference names no schema, or the action variant has no reference at all. fromOpenRpc
        // throws OpenRpcError for each rather than returning fewer tools.
        EXPECT_THROW(McpTools::fromOpenRpc(Json::parse(text)), OpenRpcError) << text;
    }
}

// A plain method's tool passes its arguments unchanged as params. An action tool wraps them under
// action and sets actionType itself.
TEST(McpTools, ArgumentsBecomeTheMethodsParamsOrTheAction) {
    const std::vector<McpTool> tools = McpTools::fromOpenRpc(document());
    const Json arguments{{"windowId", 5}};
    EXPECT_EQ(McpTools::driverParams(tools[1], arguments), arguments);
    EXPECT_EQ(McpTools::driverParams(tools[2], arguments),
              (Json{{"action", {{"windowId", 5}, {"actionType", "desktop_get_ui_tree"}}}}));
    // The tool's own action type wins over one in the arguments.
    EXPECT_EQ(McpTools::driverParams(tools[2], {{"actionType", "desktop_send_input"}}),
              (Json{{"action", {{"actionType", "desktop_get_ui_tree"}}}}));
}

TEST(McpTools, AnswersBecomeResultsOrToolErrors) {
    // Tools are built directly from four parts: name, driver method, action type (empty for a
    // plain method) and definition.
    const McpTool ping{"system_ping", "system.ping", "", Json::object()};
    const McpTool capture{"desktop_capture_screen", "automation.execute", "desktop_capture_screen",
                          Json::object()};
    std::vector<std::string> read;
    // The reader records each path it is given, so the checks below can see which files a result
    // opens.
    const McpTools::FileReader reader = [&](const std::string& path) {
        read.push_back(path);
        return std::optional<std::vector<uint8_t>>(std::vector<uint8_t>{'P', 'N', 'G'});
    };
    const Json pong{{"ok", true}};
    // A success carries the result twice, as its JSON text and as structuredContent, with isError
    // false.
    EXPECT_EQ(McpTools::toolResult(ping, {{"id", "1"}, {"result", pong}}, reader),
              (Json{{"content", {{{"type", "text"}, {"text", pong.dump()}}}},
                    {"isError", false},
                    {"structuredContent", pong}}));

    // A JSON-RPC error is no answer of the output schema's shape: its message only.
    const Json error{{"code", -32602}, {"message", "bundleId is required."}};
    Json failed = McpTools::toolResult(ping, {{"id", "1"}, {"error", error}}, reader);
    EXPECT_EQ(failed, McpTools::refusalResult("bundleId is required."));

    // A method's own "ok" false is a tool error that keeps its structured content.
    const McpTool launch{"app_launch", "app.launch", "", Json::object()};
    // The text is the error when it is a string, else error.message, else the whole result dumped
    // after a fixed sentence. structuredContent stays the full result in each case.
    struct Case {
        Json result;
        std::string text;
    } methodFailures[] = {
        {{{"ok", false}, {"bundleId", "x.y"}, {"error", "No app x.y is installed."}},
         "No app x.y is installed."},
        {{{"ok", false}, {"error", {{"message", "Refused."}}}}, "Refused."},
        {{{"ok", false}, {"target", "p"}},
         R"(The call did not succeed: {"ok":false,"target":"p"})"},
    };
    for (const Case& c : methodFailures) {
        failed = McpTools::toolResult(launch, {{"result", c.result}}, reader);
        EXPECT_EQ(failed["isError"], true) << c.result;
        EXPECT_EQ(failed["content"][0]["text"], c.text);
        EXPECT_EQ(failed["structuredContent"], c.result);
    }
    EXPECT_EQ(McpTools::toolResult(launch, {{"result", {{"ok", true}}}}, reader)["isError"], false);

    const Json refused{{"ok", false},
                       {"actionType", "desktop_capture_screen"},
                       {"error", {{"code", "monitor_not_found"}, {"message", "No display 9."}}}};
    // An action's failure text is error.message, and no file is read because nothing was captured.
    failed = McpTools::toolResult(capture, {{"result", refused}}, reader);
    EXPECT_EQ(failed["isError"], true);
    EXPECT_EQ(failed["content"], Json::parse(R"([{"type": "text", "text": "No display 9."}])"));
    EXPECT_EQ(failed["structuredContent"], refused);
    EXPECT_TRUE(read.empty());

    const Json captured{{"ok", true},
                        {"actionType", "desktop_capture_screen"},
                        {"result", {{"filePath", "/tmp/c/1.png"}}}};
    // On success, the file at filePath is read and its bytes are appended after the text as a
    // base64 image item, so 'P','N','G' becomes "UE5H".
    Json shot = McpTools::toolResult(capture, {{"result", captured}}, reader);
    EXPECT_EQ(shot["isError"], false);
    EXPECT_EQ(read, std::vector<std::string>{"/tmp/c/1.png"});
    ASSERT_EQ(shot["content"].size(), 2u);
    EXPECT_EQ(shot["content"][1],
              (Json{{"type", "image"}, {"data", "UE5H"}, {"mimeType", "image/png"}}));
    // With marks, the marked copy comes inline; the plain one stays on disk.
    read.clear();
    const Json marked{
        {"ok", true},
        {"actionType", "desktop_capture_screen"},
        {"result", {{"filePath", "/tmp/c/2.png"}, {"markedFilePath", "/tmp/c/2-marked.png"}}}};
    shot = McpTools::toolResult(capture, {{"result", marked}}, reader);
    // Only the marked file is read, and the content still holds two items.
    EXPECT_EQ(read, std::vector<std::string>{"/tmp/c/2-marked.png"});
    EXPECT_EQ(shot["content"].size(), 2u);
    // A file that cannot be read leaves the path alone.
    shot = McpTools::toolResult(capture, {{"result", captured}},
                                [](const std::string&) { return std::nullopt; });
    // An unreadable file drops only the image item, and the call still counts as a success.
    EXPECT_EQ(shot["content"].size(), 1u);
    EXPECT_EQ(shot["isError"], false);
}

TEST(McpProtocol, ReadsProgressTokensAndSpacesTheirReports) {
    struct TokenCase {
        const char* params;
        Json token; // null for none
    } tokens[] = {{R"({"_meta": {"progressToken": "p-1"}})", "p-1"},
                  {R"({"_meta": {"progressToken": 7}})", 7},
                  {R"({"_meta": {"progressToken": 1.0}})", 1.0},
                  {R"({"_meta": {"progressToken": -3.0}})", -3.0},
                  {R"({"_meta": {"progressToken": 1.5}})", nullptr},
                  {R"({"_meta": {"progressToken": true}})", nullptr},
                  {R"({"_meta": {"progressToken": null}})", nullptr},
                  {R"({"_meta": 3})", nullptr},
                  {R"({"name": "x"})", nullptr}};
    for (const TokenCase& c : tokens) {
        // progressToken accepts strings and numbers with integral values, so 1.0 and -3.0 are
        // kept. It gives none for a fraction, a boolean, null, a non-object _meta or no _meta at
        // all.
        EXPECT_EQ(McpProtocol::progressToken(Json::parse(c.params)).value_or(nullptr), c.token)
            << c.params;
    }
    struct DueCase {
        int64_t started;
        std::optional<int64_t> reported;
        int64_t now;
        bool due;
    } schedule[] = {{1000, std::nullopt, 1999, false},
                    {1000, std::nullopt, 2000, true},
                    {1000, 2100, 3000, false},
                    {1000, 2100, 3100, true},
                    {1000, std::nullopt, 900, false}};
    for (const DueCase& c : schedule) {
        // The first report is due one interval after the start: 2000 here, but not 1999. Later
        // reports are due one interval after the last one, so a report at 2100 makes 3100 due and
        // 3000 not. A clock reading before the start is not due.
        EXPECT_EQ(McpProtocol::progressDue(c.started, c.reported, c.now, 1000), c.due)
            << c.started << " " << c.reported.value_or(-1) << " " << c.now;
    }
    // The token, count and message go into params as given, and the notification carries no id.
    EXPECT_EQ(McpProtocol::progressNotification("p-1", 2, "still running"), Json::parse(R"({
        "jsonrpc": "2.0", "method": "notifications/progress",
        "params": {"progressToken": "p-1", "progress": 2, "message": "still running"}})"));
}

} // namespace
} // namespace dorvex
