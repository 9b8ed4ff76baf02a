/*
 * Turns key-combination text into a key and modifier flags, and decides which combinations are
 * refused. parseKeySpec, unknownModifier, parseModifiers and the X11 path all normalize the same
 * way: trim, lower-case, drop spaces, split at "+" keeping non-empty pieces. Because of that,
 * differently spelt combinations reach the same pieces. The macOS guard first matches the literal
 * blocked strings, then the chord (key code plus flags) each blocked string parses to. The X11
 * guard maps words onto four X modifiers and matches its own chord list by key name, refusing
 * every Super chord. Each table is a function-local static built on first call.
 */
#include "DorvexCore/KeySpec.h"

#include "DorvexCore/Text.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace dorvex::KeySpec {
namespace {

// Some names share a code ("return" and "enter", "escape" and "esc"), so the map built from this
// has 59 names but fewer distinct codes; keyCode answers only names listed here.
constexpr std::array<std::pair<const char*, uint16_t>, 59> keyCodes{{
    {"a", 0},       {"b", 11},      {"c", 8},        {"d", 2},          {"e", 14},
    {"f", 3},       {"g", 5},       {"h", 4},        {"i", 34},         {"j", 38},
    {"k", 40},      {"l", 37},      {"m", 46},       {"n", 45},         {"o", 31},
    {"p", 35},      {"q", 12},      {"r", 15},       {"s", 1},          {"t", 17},
    {"u", 32},      {"v", 9},       {"w", 13},       {"x", 7},          {"y", 16},
    {"z", 6},       {"0", 29},      {"1", 18},       {"2", 19},         {"3", 20},
    {"4", 21},      {"5", 23},      {"6", 22},       {"7", 26},         {"8", 28},
    {"9", 25},      {"-", 27},      {"=", 24},       {"[", 33},         {"]", 30},
    {"\\", 42},     {";", 41},      {"'", 39},       {",", 43},         {".", 47},
    {"/", 44},      {"return", 36}, {"enter", 36},   {"tab", 48},       {"space", 49},
    {"delete", 51}, {"escape", 53}, {"esc", 53},     {"left", 123},     {"right", 124},
    {"down", 125},  {"up", 126},    {"pageup", 116}, {"pagedown", 121},
}};

// Each chord is written with both "command" and "cmd". The literal set matches only these exact
// spellings, while blockedChords parses each into a Chord so reordered or padded spellings match
// too.
constexpr std::array<const char*, 10> blockedShortcuts{
    "command+q",          "cmd+q",          "command+w",       "cmd+w",
    "command+tab",        "cmd+tab",        "command+shift+q", "cmd+shift+q",
    "command+option+esc", "cmd+option+esc",
};

// Eight words on four flags; modifierFlag answers 0 for any other word, and callers read 0 as
// unknown.
constexpr std::array<std::pair<const char*, uint64_t>, 8> modifierWords{{
    {"cmd", maskCommand},
    {"command", maskCommand},
    {"shift", maskShift},
    {"opt", maskAlternate},
    {"option", maskAlternate},
    {"alt", maskAlternate},
    {"ctrl", maskControl},
    {"control", maskControl},
}};

// Only U+0020 is removed; a tab inside the text stays part of its piece.
std::string withoutSpaces(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
    return text;
}

// Exact comparison, so the word must already be lower-cased: "Cmd" gives 0.
uint64_t modifierFlag(const std::string& word) {
    for (const auto& [name, flag] : modifierWords) {
        if (word == name) return flag;
    }
    return 0;
}

// Splits at every "+" and drops empty pieces, so leading, trailing or doubled "+" vanish. Trace of
// "cmd++q+": "cmd" is taken, the empty piece at 4 skipped, "q" taken, and the final search from 7
// finds none, so start becomes 8 and the loop ends with {"cmd","q"}.
std::vector<std::string> nonEmptyPieces(const std::string& text) {
    std::vector<std::string> pieces;
    size_t start = 0;
    while (start <= text.size()) {
        size_t plus = text.find('+', start);
        if (plus == std::string::npos) plus = text.size();
        if (plus > start) pieces.push_back(text.substr(start, plus - start));
        start = plus + 1;
    }
    return pieces;
}

// What a combination presses: the key's code and the modifiers.
struct Chord {
    uint16_t code = 0;
    uint64_t flags = 0;
    friend bool operator==(const Chord&, const Chord&) = default;
};

// A key with no code gives nothing, so such specs never match a blocked chord. Unknown modifier
// words add no flag, so "foo+cmd+q" has the same chord as "cmd+q", and "shift+cmd+q" the same as
// "command+shift+q".
std::optional<Chord> chordOf(std::string_view spec) {
    std::optional<ParsedKey> parsed = parseKeySpec(spec);
    if (!parsed) return std::nullopt;
    std::optional<uint16_t> code = keyCode(parsed->key);
    if (!code) return std::nullopt;
    return Chord{*code, parsed->flags};
}

// Built once on first call; a blocked string that fails to parse is skipped. The "cmd" and
// "command" spellings give equal chords, so the list holds duplicates, which only repeat a match.
const std::vector<Chord>& blockedChords() {
    static const std::vector<Chord> chords = [] {
        std::vector<Chord> built;
        for (const char* shortcut : blockedShortcuts) {
            if (std::optional<Chord> chord = chordOf(shortcut)) built.push_back(*chord);
        }
        return built;
    }();
    return chords;
}

// What an X11 desktop receives: the keys held down, and the key pressed by its name there.
enum XModifier : uint32_t { xControl = 1, xAlt = 2, xShift = 4, xSuper = 8 };

// The key stays a name rather than a code, so keys outside keyCodes ("f4", "backspace") can still
// be compared.
struct XChord {
    uint32_t modifiers = 0;
    std::string key;
    friend bool operator==(const XChord&, const XChord&) = default;
};

// Spellings of one key, by the name the chord table uses. The driver's "delete" is the key
// above return, which X calls BackSpace.
std::string xKeyName(const std::string& key) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> synonyms{{
        {"enter", "return"},
        {"esc", "escape"},
        {"delete", "backspace"},
        {"win", "super"},
        {"windows", "super"},
        {"meta", "super"},
    }};
    // Only exact lower-case matches are rewritten; any other name passes through unchanged, so
    // "f4" stays "f4".
    for (const auto& [name, canonical] : synonyms) {
        if (key == name) return std::string(canonical);
    }
    return key;
}

