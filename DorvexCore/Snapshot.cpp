/*
 * Turns a flat, depth-ordered list of accessibility nodes into the indented lines an agent reads,
 * and keeps refs stable across reads. lines picks which nodes get a line and derives their role,
 * name and details; Line::text and text print them; diff compares two line lists by ref.
 * Store::take assigns refs, reusing the previous snapshot's refs for the same window by path and
 * then by instance key, and keeps a bounded history per window that find and snapshot search. Each
 * new ref or snapshot id takes the next number from a counter that only grows.
 */
#include "DorvexCore/Snapshot.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <unordered_map>
#include <unordered_set>

namespace dorvex::Snapshot {
namespace {

// Names and values longer than this many bytes are cut (between characters) and end in "…".
constexpr size_t longestName = 100;
constexpr size_t longestValue = 80;

struct Renamed {
    std::string_view role;
    std::string_view shortName;
};
// These roles have a short name that is not the AX name lowercased; every other role just loses
// its AX prefix.
constexpr std::array<Renamed, 3> renamed = {{
    {"AXStaticText", "text"},
    {"AXSecureTextField", "textfield"},
    {"AXUnknown", "unknown"},
}};

// Short roles an agent acts on.
constexpr std::array<std::string_view, 21> interactiveRoles = {
    "button",      "checkbox",  "radiobutton", "textfield",   "textarea",
    "searchfield", "combobox",  "popupbutton", "menubutton",  "menuitem",
    "menubaritem", "slider",    "link",        "incrementor", "disclosuretriangle",
    "colorwell",   "datefield", "switch",      "toggle",      "tab",
    "stepper"};

// Actions that do something to the element (not merely show a menu or scroll it into view).
constexpr std::array<std::string_view, 7> actingActions = {
    "AXPress", "AXConfirm", "AXPick", "AXIncrement", "AXDecrement", "AXOpen", "AXToggle"};

// Roles whose value is a checked state (0, 1, or 2 for mixed).
bool isCheckable(std::string_view shortName) {
    return shortName == "checkbox" || shortName == "radiobutton" || shortName == "switch" ||
           shortName == "toggle";
}

bool isTextRole(std::string_view shortName) {
    return shortName == "text" || shortName == "heading";
}

bool nonEmpty(const std::optional<std::string>& text) {
    return text && !text->empty();
}

// The text cut to at most `limit` bytes, between UTF-8 characters, with "…" when cut.
std::string cut(std::string_view text, size_t limit) {
    if (text.size() <= limit) return std::string(text);
    size_t end = limit;
    // Backs off over continuation bytes so a multi-byte character is dropped whole rather than
    // split; the result can reach the limit plus the three bytes of the ellipsis.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return std::string(text.substr(0, end)) + "\xE2\x80\xA6";
}

// The text in double quotes, with quotes, backslashes and line ends escaped so a line stays
// one line.
void appendQuoted(std::string& out, std::string_view text) {
    out += '"';
    for (char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            // Other control characters pass through unchanged.
            out += c;
        }
    }
    out += '"';
}

std::string lowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        // Only A to Z are lowered, so non-ASCII bytes are never touched.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string nameOf(const Node& node, std::string_view role) {
    // The title wins over the description; a value stands in as the name only for text and
    // heading, whose value is their text.
    if (nonEmpty(node.title)) return cut(*node.title, longestName);
    if (nonEmpty(node.description)) return cut(*node.description, longestName);
    if (isTextRole(role) && nonEmpty(node.value)) return cut(*node.value, longestName);
    return {};
}

std::string detailsOf(const Node& node, std::string_view role, std::string_view name) {
    std::string details;
    auto add = [&details](std::string_view word) {
        if (!details.empty()) details += ' ';
        details += word;
    };
    // A secure field never shows its value, only the word secure.
    if (node.secure) {
        add("secure");
    } else if (isCheckable(role) && node.value) {
        // A checkable role reads its value as a state: "1" is checked, "2" is mixed, and any other
        // text is unchecked.
        add(*node.value == "1" ? "checked" : *node.value == "2" ? "mixed" : "unchecked");
    } else if (nonEmpty(node.value) &&
               !(isTextRole(role) && name == cut(*node.value, longestName))) {
        std::string value = "value=";
        appendQuoted(value, cut(*node.value, longestValue));
        add(value);
    }
    if (node.selected == true) add("selected");
    // expanded prints only when it is known, as collapsed when false.
    if (node.expanded) add(*node.expanded ? "expanded" : "collapsed");
    if (node.focused == true) add("focused");
    if (node.enabled == false) add("disabled");
    return details;
}

std::string joined(const std::vector<std::string>& tokens) {
    std::string key;
    // Each token ends in a newline, so [a, b] and [ab] give different keys.
    for (const std::string& token : tokens) {
        key += token;
        key += '\n';
    }
    return key;
}

