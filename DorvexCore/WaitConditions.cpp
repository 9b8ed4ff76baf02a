/*
 * Maps wait conditions to and from their wire names, and turns window-list rows into the listing
 * and the short description a wait reports. matchingWindows filters rows by owner pid and title
 * and converts each kept row; describeWindows summarises such a listing, quoting each title
 * through shortQuote.
 */
#include "DorvexCore/WaitConditions.h"

#include "DorvexCore/Text.h"
#include "DorvexCore/WindowRows.h"

#include <algorithm>
#include <array>
#include <utility>

namespace dorvex::WaitConditions {
namespace {

// The one table that both parse and wireName search, so a name added here is known both ways;
// wireName gives an empty string for a value missing from it.
constexpr std::array<std::pair<Condition, const char*>, 6> names{{
    {Condition::windowAppears, "window_appears"},
    {Condition::windowDisappears, "window_disappears"},
    {Condition::elementAppears, "element_appears"},
    {Condition::elementDisappears, "element_disappears"},
    {Condition::valueEquals, "value_equals"},
    {Condition::appFrontmost, "app_frontmost"},
}};

// Counted in bytes, not characters.
constexpr size_t longestQuote = 80;

} // namespace

std::optional<Condition> parse(const std::string& name) {
    for (const auto& [condition, wire] : names) {
        if (name == wire) return condition;
    }
    return std::nullopt;
}

const char* wireName(Condition condition) {
    for (const auto& [known, wire] : names) {
        if (known == condition) return wire;
    }
    return "";
}

bool wantsAbsence(Condition condition) {
    return condition == Condition::windowDisappears || condition == Condition::elementDisappears;
}

Json matchingWindows(const std::vector<Json>& rows, const std::vector<int32_t>& pids,
                     const std::optional<std::string>& title) {
    Json listed = Json::array();
    for (const Json& row : rows) {
        if (!row.is_object()) continue;
        const std::optional<int32_t> owner = WindowRows::ownerPid32(row);
        if (!owner || std::find(pids.begin(), pids.end(), *owner) == pids.end()) continue;
        // When a title is asked for, a row without a name is passed over rather than matched.
        if (title) {
            const std::optional<std::string> name = WindowRows::string(row, WindowRows::name);
            if (!name || !text::containsIgnoringCase(*name, *title)) continue;
        }
        listed.push_back(WindowRows::listRow(row));
    }
    return listed;
}

std::string shortQuote(const std::string& text) {
    // Cut on a character boundary: never in the middle of a UTF-8 sequence.
    if (text.size() <= longestQuote) return "\"" + text + "\"";
    size_t cut = longestQuote;
    // text[cut] is the first byte left out; stepping back over continuation bytes (10xxxxxx) puts
    // it on a lead byte, so the kept prefix ends after a whole sequence and may be a few bytes
    // shorter than 80.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return "\"" + text.substr(0, cut) + "...\"";
}

std::string describeWindows(const Json& listed) {
    // A value that is not an array counts as no window, like an empty listing.
    if (!listed.is_array() || listed.empty()) return "no window";
    std::string out =
        std::to_string(listed.size()) + (listed.size() == 1 ? " window:" : " windows:");
    bool first = true;
    for (const Json& window : listed) {
        out += first ? " " : ", ";
        first = false;
        // A row may lack either key: a const lookup of a missing key reads out of bounds.
        const Json none;
        const Json& id =
            window.is_object() && window.contains("windowId") ? window["windowId"] : none;
        out += id.is_number() ? std::to_string(id.get<int64_t>()) : std::string("(no id)");
        const Json& title = window.is_object() && window.contains("title") ? window["title"] : none;
        if (title.is_string()) out += " " + shortQuote(title.get<std::string>());
    }
    return out;
}

} // namespace dorvex::WaitConditions