// The modifier keys a word presses on X: command and control both press Control.
uint32_t xModifier(const std::string& word) {
    if (word == "cmd" || word == "command" || word == "ctrl" || word == "control") return xControl;
    if (word == "opt" || word == "option" || word == "alt") return xAlt;
    if (word == "shift") return xShift;
    // Through xKeyName, "super", "win", "windows" and "meta" all give xSuper; any other word gives
    // 0.
    if (xKeyName(word) == "super") return xSuper;
    return 0;
}

// Split as parseKeySpec splits, with the Super words kept: the driver cannot press Super, but
// a key that names it asks for a desktop shortcut, never for the bare key.
std::optional<XChord> xChordOf(std::string_view spec) {
    const std::string normalized =
        withoutSpaces(text::lowercased(text::trimWhitespaceAndNewlines(spec)));
    if (normalized.empty()) return std::nullopt;
    std::vector<std::string> pieces = nonEmptyPieces(normalized);
    // With one piece the key is the whole normalized text, "+" included: "q+" gives key "q+".
    if (pieces.size() < 2) return XChord{0, xKeyName(normalized)};
    XChord chord{0, xKeyName(pieces.back())};
    for (size_t i = 0; i + 1 < pieces.size(); ++i) {
        chord.modifiers |= xModifier(pieces[i]);
    }
    return chord;
}

// Matched with the exact modifier set, so Control+Alt+Shift+Q matches none of these. The loop
// appends Control+Alt+F1 to F12, giving 26 entries.
const std::vector<XChord>& xBlockedChords() {
    static const std::vector<XChord> chords = [] {
        std::vector<XChord> built = {
            {xControl, "q"},                // quit
            {xControl | xShift, "q"},       // quit, or log out of the session
            {xControl, "w"},                // close the document or tab
            {xControl | xShift, "w"},       // close the window
            {xControl, "tab"},              // what command+tab posts: switch documents
            {xControl | xAlt, "escape"},    // what command+option+escape posts
            {xAlt, "tab"},                  // switch windows
            {xAlt | xShift, "tab"},         // switch windows backwards
            {xAlt, "f4"},                   // close the window
            {xControl | xAlt, "backspace"}, // end the X server
            {xControl | xAlt, "left"},      // switch workspaces
            {xControl | xAlt, "right"},
            {xControl | xAlt, "up"},
            {xControl | xAlt, "down"},
        };
        for (int n = 1; n <= 12; ++n) // switch to a text console
            built.push_back({xControl | xAlt, "f" + std::to_string(n)});
        return built;
    }();
    return chords;
}

// Traces: "win+l" sets xSuper and is refused before the list; "super" alone is refused by name.
// "cmd+q" becomes {xControl, "q"}, which is listed. "ctrl+alt+delete" becomes {xControl|xAlt,
// "backspace"}, also listed.
bool isBlockedOnX11(std::string_view spec) {
    std::optional<XChord> chord = xChordOf(spec);
    if (!chord) return false;
    if ((chord->modifiers & xSuper) != 0 || chord->key == "super") return true;
    const std::vector<XChord>& blocked = xBlockedChords();
    return std::find(blocked.begin(), blocked.end(), *chord) != blocked.end();
}

} // namespace

