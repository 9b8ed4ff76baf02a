/*
 * Writes compact JSON text by hand into a caller's string. Strings are checked for well-formed
 * UTF-8 while they are copied in unescaped runs. A whole double below 10^15 gets a ".0" form, and
 * any other number or value goes to the library's dump. Binary values tagged rawTextSubtype are
 * appended as they are, so text that was already serialized can be spliced in without being parsed
 * again.
 */
#include "DorvexCore/JsonText.h"

#include <charconv>
#include <cmath>

namespace dorvex::JsonText {
namespace {

// The length of the well-formed UTF-8 sequence at the start of `rest` (whose first byte is
// 0x80 or above), or 0: no overlong forms, no surrogates, nothing above U+10FFFF, as the
// library's decoder rules.
size_t sequenceLength(std::string_view rest) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(rest[i]); };
    const auto continues = [&](size_t i, unsigned char low = 0x80, unsigned char high = 0xBF) {
        return i < rest.size() && byte(i) >= low && byte(i) <= high;
    };
    const unsigned char lead = byte(0);
    // C0, C1, bytes from F5 upward and stray continuation bytes (0x80 to 0xBF) fall to the final
    // return 0. For example, é is C3 A9, which gives 2.
    if (lead >= 0xC2 && lead <= 0xDF) return continues(1) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        // After E0 the second byte starts at A0, which refuses overlong forms. After ED it ends at
        // 9F, which refuses the surrogates D800 to DFFF.
        const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
        const unsigned char high = lead == 0xED ? 0x9F : 0xBF;
        return continues(1, low, high) && continues(2) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        // After F0 the second byte starts at 90, which refuses overlong forms. After F4 it ends at
        // 8F, which caps code points at U+10FFFF.
        const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
        const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
        return continues(1, low, high) && continues(2) && continues(3) ? 4 : 0;
    }
    return 0;
}

void appendEscape(std::string& out, unsigned char c) {
    switch (c) {
    case '\b':
        out += "\\b";
        return;
    case '\t':
        out += "\\t";
        return;
    case '\n':
        out += "\\n";
        return;
    case '\f':
        out += "\\f";
        return;
    case '\r':
        out += "\\r";
        return;
    case '"':
        out += "\\\"";
        return;
    case '\\':
        out += "\\\\";
        return;
    default:
        break;
    }
    static constexpr char hex[] = "0123456789abcdef";
    out += "\\u00";
    out += hex[c >> 4];
    out += hex[c & 0xF];
}

bool isRawText(const Json& value) {
    return value.is_binary() && value.get_binary().has_subtype() &&
           value.get_binary().subtype() == rawTextSubtype;
}

template <typename Integer> void appendInteger(std::string& out, Integer value) {
    char buffer[24]; // a 64-bit number takes at most 20 characters
    out.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

} // namespace

void appendEscapedString(std::string& out, std::string_view text) {
    const size_t start = out.size();
    out += '"';
    size_t copied = 0; // text before this is in `out`
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            const size_t length = sequenceLength(text.substr(i));
            if (length == 0) {
                // `out` is rolled back to where it stood before the quote was added, and then the
                // library's dump throws. A caller that catches the error finds `out` unchanged.
                out.resize(start);
                out += Json(text).dump(); // throws the library's own error
                return;
            }
            i += length;
        } else if (c < 0x20 || c == '"' || c == '\\') {
            // Clean bytes are only copied in runs, flushed just before each escape. For example,
            // a"b copies "a", writes \", sets copied to 2, and the final append copies "b".
            out.append(text.data() + copied, i - copied);
            appendEscape(out, c);
            copied = ++i;
        } else {
            ++i;
        }
    }
    out.append(text.data() + copied, text.size() - copied);
    out += '"';
}

void appendNumber(std::string& out, int64_t value) {
    appendInteger(out, value);
}

// A whole number below 10^15 in magnitude is its digits and ".0" (the library's shortest form
// for it); anything else is written by the library.
void appendNumber(std::string& out, double value) {
    if (std::isfinite(value) && std::trunc(value) == value && std::fabs(value) < 1e15 &&
        !(value == 0 && std::signbit(value))) {
        appendNumber(out, static_cast<int64_t>(value));
        out += ".0";
    } else {
        out += Json(value).dump();
    }
}

void append(std::string& out, const Json& value) {
    switch (value.type()) {
    case Json::value_t::object: {
        out += '{';
        bool first = true;
        // Members are written in the iteration order of the library's object_t, and nothing is
        // sorted here.
        for (const auto& [key, item] : value.get_ref<const Json::object_t&>()) {
            if (!first) out += ',';
            first = false;
            appendString(out, key);
            out += ':';
            append(out, item);
        }
        out += '}';
        return;
    }
    case Json::value_t::array: {
        out += '[';
        bool first = true;
        for (const Json& item : value.get_ref<const Json::array_t&>()) {
            if (!first) out += ',';
            first = false;
            append(out, item);
        }
        out += ']';
        return;
    }
    case Json::value_t::string:
        appendString(out, value.get_ref<const std::string&>());
        return;
    case Json::value_t::boolean:
        out += value.get<bool>() ? "true" : "false";
        return;
    case Json::value_t::number_integer:
        appendNumber(out, value.get<int64_t>());
        return;
    case Json::value_t::number_unsigned:
        appendInteger(out, value.get<uint64_t>());
        return;
    case Json::value_t::number_float:
        appendNumber(out, value.get<double>());
        return;
    case Json::value_t::null:
        out += "null";
        return;
    case Json::value_t::binary:
        if (isRawText(value)) {
            const Json::binary_t& bytes = value.get_binary();
            // These bytes are appended unescaped and unchecked. They must already be valid JSON
            // text.
            out.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
            return;
        }
        out += value.dump();
        return;
    case Json::value_t::discarded:
        out += value.dump();
        return;
    }
}

} // namespace dorvex::JsonText
