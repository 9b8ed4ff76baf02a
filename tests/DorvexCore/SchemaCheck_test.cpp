// Checking tool arguments against their schemas: every keyword the driver's schemas use, the
// sentence each problem becomes, and the near name suggested for a misspelled one.
#include "DorvexCore/SchemaCheck.h"

#include <gtest/gtest.h>
#include <string>

namespace dorvex {
namespace {

// In the shape of the driver's action schemas, references written out.
const Json& inputSchema() {
    // Parsed once on first use and kept for the run. additionalProperties false drives the
    // unknown-name cases, and each allOf if/then makes a name required for one mode; the doubled
    // backslash is JSON escaping, so the pattern reaching the checker is \S.
    static const Json schema = Json::parse(R"({
      "type": "object",
      "properties": {
        "mode": {"type": "string", "enum": ["keystroke", "text", "mouse_click"]},
        "text": {"type": "string", "minLength": 1},
        "key": {"type": "string"},
        "bundleId": {"type": "string", "pattern": "\\S"},
        "code": {"type": "string", "pattern": "^[a-z]+$"},
        "expectedFrontmostPid": {"type": "integer"},
        "windowId": {"type": "integer", "minimum": 1},
        "x": {"type": "integer"},
        "y": {"type": "integer"},
        "scale": {"type": "number", "minimum": 0.5, "maximum": 4},
        "openedURL": {"type": ["string", "null"]},
        "secure": {"const": true},
        "elementPath": {"type": "array", "items": {"type": "string"}, "minItems": 1, "maxItems": 3},
        "region": {"type": "object", "properties": {"width": {"type": "integer", "minimum": 1},
                   "height": {"type": "integer"}}, "required": ["width"],
                   "additionalProperties": false}
      },
      "additionalProperties": false,
      "allOf": [
        {"if": {"properties": {"mode": {"const": "keystroke"}}, "required": ["mode"]},
         "then": {"required": ["key"]}},
        {"if": {"properties": {"mode": {"const": "mouse_click"}}, "required": ["mode"]},
         "then": {"required": ["x", "y"]}}
      ]
    })");
    // A reference to the function-local static, valid for the whole run.
    return schema;
}

TEST(SchemaCheck, NamesTheFirstProblemOfToolArguments) {
    struct Case {
        const char* arguments;
        // An empty expectation stands for no problem, matching value_or("") below.
        const char* problem; // "" when the arguments hold
    } cases[] = {
        {R"({})", ""},
        {R"({"mode": "text", "text": "x", "expectedFrontmostPid": 312})", ""},
        {R"({"windowId": 5.0, "scale": 2, "openedURL": null, "secure": true})", ""},
        {R"({"elementPath": ["a", "b"], "region": {"width": 3}})", ""},
        // Unknown names come first, with the near name: case, then a small edit.
        {R"({"mode": "text", "text": "x", "expectedFrontmostPID": 312})",
         "unknown argument expectedFrontmostPID; did you mean expectedFrontmostPid?"},
        {R"({"windowID": 999})", "unknown argument windowID; did you mean windowId?"},
        {R"({"windowid": 1, "widnowId": 2})", "unknown argument windowid; did you mean windowId?"},
        {R"({"widnowId": 2})", "unknown argument widnowId; did you mean windowId?"},
        {R"({"bundle": "a"})", "unknown argument bundle; did you mean bundleId?"},
        {R"({"colour": "red"})", "unknown argument colour"},
        // Types, null included, and whole numbers.
        {R"({"windowId": "5"})", "windowId must be an integer"},
        {R"({"windowId": null})", "windowId must be an integer, not null"},
        {R"({"windowId": 1.5})", "windowId must be an integer"},
        {R"({"windowId": true})", "windowId must be an integer"},
        {R"({"scale": "2"})", "scale must be a number"},
        {R"({"openedURL": 3})", "openedURL must be a string or null"},
        {R"({"text": 5})", "text must be a string"},
        {R"({"elementPath": "a"})", "elementPath must be an array"},
        {R"({"region": [1]})", "region must be an object"},
        // Ranges, lengths, patterns, constants and lists of values.
        {R"({"windowId": 0})", "windowId must be at least 1"},
        {R"({"scale": 0.25})", "scale must be at least 0.5"},
        {R"({"scale": 4.5})", "scale must be at most 4"},
        {R"({"mode": "text", "text": ""})", "text must not be empty"},
        {R"({"bundleId": "  "})", "bundleId must not be blank"},
        {R"({"code": "A1"})", R"(code must match the pattern "^[a-z]+$")"},
        {R"({"secure": false})", "secure must be true"},
        {R"({"mode": "Text"})", R"(mode must be one of "keystroke", "text", "mouse_click")"},
        {R"({"elementPath": []})", "elementPath must have at least 1 item"},
        {R"({"elementPath": ["a", "b", "c", "d"]})", "elementPath must have at most 3 items"},
        {R"({"elementPath": ["a", 2]})", "elementPath[1] must be a string"},
        // Nested objects name the member.
        {R"({"region": {}})", "region.width is required"},
        {R"({"region": {"width": 0}})", "region.width must be at least 1"},
        {R"({"region": {"width": 2, "Height": 1}})",
         "unknown property Height in region; did you mean height?"},
        // Conditions say when a name is required.
        {R"({"mode": "keystroke"})", R"(key is required when mode is "keystroke")"},
        {R"({"mode": "mouse_click", "x": 1})", R"(y is required when mode is "mouse_click")"},
        {R"({"mode": "mouse_click", "x": 1, "y": 2})", ""},
    };
    for (const Case& c : cases) {
        // No problem comes back as an empty optional, turned into "" to compare with the case.
        const std::optional<std::string> problem =
            SchemaCheck::argumentProblem(inputSchema(), Json::parse(c.arguments));
        // Streaming the arguments names the failing case in the test output.
        EXPECT_EQ(problem.value_or(""), c.problem) << c.arguments;
    }
}

TEST(SchemaCheck, ChoicesAndNegationsOfForms) {
    const Json oneName = Json::parse(R"({"type": "object",
        "anyOf": [{"required": ["appPid"]}, {"required": ["appBundleId"]}]})");
    const Json forms = Json::parse(R"({"oneOf": [{"type": "integer"}, {"type": "number"}]})");
    const Json notEmpty = Json::parse(R"({"not": {"const": ""}})");
    struct Case {
        // Refers to the schemas above, which outlive the loop.
        const Json& schema;
        Json value;
        const char* problem;
    } cases[] = {
        {oneName, {{"appPid", 3}}, ""},
        {oneName, {{"appPid", 3}, {"appBundleId", "a"}}, ""},
        {oneName, Json::object(), "one of appPid or appBundleId is required"},
        {forms, 1.5, ""},
        {forms, 2, "the value matches more than one of its allowed forms"},
        {forms, "2",
         "the value matches none of its allowed forms (the first: the value must be "
         "an integer)"},
        {notEmpty, "a", ""},
        {notEmpty, "", "the value has a form it must not have"},
    };
    for (const Case& c : cases) {
        // An empty path makes the message speak of "the value", as in the expected sentences.
        EXPECT_EQ(SchemaCheck::problem(c.schema, c.value, "").value_or(""), c.problem) << c.value;
    }
    // A schema of true allows anything, false nothing; unknown keywords refuse nothing.
    EXPECT_FALSE(SchemaCheck::problem(true, Json::array(), "a"));
    // The path "a" is the name the message gives the refused value.
    EXPECT_EQ(SchemaCheck::problem(false, 1, "a"), "a is not allowed");
    // An unknown format and an unknown type name both let the value through.
    EXPECT_FALSE(SchemaCheck::problem(Json{{"format", "uri"}, {"type", "strange"}}, 1, "a"));
    // A pattern that does not compile as a regex reports no problem.
    EXPECT_FALSE(SchemaCheck::problem(Json{{"pattern", "("}}, "x", "a"));
}

// The cases show case differences and a letter added, dropped or swapped still finding the name,
// while "depth" and "pid", though inside longer names, find nothing.
TEST(SchemaCheck, SuggestsOnlyANearName) {
    const std::vector<std::string> names{"windowId", "appPid", "appBundleId", "maxDepth"};
    struct Case {
        const char* typed;
        // An empty expectation stands for no suggestion.
        const char* meant; // "" for none
    } cases[] = {{"WINDOWID", "windowId"},
                 {"windowid", "windowId"},
                 {"windowIds", "windowId"},
                 {"widowId", "windowId"},
                 {"appPID", "appPid"},
                 {"appBundleID", "appBundleId"},
                 {"apPid", "appPid"},
                 {"maxdepth", "maxDepth"},
                 {"depth", ""},
                 {"pid", ""},
                 {"window", "windowId"},
                 {"frame", ""},
                 {"", ""}};
    // An empty typed name gets no suggestion.
    for (const Case& c : cases)
        EXPECT_EQ(SchemaCheck::nearestName(c.typed, names).value_or(""), c.meant) << c.typed;
}

} // namespace
} // namespace dorvex