const KeyCodeMap& keyCodeMap() {
    static const KeyCodeMap map(keyCodes.begin(), keyCodes.end());
    return map;
}

const ShortcutSet& blockedShortcutSet() {
    static const ShortcutSet set(blockedShortcuts.begin(), blockedShortcuts.end());
    return set;
}

// Each call only forces construction of its static; the results are discarded. Order does not
// matter, since blockedChords reaches keyCodeMap itself through keyCode.
void buildTables() {
    keyCodeMap();
    blockedShortcutSet();
    blockedChords();
    xBlockedChords();
}

// "cmd+shift+k" gives key "k" with maskCommand|maskShift. "foo+q" gives key "q" with flags 0,
// since unknown words are dropped here and only unknownModifier reports them.
std::optional<ParsedKey> parseKeySpec(std::string_view spec) {
    const std::string normalized =
        withoutSpaces(text::lowercased(text::trimWhitespaceAndNewlines(spec)));
    if (normalized.empty()) return std::nullopt;
    std::vector<std::string> pieces = nonEmptyPieces(normalized);
    if (pieces.size() < 2) return ParsedKey{normalized, 0};
    ParsedKey parsed{pieces.back(), 0};
    for (size_t i = 0; i + 1 < pieces.size(); ++i) {
        parsed.flags |= modifierFlag(pieces[i]);
    }
    return parsed;
}

// "foo+cmd+q" gives "foo". A single piece has no modifier words, so it gives nothing.
std::optional<std::string> unknownModifier(std::string_view spec,
                                           platform::KeyboardDesktop desktop) {
    const std::string normalized =
        withoutSpaces(text::lowercased(text::trimWhitespaceAndNewlines(spec)));
    std::vector<std::string> pieces = nonEmptyPieces(normalized);
    if (pieces.size() < 2) return std::nullopt;
    for (size_t i = 0; i + 1 < pieces.size(); ++i) {
        const std::string& word = pieces[i];
        if (modifierFlag(word) != 0) continue;
        // Super words pass only on X11; on macOS "win+q" gives "win".
        if (desktop == platform::KeyboardDesktop::x11 && xModifier(word) != 0) continue;
        return word;
    }
    return std::nullopt;
}

// Unlike parseKeySpec, every piece, the last included, must be a modifier. The first unknown piece
// discards the flags gathered so far: "cmd+foo+shift" gives flags 0 and unknown "foo". Empty text
// gives flags 0 with nothing unknown.
ModifierFlags parseModifiers(std::string_view spec) {
    const std::string normalized =
        withoutSpaces(text::lowercased(text::trimWhitespaceAndNewlines(spec)));
    ModifierFlags parsed;
    for (const std::string& word : nonEmptyPieces(normalized)) {
        const uint64_t flag = modifierFlag(word);
        if (flag == 0) return {0, word};
        parsed.flags |= flag;
    }
    return parsed;
}

// Only the modifiers are trimmed; the key is used as given. " shift " with "q" gives "shift+q".
std::string withModifiers(std::string_view key, std::string_view modifiers) {
    const std::string words = text::trimWhitespaceAndNewlines(modifiers);
    if (words.empty()) return std::string(key);
    return words + "+" + std::string(key);
}

// Exact lookup, so the key must already be normalized.
std::optional<uint16_t> keyCode(const std::string& key) {
    const KeyCodeMap& map = keyCodeMap();
    auto found = map.find(key);
    if (found == map.end()) return std::nullopt;
    return found->second;
}

// The literal check lower-cases and drops spaces but does not trim. The chord check does trim
// through parseKeySpec, so "cmd+option+escape" matches "command+option+esc" because both key names
// share a code.
bool isBlockedShortcut(std::string_view spec) {
    if (blockedShortcutSet().contains(withoutSpaces(text::lowercased(spec)))) return true;
    // The set is written one way; the same chord spelt any other way is just as harmful.
    std::optional<Chord> chord = chordOf(spec);
    if (!chord) return false;
    const std::vector<Chord>& blocked = blockedChords();
    return std::find(blocked.begin(), blocked.end(), *chord) != blocked.end();
}

bool isBlockedShortcut(std::string_view spec, platform::KeyboardDesktop desktop) {
    switch (desktop) {
    case platform::KeyboardDesktop::macos:
        return isBlockedShortcut(spec);
    case platform::KeyboardDesktop::x11:
        return isBlockedOnX11(spec);
    }
    return true; // a desktop this rule does not know: refuse rather than guess
}

} // namespace dorvex::KeySpec
