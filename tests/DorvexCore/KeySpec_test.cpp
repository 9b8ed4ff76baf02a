#include "DorvexCore/KeySpec.h"

#include <gtest/gtest.h>

namespace dorvex::KeySpec {
namespace {

constexpr uint64_t cmd = maskCommand;
constexpr uint64_t shift = maskShift;
constexpr uint64_t opt = maskAlternate;
constexpr uint64_t ctrl = maskControl;

TEST(KeySpecTables, HoldTheAnsiCodesAndTheTenBlockedShortcuts) {
    EXPECT_EQ(keyCodeMap().size(), 59u);
    EXPECT_EQ(blockedShortcutSet().size(), 10u);
    struct Case {
        const char* key;
        std::optional<uint16_t> code;
    } cases[] = {
        {"a", 0},
        {"s", 1},
        {"k", 40},
        {"t", 17},
        {"q", 12},
        {"z", 6},
        {"0", 29},
        {"5", 23},
        {"6", 22},
        {"9", 25},
        {"-", 27},
        {"=", 24},
        {"\\", 42},
        {"'", 39},
        {"/", 44},
        {"return", 36},
        {"enter", 36},
        {"tab", 48},
        {"space", 49},
        {"delete", 51},
        {"escape", 53},
        {"esc", 53},
        {"left", 123},
        {"up", 126},
        {"pageup", 116},
        {"pagedown", 121},
        // Not on the list: function, home/end, forward delete, grave accent, keypad, capitals.
        {"f1", std::nullopt},
        {"home", std::nullopt},
        {"end", std::nullopt},
        {"forwarddelete", std::nullopt},
        {"`", std::nullopt},
        {"kp1", std::nullopt},
        {"A", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(keyCode(c.key), c.code);
    }
}

TEST(KeySpecParse, SplitsModifiersFromTheKey) {
    struct Case {
        const char* spec;
        std::optional<ParsedKey> parsed;
    } cases[] = {
        {"Cmd+Shift+K", ParsedKey{"k", cmd | shift}},
        {"  command + option + a \n", ParsedKey{"a", cmd | opt}},
        {"cmd+hyper+a", ParsedKey{"a", cmd}},
        {"shift+shift+a", ParsedKey{"a", shift}},
        {"SHIFT+Shift+sHiFt+a", ParsedKey{"a", shift}},
        {"ctrl+control+alt+opt+option+x", ParsedKey{"x", ctrl | opt}},
        {"a", ParsedKey{"a", 0}},
        {"Return", ParsedKey{"return", 0}},
        {"+", ParsedKey{"+", 0}},
        {"a+", ParsedKey{"a+", 0}},
        {"cmd++", ParsedKey{"cmd++", 0}},
        {"cmd+++a", ParsedKey{"a", cmd}},
        {"cmd+\ta", ParsedKey{"\ta", cmd}},        // only U+0020 is removed inside
        {"\u00C9", ParsedKey{"\u00E9", 0}},        // full Unicode lower-casing
        {"CMD+\u0130", ParsedKey{"i\u0307", cmd}}, // dotted capital I: two code points
        {"", std::nullopt},
        {"    ", std::nullopt},
        {"\t\n\u2003", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spec);
        EXPECT_EQ(parseKeySpec(c.spec), c.parsed);
    }
}

TEST(KeySpecBlocked, RefusesTheSetInAnyCaseAndSpacing) {
    struct Case {
        const char* spec;
        bool blocked;
    } cases[] = {
        {"cmd+q", true},
        {"Cmd + Q", true},
        {"COMMAND+SHIFT+Q", true},
        {"command+w", true},
        {"cmd+tab", true},
        {"cmd+option+esc", true},
        {"cmd+shift+w", false},
        {"cmd+a", false},
        {"q", false},
        {"ctrl+q", false},
        {"cmd+opt+shift+q", false},
        {"cmd+f5", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spec);
        EXPECT_EQ(isBlockedShortcut(c.spec), c.blocked);
    }
}

// The set is written one way; a spelling that presses the same key with the same modifiers
// would otherwise slip past it and quit the user's app.
TEST(KeySpecBlocked, RefusesOtherSpellingsOfABlockedChord) {
    for (const char* spec :
         {"shift+cmd+q", "cmd+q+", "+cmd+q", "cmd++q", "cmd+hyper+q", "command+command+w",
          "cmd+opt+escape", "option+command+esc", "alt+cmd+esc", "shift+command+Q"}) {
        SCOPED_TRACE(spec);
        EXPECT_TRUE(isBlockedShortcut(spec));
    }
}

// On an X11 desktop command is pressed as Control: what would be harmless on a Mac ("ctrl+q")
// posts exactly what "cmd+q" would, and the desktop has shortcuts of its own.
TEST(KeySpecBlocked, JudgesTheChordAnX11DesktopReceives) {
    using platform::KeyboardDesktop;
    struct Case {
        const char* spec;
        bool onX11;
        bool onMacos;
    } cases[] = {
        // The macOS set, as Control reaches the app.
        {"cmd+q", true, true},
        {"ctrl+q", true, false},
        {"Control + Q", true, false},
        {"cmd+w", true, true},
        {"ctrl+w", true, false},
        {"ctrl+shift+q", true, false},
        {"shift+cmd+q", true, true},
        {"ctrl+shift+w", true, false},
        {"cmd+tab", true, true},
        {"ctrl+tab", true, false},
        {"cmd+option+esc", true, true},
        {"ctrl+alt+escape", true, false},
        // The desktop's own.
        {"alt+tab", true, false},
        {"opt+shift+tab", true, false},
        {"alt+f4", true, false},
        {"ctrl+alt+backspace", true, false},
        {"ctrl+alt+delete", true, false}, // the driver's delete key is BackSpace
        {"ctrl+alt+f1", true, false},
        {"ctrl+alt+f12", true, false},
        {"ctrl+alt+right", true, false},
        {"super+l", true, false},
        {"win+d", true, false},
        {"meta+tab", true, false},
        {"super", true, false},
        {"shift+super+s", true, false},
        // Harmless chords stay allowed.
        {"ctrl+a", false, false},
        {"cmd+c", false, false},
        {"ctrl+shift+tab", false, false},
        {"ctrl+alt+shift+q", false, false},
        {"alt+f5", false, false},
        {"ctrl+alt+f13", false, false},
        {"alt+q", false, false},
        {"tab", false, false},
        {"q", false, false},
        {"f4", false, false},
        {"superb", false, false},
        {"", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spec);
        EXPECT_EQ(isBlockedShortcut(c.spec, KeyboardDesktop::x11), c.onX11);
        EXPECT_EQ(isBlockedShortcut(c.spec, KeyboardDesktop::macos), c.onMacos);
        EXPECT_EQ(isBlockedShortcut(c.spec, KeyboardDesktop::macos), isBlockedShortcut(c.spec));
    }
}

// What a click holds down: modifiers only, each one a word the driver can press.
TEST(KeySpecModifiers, AModifiersOnlyCombinationGivesFlagsOrItsFirstStrangeWord) {
    struct Case {
        const char* spec;
        ModifierFlags parsed;
    } cases[] = {
        {"cmd+shift", {cmd | shift, std::nullopt}},
        {" Control + Option ", {ctrl | opt, std::nullopt}},
        {"alt+opt+option", {opt, std::nullopt}},
        {"shift", {shift, std::nullopt}},
        {"cmd++shift+", {cmd | shift, std::nullopt}},
        {"", {0, std::nullopt}},
        {"cmd+a", {0, "a"}},
        {"super", {0, "super"}}, // no desktop lets the driver hold Super
        {"shift+foo+bar", {0, "foo"}},
        {"cmd+\tshift", {0, "\tshift"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spec);
        EXPECT_EQ(parseModifiers(c.spec), c.parsed);
    }
}

// An ignored word used to post the bare key: "foo+q" typed a q into the user's document.
TEST(KeySpecModifiers, NamesTheFirstWordTheDesktopCannotPress) {
    using platform::KeyboardDesktop;
    struct Case {
        const char* spec;
        std::optional<std::string> onMacos;
        std::optional<std::string> onX11;
    } cases[] = {
        {"foo+q", "foo", "foo"},
        {"a+b", "a", "a"},
        {"cmd+hyper+a", "hyper", "hyper"},
        {"Shift + FOO + bar + q", "foo", "foo"},
        {"super+q", "super", std::nullopt},
        {"Meta+Tab", "meta", std::nullopt},
        {"win+d", "win", std::nullopt},
        {"superb+q", "superb", "superb"},
        {"cmd+fn+left", "fn", "fn"},
        {"capslock+a", "capslock", "capslock"},
        // Every word both desktops can press, in any case and spacing.
        {"cmd+command+shift+opt+option+alt+ctrl+control+k", std::nullopt, std::nullopt},
        {" Command + Shift + K ", std::nullopt, std::nullopt},
        // One piece is the key, whatever it says; an empty piece is no word.
        {"foo", std::nullopt, std::nullopt},
        {"cmd++", std::nullopt, std::nullopt},
        {"a+", std::nullopt, std::nullopt},
        {"+cmd+q", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spec);
        EXPECT_EQ(unknownModifier(c.spec, KeyboardDesktop::macos), c.onMacos);
        EXPECT_EQ(unknownModifier(c.spec, KeyboardDesktop::x11), c.onX11);
    }
}

// A keystroke's separate modifiers used to be dropped, so "a" with "cmd" typed a bare a: joined
// into the key, they are parsed and guarded as a chord written in the key is.
TEST(KeySpecModifiers, SeparateModifiersJoinTheKeyAndFaceTheSameGuard) {
    using platform::KeyboardDesktop;
    struct Case {
        const char* key;
        const char* modifiers;
        const char* chord;
        std::optional<ParsedKey> parsed;
        bool blockedOnMacos;
        bool blockedOnX11;
    } cases[] = {
        {"a", "cmd", "cmd+a", ParsedKey{"a", cmd}, false, false},
        {"q", "cmd", "cmd+q", ParsedKey{"q", cmd}, true, true},
        {"q", " Command ", "Command+q", ParsedKey{"q", cmd}, true, true},
        {"Q", "shift+cmd", "shift+cmd+Q", ParsedKey{"q", cmd | shift}, true, true},
        {"q", "ctrl", "ctrl+q", ParsedKey{"q", ctrl}, false, true},
        {"shift+t", "cmd", "cmd+shift+t", ParsedKey{"t", cmd | shift}, false, false},
        {"tab", "alt", "alt+tab", ParsedKey{"tab", opt}, false, true},
        {"a", "", "a", ParsedKey{"a", 0}, false, false},
        {"a", " \t", "a", ParsedKey{"a", 0}, false, false},
        {"a", "cmd+", "cmd++a", ParsedKey{"a", cmd}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " / " + c.modifiers);
        const std::string chord = withModifiers(c.key, c.modifiers);
        EXPECT_EQ(chord, c.chord);
        EXPECT_EQ(parseKeySpec(chord), c.parsed);
        EXPECT_EQ(isBlockedShortcut(chord, KeyboardDesktop::macos), c.blockedOnMacos);
        EXPECT_EQ(isBlockedShortcut(chord, KeyboardDesktop::x11), c.blockedOnX11);
    }
    // A word no desktop presses is named, as in the key.
    EXPECT_EQ(unknownModifier(withModifiers("a", "cmd+foo"), KeyboardDesktop::macos), "foo");
}

} // namespace
} // namespace dorvex::KeySpec
