/*
 * Turns an input line that gets no answer into a reason and one log line. reason() runs the same
 * checks in order (NUL byte, nesting depth, parse, shape, id, method) and asks parseRequestLine
 * last, so a line it accepts is never reported. logLine() adds a UTC timestamp, the line number
 * and length. Only for reasons that begin "it is not JSON" or "it holds bytes" does it also add
 * the escaped start that shownStart allows. Nothing from inside a parsed value reaches the text,
 * apart from up to 64 escaped bytes of a string method.
 */
#include "DorvexCore/DroppedLine.h"

#include "DorvexCore/DriverProtocol.h"
#include "platform/types/Json.h"

#include <chrono>
#include <cstdio>

namespace dorvex::DroppedLine {
namespace {

constexpr size_t shownBytes = 16;
constexpr size_t shownMethodBytes = 64;

// Printable ASCII as it is, anything else as \xNN, so the log stays one line of text.
std::string escaped(std::string_view bytes) {
    std::string text;
    for (char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        // The backslash is escaped too, so a literal "\x41" in the input cannot be mistaken for an
        // escape. For example, a tab becomes \x09 and a backslash becomes \x5c.
        if (byte >= 0x20 && byte < 0x7f && c != '\\') {
            text += c;
        } else {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", byte);
            text += hex;
        }
    }
    return text;
}

const char* typeName(const Json& value) {
    switch (value.type()) {
    case Json::value_t::null:
        return "null";
    case Json::value_t::boolean:
        return "a boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
        return "a number";
    case Json::value_t::string:
        return "a string";
    case Json::value_t::array:
        return "an array";
    default:
        return "an object";
    }
}

// The first bytes of a line that is not JSON, up to the first ':' and at most 16, when it
// starts like an object or array; nothing of any other line (it may be pasted text).
std::string shownStart(std::string_view line) {
    // For example, {"action":{"text":"x"}} is cut to its first 16 bytes, {"action":{"text, and
    // then at the first colon, so only {"action" is shown.
    if (line.empty() || (line[0] != '{' && line[0] != '[')) return "";
    std::string_view start = line.substr(0, shownBytes);
    if (size_t colon = start.find(':'); colon != std::string_view::npos) {
        start = start.substr(0, colon);
    }
    return escaped(start);
}

} // namespace

std::optional<std::string> reason(std::string_view line) {
    if (line.find('\0') != std::string_view::npos) return "it holds a NUL byte";
    // The depth is checked before Json::parse, because parsing a deeper document is the recursion
    // the limit exists to prevent.
    if (DriverProtocol::nestingDepth(line) > DriverProtocol::maxNestingDepth) {
        return "it nests arrays and objects deeper than " +
               std::to_string(DriverProtocol::maxNestingDepth) + " levels";
    }
    Json document;
    try {
        document = Json::parse(line);
    } catch (const Json::parse_error& error) {
        const std::string what = error.what();
        // The error kind is read from the library's message text. Messages that mention UTF-8,
        // surrogates or code points get the wording about encoding. Any other parse error is "not
        // JSON", and both report the failing byte offset.
        const bool utf8 = what.find("UTF-8") != std::string::npos ||
                          what.find("surrogate") != std::string::npos ||
                          what.find("code point") != std::string::npos;
        return std::string(utf8 ? "it holds bytes that are not UTF-8 or an escape that is not "
                                  "Unicode, "
                                : "it is not JSON, ") +
               "at byte " + std::to_string(error.byte);
    } catch (const Json::exception&) {
        return "it is not JSON";
    }
    if (document.is_array()) return "it is a batch (an array); batches get no answer";
    if (!document.is_object()) {
        return std::string("it is ") + typeName(document) + ", not a request object";
    }
    std::string method;
    // The method is looked up before the id so that id refusals can name it. It is cut to 64
    // bytes, and "..." marks the cut.
    if (auto found = document.find("method"); found != document.end() && found->is_string()) {
        const std::string name = found->get<std::string>();
        method = "; method \"" + escaped(name.substr(0, shownMethodBytes)) +
                 (name.size() > shownMethodBytes ? "...\"" : "\"");
    }
    auto id = document.find("id");
    if (id == document.end()) return "it has no id (a notification gets no answer)" + method;
    if (!id->is_string()) {
        return std::string("its id is ") + typeName(*id) + ", not a string" + method;
    }
    auto found = document.find("method");
    if (found == document.end()) return "it has no method";
    if (!found->is_string()) return std::string("its method is ") + typeName(*found);
    // The same rules as parseRequestLine: a line it takes is never reported.
    if (DriverProtocol::parseRequestLine(line)) return std::nullopt;
    return "it is not a request" + method;
}

std::string logLine(int64_t nowMs, uint64_t number, std::string_view line, std::string_view why) {
    using namespace std::chrono;
    const sys_time<milliseconds> when{milliseconds(nowMs)};
    // floor<days> rounds toward earlier times, so ms stays between 0 and one day even for a
    // negative nowMs. For example, 86'400'000 + 3'723'004 gives 1970-01-02 and ms = 3'723'004,
    // which prints as 01:02:03.004Z.
    const sys_days day = floor<days>(when);
    const year_month_day date{day};
    const int64_t ms = (when - day).count(); // into the day
    char stamp[40];
    std::snprintf(stamp, sizeof stamp, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", int(date.year()),
                  unsigned(date.month()), unsigned(date.day()), int(ms / 3'600'000),
                  int(ms / 60'000 % 60), int(ms / 1000 % 60), int(ms % 1000));
    std::string text = std::string(stamp) + " line " + std::to_string(number) + " (" +
                       std::to_string(line.size()) + " bytes) got no answer: " + std::string(why);
    // Only unparsable lines show a start. A line that parsed may hold text to type, and its reason
    // already gives its structure.
    if (why.starts_with("it is not JSON") || why.starts_with("it holds bytes")) {
        if (const std::string start = shownStart(line); !start.empty()) {
            text += "; it starts " + start;
        }
    }
    return text + "\n";
}

} // namespace dorvex::DroppedLine
