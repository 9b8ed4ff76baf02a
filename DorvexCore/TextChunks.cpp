#include "DorvexCore/TextChunks.h"

#include <algorithm>
#include <memory>
#include <unicode/brkiter.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>

namespace dorvex::text {
namespace {

// The largest cut at or before `end` that does not split a surrogate pair.
size_t codePointCut(const std::u16string& text, size_t start, size_t end) {
    if (end < text.size() && end > start && U16_IS_TRAIL(text[end]) && U16_IS_LEAD(text[end - 1])) {
        return end - 1;
    }
    return end;
}

} // namespace

std::vector<std::u16string> eventTextChunks(const std::u16string& text, size_t limit) {
    limit = std::max<size_t>(limit, 2); // room for one surrogate pair
    std::vector<std::u16string> chunks;
    if (text.empty()) return chunks;
    const icu::UnicodeString unicode(text.data(), static_cast<int32_t>(text.size()));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> characters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) characters.reset();
    if (characters) characters->setText(unicode);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = std::min(text.size(), start + limit);
        if (end < text.size()) {
            // The last character boundary that fits; without one, cut between code points.
            size_t boundary = 0;
            if (characters) {
                const int32_t at = characters->preceding(static_cast<int32_t>(end) + 1);
                if (at != icu::BreakIterator::DONE) boundary = static_cast<size_t>(at);
            }
            end = boundary > start ? boundary : codePointCut(text, start, end);
        }
        chunks.emplace_back(text, start, end - start);
        start = end;
    }
    return chunks;
}

} // namespace dorvex::text
