#pragma once

// Key combinations such as "cmd+shift+k": the key names the driver can press, the shortcuts
// it never posts, and the parse of a combination into a key and modifier flags. Pure.
#include "platform/types/Input.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace dorvex::KeySpec {

// The platform's event-flag bits of the four modifiers.
inline constexpr uint64_t maskCommand = 0x00100000;
inline constexpr uint64_t maskShift = 0x00020000;
inline constexpr uint64_t maskAlternate = 0x00080000;
inline constexpr uint64_t maskControl = 0x00040000;

// A modifier's own key on the ANSI keyboard (the left one): posted down before the key it
// modifies and up after it, as a user's fingers would.
struct ModifierKey {
    uint64_t flag;
    uint16_t keyCode;
};
inline constexpr ModifierKey modifierKeys[] = {
    {maskCommand, 55}, {maskShift, 56}, {maskAlternate, 58}, {maskControl, 59}};

using KeyCodeMap = std::unordered_map<std::string, uint16_t>;
using ShortcutSet = std::unordered_set<std::string>;

// Key name (lower case) to the virtual key code of the ANSI layout: letters, digits, ten
// punctuation keys and thirteen named keys, 59 in all. Built on first use and never changed;
// the driver builds it at start-up, before the first request.
const KeyCodeMap& keyCodeMap();

// The ten shortcuts that would quit, close or switch away from the user's work.
const ShortcutSet& blockedShortcutSet();

// Builds both tables (and what the blocked-shortcut test derives from them) now, so that no
// request pays for it; the driver calls it once at start-up.
void buildTables();

struct ParsedKey {
    std::string key;
    uint64_t flags = 0;
    friend bool operator==(const ParsedKey&, const ParsedKey&) = default;
};

// Trims, lower-cases (full Unicode), drops every U+0020 and splits at "+": the last piece is
// the key, the earlier ones modifier words (unknown words are ignored). Fewer than two pieces
// make the whole text the key. Nothing when the text is empty after that normalization. The
// key is not looked up.
std::optional<ParsedKey> parseKeySpec(std::string_view spec);

// The first modifier word of the combination (split as parseKeySpec splits) that the desktop
// cannot press, as written after normalization; nothing when every word is known. Ignoring such
// a word would post the bare key: "foo+q" or "a+b" would type a letter into the user's work.
// Both desktops know cmd, command, shift, opt, option, alt, ctrl and control; an X11 desktop
// also knows super, meta, win and windows (the Super key, whose chords the guard refuses).
std::optional<std::string> unknownModifier(std::string_view spec,
                                           platform::KeyboardDesktop desktop);

// The flags of a combination of modifiers only, such as "cmd+shift" (normalized as
// parseKeySpec normalizes; empty pieces dropped): every piece must be one of the eight words
// both desktops press, else the first other piece is given back. Nothing pressed for an empty
// text.
struct ModifierFlags {
    uint64_t flags = 0;
    std::optional<std::string> unknown;
    friend bool operator==(const ModifierFlags&, const ModifierFlags&) = default;
};
ModifierFlags parseModifiers(std::string_view spec);

// The combination a keystroke's separate "modifiers" make with its "key": the modifiers
// (trimmed) joined before the key with "+", so that they are parsed, checked and guarded as if
// written in the key ("a" with "cmd" is "cmd+a"). The key alone when the modifiers are blank.
std::string withModifiers(std::string_view key, std::string_view modifiers);

// The key's code, when the key is in keyCodeMap.
std::optional<uint16_t> keyCode(const std::string& key);

// Whether the combination (as the action read it: trimmed) is a blocked shortcut: literally
// one of blockedShortcutSet once lower-cased without spaces, or any spelling that presses the
// same key with exactly the same modifiers ("shift+cmd+q", "cmd+q+", "cmd+opt+escape").
bool isBlockedShortcut(std::string_view spec);

// Whether the chord the key posts on that desktop quits, closes or switches away from
// the user's work there. On macOS it is the test above. On an X11 desktop command and control
// both press Control, so the chord is judged as pressed: Control+Q (whether spelt "cmd+q" or
// "ctrl+q"), Control+W, Control+Shift+Q or W, Control+Tab, Control+Alt+Escape, Alt+Tab,
// Alt+Shift+Tab, Alt+F4, Control+Alt+BackSpace (the driver's "delete" key), Control+Alt+F1..F12
// and Control+Alt+arrows, and every chord of the Super key ("super", "win" or "meta", alone
// or as a modifier word). Keys outside the key table are judged by name, so a refusal never
// depends on whether the key could be pressed.
bool isBlockedShortcut(std::string_view spec, platform::KeyboardDesktop desktop);

} // namespace dorvex::KeySpec
