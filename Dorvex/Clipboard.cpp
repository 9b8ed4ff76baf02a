// The clipboard actions: reading its text (never a secret's) and writing text, marked
// concealed on request. The rules are DorvexCore/Clipboard.h's; this file asks the platform.
#include "DorvexCore/Clipboard.h"

#include "Dorvex/ActionHandlers.h"
#include "DorvexCore/Coercions.h"
#include "DorvexCore/Text.h"

#include <string>
#include <vector>

namespace dorvex {
namespace {

// Keeps the types in their listed order; an empty list gives an empty JSON array.
Json typeList(const std::vector<std::string>& types) {
    Json list = Json::array();
    for (const std::string& type : types)
        list.push_back(type);
    return list;
}

} // namespace

Json handleReadClipboard(Driver& driver, const ActionContext& context, const Json&) {
    platform::Clipboard& clipboard = driver.platform.clipboard;
    // The listed types are read once and serve both the secret check and the later comparison that
    // detects a change.
    const platform::ClipboardTypes listed = clipboard.clipboardTypes();
    if (!listed.readable) return context.failure(failures::clipboardUnavailable());
    // The secret check gets the type list and, per type, a hint capped at maxHintBytes; an
    // unreadable hint reaches the rule as nullopt.
    const ClipboardRules::Concealment secret =
        ClipboardRules::concealment(listed.types, [&](const std::string& type) {
            platform::ClipboardData hint =
                clipboard.clipboardData(type, ClipboardRules::maxHintBytes);
            return hint.readable ? std::optional<std::string>(std::move(hint.bytes)) : std::nullopt;
        });
    // "types" and "concealed" are answered in every case, even when a secret stops the read.
    Json result = {{"types", typeList(listed.types)}, {"concealed", secret.concealed}};
    if (secret.concealed) {
        // Its content is not asked for at all, so not even its length is known.
        result["text"] = nullptr;
        result["marker"] = secret.marker;
        return context.success("A secret is on the clipboard (marked " + secret.marker +
                                   " by the app that copied it); it was not read.",
                               std::move(result));
    }
    // textType picks which listed type to read. With none, text is null and the message tells an
    // empty clipboard from one that holds only non-text types.
    const std::optional<std::string> type = ClipboardRules::textType(listed.types);
    if (!type) {
        result["text"] = nullptr;
        return context.success(listed.types.empty() ? "The clipboard is empty."
                                                    : "The clipboard holds no text.",
                               std::move(result));
    }
    // The read is capped at maxReadBytes; because the comparison runs after it, a change made
    // during the read is caught too.
    const platform::ClipboardData data =
        clipboard.clipboardData(*type, ClipboardRules::maxReadBytes);
    // The content read must be the content listed: another app may have copied something,
    // a secret perhaps, in between.
    if (!ClipboardRules::sameContent(listed, clipboard.clipboardTypes())) {
        return context.failure(failures::clipboardChanged());
    }
    // Readability is checked only after the change check, so a clipboard that changed reports
    // clipboardChanged even if the read also failed.
    if (!data.readable) return context.failure(failures::clipboardUnavailable());
    // data.complete lets decodeText mark text as truncated; replaced counts substitutions and is
    // answered only when above zero.
    ClipboardRules::ClipboardText text =
        ClipboardRules::decodeText(*type, data.bytes, data.complete);
    // The length is counted in characters, while the truncation note states the limit in bytes.
    const size_t length = text::characterCount(text.text);
    result["textType"] = *type;
    result["length"] = length;
    result["truncated"] = text.truncated;
    if (text.replaced > 0) result["replacements"] = text.replaced;
    result["text"] = std::move(text.text);
    std::string summary = "Read " + std::to_string(length) + " characters of text";
    if (text.truncated) {
        summary +=
            ", the first " + std::to_string(ClipboardRules::maxReadBytes) + " bytes of longer text";
    }
    return context.success(summary + " from the clipboard.", std::move(result));
}

Json handleWriteClipboard(Driver& driver, const ActionContext& context, const Json& action) {
    const Json* text = field(action, "text");
    // Every input is checked before the clipboard is touched, so each refusal can say nothing was
    // written.
    if (text == nullptr || !text->is_string()) {
        return context.failure(
            failures::invalidInput("text is required (a string); nothing was written."));
    }
    const std::string& value = text->get_ref<const std::string&>();
    // The limit is on bytes, not characters; longer text is refused whole rather than cut.
    if (value.size() > ClipboardRules::maxWriteBytes) {
        return context.failure(failures::invalidInput(
            "text is " + std::to_string(value.size()) + " bytes; at most " +
            std::to_string(ClipboardRules::maxWriteBytes) + " are written. Nothing was written."));
    }
    const Json* concealedField = field(action, "concealed");
    // A missing "concealed" means false; a present value that is not a boolean is refused rather
    // than coerced.
    if (concealedField != nullptr && !concealedField->is_boolean()) {
        return context.failure(
            failures::invalidInput("concealed must be true or false. Nothing was written."));
    }
    const bool concealed = concealedField != nullptr && concealedField->get<bool>();
    platform::Clipboard& clipboard = driver.platform.clipboard;
    // itemsToWrite builds the items from the clipboard kind, the text and the concealed flag; the
    // answered types come from these same items.
    const std::vector<platform::ClipboardItem> items =
        ClipboardRules::itemsToWrite(clipboard.clipboardKind(), value, concealed);
    if (!clipboard.writeClipboard(items)) {
        return context.failure(failures::clipboardWriteFailed());
    }
    std::vector<std::string> types;
    for (const platform::ClipboardItem& item : items)
        types.push_back(item.type);
    // Only the length is answered, never the text.
    const size_t length = text::characterCount(value);
    Json result = {{"length", length},
                   {"bytes", value.size()},
                   {"concealed", concealed},
                   {"types", typeList(types)}};
    return context.success("Wrote " + std::to_string(length) + " characters to the clipboard" +
                               (concealed ? ", marked concealed." : "."),
                           std::move(result));
}

} // namespace dorvex
