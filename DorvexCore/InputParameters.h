#pragma once

// The words of a pointer request: which button and which coordinate space. Matched without
// regard to case ("Right" is the right button), and an unknown word is refused rather than read
// as the default: a left click where another button was meant, or screen coordinates where a
// window's were, acts on something the controller did not name. Pure.
#include "platform/types/Input.h"
#include "platform/types/Json.h"

#include <optional>
#include <string_view>

namespace dorvex::InputParameters {

// The words "button" takes, for refusals.
inline constexpr std::string_view buttonWords = "\"left\", \"right\" or \"center\" (or \"middle\")";

// "left", "right", "center" or "middle" (the center button) in any case, trimmed; nothing for
// any other word.
std::optional<platform::MouseButton> buttonNamed(std::string_view word);

// The "button" parameter: absent, null or a blank string is the left button; nothing when it is
// given but names no button (a number included).
std::optional<platform::MouseButton> button(const Json* given);

enum class CoordinateSpace { screen, window };

// The "coordinateSpace" parameter: "window" or "screen" in any case, trimmed; absent, null or
// blank is the screen. Any other value is the screen too when no window is named (as it always
// was), and nothing (refused) when one is: the point was meant in that window.
std::optional<CoordinateSpace> coordinateSpace(const Json* given, bool windowNamed);

} // namespace dorvex::InputParameters