// The instance and identity of a path that has an instance token: the element wherever it
// moved among its siblings.
std::optional<std::string> instanceKey(const std::vector<std::string>& path) {
    // Needs at least two tokens, with the second to last starting with "instance:"; the key is
    // that token plus the last, so tokens higher in the path do not affect it.
    if (path.size() < 2 || path[path.size() - 2].rfind("instance:", 0) != 0) return std::nullopt;
    return path[path.size() - 2] + '\n' + path.back();
}

} // namespace

std::string shortRole(const std::optional<std::string>& role,
                      const std::optional<std::string>& subrole) {
    // The secure text subrole is checked before the role, so a secure field prints as textfield
    // whatever its role says.
    if (subrole == "AXSecureTextField") return "textfield";
    if (!role || role->empty()) return {};
    for (const Renamed& entry : renamed) {
        if (entry.role == *role) return std::string(entry.shortName);
    }
    std::string_view name = *role;
    // AXPopUpButton becomes popupbutton; a role of exactly AX, or one without the prefix, is only
    // lowered.
    if (name.rfind("AX", 0) == 0 && name.size() > 2) name.remove_prefix(2);
    return lowerAscii(name);
}

bool isInteractive(const Node& node) {
    const std::string role = shortRole(node.role, node.subrole);
    if (std::find(interactiveRoles.begin(), interactiveRoles.end(), role) !=
        interactiveRoles.end()) {
        return true;
    }
    // Any acting action makes a node interactive, whatever its role.
    return std::any_of(node.actions.begin(), node.actions.end(), [](const std::string& action) {
        return std::find(actingActions.begin(), actingActions.end(), action) != actingActions.end();
    });
}

std::string Line::text() const {
    // Prints lines such as - button "OK" [ref=e3] disabled; a missing role prints as element.
    std::string out = "- ";
    out += role.empty() ? "element" : role;
    if (!name.empty()) {
        out += ' ';
        appendQuoted(out, name);
    }
    if (!ref.empty()) {
        out += " [ref=";
        out += ref;
        out += ']';
    }
    if (!details.empty()) {
        out += ' ';
        out += details;
    }
    return out;
}

bool Line::sameShown(const Line& other) const {
    // Compares only what a reader sees: ref, indent, path and frame are ignored, so a line that
    // moved but reads the same is not a change.
    return role == other.role && name == other.name && details == other.details;
}

std::vector<Line> lines(const std::vector<Node>& nodes) {
    std::vector<Line> out;
    std::vector<int64_t> shownAncestors; // depths of the listed elements above the current one
    for (size_t i = 0; i < nodes.size(); ++i) {
        const Node& node = nodes[i];
        // Pops listed elements at the same or a greater depth, since this node closes them; the
        // stack size is then the indent, so a listed depth-2 node under an unlisted depth-1 node
        // under the listed root gets indent 1.
        while (!shownAncestors.empty() && shownAncestors.back() >= node.depth) {
            shownAncestors.pop_back();
        }
        const std::string role = shortRole(node.role, node.subrole);
        const std::string name = nameOf(node, role);
        const bool interactive = isInteractive(node) || node.secure;
        // A state worth telling (a selected row, an expandable item, the focus) makes an
        // element worth a line of its own even without a name.
        const bool stateful =
            node.selected == true || node.expanded.has_value() || node.focused == true;
        // The first node is always listed, as the root of the tree.
        const bool listed = i == 0 || interactive || node.secure || !name.empty() || stateful;
        if (!listed) continue;
        Line line;
        line.indent = static_cast<int64_t>(shownAncestors.size());
        line.role = role;
        line.name = name;
        line.details = detailsOf(node, role, name);
        line.interactive = interactive;
        line.path = node.path;
        line.frame = node.frame;
        out.push_back(std::move(line));
        // Only listed nodes are pushed, so unlisted ones never add indentation.
        shownAncestors.push_back(node.depth);
    }
    return out;
}

std::string text(const std::vector<Line>& lines) {
    std::string out;
    for (const Line& line : lines) {
        // Two spaces per indent level.
        out.append(static_cast<size_t>(line.indent) * 2, ' ');
        out += line.text();
        out += '\n';
    }
    return out;
}

std::string Diff::text() const {
    // Diff lines print without indentation, and an empty section prints no heading.
    std::string out;
    auto section = [&out](const char* heading, const std::vector<Line>& lines) {
        if (lines.empty()) return;
        out += heading;
        out += '\n';
        for (const Line& line : lines) {
            out += line.text();
            out += '\n';
        }
    };
    section("changed:", changed);
    section("added:", added);
    section("removed:", removed);
    return out;
}

