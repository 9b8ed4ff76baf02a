/*
 * Walks a schema and a value together and returns the first failing keyword as a sentence. check
 * is the single dispatcher: it tries type, const, enum, ranges, object members, array items and
 * then the combining keywords, in that order, and stops at the first problem. The helpers recurse
 * through the public problem, so a nested value's sentence names its path, such as target.kind or
 * items[2]. The arguments flag only changes how an unknown top-level key is worded, because every
 * nested call goes through problem with it off. nearestName, with folded and editDistance,
 * supplies the did-you-mean hint.
 */
#include "DorvexCore/SchemaCheck.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <regex>

namespace dorvex::SchemaCheck {
namespace {

using Problem = std::optional<std::string>;

// What a problem of the value itself, or of one of its parts, is called in the sentence.
std::string subject(const std::string& name) {
    return name.empty() ? "the value" : name;
}

std::string member(const std::string& name, const std::string& key) {
    // Builds a member's dotted path: ("", "kind") gives kind, and ("target", "kind") gives
    // target.kind.
    return name.empty() ? key : name + "." + key;
}

bool isWholeNumber(const Json& value) {
    // A float such as 3.0 also counts as an integer, while 3.5, infinity and NaN do not; the
    // finite check stops trunc from matching infinity to itself.
    if (value.is_number_integer()) return true;
    if (!value.is_number_float()) return false;
    const double number = value.get<double>();
    return std::isfinite(number) && std::trunc(number) == number;
}

bool hasType(const Json& value, std::string_view type) {
    if (type == "string") return value.is_string();
    if (type == "integer") return isWholeNumber(value);
    // Any number, integer or float, passes "number".
    if (type == "number") return value.is_number();
    if (type == "boolean") return value.is_boolean();
    if (type == "object") return value.is_object();
    if (type == "array") return value.is_array();
    if (type == "null") return value.is_null();
    return true; // a type this check does not know refuses nothing
}

// The article is chosen per word: integer, object and array take "an", null takes none, and every
// other name takes "a", as in "a string".
std::string typeWords(std::string_view type) {
    if (type == "integer") return "an integer";
    if (type == "object") return "an object";
    if (type == "array") return "an array";
    if (type == "null") return "null";
    return "a " + std::string(type);
}

Problem typeProblem(const Json& type, const Json& value, const std::string& name) {
    std::vector<std::string> allowed;
    if (type.is_string()) {
        allowed.push_back(type.get<std::string>());
    } else if (type.is_array()) {
        for (const Json& one : type) {
            if (one.is_string()) allowed.push_back(one.get<std::string>());
        }
    }
    // A type keyword that names no string, such as an empty array or a number, checks nothing.
    if (allowed.empty()) return std::nullopt;
    for (const std::string& one : allowed) {
        if (hasType(value, one)) return std::nullopt;
    }
    // Joins the allowed words with commas and a final "or": [string, integer, null] reads "a
    // string, an integer or null".
    std::string words;
    for (size_t index = 0; index < allowed.size(); ++index) {
        if (index > 0) words += index + 1 == allowed.size() ? " or " : ", ";
        words += typeWords(allowed[index]);
    }
    // The MCP Inspector sends null for a field it could not parse: say so plainly.
    return subject(name) + " must be " + words + (value.is_null() ? ", not null" : "");
}

// Counts UTF-8 code points by skipping continuation bytes (10xxxxxx), so é, which is two bytes,
// counts once; minLength is measured this way, not in bytes.
size_t codePoints(const std::string& text) {
    return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char byte) {
        return (static_cast<unsigned char>(byte) & 0xc0) != 0x80;
    }));
}

// Each value is written as JSON, so strings keep their quotes: ["a", 2] gives "a", 2.
std::string listOf(const Json& values) {
    std::string words;
    for (size_t index = 0; index < values.size(); ++index) {
        if (index > 0) words += ", ";
        words += values[index].dump();
    }
    return words;
}

