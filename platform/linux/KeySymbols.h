#pragma once

// Keys as X names them: the driver's virtual key codes (the macOS ANSI layout's, the ones its
// key table uses) and typed characters as key symbols.
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace dorvex::platform::linux_desktop {

std::optional<uint32_t> keysymForKeyCode(uint16_t keyCode);
// Latin-1 characters are their own key symbols; the rest use X's Unicode range.
uint32_t keysymForCharacter(char32_t character);

// Where the keymap has a symbol: its key code, and whether Shift reaches it.
struct KeyPlace {
    uint32_t keycode = 0;
    bool shifted = false;
};

// One step of typing a text through XTest.
struct TypingStep {
    enum class Kind {
        lend,     // remap `keycode` (a spare) to carry `keysym`
        press,    // press and release `keycode`, with Shift when `shifted`
        await,    // wait until the focused application has read every key sent so far
        giveBack, // give `keycode` back what it carried before it was lent
    };
    Kind kind = Kind::press;
    uint32_t keycode = 0;
    uint32_t keysym = 0;
    bool shifted = false;
    friend bool operator==(const TypingStep&, const TypingStep&) = default;
};

// The steps that type `keysyms` in order. A symbol the keymap lacks is typed through one of the
// `spares`, lent to it; the spares are used in turn, and one is lent again only after an await
// that follows every key typed through it, because an application translates a key code by the
// keymap of the moment it reads the key, not of the moment it was pressed. Every lent spare is
// given back after a last await. With no spares, a symbol the keymap lacks ends the plan: the
// steps then type only the symbols before it.
std::vector<TypingStep> planTyping(const std::vector<uint32_t>& keysyms,
                                   const std::function<std::optional<KeyPlace>(uint32_t)>& keymap,
                                   const std::vector<uint32_t>& spares);

// The modifier keys that the driver's flags press: command and control both press Control
// (Linux applications take their shortcuts on Control), option presses Alt.
inline constexpr uint32_t controlKeysym = 0xffe3;
inline constexpr uint32_t altKeysym = 0xffe9;
inline constexpr uint32_t shiftKeysym = 0xffe1;

} // namespace dorvex::platform::linux_desktop
