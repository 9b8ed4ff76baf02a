// The clipboard actions in-process over a scripted clipboard: what is read, in which order,
// and what the answers carry, above all that a secret's content is never asked for.
#include "DorvexCore/Clipboard.h"
#include "support/FakePlatform.h"
#include "support/InProcessDriver.h"

#include <gtest/gtest.h>
#include <map>

namespace dorvex::testing {
namespace {

using platform::ClipboardData;
using platform::ClipboardItem;
using platform::ClipboardKind;
using platform::ClipboardTypes;

// Answers its listings in turn (the last one again once they run out) and the data of each
// type; records every data read and write.
class ScriptedClipboard : public platform::Clipboard {
public:
    // Returned as the clipboard's kind; the write test sets it to x11Selection and then expects
    // the X11 text types in the answer.
    ClipboardKind kind = ClipboardKind::pasteboard;
    // Each clipboardTypes call takes the front entry but never drops the last one, so one entry
    // answers the same listing every time. Two entries let a test change the clipboard between an
    // early listing and a later one.
    std::vector<ClipboardTypes> listings;
    // Keyed by type; a type missing here answers an empty ClipboardData, which the "text does not
    // answer" row expects to surface as clipboard_unavailable.
    std::map<std::string, ClipboardData> data;
    // When false, writeClipboard reports failure and records nothing, so writes holds only
    // accepted writes.
    bool acceptsWrites = true;
    // Every requested type in call order, found or not; the tests compare it exactly, so an extra,
    // repeated or reordered read fails them.
    std::vector<std::string> reads;
    std::vector<std::vector<ClipboardItem>> writes;

    ClipboardKind clipboardKind() override { return kind; }
    ClipboardTypes clipboardTypes() override {
        // No scripted listing answers a default ClipboardTypes.
        if (listings.empty()) return {};
        const ClipboardTypes listing = listings.front();
        // With listings {A, B} the calls answer A, then B, then B again for every later call.
        if (listings.size() > 1) listings.erase(listings.begin());
        return listing;
    }
    ClipboardData clipboardData(const std::string& type, size_t maxBytes) override {
        reads.push_back(type);
        auto found = data.find(type);
        if (found == data.end()) return {};
        ClipboardData answer = found->second;
        // A stored value longer than maxBytes is marked incomplete and cut; for example, 12 stored
        // bytes with maxBytes 10 give complete false and 10 bytes.
        answer.complete = answer.complete && answer.bytes.size() <= maxBytes;
        answer.bytes.resize(std::min(answer.bytes.size(), maxBytes));
        return answer;
    }
    bool writeClipboard(const std::vector<ClipboardItem>& items) override {
        // Refused writes are not recorded, so the test can count writes that actually landed.
        if (acceptsWrites) writes.push_back(items);
        return acceptsWrites;
    }
};

// The members are built in declaration order, so the clipboard exists before the platform built
// from it, and the platform before the driver.
struct Fixture {
    ScriptedClipboard clipboard;
    FakePlatform fakePlatform{clipboard};
    InProcessDriver driver{fakePlatform};

