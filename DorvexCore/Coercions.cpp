/*
 * Turns loosely typed JSON request values into 64-bit integers, booleans and trimmed strings, each
 * reader treating a null pointer as an absent key and falling back rather than throwing. `field`
 * finds the pointer these readers take, returning nullptr for a missing key or a non-object.
 * `intValue` clamps and truncates while `wholeNumber` refuses anything inexact, and both read
 * strings through the same strict decimal parser.
 */
#include "DorvexCore/Coercions.h"

#include "DorvexCore/Text.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace dorvex {
namespace {

// Converting an out-of-range double to an integer is undefined behaviour, so clamp first.
int64_t truncateClamped(double number) {
    // Both bounds are exact doubles, so the comparisons are exact, and infinities fall into the
    // two clamps: -1e300 gives the minimum and 1e19 the maximum.
    constexpr double lowest = -9223372036854775808.0; // -2^63, exact
    constexpr double beyond = 9223372036854775808.0;  // 2^63, the first value past the range
    // NaN compares false against both bounds and would reach the cast, so it is caught first and
    // read as 0.
    if (std::isnan(number)) return 0;
    if (number <= lowest) return std::numeric_limits<int64_t>::min();
    if (number >= beyond) return std::numeric_limits<int64_t>::max();
    return static_cast<int64_t>(number); // truncates toward zero
}

// Accepts an optional sign and ASCII digits only, with leading zeros allowed: "+42" gives 42 and
// "007" gives 7. "", "+", " 42", "4.0" and "0x10" give nothing. The sign is stripped before
// checking because from_chars does not take a leading '+'.
std::optional<int64_t> parseWholeDecimal(const std::string& text) {
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty()) return std::nullopt;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    // Parse with the sign attached so that the most negative value is still in range.
    std::string signedDigits = (negative ? "-" : "") + std::string(digits);
    int64_t result = 0;
    auto [end, error] =
        std::from_chars(signedDigits.data(), signedDigits.data() + signedDigits.size(), result);
    // A value past 64 bits, such as "9223372036854775808", makes from_chars report out of range,
    // so the reader gives nothing rather than a wrapped number.
    if (error != std::errc() || end != signedDigits.data() + signedDigits.size()) {
        return std::nullopt;
    }
    return result;
}

} // namespace

std::optional<int64_t> intValue(const Json* value) {
    if (value == nullptr) return std::nullopt;
    switch (value->type()) {
    case Json::value_t::boolean:
        return value->get<bool>() ? 1 : 0;
    case Json::value_t::number_integer:
        return value->get<int64_t>();
    // An unsigned value above the signed maximum is clamped, not wrapped: 18446744073709551615
    // gives 9223372036854775807.
    case Json::value_t::number_unsigned: {
        const uint64_t number = value->get<uint64_t>();
        constexpr auto top = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
        return static_cast<int64_t>(number > top ? top : number);
    }
    case Json::value_t::number_float:
        // Fractions truncate toward zero, so 2.9 gives 2 and -2.9 gives -2.
        return truncateClamped(value->get<double>());
    case Json::value_t::string:
        return parseWholeDecimal(value->get_ref<const std::string&>());
    default:
        return std::nullopt;
    }
}

std::optional<int64_t> wholeNumber(const Json* value) {
    if (value == nullptr) return std::nullopt;
    switch (value->type()) {
    case Json::value_t::number_integer:
        return value->get<int64_t>();
    case Json::value_t::number_unsigned: {
        const uint64_t number = value->get<uint64_t>();
        // Unlike intValue, an unsigned value too big for int64 is refused here instead of clamped.
        if (number > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
            return std::nullopt;
        return static_cast<int64_t>(number);
    }
    case Json::value_t::number_float: {
        const double number = value->get<double>();
        // 2^63 is the first value past the range; -2^63 is in it.
        if (!std::isfinite(number) || std::trunc(number) != number ||
            number >= 9223372036854775808.0 || number < -9223372036854775808.0) {
            return std::nullopt;
        }
        return static_cast<int64_t>(number);
    }
    case Json::value_t::string:
        return parseWholeDecimal(value->get_ref<const std::string&>());
    default:
        return std::nullopt;
    }
}

bool boolValue(const Json* value, bool fallback) {
    if (value == nullptr) return fallback;
    if (value->is_boolean()) return value->get<bool>();
    if (value->is_number_float()) return value->get<double>() != 0.0;
    if (value->is_number_integer()) return value->get<int64_t>() != 0;
    if (value->is_number_unsigned()) return value->get<uint64_t>() != 0;
    if (!value->is_string()) return fallback;
    // The string is trimmed and lowercased before matching, so " TRUE\n" is true and "yes" gives
    // the fallback.
    const std::string word =
        text::lowercased(text::trimWhitespaceAndNewlines(value->get_ref<const std::string&>()));
    if (word == "true" || word == "1") return true;
    if (word == "false" || word == "0") return false;
    return fallback;
}

std::optional<std::string> stringValue(const Json* value) {
    if (value == nullptr || !value->is_string()) return std::nullopt;
    // A string of only white space comes back as nothing, so callers never see "" from this
    // reader.
    std::string trimmed = text::trimWhitespaceAndNewlines(value->get_ref<const std::string&>());
    if (trimmed.empty()) return std::nullopt;
    return trimmed;
}

const Json* field(const Json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    auto found = object.find(key);
    // The pointer refers into `object`, so it is only usable while that object lives and is not
    // changed.
    return found == object.end() ? nullptr : &*found;
}

} // namespace dorvex
