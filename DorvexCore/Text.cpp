/*
 * Unicode text helpers over ICU: trimming, lower-casing, case-insensitive search, counting
 * user-perceived characters, UTF-16 conversion and shortening a value for echoing. The text is
 * either walked byte by byte with ICU's U8_NEXT/U8_PREV macros, which yield a negative code point
 * for an ill-formed sequence, or converted whole to an icu::UnicodeString, where ill-formed bytes
 * become U+FFFD.
 */
#include "DorvexCore/Text.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace dorvex::text {
namespace {

icu::UnicodeString fromUtf8(std::string_view text) {
    return icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

// The c >= 0 test makes an ill-formed sequence, reported by the U8 macros as a negative value, end
// the trim at that point.
bool isTrimmable(UChar32 c) {
    // u_isUWhiteSpace covers the Unicode White_Space property, which holds every line end
    // and separator as well as the spaces.
    return c >= 0 && u_isUWhiteSpace(c);
}

} // namespace

// Scans forward over leading white space, then backward but never past `start`, so an all-space
// text ends with start == end and gives an empty string; "  a\n" gives start 2, end 3 and so "a".
std::string trimWhitespaceAndNewlines(std::string_view text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const int32_t length = static_cast<int32_t>(text.size());
    int32_t start = 0;
    while (start < length) {
        int32_t next = start;
        UChar32 c;
        U8_NEXT(bytes, next, length, c);
        if (!isTrimmable(c)) break;
        start = next;
    }
    int32_t end = length;
    while (end > start) {
        int32_t previous = end;
        UChar32 c;
        U8_PREV(bytes, start, previous, c);
        if (!isTrimmable(c)) break;
        end = previous;
    }
    return std::string(text.substr(static_cast<size_t>(start), static_cast<size_t>(end - start)));
}

std::string lowercased(std::string_view text) {
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // ICU replaced ill-formed bytes if the result holds a U+FFFD that the input did not spell out
    // as the three bytes EF BF BD.
    if (unicode.indexOf(static_cast<UChar>(0xFFFD)) >= 0 &&
        text.find("\xEF\xBF\xBD") == std::string_view::npos) {
        return std::string(text); // invalid UTF-8: leave it alone rather than corrupt it
    }
    std::string out;
    unicode.toLower(icu::Locale::getRoot()).toUTF8String(out);
    return out;
}

bool containsIgnoringCase(std::string_view text, std::string_view fragment) {
    if (fragment.empty()) return true; // ICU finds no empty string, but every text holds one
    icu::UnicodeString folded = fromUtf8(text).foldCase(U_FOLD_CASE_DEFAULT);
    icu::UnicodeString foldedFragment = fromUtf8(fragment).foldCase(U_FOLD_CASE_DEFAULT);
    return folded.indexOf(foldedFragment) >= 0;
}

size_t characterCount(std::string_view text) {
    icu::UnicodeString unicode = fromUtf8(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> characters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !characters) return static_cast<size_t>(unicode.countChar32());
    characters->setText(unicode);
    size_t count = 0;
    // Each boundary after the first one at 0 closes one cluster, so an empty text counts 0.
    for (int32_t at = characters->next(); at != icu::BreakIterator::DONE; at = characters->next()) {
        ++count;
    }
    return count;
}

std::u16string utf16(std::string_view text) {
    icu::UnicodeString unicode = fromUtf8(text);
    if (unicode.isBogus()) return {};
    return std::u16string(unicode.getBuffer(), static_cast<size_t>(unicode.length()));
}

std::string echoed(std::string_view text, size_t limit) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(std::min<size_t>(text.size(), INT32_MAX));
    int32_t end = 0;
    // The limit is tested before each read, so the ellipsis is added only when code points remain:
    // with limit 2, "abc" gives "ab…" while "ab" comes back whole.
    for (size_t taken = 0; end < length; ++taken) {
        if (taken == limit) return std::string(text.substr(0, static_cast<size_t>(end))) + "\u2026";
        UChar32 c;
        U8_NEXT(bytes, end, length, c);
    }
    return std::string(text);
}

} // namespace dorvex::text
