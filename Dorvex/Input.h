#pragma once

// Synthesized input bound to the platform's event calls: one key press with modifiers, a text
// as Unicode key events, and a mouse click that is pressed only where the pointer is.
#include "Dorvex/Driver.h"
#include "DorvexCore/MouseClick.h"
#include "platform/Input.h"

#include <cstdint>
#include <optional>
#include <string>

namespace dorvex {

// Posts a key-down and a key-up of the code, both with exactly these flags, between the
// key-downs and key-ups of the modifiers' own keys; false (nothing posted) when any event cannot
// be created.
bool postKeystroke(platform::Input& input, uint16_t keyCode, uint64_t flags);

// Posts the text (UTF-8, not empty) as the Unicode strings of key-downs and key-ups of key 0,
// one pair per piece an event can carry, with no modifier flags; false (nothing posted) when
// any event cannot be created.
bool postTextEvent(platform::Input& input, const std::string& text);

// The move, press and release events for a button.
platform::MouseEventType pressType(platform::MouseButton button);
platform::MouseEventType releaseType(platform::MouseButton button);

// Prepares the three events at the point and runs the click sequence with the driver's clock
// and sleeper; nothing (nothing posted) when an event cannot be created.
std::optional<MouseClickOutcome> postMouseClick(Driver& driver, platform::Point point,
                                                platform::MouseButton button);

} // namespace dorvex