Diff diff(const std::vector<Line>& before, const std::vector<Line>& after) {
    // The views point into the strings of before, which outlive the map; a repeated ref keeps its
    // first line.
    std::unordered_map<std::string_view, const Line*> earlier;
    for (const Line& line : before) {
        if (!line.ref.empty()) earlier.emplace(line.ref, &line);
    }
    Diff result;
    std::unordered_set<std::string_view> kept;
    for (const Line& line : after) {
        // A line without a ref can never match, so it is always added; likewise a ref-less line of
        // before is always removed.
        auto found = line.ref.empty() ? earlier.end() : earlier.find(line.ref);
        if (found == earlier.end()) {
            result.added.push_back(line);
            continue;
        }
        kept.insert(line.ref);
        if (!found->second->sameShown(line)) result.changed.push_back(line);
    }
    for (const Line& line : before) {
        if (line.ref.empty() || kept.count(line.ref) == 0) result.removed.push_back(line);
    }
    return result;
}

std::optional<int64_t> number(char letter, std::string_view text) {
    // Accepts the letter followed by a positive decimal with no leading zero: e7 gives 7, while
    // e07 and e0 are refused; at most 18 digits keeps the value inside int64_t.
    if (text.size() < 2 || text.size() > 19 || text[0] != letter) return std::nullopt;
    int64_t value = 0;
    const char* begin = text.data() + 1;
    const char* end = text.data() + text.size();
    auto [next, error] = std::from_chars(begin, end, value);
    if (error != std::errc{} || next != end || value < 1 || *begin == '0') return std::nullopt;
    return value;
}

// Taking a window moves its entry to the back, so the front is the least recently read window and
// the one evicted when more than windows_ are kept.
const Kept& Store::take(const std::string& window, std::vector<Line> newLines) {
    auto found = std::find_if(windowsRead_.begin(), windowsRead_.end(),
                              [&](const Window& w) { return w.key == window; });
    Window entry;
    if (found != windowsRead_.end()) {
        entry = std::move(*found);
        windowsRead_.erase(found);
    } else {
        entry.key = window;
    }
    // The previous snapshot's refs, by path and by instance and identity; each given once.
    std::unordered_map<std::string, std::string> byPath;
    std::unordered_map<std::string, std::string> byInstance;
    // A window read for the first time has no previous refs, so each of its lines gets a new one.
    if (!entry.snapshots.empty()) {
        for (const Line& line : entry.snapshots.back().lines) {
            if (line.ref.empty()) continue;
            byPath.emplace(joined(line.path), line.ref);
            if (std::optional<std::string> key = instanceKey(line.path)) {
                byInstance.emplace(*key, line.ref);
            }
        }
    }
    std::unordered_set<std::string> given;
    // Same paths first, so that an element that stayed put keeps its ref before a moved twin
    // can claim it.
    for (Line& line : newLines) {
        if (line.path.empty()) continue;
        auto same = byPath.find(joined(line.path));
        // given stops one ref from being handed to two lines, so of two lines with the same path
        // only the first keeps the old ref.
        if (same != byPath.end() && given.insert(same->second).second) line.ref = same->second;
    }
    for (Line& line : newLines) {
        // A line with an empty path gets no ref at all and cannot be found later.
        if (line.path.empty() || !line.ref.empty()) continue;
        if (std::optional<std::string> key = instanceKey(line.path)) {
            auto moved = byInstance.find(*key);
            if (moved != byInstance.end() && given.insert(moved->second).second) {
                line.ref = moved->second;
                continue;
            }
        }
        // Everything left takes the next number from the store-wide counter, so a new ref never
        // reuses one already handed out by this store.
        line.ref = "e" + std::to_string(nextRef_++);
    }
    entry.snapshots.push_back(
        Kept{"s" + std::to_string(nextSnapshot_++), window, std::move(newLines)});
    // History is trimmed from the oldest, keeping at most perWindow_ snapshots per window.
    while (entry.snapshots.size() > perWindow_)
        entry.snapshots.pop_front();
    windowsRead_.push_back(std::move(entry));
    while (windowsRead_.size() > windows_)
        windowsRead_.pop_front();
    return windowsRead_.back().snapshots.back();
}

std::variant<const Line*, Refusal> Store::find(std::string_view ref) const {
    // A ref that is not e followed by a valid number is malformed before any search.
    if (!number('e', ref)) return Refusal::malformed;
    bool older = false;
    for (const Window& window : windowsRead_) {
        // Snapshots are searched newest first. A match in the newest is the live line; a match
        // found only in older ones makes the ref stale. break leaves only the current snapshot, so
        // older snapshots and later windows are still searched.
        for (size_t i = window.snapshots.size(); i-- > 0;) {
            for (const Line& line : window.snapshots[i].lines) {
                if (line.ref != ref) continue;
                if (i + 1 == window.snapshots.size()) return &line;
                older = true;
                break;
            }
        }
    }
    // unknown means the ref is in no kept snapshot: either it was never given, or it was trimmed
    // or evicted.
    return older ? Refusal::stale : Refusal::unknown;
}

const Kept* Store::snapshot(std::string_view id) const {
    for (const Window& window : windowsRead_) {
        for (const Kept& kept : window.snapshots) {
            // Returns null once the snapshot has been trimmed or its window evicted.
            if (kept.id == id) return &kept;
        }
    }
    return nullptr;
}

} // namespace dorvex::Snapshot
