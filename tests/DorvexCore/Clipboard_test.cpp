#include "DorvexCore/Clipboard.h"

#include <gtest/gtest.h>
#include <map>

namespace dorvex::ClipboardRules {
namespace {

using platform::ClipboardItem;
using platform::ClipboardKind;
using platform::ClipboardTypes;

TEST(ClipboardConcealment, MarkersAndTheHintDecideAndNothingElseIsRead) {
    const std::string hint = "x-kde-passwordManagerHint";
    struct Row {
        std::vector<std::string> types;
        std::optional<std::string> hintValue; // what reading the hint answers
        Concealment expected;
        bool hintRead;
    };
    const Row rows[] = {
        {{}, std::nullopt, {}, false},
        {{"public.utf8-plain-text"}, std::nullopt, {}, false},
        {{"public.utf8-plain-text", "org.nspasteboard.ConcealedType"},
         std::nullopt,
         {true, "org.nspasteboard.ConcealedType"},
         false},
        {{"org.nspasteboard.TransientType", "public.utf8-plain-text"},
         std::nullopt,
         {true, "org.nspasteboard.TransientType"},
         false},
        // A marker wins before the hint is asked for at all.
        {{hint, "org.nspasteboard.ConcealedType"},
         "public",
         {true, "org.nspasteboard.ConcealedType"},
         false},
        {{"UTF8_STRING", hint}, "secret", {true, hint}, true},
        {{"UTF8_STRING", hint}, "secret\n", {true, hint}, true},
        {{"UTF8_STRING", hint}, std::string("secret\0", 7), {true, hint}, true},
        {{"UTF8_STRING", hint}, "Secret", {true, hint}, true},
        {{"UTF8_STRING", hint}, "public", {}, true},
        {{"UTF8_STRING", hint}, "", {}, true},
        {{"UTF8_STRING", hint}, "secrets", {}, true},
        // A hint that cannot be read is taken at its word that something was said.
        {{"UTF8_STRING", hint}, std::nullopt, {true, hint}, true},
        // Names are exact: a type that merely resembles a marker is not one.
        {{"org.nspasteboard.concealedtype", "x-kde-passwordmanagerhint"}, "secret", {}, false},
    };
    for (const Row& row : rows) {
        std::vector<std::string> asked;
        const Concealment verdict = concealment(row.types, [&](const std::string& type) {
            asked.push_back(type);
            return row.hintValue;
        });
        SCOPED_TRACE(::testing::PrintToString(row.types));
        EXPECT_EQ(verdict, row.expected);
        EXPECT_EQ(asked,
                  row.hintRead ? std::vector<std::string>{hint} : std::vector<std::string>{});
    }
}

TEST(ClipboardText, TheUtf8TypeIsPreferredAndOthersStandIn) {
    const std::pair<std::vector<std::string>, std::optional<std::string>> rows[] = {
        {{}, std::nullopt},
        {{"public.png", "public.tiff"}, std::nullopt},
        {{"public.rtf", "public.utf8-plain-text"}, "public.utf8-plain-text"},
        {{"STRING", "text/plain", "UTF8_STRING"}, "UTF8_STRING"},
        {{"TEXT", "STRING"}, "STRING"},
        {{"text/html", "text/plain;charset=utf-8"}, "text/plain;charset=utf-8"},
        {{"text/plain"}, "text/plain"},
    };
    for (const auto& [types, expected] : rows) {
        EXPECT_EQ(textType(types), expected) << ::testing::PrintToString(types);
    }
}

TEST(ClipboardText, DecodingAnswersOnlyValidUtf8) {
    struct Row {
        std::string type;
        std::string bytes;
        bool complete;
        ClipboardText expected;
    };
    const Row rows[] = {
        {"UTF8_STRING", "Grüße 👋", true, {"Grüße 👋", false, 0}},
        // A bad byte, a lone continuation, an overlong slash, a surrogate: each one U+FFFD.
        {"UTF8_STRING",
         "a\xFF"
         "b\x80"
         "c\xC0\xAF"
         "d\xED\xA0\x80",
         true,
         {"a\uFFFD"
          "b\uFFFD"
          "c\uFFFD\uFFFD"
          "d\uFFFD\uFFFD\uFFFD",
          false, 7}},
        // The bound cut a character in two: the half is dropped, not replaced.
        {"public.utf8-plain-text", "ab\xF0\x9F\x91", false, {"ab", true, 0}},
        // A complete text ending in half a character has a broken end.
        {"public.utf8-plain-text", "ab\xF0\x9F\x91", true, {"ab\uFFFD", false, 1}},
        {"STRING", "caf\xE9 \xFF", true, {"café ÿ", false, 0}},
        {"text/plain", "", true, {"", false, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.bytes);
        EXPECT_EQ(decodeText(row.type, row.bytes, row.complete), row.expected);
    }
}

TEST(ClipboardText, LongTextIsCutAtTheBoundOnACharactersEnd) {
    // ISO 8859-1 doubles in UTF-8: the bound applies to what is answered.
    const ClipboardText latin = decodeText("STRING", std::string(maxReadBytes, '\xE9'), true);
    EXPECT_EQ(latin.text.size(), maxReadBytes);
    EXPECT_TRUE(latin.truncated);
    // Three-byte characters straddle the bound: the last whole one ends before it.
    std::string euros;
    while (euros.size() <= maxReadBytes)
        euros += "€";
    const ClipboardText cut = decodeText("UTF8_STRING", euros, true);
    EXPECT_TRUE(cut.truncated);
    EXPECT_EQ(cut.text.size(), maxReadBytes - maxReadBytes % 3);
    EXPECT_EQ(cut.replaced, 0u);
}

TEST(ClipboardWrite, ItemsPerSystemAndTheConcealedMarkers) {
    using Items = std::vector<ClipboardItem>;
    const auto flat = [](const Items& items) {
        std::vector<std::pair<std::string, std::string>> pairs;
        for (const ClipboardItem& item : items)
            pairs.emplace_back(item.type, item.bytes);
        return pairs;
    };
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(flat(itemsToWrite(ClipboardKind::pasteboard, "hi", false)),
              (Pairs{{"public.utf8-plain-text", "hi"}}));
    EXPECT_EQ(flat(itemsToWrite(ClipboardKind::pasteboard, "pw", true)),
              (Pairs{{"public.utf8-plain-text", "pw"},
                     {"org.nspasteboard.ConcealedType", ""},
                     {"org.nspasteboard.TransientType", ""}}));
    EXPECT_EQ(flat(itemsToWrite(ClipboardKind::x11Selection, "café", false)),
              (Pairs{{"UTF8_STRING", "café"},
                     {"text/plain;charset=utf-8", "café"},
                     {"STRING", "caf\xE9"}}));
    // No ISO 8859-1 form for text beyond it; the hint marks the secret.
    EXPECT_EQ(flat(itemsToWrite(ClipboardKind::x11Selection, "€5", true)),
              (Pairs{{"UTF8_STRING", "€5"},
                     {"text/plain;charset=utf-8", "€5"},
                     {"x-kde-passwordManagerHint", "secret"}}));
    // What is written concealed reads back as a secret on each system.
    for (ClipboardKind kind : {ClipboardKind::pasteboard, ClipboardKind::x11Selection}) {
        std::map<std::string, std::string> written;
        std::vector<std::string> types;
        for (const ClipboardItem& item : itemsToWrite(kind, "pw", true)) {
            written[item.type] = item.bytes;
            types.push_back(item.type);
        }
        EXPECT_TRUE(concealment(types, [&](const std::string& type) {
                        return std::optional<std::string>(written[type]);
                    }).concealed);
    }
}

TEST(ClipboardRead, TheContentReadMustBeTheContentListed) {
    const ClipboardTypes listed{true, {"public.utf8-plain-text"}, 7};
    EXPECT_TRUE(sameContent(listed, listed));
    EXPECT_FALSE(sameContent(listed, {true, {"public.utf8-plain-text"}, 8}));
    EXPECT_FALSE(sameContent(
        listed, {true, {"public.utf8-plain-text", "org.nspasteboard.ConcealedType"}, 7}));
    EXPECT_FALSE(sameContent(listed, {false, {"public.utf8-plain-text"}, 7}));
}

} // namespace
} // namespace dorvex::ClipboardRules