Problem rangeProblem(const Json& schema, const Json& value, const std::string& name) {
    if (value.is_number()) {
        // Bounds are compared as doubles, and a bound that is not a number is ignored.
        const double number = value.get<double>();
        if (auto low = schema.find("minimum");
            low != schema.end() && low->is_number() && number < low->get<double>()) {
            return subject(name) + " must be at least " + low->dump();
        }
        if (auto high = schema.find("maximum");
            high != schema.end() && high->is_number() && number > high->get<double>()) {
            return subject(name) + " must be at most " + high->dump();
        }
    }
    if (value.is_string()) {
        const std::string& text = value.get_ref<const std::string&>();
        // minLength and the item bounds are read only when the schema gives a non-negative
        // integer, so a negative or fractional bound checks nothing.
        if (auto low = schema.find("minLength"); low != schema.end() && low->is_number_unsigned() &&
                                                 codePoints(text) < low->get<size_t>()) {
            // A minimum length of 1 is worded as "must not be empty", the common case of a
            // required text.
            return low->get<size_t>() == 1
                       ? subject(name) + " must not be empty"
                       : subject(name) + " must be at least " + low->dump() + " characters long";
        }
        if (auto pattern = schema.find("pattern");
            pattern != schema.end() && pattern->is_string()) {
            const std::string& expression = pattern->get_ref<const std::string&>();
            try {
                // regex_search finds the pattern anywhere in the text, so a pattern is unanchored
                // unless it carries its own ^ and $; the expression is compiled again on each
                // call.
                if (!std::regex_search(text, std::regex(expression, std::regex::ECMAScript))) {
                    // A pattern made of the single non-space class only asks for one
                    // non-whitespace character, so it is worded as "must not be blank".
                    if (expression == "\\S") return subject(name) + " must not be blank";
                    return subject(name) + " must match the pattern " + pattern->dump();
                }
            } catch (const std::regex_error&) {
                // A pattern this library cannot read refuses nothing.
            }
        }
    }
    if (value.is_array()) {
        if (auto low = schema.find("minItems");
            low != schema.end() && low->is_number_unsigned() && value.size() < low->get<size_t>()) {
            return subject(name) + " must have at least " + low->dump() +
                   (low->get<size_t>() == 1 ? " item" : " items");
        }
        if (auto high = schema.find("maxItems"); high != schema.end() &&
                                                 high->is_number_unsigned() &&
                                                 value.size() > high->get<size_t>()) {
            return subject(name) + " must have at most " + high->dump() +
                   (high->get<size_t>() == 1 ? " item" : " items");
        }
    }
    return std::nullopt;
}

// "when mode is "text"": the condition of an if/then whose "if" names constant properties.
std::string condition(const Json& ifSchema, const std::string& name) {
    // Only properties of the if schema that carry const are named. For {mode: {const: "text"}}
    // under an empty name, the words are ' when mode is "text"', with a leading space so they
    // append to a sentence.
    std::string words;
    const Json properties = ifSchema.value("properties", Json::object());
    for (const auto& [key, property] : properties.items()) {
        if (!property.is_object() || !property.contains("const")) continue;
        words += (words.empty() ? " when " : " and ") + member(name, key) + " is " +
                 property["const"].dump();
    }
    return words;
}

// "one of appPid or appBundleId is required" for branches that each require one name.
std::optional<std::string> requiredChoice(const Json& branches) {
    // Gives up on the whole list if any branch is anything but exactly {required: [one name]}, so
    // a mixed anyOf falls back to the generic sentence.
    std::vector<std::string> names;
    for (const Json& branch : branches) {
        if (!branch.is_object() || branch.size() != 1 || !branch.contains("required") ||
            !branch["required"].is_array() || branch["required"].size() != 1 ||
            !branch["required"][0].is_string()) {
            return std::nullopt;
        }
        names.push_back(branch["required"][0].get<std::string>());
    }
    if (names.empty()) return std::nullopt;
    std::string words;
    for (size_t index = 0; index < names.size(); ++index) {
        if (index > 0) words += index + 1 == names.size() ? " or " : ", ";
        words += names[index];
    }
    return words;
}

