/*
 * Reads the button and coordinate-space words of pointer requests. sameWord lowercases only the
 * given word and matches whole lengths, so the lowercase words compared against must match
 * exactly, with no prefix match. absent() is shared by both readers, so a missing value, null or
 * blank string means the same default in each.
 */
#include "DorvexCore/InputParameters.h"

#include "DorvexCore/Coercions.h"
#include "DorvexCore/Text.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace dorvex::InputParameters {
namespace {

bool sameWord(std::string_view given, std::string_view word) {
    return std::equal(given.begin(), given.end(), word.begin(), word.end(), [](char a, char b) {
        // Only `a` is lowercased, so `b` must already be lowercase. The four-iterator std::equal
        // also requires equal lengths, which means "lef" is not "left".
        return std::tolower(static_cast<unsigned char>(a)) == b;
    });
}

bool absent(const Json* given) {
    // A string counts as absent when stringValue gives nothing for it, which per the header is a
    // blank string.
    return given == nullptr || given->is_null() ||
           (given->is_string() && !stringValue(given).has_value());
}

} // namespace

std::optional<platform::MouseButton> buttonNamed(std::string_view word) {
    const std::string trimmed = text::trimWhitespaceAndNewlines(word);
    if (sameWord(trimmed, "left")) return platform::MouseButton::left;
    if (sameWord(trimmed, "right")) return platform::MouseButton::right;
    if (sameWord(trimmed, "center") || sameWord(trimmed, "middle")) {
        return platform::MouseButton::center;
    }
    return std::nullopt;
}

std::optional<platform::MouseButton> button(const Json* given) {
    if (absent(given)) return platform::MouseButton::left;
    if (!given->is_string()) return std::nullopt;
    return buttonNamed(given->get_ref<const std::string&>());
}

std::optional<CoordinateSpace> coordinateSpace(const Json* given, bool windowNamed) {
    if (absent(given)) return CoordinateSpace::screen;
    if (given->is_string()) {
        const std::string trimmed = text::trimWhitespaceAndNewlines(given->get<std::string>());
        if (sameWord(trimmed, "window")) return CoordinateSpace::window;
        if (sameWord(trimmed, "screen")) return CoordinateSpace::screen;
    }
    // A non-string value or an unknown word falls through to here. Without a named window it is
    // still read as the screen.
    if (!windowNamed) return CoordinateSpace::screen;
    return std::nullopt;
}

} // namespace dorvex::InputParameters
