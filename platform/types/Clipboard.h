#pragma once

// The clipboard as the boundary hands it over: type names, the bytes of one type, and the
// items a write puts there. What the types mean (text, a secret) is decided above it.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dorvex::platform {

// How the system names clipboard types: macOS pasteboard types (uniform type identifiers) or
// X11 selection targets (atom names and MIME types).
enum class ClipboardKind { pasteboard, x11Selection };

// The type names on the clipboard, in the order its owner gives them; no content is read.
struct ClipboardTypes {
    bool readable = false; // false: the clipboard (or its owner) did not answer in time
    std::vector<std::string> types;
    // Changes whenever the clipboard's content is replaced (macOS: the change count; X11: the
    // owner's window and the time it took the selection), so a read can tell the content it
    // listed is the content it read.
    uint64_t generation = 0;
};

// The bytes of one type, read up to a bound.
struct ClipboardData {
    bool readable = false; // false: the type is not there any more, or the owner did not answer
    std::string bytes;     // at most the bound asked for
    bool complete = true;  // false: there was more than the bound, cut off there
};

// One type a write puts on the clipboard, with its bytes.
struct ClipboardItem {
    std::string type;
    std::string bytes;
};

// The types by which an app marks what it copied as not to be kept or shown: bindings use
// these names to keep such content out of logs. Whether the clipboard holds a secret is the
// driver's rule (DorvexCore/Clipboard.h).
inline constexpr std::array<std::string_view, 2> concealedMarkerTypes = {
    "org.nspasteboard.ConcealedType", "org.nspasteboard.TransientType"};
// KDE's hint: the type whose value "secret" marks a password.
inline constexpr std::string_view passwordHintType = "x-kde-passwordManagerHint";

} // namespace dorvex::platform