Problem objectProblem(const Json& schema, const Json& value, const std::string& name,
                      bool arguments) {
    const Json properties = schema.value("properties", Json::object());
    // Unknown keys are looked at first, and only when additionalProperties is present; without it,
    // or when it is true, any extra key passes. When it is false, the first unknown key is refused
    // with a suggestion drawn from the known property names; when it is an object schema, each
    // extra field is checked against it.
    if (auto extra = schema.find("additionalProperties"); extra != schema.end()) {
        std::vector<std::string> known;
        for (const auto& [key, property] : properties.items())
            known.push_back(key);
        for (const auto& [key, field] : value.items()) {
            if (properties.contains(key)) continue;
            if (extra->is_boolean() && !extra->get<bool>()) {
                std::string sentence = arguments      ? "unknown argument " + key
                                       : name.empty() ? "unknown property " + key
                                                      : "unknown property " + key + " in " + name;
                if (std::optional<std::string> near = nearestName(key, known)) {
                    sentence += "; did you mean " + *near + "?";
                }
                return sentence;
            }
            if (extra->is_object()) {
                if (Problem found = problem(*extra, field, member(name, key))) return found;
            }
        }
    }
    // Required keys are checked in the order listed, and only string entries count.
    if (auto required = schema.find("required"); required != schema.end() && required->is_array()) {
        for (const Json& key : *required) {
            if (key.is_string() && !value.contains(key.get<std::string>())) {
                return member(name, key.get<std::string>()) + " is required";
            }
        }
    }
    // Known fields are checked last, and only those present, so a missing optional field checks
    // nothing.
    for (const auto& [key, property] : properties.items()) {
        if (auto field = value.find(key); field != value.end()) {
            if (Problem found = problem(property, *field, member(name, key))) return found;
        }
    }
    return std::nullopt;
}

Problem branchesProblem(const Json& schema, const Json& value, const std::string& name) {
    // allOf gives the first failing branch's own sentence unchanged.
    if (auto all = schema.find("allOf"); all != schema.end() && all->is_array()) {
        for (const Json& branch : *all) {
            if (Problem found = problem(branch, value, name)) return found;
        }
    }
    for (const char* keyword : {"anyOf", "oneOf"}) {
        auto branches = schema.find(keyword);
        if (branches == schema.end() || !branches->is_array() || branches->empty()) continue;
        // first keeps the earliest failing branch's sentence. When nothing matched, every branch
        // of this non-empty list failed, so first is set where it is read below.
        Problem first;
        size_t matched = 0;
        for (const Json& branch : *branches) {
            Problem found = problem(branch, value, name);
            if (!found)
                ++matched;
            else if (!first)
                first = found;
        }
        if (matched == 0) {
            // When each branch only requires one name, such as appPid or appBundleId, the sentence
            // names the choice instead of the first failure.
            if (std::optional<std::string> choice = requiredChoice(*branches)) {
                return "one of " + *choice + " is required";
            }
            return subject(name) + " matches none of its allowed forms (the first: " + *first + ")";
        }
        // anyOf accepts several matches; only oneOf refuses them.
        if (matched > 1 && std::string_view(keyword) == "oneOf") {
            return subject(name) + " matches more than one of its allowed forms";
        }
    }
    if (auto negated = schema.find("not"); negated != schema.end() && negated->is_object()) {
        // The value fails when it satisfies the negated schema.
        if (!problem(*negated, value, name)) return subject(name) + " has a form it must not have";
    }
    if (auto ifSchema = schema.find("if"); ifSchema != schema.end() && ifSchema->is_object()) {
        // The if schema is only a test: its own problem is never reported, and it only picks then
        // or else; a missing branch checks nothing.
        const bool holds = !problem(*ifSchema, value, name);
        const char* next = holds ? "then" : "else";
        if (auto branch = schema.find(next); branch != schema.end()) {
            if (Problem found = problem(*branch, value, name)) {
                // Only a then failure gets the condition appended, as in 'text is required when
                // mode is "text"'.
                return holds ? *found + condition(*ifSchema, name) : *found;
            }
        }
    }
    return std::nullopt;
}

