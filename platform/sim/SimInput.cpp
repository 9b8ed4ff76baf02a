/*
 * Turns simulated events into event-log JSON lines and works out what a key-down types into a text
 * field. eventLine picks the keyboard, wheel or mouse shape from the event's flags and names mouse
 * types and buttons through the two switch helpers. typingOf checks the modifier masks, then the
 * delete key, then the US layout table. utf8 and codePointCount convert and measure the text that
 * typing carries.
 */
#include "platform/sim/SimInput.h"

#include <array>
#include <unicode/unistr.h>

namespace dorvex::platform::sim {
namespace {

// Masks tested against SimEvent::flags: command, control or alternate stops a key from typing its
// layout character, and shift picks the shifted one.
constexpr uint64_t commandFlag = 0x00100000;
constexpr uint64_t shiftFlag = 0x00020000;
constexpr uint64_t alternateFlag = 0x00080000;
constexpr uint64_t controlFlag = 0x00040000;
constexpr uint16_t deleteKey = 51;

// The US layout by virtual key code: the character without and with shift.
struct KeyCharacters {
    uint16_t code;
    char plain;
    char shifted;
};
// Searched linearly by typingOf; a key code not in the table types no character. Space types a
// space with or without shift.
constexpr std::array<KeyCharacters, 48> layout{{
    {0, 'a', 'A'},   {1, 's', 'S'},  {2, 'd', 'D'},   {3, 'f', 'F'},  {4, 'h', 'H'},
    {5, 'g', 'G'},   {6, 'z', 'Z'},  {7, 'x', 'X'},   {8, 'c', 'C'},  {9, 'v', 'V'},
    {11, 'b', 'B'},  {12, 'q', 'Q'}, {13, 'w', 'W'},  {14, 'e', 'E'}, {15, 'r', 'R'},
    {16, 'y', 'Y'},  {17, 't', 'T'}, {18, '1', '!'},  {19, '2', '@'}, {20, '3', '#'},
    {21, '4', '$'},  {22, '6', '^'}, {23, '5', '%'},  {24, '=', '+'}, {25, '9', '('},
    {26, '7', '&'},  {27, '-', '_'}, {28, '8', '*'},  {29, '0', ')'}, {30, ']', '}'},
    {31, 'o', 'O'},  {32, 'u', 'U'}, {33, '[', '{'},  {34, 'i', 'I'}, {35, 'p', 'P'},
    {37, 'l', 'L'},  {38, 'j', 'J'}, {39, '\'', '"'}, {40, 'k', 'K'}, {41, ';', ':'},
    {42, '\\', '|'}, {43, ',', '<'}, {44, '/', '?'},  {45, 'n', 'N'}, {46, 'm', 'M'},
    {47, '.', '>'},  {49, ' ', ' '}, {50, '`', '~'},
}};

// Names written to the event log's "type" field; a value outside the enumerators gives "unknown"
// rather than failing.
const char* mouseTypeName(MouseEventType type) {
    switch (type) {
    case MouseEventType::leftMouseDown:
        return "leftMouseDown";
    case MouseEventType::leftMouseUp:
        return "leftMouseUp";
    case MouseEventType::rightMouseDown:
        return "rightMouseDown";
    case MouseEventType::rightMouseUp:
        return "rightMouseUp";
    case MouseEventType::mouseMoved:
        return "mouseMoved";
    case MouseEventType::otherMouseDown:
        return "otherMouseDown";
    case MouseEventType::otherMouseUp:
        return "otherMouseUp";
    case MouseEventType::leftMouseDragged:
        return "leftMouseDragged";
    case MouseEventType::rightMouseDragged:
        return "rightMouseDragged";
    case MouseEventType::otherMouseDragged:
        return "otherMouseDragged";
    }
    return "unknown";
}

const char* buttonName(MouseButton button) {
    switch (button) {
    case MouseButton::left:
        return "left";
    case MouseButton::right:
        return "right";
    case MouseButton::center:
        return "center";
    }
    return "unknown";
}

} // namespace

// Keyboard is tested before wheel, so an event with both set is logged as a key. The key line
// always carries flags, while the mouse line leaves out flags and click state when they are zero.
Json eventLine(const SimEvent& event) {
    if (event.keyboard) {
        Json line{{"event", "key"},
                  {"keyCode", event.keyCode},
                  {"down", event.down},
                  {"flags", event.flags}};
        if (event.text) line["text"] = *event.text;
        return line;
    }
    if (event.wheel) {
        return Json{{"event", "wheel"},
                    {"linesY", event.linesY},
                    {"linesX", event.linesX},
                    {"x", event.point.x},
                    {"y", event.point.y}};
    }
    Json line{{"event", "mouse"},
              {"type", mouseTypeName(event.type)},
              {"x", event.point.x},
              {"y", event.point.y},
              {"button", buttonName(event.button)}};
    if (event.flags != 0) line["flags"] = event.flags;
    if (event.clickState != 0) line["clickState"] = event.clickState;
    return line;
}

std::string utf8(const std::u16string& text) {
    std::string converted;
    // ICU takes the length as int32_t, so the size is narrowed for the call.
    icu::UnicodeString(text.data(), static_cast<int32_t>(text.size())).toUTF8String(converted);
    return converted;
}

// Counts lead bytes: a byte whose top two bits are 10 continues a sequence and is skipped.
// Example: "é!" is the bytes C3 A9 21; A9 continues, so the count is 2.
std::size_t codePointCount(const std::string& text) {
    std::size_t count = 0;
    for (unsigned char byte : text)
        count += (byte & 0xC0) != 0x80; // every byte that does not continue a sequence
    return count;
}

// Order matters: carried text wins even with command held, and modifiers block only the delete key
// and layout characters. Example: key code 0 with shift and no text types "A", with command it
// types nothing, and a key-up never types.
Typing typingOf(const SimEvent& event) {
    if (!event.keyboard || !event.down) return {};
    if (event.text) return {0, *event.text};
    if (event.flags & (commandFlag | controlFlag | alternateFlag)) return {};
    // The delete key erases one character and types nothing; typeInto decides whether that is the
    // character before the caret or the selection.
    if (event.keyCode == deleteKey) return {1, ""};
    for (const KeyCharacters& key : layout) {
        if (key.code == event.keyCode) {
            return {0, std::string(1, (event.flags & shiftFlag) ? key.shifted : key.plain)};
        }
    }
    return {};
}

} // namespace dorvex::platform::sim
