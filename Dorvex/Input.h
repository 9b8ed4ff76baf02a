#pragma once

// Synthesized input bound to the platform's event calls: one key press with modifiers, a text
// as Unicode key events, and a mouse click that is pressed only where the pointer is.
#include "Dorvex/Driver.h"
#include "DorvexCore/MouseClick.h"
#include "DorvexCore/MouseGesture.h"
#include "platform/Input.h"

#include <cstdint>
#include <functional>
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

// The event that moves the pointer with the button held.
platform::MouseEventType dragType(platform::MouseButton button);

// Runs a gesture (MouseGesture) with the driver's clock and sleeper, making each event as it is
// posted: presses and releases of the button with the modifier flags and their click state,
// drags of the button, wheel turns. Every kind of event the gesture posts is made once first,
// and a release made ahead stands in should a later one fail, so that nothing is posted unless
// the events can be made and a pressed button is always released. Nothing (nothing posted) when
// they cannot be made.
std::optional<MouseGestureOutcome> postMouseGesture(
    Driver& driver, platform::MouseButton button, uint64_t flags, platform::Point releaseAhead,
    const std::function<MouseGestureOutcome(const MouseGesture::Operations&)>& gesture);

// Prepares the three events at the point and runs the click sequence with the driver's clock
// and sleeper; nothing (nothing posted) when an event cannot be created.
std::optional<MouseClickOutcome> postMouseClick(Driver& driver, platform::Point point,
                                                platform::MouseButton button);

} // namespace dorvex