Problem check(const Json& schema, const Json& value, const std::string& name, bool arguments) {
    // A schema of true accepts anything, and false refuses everything.
    if (schema.is_boolean()) {
        return schema.get<bool>() ? std::nullopt : Problem(subject(name) + " is not allowed");
    }
    // Any other non-object schema checks nothing.
    if (!schema.is_object()) return std::nullopt;
    if (auto type = schema.find("type"); type != schema.end()) {
        if (Problem found = typeProblem(*type, value, name)) return found;
    }
    // const and enum compare whole JSON values, so 1 and "1" differ.
    if (auto constant = schema.find("const"); constant != schema.end() && value != *constant) {
        return subject(name) + " must be " + constant->dump();
    }
    if (auto values = schema.find("enum");
        values != schema.end() && values->is_array() &&
        std::find(values->begin(), values->end(), value) == values->end()) {
        return subject(name) + " must be one of " + listOf(*values);
    }
    if (Problem found = rangeProblem(schema, value, name)) return found;
    if (value.is_object()) {
        if (Problem found = objectProblem(schema, value, name, arguments)) return found;
    }
    if (value.is_array()) {
        // Each item is checked with its index in the name, and the first bad item stops the walk.
        if (auto items = schema.find("items"); items != schema.end()) {
            for (size_t index = 0; index < value.size(); ++index) {
                const std::string item = subject(name) + "[" + std::to_string(index) + "]";
                if (Problem found = problem(*items, value[index], item)) return found;
            }
        }
    }
    // The combining keywords come last, after every direct keyword has passed.
    return branchesProblem(schema, value, name);
}

std::string folded(std::string_view text) {
    std::string lower(text);
    // Lowers each byte through std::tolower, so names can be compared without case.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

// Levenshtein distance kept in one row: row holds the previous line's costs, diagonal keeps the
// entry up and to the left before it is overwritten, and above is the entry straight up. For
// example, kitten to sitting gives 3.
size_t editDistance(std::string_view from, std::string_view to) {
    std::vector<size_t> row(to.size() + 1);
    for (size_t column = 0; column <= to.size(); ++column)
        row[column] = column;
    for (size_t line = 1; line <= from.size(); ++line) {
        size_t diagonal = row[0];
        row[0] = line;
        for (size_t column = 1; column <= to.size(); ++column) {
            const size_t above = row[column];
            row[column] = std::min({above + 1, row[column - 1] + 1,
                                    diagonal + (from[line - 1] == to[column - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[to.size()];
}

} // namespace

std::optional<std::string> problem(const Json& schema, const Json& value, const std::string& name) {
    // Nested values use the plain "unknown property" wording for unknown keys.
    return check(schema, value, name, /*arguments=*/false);
}

std::optional<std::string> argumentProblem(const Json& schema, const Json& arguments) {
    // The arguments object is the top-level value, named by no path, and uses the "unknown
    // argument" wording for unknown keys.
    return check(schema, arguments, "", /*arguments=*/true);
}

std::optional<std::string> nearestName(std::string_view name,
                                       const std::vector<std::string>& candidates) {
    // A match that differs only in case wins over any near miss, and the first such candidate is
    // returned.
    const std::string lower = folded(name);
    for (const std::string& candidate : candidates) {
        if (folded(candidate) == lower) return candidate;
    }
    // The allowance depends on the mistyped name's byte length: up to 4 bytes allows 1 edit,
    // longer names allow 2, so appPd finds appPid at distance 1.
    const size_t allowed = name.size() <= 4 ? 1 : 2;
    std::optional<std::string> best;
    // Starting one above the allowance rules out anything farther away, and strict less-than keeps
    // the earliest candidate on ties.
    size_t bestDistance = allowed + 1;
    for (const std::string& candidate : candidates) {
        const size_t distance = editDistance(lower, folded(candidate));
        if (distance < bestDistance) {
            best = candidate;
            bestDistance = distance;
        }
    }
    return best;
}

} // namespace dorvex::SchemaCheck
