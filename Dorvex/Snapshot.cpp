// "desktop_snapshot": a window's elements as short lines with refs, or what changed since an
// earlier snapshot of it. The walk reads what the tree read does, plus four states in the same
// round trip, and never descends into a secure text field.
#include "Dorvex/Snapshot.h"

#include "Dorvex/ActionHandlers.h"
#include "Dorvex/Elements.h"
#include "Dorvex/RequestAccessibility.h"
#include "Dorvex/UiTree.h"
#include "Dorvex/WindowAccess.h"
#include "DorvexCore/Coercions.h"
#include "DorvexOS/Memory.h"

#include <algorithm>

namespace dorvex {
namespace {

constexpr int64_t defaultSnapshotDepth = 12;
constexpr int64_t deepestSnapshot = 20;
constexpr int64_t largeWalk = 5'000;

// Asked in the same round trip as the node's other attributes.
const std::vector<std::string>& stateAttributes() {
    static const std::vector<std::string> states = {"AXEnabled", "AXFocused", "AXSelected",
                                                    "AXExpanded"};
    return states;
}
enum StateAttribute : size_t { stateEnabled, stateFocused, stateSelected, stateExpanded };

std::optional<bool> flag(const platform::AXAttributeResult& read) {
    if (read.code != platform::axerr::success) return std::nullopt;
    if (const platform::AXNumber* number = read.value.number()) return number->value != 0;
    return std::nullopt;
}

struct SnapshotWalk {
    TreeWalk walk;
    int64_t maxDepth;
    std::vector<Snapshot::Node> nodes;
};

void readNode(SnapshotWalk& snapshot, const platform::Element& element,
              const std::optional<ElementPath>& path, int64_t depth) {
    TreeWalk& walk = snapshot.walk;
    ElementReads reads = readElement(walk.ax, element, stateAttributes());
    reads.value = nodeValue(walk, element, reads, false);
    Snapshot::Node node;
    node.depth = depth;
    node.role = reads.role;
    node.subrole = reads.subrole;
    node.title = reads.title;
    node.description = reads.description;
    node.secure = reads.secureField || reads.value.verdict == SecureField::Verdict::secure;
    if (!node.secure && reads.value.verdict == SecureField::Verdict::readable) {
        node.value = reads.value.preview;
    }
    node.actions = reads.actions;
    node.enabled = flag(reads.extra(stateEnabled));
    node.focused = flag(reads.extra(stateFocused));
    node.selected = flag(reads.extra(stateSelected));
    node.expanded = flag(reads.extra(stateExpanded));
    if (path) {
        ElementPath full = path->identified(reads.identity());
        full.instance = reads.instance;
        node.path = full.tokens();
    }
    if (reads.frame && reads.frame->width > 0 && reads.frame->height > 0) node.frame = reads.frame;
    const bool secure = node.secure;
    snapshot.nodes.push_back(std::move(node));
    // Whatever a secure field holds is part of the secret: it is not listed, not even read.
    if (secure || depth >= snapshot.maxDepth) return;
    const std::vector<platform::Element> children = reads.takeChildren();
    walk.branch.push_back(element);
    for (size_t i = 0; i < children.size() && walk.budget.take(); ++i) {
        if (walk.repeats(children[i])) continue;
        std::optional<ElementPath> childPath;
        if (path) childPath = path->child(static_cast<int64_t>(i));
        readNode(snapshot, children[i], childPath, depth + 1);
    }
    walk.branch.pop_back();
}

// The store's name of the window a root path starts at.
std::string windowKey(int32_t pid, const std::optional<ElementPath>& path) {
    std::string key = "pid:" + std::to_string(pid);
    if (!path) return key + " unproven";
    if (path->windowId) key += " windowId:" + std::to_string(*path->windowId);
    return key;
}

std::optional<Failure> sinceRefusal(const Driver& driver, const std::string& since,
                                    const std::string& window,
                                    std::optional<std::vector<Snapshot::Line>>& before) {
    if (!Snapshot::number('s', since)) {
        return failures::invalidInput("since must be a snapshotId such as \"s3\", as "
                                      "desktop_snapshot answered it.");
    }
    const Snapshot::Kept* kept = driver.driverState.snapshots.snapshot(since);
    if (kept == nullptr) return failures::snapshotNotKept(since);
    if (kept->window != window) {
        return failures::invalidInput("Snapshot " + since +
                                      " is of another window; give the snapshotId of a snapshot "
                                      "of this window, or none for a full snapshot.");
    }
    before = kept->lines;
    return std::nullopt;
}

int32_t targetPid(const AXReadTarget& target) {
    return std::visit([](const auto& t) { return t.pid; }, target);
}

} // namespace

std::variant<TakenSnapshot, Failure> takeSnapshot(Driver& driver, const Json& action,
                                                  bool withSince) {
    const Json* sinceField = field(action, "since");
    const std::optional<std::string> since = withSince ? stringValue(sinceField) : std::nullopt;
    if (withSince && sinceField != nullptr && !sinceField->is_null() && !since) {
        return failures::invalidInput("since must be a snapshotId such as \"s3\".");
    }
    RequestAccessibility ax(driver.platform.accessibility, driver.uptime);
    platform::Platform platform = ax.over(driver.platform);
    AXReadResolution resolution = resolveAXReadTarget(platform, action);
    if (const Failure* failure = resolution.failure()) {
        return ax.anySilent() ? failures::appNotResponding() : *failure;
    }
    const AXReadTarget& target = *resolution.target();
    TreeRoot root = treeRoot(platform, target);
    if (root.failure) return ax.anySilent() ? failures::appNotResponding() : *root.failure;
    const int32_t pid = targetPid(target);
    const std::string window = windowKey(pid, root.path);
    TakenSnapshot taken;
    if (since) {
        if (std::optional<Failure> refusal = sinceRefusal(driver, *since, window, taken.before)) {
            return *refusal;
        }
        taken.since = *since;
    }
    const int64_t maxDepth = std::clamp<int64_t>(
        intValue(field(action, "maxDepth")).value_or(defaultSnapshotDepth), 1, deepestSnapshot);
    SnapshotWalk snapshot{TreeWalk(ax, driver.walkVisits), maxDepth, {}};
    snapshot.walk.budget.take(); // the root
    readNode(snapshot, root.element, root.path, 0);
    if (snapshot.walk.budget.used() > largeWalk) memory::releaseFree();
    if (ax.anySilent()) return failures::appNotResponding();
    taken.cut = snapshot.walk.budget.exhausted();
    taken.pid = pid;
    if (root.path) taken.windowId = root.path->windowId;
    taken.summary = root.path && root.path->windowId
                        ? "window " + std::to_string(*root.path->windowId)
                        : "app " + std::to_string(pid);
    taken.kept = &driver.driverState.snapshots.take(window, Snapshot::lines(snapshot.nodes));
    return taken;
}

std::optional<std::variant<std::vector<std::string>, Failure>>
refPath(const Driver& driver, const Json& action, const char* otherKey) {
    const Json* given = field(action, "ref");
    if (given == nullptr || given->is_null()) return std::nullopt;
    const std::optional<std::string> ref = stringValue(given);
    if (!ref)
        return failures::invalidInput("ref must be a ref such as \"e12\" from desktop_snapshot.");
    const Json* other = field(action, otherKey);
    if (other != nullptr && !other->is_null()) {
        return failures::invalidInput("Give ref or " + std::string(otherKey) + ", not both.");
    }
    std::variant<const Snapshot::Line*, Snapshot::Refusal> found =
        driver.driverState.snapshots.find(*ref);
    if (const auto* refusal = std::get_if<Snapshot::Refusal>(&found)) {
        if (*refusal == Snapshot::Refusal::malformed) {
            return failures::invalidInput(
                "ref must be a ref such as \"e12\" from desktop_snapshot.");
        }
        return failures::staleRef(*ref, *refusal == Snapshot::Refusal::stale);
    }
    return std::get<const Snapshot::Line*>(found)->path;
}

Json handleSnapshot(Driver& driver, const ActionContext& context, const Json& action) {
    std::variant<TakenSnapshot, Failure> outcome = takeSnapshot(driver, action, true);
    if (const Failure* failure = std::get_if<Failure>(&outcome)) return context.failure(*failure);
    const TakenSnapshot& taken = std::get<TakenSnapshot>(outcome);
    const Snapshot::Kept& kept = *taken.kept;
    Json result = Json::object();
    result["snapshotId"] = kept.id;
    result["pid"] = taken.pid;
    result["windowId"] = taken.windowId ? Json(*taken.windowId) : Json(nullptr);
    std::string summary;
    if (taken.before) {
        const Snapshot::Diff diff = Snapshot::diff(*taken.before, kept.lines);
        result["since"] = taken.since;
        result["text"] = diff.text();
        result["changed"] = diff.changed.size();
        result["added"] = diff.added.size();
        result["removed"] = diff.removed.size();
        summary = "Snapshot " + kept.id + ": " + std::to_string(diff.changed.size()) +
                  " changed, " + std::to_string(diff.added.size()) + " added, " +
                  std::to_string(diff.removed.size()) + " removed since " + taken.since + ".";
    } else {
        result["text"] = Snapshot::text(kept.lines);
        result["lines"] = kept.lines.size();
        summary = "Snapshot " + kept.id + " of " + taken.summary + ": " +
                  std::to_string(kept.lines.size()) + " lines.";
    }
    if (taken.cut) {
        result["truncated"] = true;
        summary += " The walk was cut short after " + std::to_string(driver.walkVisits) +
                   " elements; take it with a smaller maxDepth.";
    }
    return context.success(summary, std::move(result));
}

} // namespace dorvex
