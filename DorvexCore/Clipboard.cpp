#include "DorvexCore/Clipboard.h"

#include <algorithm>
#include <cstdint>

namespace dorvex::ClipboardRules {
namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD"; // U+FFFD

// Text types by preference: UTF-8 ones first, ISO 8859-1 "STRING", then plain text of no
// stated charset (read as UTF-8).
constexpr std::string_view textTypes[] = {
    "public.utf8-plain-text",
    "NSStringPboardType",
    "UTF8_STRING",
    "text/plain;charset=utf-8",
    "text/plain;charset=UTF-8",
    "STRING",
    "TEXT",
    "text/plain",
};

bool isSecretHint(std::string_view value) {
    // Apps write the word alone, some with a line end or a NUL after it.
    while (!value.empty() && (value.back() == '\0' || value.back() == '\n' ||
                              value.back() == '\r' || value.back() == ' ')) {
        value.remove_suffix(1);
    }
    std::string lower(value);
    // ASCII only: the word is English whatever the locale.
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lower == "secret";
}

// The length of the well-formed UTF-8 sequence at the start of `bytes` (RFC 3629: no overlong
// forms, no surrogates, nothing past U+10FFFF); 0 when it is not one, and `cut` when the bytes
// end inside a sequence that was well formed so far.
size_t sequenceLength(std::string_view bytes, bool& cut) {
    cut = false;
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return 1;
    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF; // the second byte's range
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    for (size_t i = 1; i < length; ++i) {
        if (i == bytes.size()) {
            cut = true;
            return 0;
        }
        const unsigned char next = byte(i);
        if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF)) return 0;
    }
    return length;
}

void appendLatin1(std::string& out, unsigned char c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

} // namespace

Concealment concealment(const std::vector<std::string>& types, const HintReader& readHint) {
    for (const std::string& type : types) {
        if (std::find(platform::concealedMarkerTypes.begin(), platform::concealedMarkerTypes.end(),
                      type) != platform::concealedMarkerTypes.end()) {
            return {true, type};
        }
    }
    const std::string hint(platform::passwordHintType);
    if (std::find(types.begin(), types.end(), hint) == types.end()) return {};
    std::optional<std::string> value = readHint(hint);
    if (!value || isSecretHint(*value)) return {true, hint};
    return {};
}

std::optional<std::string> textType(const std::vector<std::string>& types) {
    for (std::string_view preferred : textTypes) {
        if (std::find(types.begin(), types.end(), preferred) != types.end()) {
            return std::string(preferred);
        }
    }
    return std::nullopt;
}

ClipboardText decodeText(std::string_view type, std::string_view bytes, bool complete) {
    ClipboardText result;
    result.truncated = !complete;
    std::string& out = result.text;
    out.reserve(std::min(bytes.size(), maxReadBytes));
    const bool latin1 = type == "STRING";
    size_t i = 0;
    while (i < bytes.size()) {
        size_t length = 1;
        std::string_view piece;
        std::string converted;
        if (latin1) {
            appendLatin1(converted, static_cast<unsigned char>(bytes[i]));
            piece = converted;
        } else {
            bool cut = false;
            length = sequenceLength(bytes.substr(i), cut);
            if (cut && !complete) break; // the bound split this character
            if (cut) {
                // The text ends inside a character: one replacement for the broken end.
                length = bytes.size() - i;
                piece = replacement;
                ++result.replaced;
            } else if (length == 0) {
                length = 1;
                piece = replacement;
                ++result.replaced;
            } else {
                piece = bytes.substr(i, length);
            }
        }
        if (out.size() + piece.size() > maxReadBytes) {
            result.truncated = true;
            break;
        }
        out += piece;
        i += length;
    }
    return result;
}

std::vector<platform::ClipboardItem> itemsToWrite(platform::ClipboardKind kind,
                                                  const std::string& text, bool concealed) {
    std::vector<platform::ClipboardItem> items;
    switch (kind) {
    case platform::ClipboardKind::pasteboard:
        items.push_back({"public.utf8-plain-text", text});
        if (concealed) {
            for (std::string_view marker : platform::concealedMarkerTypes)
                items.push_back({std::string(marker), ""});
        }
        break;
    case platform::ClipboardKind::x11Selection: {
        items.push_back({"UTF8_STRING", text});
        items.push_back({"text/plain;charset=utf-8", text});
        // ISO 8859-1 "STRING" for older clients, only when every character has a byte there.
        std::string latin1;
        bool representable = true;
        for (size_t i = 0; i < text.size() && representable; ++i) {
            const auto c = static_cast<unsigned char>(text[i]);
            if (c < 0x80) {
                latin1 += static_cast<char>(c);
            } else if ((c == 0xC2 || c == 0xC3) && i + 1 < text.size()) {
                latin1 += static_cast<char>(((c & 0x03) << 6) | (text[++i] & 0x3F));
            } else {
                representable = false;
            }
        }
        if (representable) items.push_back({"STRING", std::move(latin1)});
        if (concealed) items.push_back({std::string(platform::passwordHintType), "secret"});
        break;
    }
    }
    return items;
}

bool sameContent(const platform::ClipboardTypes& before, const platform::ClipboardTypes& after) {
    return before.readable && after.readable && before.generation == after.generation &&
           before.types == after.types;
}

} // namespace dorvex::ClipboardRules
