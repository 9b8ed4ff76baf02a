// The Linux binding's tables, without a desktop: how AT-SPI roles, states and action names read
// to the driver's rules, and which X key symbol each of the driver's keys presses.
#include "DorvexCore/KeySpec.h"
#include "platform/linux/AtspiTables.h"
#include "platform/linux/KeySymbols.h"

#include <atspi/atspi-constants.h>
#include <gtest/gtest.h>
#include <map>
#include <string>

namespace dorvex::platform::linux_desktop {
namespace {

AtspiStates statesWith(AtspiStateType state) {
    std::vector<uint32_t> words(2, 0);
    words[state / 32] |= 1U << (state % 32);
    return statesFrom(words);
}

TEST(LinuxTables, AnElementIsEnabledByEitherStateTheToolkitsSet) {
    const AtspiStates both =
        statesFrom({(1U << ATSPI_STATE_ENABLED) | (1U << ATSPI_STATE_SENSITIVE)});
    EXPECT_TRUE(isEnabled(both));                              // GTK 3, Qt
    EXPECT_TRUE(isEnabled(statesWith(ATSPI_STATE_SENSITIVE))); // GTK 4
    EXPECT_TRUE(isEnabled(statesWith(ATSPI_STATE_ENABLED)));
    EXPECT_FALSE(isEnabled(statesWith(ATSPI_STATE_FOCUSABLE))); // a disabled GTK 4 button
    EXPECT_FALSE(isEnabled({}));
}

TEST(LinuxTables, RolesReadAsTheNamesTheRulesKnow) {
    struct Case {
        AtspiRole role;
        AtspiStates states;
        const char* name;
    } cases[] = {
        {ATSPI_ROLE_PASSWORD_TEXT, {}, "AXSecureTextField"}, // the secure-field rule rests on it
        {ATSPI_ROLE_TEXT, statesWith(ATSPI_STATE_SINGLE_LINE), "AXTextField"},
        {ATSPI_ROLE_TEXT, statesWith(ATSPI_STATE_MULTI_LINE), "AXTextArea"},
        {ATSPI_ROLE_TEXT, {}, "AXTextArea"},
        {ATSPI_ROLE_ENTRY, {}, "AXTextField"},
        {ATSPI_ROLE_FRAME, {}, "AXWindow"},
        {ATSPI_ROLE_DIALOG, {}, "AXWindow"},
        {ATSPI_ROLE_PUSH_BUTTON, {}, "AXButton"},
        {ATSPI_ROLE_TOGGLE_BUTTON, {}, "AXCheckBox"},
        {ATSPI_ROLE_APPLICATION, {}, "AXApplication"},
        {ATSPI_ROLE_REDUNDANT_OBJECT, {}, "AXUnknown"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(axRoleName(c.role, c.states), c.name) << c.role;
    }
    EXPECT_EQ(axRoleName(100000, {}), "AXUnknown") << "a role newer than the table";
    EXPECT_TRUE(isPasswordRole(ATSPI_ROLE_PASSWORD_TEXT));
    EXPECT_FALSE(isPasswordRole(ATSPI_ROLE_TEXT));
    EXPECT_TRUE(isCheckableRole(ATSPI_ROLE_CHECK_BOX));
    EXPECT_FALSE(isCheckableRole(ATSPI_ROLE_PUSH_BUTTON));
}

TEST(LinuxTables, StatesBeyondTheFirstWordAreKept) {
    EXPECT_TRUE(statesWith(ATSPI_STATE_SINGLE_LINE).has(ATSPI_STATE_SINGLE_LINE));
    EXPECT_FALSE(statesWith(ATSPI_STATE_SINGLE_LINE).has(ATSPI_STATE_MULTI_LINE));
    const AtspiStates high = statesFrom({0, 1U << 3});
    EXPECT_TRUE(high.has(35));
    EXPECT_FALSE(high.has(3));
    EXPECT_FALSE(high.has(64)) << "out of range is absent, not undefined";
    EXPECT_FALSE(statesFrom({}).has(0));
}

TEST(LinuxTables, ActionsReadOnceAndThePerformingOneIsChosen) {
    // A GTK button offers "click", "press" and "release": "press" only pushes it down.
    const std::vector<std::string> button{"press", "release", "click"};
    EXPECT_EQ(axActionNames(button), (std::vector<std::string>{"AXPress", "release"}));
    EXPECT_EQ(atspiActionIndex(button, "AXPress"), 2);
    EXPECT_EQ(atspiActionIndex(button, "release"), 1) << "an unmapped name is performed as itself";
    EXPECT_EQ(atspiActionIndex(button, "AXShowMenu"), -1);
    EXPECT_EQ(axActionNames({"activate", "showmenu"}),
              (std::vector<std::string>{"AXConfirm", "AXShowMenu"}));
    EXPECT_TRUE(axActionNames({}).empty());
}

TEST(LinuxTables, EveryKeyTheDriverNamesHasAKeySymbol) {
    for (const auto& [name, code] : KeySpec::keyCodeMap()) {
        EXPECT_TRUE(keysymForKeyCode(code).has_value()) << name << " (" << code << ")";
    }
    EXPECT_FALSE(keysymForKeyCode(0xffff).has_value());
}

TEST(LinuxTables, CharactersBecomeTheirKeySymbols) {
    struct Case {
        char32_t character;
        uint32_t keysym;
    } cases[] = {
        {U'a', 'a'},
        {U'~', '~'},
        {U'\u00e9', 0xe9},
        {U'\n', 0xff0d},
        {U'\t', 0xff09},
        {U'\u20ac', 0x10020ac},
        {U'\U0001F600', 0x101F600},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(keysymForCharacter(c.character), c.keysym) << static_cast<uint32_t>(c.character);
    }
}

// A keymap with 'a' plain and 'A' shifted; everything else must go through a spare.
std::optional<KeyPlace> usKeymap(uint32_t keysym) {
    if (keysym == 'a') return KeyPlace{38, false};
    if (keysym == 'A') return KeyPlace{38, true};
    return std::nullopt;
}

TEST(LinuxTyping, SparesAreLentInTurnAndGivenBackAfterTheAppReadTheKeys) {
    using Kind = TypingStep::Kind;
    const uint32_t zhe = 0x1000416, ya = 0x100044f, yu = 0x100044e;
    struct Case {
        const char* name;
        std::vector<uint32_t> keysyms;
        std::vector<uint32_t> spares;
        std::vector<TypingStep> steps;
    } cases[] = {
        {"keys of the keymap only",
         {'a', 'A'},
         {200, 201},
         {{Kind::press, 38, 'a', false}, {Kind::press, 38, 'A', true}}},
        {"a repeated symbol keeps its spare",
         {zhe, 'a', zhe},
         {200, 201},
         {{Kind::lend, 200, zhe, false},
          {Kind::press, 200, zhe, false},
          {Kind::press, 38, 'a', false},
          {Kind::press, 200, zhe, false},
          {Kind::await, 0, 0, false},
          {Kind::giveBack, 200, 0, false}}},
        {"a third symbol waits for the app before the first spare carries it",
         {zhe, ya, yu},
         {200, 201},
         {{Kind::lend, 200, zhe, false},
          {Kind::press, 200, zhe, false},
          {Kind::lend, 201, ya, false},
          {Kind::press, 201, ya, false},
          {Kind::await, 0, 0, false},
          {Kind::lend, 200, yu, false},
          {Kind::press, 200, yu, false},
          {Kind::await, 0, 0, false},
          {Kind::giveBack, 200, 0, false},
          {Kind::giveBack, 201, 0, false}}},
        {"no spare: the plan ends before the first symbol it cannot type",
         {'a', zhe, 'a'},
         {},
         {{Kind::press, 38, 'a', false}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(planTyping(c.keysyms, usKeymap, c.spares), c.steps) << c.name;
    }
}

// 300 different CJK characters, then a Cyrillic word, through three spares, played against an
// application that reads keys only when it is waited for and translates each by the keymap of
// that moment: every key must arrive as the symbol it was typed for, and every spare must be
// empty again at the end, so that the next text finds them free.
TEST(LinuxTyping, EveryCharacterArrivesWhenTheAppReadsLate) {
    std::vector<uint32_t> keysyms;
    for (char32_t c = U'\u4e00'; c < U'\u4e00' + 300; ++c)
        keysyms.push_back(keysymForCharacter(c));
    for (char32_t c : std::u32string(U"\u043f\u0440\u0438\u0432\u0435\u0442 a"))
        keysyms.push_back(keysymForCharacter(c));
    const std::vector<uint32_t> spares = {200, 201, 202};

    std::map<uint32_t, uint32_t> server; // key code -> symbol it carries now
    std::vector<uint32_t> unread;        // key codes pressed, not yet read by the app
    std::vector<uint32_t> arrived;
    size_t awaits = 0;
    for (const TypingStep& step : planTyping(keysyms, usKeymap, spares)) {
        switch (step.kind) {
        case TypingStep::Kind::lend:
            server[step.keycode] = step.keysym;
            break;
        case TypingStep::Kind::press:
            unread.push_back(step.keycode);
            break;
        case TypingStep::Kind::await:
            ++awaits;
            for (uint32_t keycode : unread)
                arrived.push_back(keycode == 38 ? 'a' : server.at(keycode));
            unread.clear();
            break;
        case TypingStep::Kind::giveBack:
            server.erase(step.keycode);
            break;
        }
    }
    EXPECT_TRUE(unread.empty());
    EXPECT_EQ(arrived, keysyms);
    EXPECT_TRUE(server.empty()) << "a spare stayed lent";
    // One wait per round of three spares: 300 + 6 Cyrillic letters + the space lack a key.
    const size_t lacking = 300 + 6 + 1;
    EXPECT_EQ(awaits, (lacking + spares.size() - 1) / spares.size());
}

} // namespace
} // namespace dorvex::platform::linux_desktop
