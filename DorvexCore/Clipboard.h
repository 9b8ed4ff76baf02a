#pragma once

// The clipboard's rules: which content is a secret that must never be read, which type holds
// its text, how that text is made safe to answer, and what a write puts on the clipboard.
#include "platform/types/Clipboard.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dorvex::ClipboardRules {

// Text answered by a read at most (longer text is cut there, at a character's end, and the
// answer says so), and accepted by a write.
inline constexpr size_t maxReadBytes = size_t{1} << 20;
inline constexpr size_t maxWriteBytes = size_t{8} << 20;
// The password hint's value is one short word; a longer one is not read past this.
inline constexpr size_t maxHintBytes = 64;

struct Concealment {
    bool concealed = false;
    std::string marker; // the type that marks it
    friend bool operator==(const Concealment&, const Concealment&) = default;
};

// Reads the small value of one type (at most maxHintBytes), or nothing when it could not.
using HintReader = std::function<std::optional<std::string>(const std::string& type)>;

// Whether the clipboard holds a secret: a concealed or transient marker among its types, or
// the password hint holding "secret". A hint that cannot be read counts as a secret, since the
// app that copied it said something about it. Reads nothing but the hint.
Concealment concealment(const std::vector<std::string>& types, const HintReader& readHint);

// The type whose bytes are the clipboard's text, by preference (UTF-8 types first), or
// nothing when no text type is present.
std::optional<std::string> textType(const std::vector<std::string>& types);

struct ClipboardText {
    std::string text;       // valid UTF-8, at most maxReadBytes
    bool truncated = false; // the clipboard held more
    size_t replaced = 0;    // U+FFFD put in for bytes that were not text
    friend bool operator==(const ClipboardText&, const ClipboardText&) = default;
};

// The bytes of `type` as text: ISO 8859-1 for the X11 "STRING" type, UTF-8 otherwise. When
// the bytes were cut (`complete` false), a character cut in two is dropped, not replaced.
ClipboardText decodeText(std::string_view type, std::string_view bytes, bool complete);

// What a write of `text` puts on the clipboard: its text types for the system, and with
// `concealed` the markers that keep clipboard managers from keeping or showing it.
std::vector<platform::ClipboardItem> itemsToWrite(platform::ClipboardKind kind,
                                                  const std::string& text, bool concealed);

// Whether two listings name the same content: the same generation and the same types.
bool sameContent(const platform::ClipboardTypes& before, const platform::ClipboardTypes& after);

} // namespace dorvex::ClipboardRules