    Json execute(Json action) { return driver.execute(std::move(action)); }
};

const Json readAction = {{"actionType", "desktop_read_clipboard"}};
// Each test searches the dumped answer for part of this phrase to show the secret never reaches an
// answer.
const std::string secret = "correct horse battery staple";

TEST(ReadClipboard, ASecretIsNeverAskedFor) {
    const std::string hint = "x-kde-passwordManagerHint";
    struct Row {
        std::vector<std::string> types;
        std::optional<std::string> hintValue; // nothing: the hint does not answer
        std::string marker;
    };
    // Two marker types, a hint that answers with a value, and a hint that does not answer; marker
    // is the type the answer is expected to name.
    const Row rows[] = {
        {{"public.utf8-plain-text", "org.nspasteboard.ConcealedType"},
         {},
         "org.nspasteboard.ConcealedType"},
        {{"public.utf8-plain-text", "org.nspasteboard.TransientType"},
         {},
         "org.nspasteboard.TransientType"},
        {{"UTF8_STRING", "STRING", hint}, "secret", hint},
        {{"UTF8_STRING", hint}, std::nullopt, hint},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::PrintToString(row.types));
        Fixture f;
        f.clipboard.listings = {{true, row.types, 1}};
        // Readable text holding the secret sits under every text type, so any read of it would
        // show in reads.
        for (const char* type : {"public.utf8-plain-text", "UTF8_STRING", "STRING"})
            f.clipboard.data[type] = {true, secret, true};
        // A row without a hint value leaves the hint type absent, so reading it answers empty.
        if (row.hintValue) f.clipboard.data[hint] = {true, *row.hintValue, true};
        const Json answer = f.execute(readAction);
        ASSERT_EQ(answer["ok"], true) << answer.dump();
        // Every row expects concealed true and a null text, including the row whose hint gives no
        // value.
        EXPECT_EQ(answer["result"], (Json{{"types", row.types},
                                          {"concealed", true},
                                          {"text", nullptr},
                                          {"marker", row.marker}}));
        // Only the hint was read, if anything: the text types never were.
        EXPECT_EQ(f.clipboard.reads,
                  row.marker == hint ? std::vector<std::string>{hint} : std::vector<std::string>{});
        // Covers the whole answer, summary included, not just the text field.
        EXPECT_EQ(answer.dump().find("correct horse"), std::string::npos);
    }
}

TEST(ReadClipboard, ContentReplacedWhileReadIsNotAnswered) {
    // Plain text was listed; by the time its bytes came, a password manager had copied.
    Fixture f;
    // The second listing adds the concealed marker and a different third field; the test expects
    // the clipboard_changed error rather than an answer carrying the bytes already read.
    f.clipboard.listings = {
        {true, {"public.utf8-plain-text"}, 1},
        {true, {"public.utf8-plain-text", "org.nspasteboard.ConcealedType"}, 2}};
    f.clipboard.data["public.utf8-plain-text"] = {true, secret, true};
    const Json answer = f.execute(readAction);
    EXPECT_EQ(answer["error"]["code"], "clipboard_changed");
    EXPECT_EQ(answer["error"]["retryable"], true);
    // The secret's bytes were read here, yet none may appear in the error.
    EXPECT_EQ(answer.dump().find("correct horse"), std::string::npos);
}

TEST(ReadClipboard, TextEmptinessAndOwnersThatDoNotAnswer) {
    struct Row {
        const char* name;
        std::vector<ClipboardTypes> listings;
        std::map<std::string, ClipboardData> data;
        Json expected; // the result, or the error code as a string
    };
    // Ten bytes past the read bound, so the read must be cut.
    const std::string big(ClipboardRules::maxReadBytes + 10, 'x');
    // "Grüße" is 7 UTF-8 bytes but is expected with length 5, and "a\xFF" gives length 2 with one
    // replacement character. Rows without a text type give a null text, while a listing or text
    // read that does not answer is an error.
    const Row rows[] = {
        {"plain text",
         {{true, {"public.rtf", "public.utf8-plain-text"}, 3}},
         {{"public.utf8-plain-text", {true, "Grüße", true}}},
         {{"types", {"public.rtf", "public.utf8-plain-text"}},
          {"concealed", false},
          {"textType", "public.utf8-plain-text"},
          {"length", 5},
          {"truncated", false},
          {"text", "Grüße"}}},
        {"bytes that are not text",
         {{true, {"UTF8_STRING"}, 3}},
         {{"UTF8_STRING", {true, "a\xFF", true}}},
         {{"types", {"UTF8_STRING"}},
          {"concealed", false},
          {"textType", "UTF8_STRING"},
          {"length", 2},
          {"truncated", false},
          {"replacements", 1},
          {"text", "a\uFFFD"}}},
        {"empty",
         {{true, {}, 0}},
         {},
         {{"types", Json::array()}, {"concealed", false}, {"text", nullptr}}},
        {"an image only",
         {{true, {"public.png"}, 4}},
         {{"public.png", {true, "\x89PNG", true}}},
         {{"types", {"public.png"}}, {"concealed", false}, {"text", nullptr}}},
        {"the listing does not answer", {{false, {}, 0}}, {}, "clipboard_unavailable"},
        {"the text does not answer", {{true, {"UTF8_STRING"}, 5}}, {}, "clipboard_unavailable"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Fixture f;
        f.clipboard.listings = row.listings;
        f.clipboard.data = row.data;
        const Json answer = f.execute(readAction);
        // A string in expected names an error code; an object is the whole expected result.
        if (row.expected.is_string()) {
            EXPECT_EQ(answer["error"]["code"], row.expected) << answer.dump();
        } else {
            EXPECT_EQ(answer["result"], row.expected) << answer.dump();
        }
    }
    // Past the bound: the first MiB, said to be cut.
    Fixture f;
    f.clipboard.listings = {{true, {"UTF8_STRING"}, 6}};
    f.clipboard.data["UTF8_STRING"] = {true, big, true};
    const Json answer = f.execute(readAction);
    EXPECT_EQ(answer["result"]["truncated"], true);
    EXPECT_EQ(answer["result"]["text"].get<std::string>().size(), ClipboardRules::maxReadBytes);
    // The summary is expected to give the bound as a byte count.
    EXPECT_NE(answer["summary"].get<std::string>().find("first 1048576 bytes"), std::string::npos);
}

TEST(WriteClipboard, WritesTheTextNeverEchoesItAndRefusesBadInput) {
    Fixture f;
    // With this kind, a concealed write is expected to list the X11 text types plus the
    // password-manager hint.
    f.clipboard.kind = ClipboardKind::x11Selection;
    const Json answer = f.execute(
        {{"actionType", "desktop_write_clipboard"}, {"text", "pa55€"}, {"concealed", true}});
    ASSERT_EQ(answer["ok"], true) << answer.dump();
    // "pa55€" has 5 characters but 7 UTF-8 bytes, since € takes 3.
    EXPECT_EQ(answer["result"],
              (Json{{"length", 5},
                    {"bytes", 7},
                    {"concealed", true},
                    {"types",
                     {"UTF8_STRING", "text/plain;charset=utf-8", "x-kde-passwordManagerHint"}}}));
    EXPECT_EQ(answer.dump().find("pa55"), std::string::npos);
    ASSERT_EQ(f.clipboard.writes.size(), 1u);
    EXPECT_EQ(f.clipboard.writes[0][0].bytes, "pa55€");

    // A missing text, a non-string text, a non-boolean concealed flag, and text one byte over
    // maxWriteBytes.
    const std::pair<Json, const char*> refused[] = {
        {Json::object(), "invalid_input"},
        {{{"text", 5}}, "invalid_input"},
        {{{"text", "x"}, {"concealed", "yes"}}, "invalid_input"},
        {{{"text", std::string(ClipboardRules::maxWriteBytes + 1, 'x')}}, "invalid_input"},
    };
    for (const auto& [fields, code] : refused) {
        Json action = fields;
        action["actionType"] = "desktop_write_clipboard";
        // The oversized text's dump is cut to 80 characters to keep failure messages short.
        EXPECT_EQ(f.execute(action)["error"]["code"], code) << fields.dump().substr(0, 80);
    }
    f.clipboard.acceptsWrites = false;
    // An empty text is valid input, so this call reaches writeClipboard, which refuses it.
    EXPECT_EQ(f.execute({{"actionType", "desktop_write_clipboard"}, {"text", ""}})["error"]["code"],
              "clipboard_write_failed");
    // Still the single first write: the invalid inputs never reached the clipboard, and the
    // refused one was not recorded.
    EXPECT_EQ(f.clipboard.writes.size(), 1u) << "nothing refused was written";
}

} // namespace
} // namespace dorvex::testing
