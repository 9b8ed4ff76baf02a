#include "DorvexCore/TextChunks.h"

#include <gtest/gtest.h>
#include <string>
#include <unicode/utf16.h>
#include <vector>

namespace dorvex::text {
namespace {

std::u16string repeat(std::u16string_view piece, size_t times) {
    std::u16string text;
    for (size_t i = 0; i < times; ++i)
        text += piece;
    return text;
}

// A family emoji: four people joined by zero-width joiners, 11 UTF-16 units, one character.
const std::u16string family = u"\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466";
// "e" with five combining marks: 6 units, one character.
const std::u16string markedE = u"e\u0301\u0302\u0303\u0304\u0305";

TEST(TextChunks, SplitsAtCharacterBoundariesWithinTheLimit) {
    struct Case {
        const char* name;
        std::u16string text;
        std::vector<std::u16string> chunks;
    } cases[] = {
        {"empty", u"", {}},
        {"19 units", repeat(u"a", 19), {repeat(u"a", 19)}},
        {"20 units", repeat(u"a", 20), {repeat(u"a", 20)}},
        {"21 units", repeat(u"a", 21), {repeat(u"a", 20), u"a"}},
        {"41 units", repeat(u"a", 41), {repeat(u"a", 20), repeat(u"a", 20), u"a"}},
        {"surrogate pair across the limit",
         repeat(u"a", 19) + u"\U0001F600b",
         {repeat(u"a", 19), u"\U0001F600b"}},
        {"surrogate pair ending at the limit",
         repeat(u"a", 18) + u"\U0001F600b",
         {repeat(u"a", 18) + u"\U0001F600", u"b"}},
        {"emoji sequence kept whole",
         repeat(u"a", 15) + family + u"z",
         {repeat(u"a", 15), family + u"z"}},
        {"two emoji sequences", family + family, {family, family}},
        {"combining marks kept with their letter",
         repeat(u"a", 16) + markedE + u"z",
         {repeat(u"a", 16), markedE + u"z"}},
        {"CR LF kept together", repeat(u"a", 19) + u"\r\n", {repeat(u"a", 19), u"\r\n"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(eventTextChunks(c.text), c.chunks) << c.name;
    }
}

// A character longer than a whole event is cut between code points, never inside a pair.
TEST(TextChunks, CutsACharacterLongerThanAnEventBetweenCodePoints) {
    // An emoji, 16 marks and a joined emoji: one character of 21 units, the last pair at 19-20.
    const std::u16string joined = u"\U0001F600" + repeat(u"\u0301", 16) + u"\u200D\U0001F468";
    ASSERT_EQ(joined.size(), 21u);
    EXPECT_EQ(eventTextChunks(joined + u"z"),
              (std::vector<std::u16string>{joined.substr(0, 19), joined.substr(19) + u"z"}));

    const std::u16string marks = u"e" + repeat(u"\u0301", 30);
    EXPECT_EQ(eventTextChunks(marks),
              (std::vector<std::u16string>{marks.substr(0, 20), marks.substr(20)}));
}

// Every piece fits, none splits a pair, and they join back to the text, at any limit.
TEST(TextChunks, PiecesJoinBackAndNeverSplitAPair) {
    const std::u16string text = repeat(u"ab\U0001F600" + markedE + family + u"\u4e2d", 40);
    for (size_t limit : {2u, 3u, 7u, 20u, 64u}) {
        SCOPED_TRACE(limit);
        std::u16string joined;
        for (const std::u16string& chunk : eventTextChunks(text, limit)) {
            ASSERT_FALSE(chunk.empty());
            EXPECT_LE(chunk.size(), limit);
            EXPECT_FALSE(U16_IS_LEAD(chunk.back())) << "ends inside a surrogate pair";
            joined += chunk;
        }
        EXPECT_EQ(joined, text);
    }
}

} // namespace
} // namespace dorvex::text
