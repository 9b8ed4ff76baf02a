#pragma once

// What an agent reads of a window: one short line per element worth its attention, each with a
// short reference ("e12") that stands for the element's proven path, and what changed between
// two such reads. The rules take the elements as read; the walk lives with the driver.
#include "platform/types/Geometry.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace dorvex::Snapshot {

// One element as a walk read it, in depth-first order. Nothing below a secure text field is
// ever given: the walk does not descend into one.
struct Node {
    int64_t depth = 0; // 0 for the root
    std::optional<std::string> role;
    std::optional<std::string> subrole;
    std::optional<std::string> title;
    std::optional<std::string> description;
    std::optional<std::string> value; // the preview, only for an element whose value may be read
    bool secure = false;              // a secure text field: said to be one, nothing more
    std::vector<std::string> actions;
    std::optional<bool> enabled;
    std::optional<bool> focused;
    std::optional<bool> selected;
    std::optional<bool> expanded;
    std::vector<std::string> path; // the element's wire path; empty when it has none
    std::optional<platform::Rect> frame;
};

// The role an agent reads: the accessibility role without its "AX" prefix, in lower case, with
// a few renamings ("AXStaticText" is "text"; a secure text field is "textfield"). Empty for
// none.
std::string shortRole(const std::optional<std::string>& role,
                      const std::optional<std::string>& subrole);

// Whether an agent acts on such an element: an interactive role, or an action that does
// something (press, confirm, pick, increment, decrement, open).
bool isInteractive(const Node& node);

// One line of a snapshot.
struct Line {
    std::string ref; // "e12"; empty for an element without a path
    int64_t indent = 0;
    std::string role; // shortRole
    std::string name; // title, else description, else (for text) its value
    // What follows the ref: value preview, states, "secure".
    std::string details;
    bool interactive = false;
    std::vector<std::string> path;
    std::optional<platform::Rect> frame;

    // "- role \"name\" [ref=e12] details", without indentation or line end.
    std::string text() const;
    // What two snapshots compare: everything shown but the ref and the indentation.
    bool sameShown(const Line& other) const;
};

// The lines of the nodes: the root, interactive elements, text with a name, any other element
// with a name, and any element selected, expandable or focused; an element that is none of
// these (an unnamed layout container) is folded, its lines nested one level less. Refs are not
// set here.
std::vector<Line> lines(const std::vector<Node>& nodes);

// The whole snapshot text: each line indented by two spaces per level, ending in a line feed.
std::string text(const std::vector<Line>& lines);

// What changed from `before` to `after`: lines whose ref is only in `after` (added), only in
// `before` (removed), or in both but shown differently (changed); each list in its snapshot's
// order.
struct Diff {
    std::vector<Line> added;
    std::vector<Line> removed;
    std::vector<Line> changed;
    // "changed:", "added:" and "removed:" sections of unindented lines; empty when nothing
    // changed.
    std::string text() const;
};
Diff diff(const std::vector<Line>& before, const std::vector<Line>& after);

// A kept snapshot: its id ("s3"), the window it read and its lines with their refs.
struct Kept {
    std::string id;
    std::string window;
    std::vector<Line> lines;
};

// Why a ref or snapshot id is refused.
enum class Refusal {
    malformed, // not "e" and a number (a snapshot id: "s" and a number)
    stale,     // of a window's older snapshot: a newer one was taken since
    unknown,   // never handed out by this driver, or dropped from the store
};

// The refs and snapshots a driver handed out, for its lifetime, bounded: the last
// `perWindow` snapshots of each window, and the `windows` windows read last. A new snapshot of
// a window keeps the refs of its previous one for the same elements (the same path, or the
// same instance and identity), so a ref an agent holds stays good while its element is there.
// A plain value: the driver keeps it on its request thread.
class Store {
public:
    static constexpr size_t defaultPerWindow = 3;
    static constexpr size_t defaultWindows = 16;

    Store() = default;
    Store(size_t perWindow, size_t windows)
        : perWindow_(perWindow == 0 ? 1 : perWindow), windows_(windows == 0 ? 1 : windows) {}

    // Keeps the lines as the window's newest snapshot, giving every line with a path its ref.
    const Kept& take(const std::string& window, std::vector<Line> lines);

    // The line of a ref of a window's newest snapshot, or why it is refused.
    std::variant<const Line*, Refusal> find(std::string_view ref) const;

    // A kept snapshot by id, of any window; nothing when unknown or dropped.
    const Kept* snapshot(std::string_view id) const;

private:
    struct Window {
        std::string key;
        std::deque<Kept> snapshots; // oldest first
    };
    size_t perWindow_ = defaultPerWindow;
    size_t windows_ = defaultWindows;
    std::deque<Window> windowsRead_; // least recently read first
    int64_t nextRef_ = 1;
    int64_t nextSnapshot_ = 1;
};

// The number a ref ("e12") or snapshot id ("s3") carries after its letter, or nothing.
std::optional<int64_t> number(char letter, std::string_view text);

} // namespace dorvex::Snapshot
