#include "Dorvex/UiTree.h"

#include "Dorvex/ActionHandlers.h"
#include "Dorvex/Elements.h"
#include "Dorvex/RequestAccessibility.h"
#include "Dorvex/WindowAccess.h"
#include "DorvexCore/Coercions.h"
#include "DorvexCore/RawJson.h"
#include "DorvexCore/Text.h"
#include "DorvexOS/Memory.h"

#include <algorithm>
#include <variant>
#include <vector>

namespace dorvex {
namespace {

constexpr int64_t defaultTreeDepth = 6;
constexpr int64_t deepestTree = 20;
constexpr int64_t defaultSearchLimit = 20;
constexpr int64_t largestSearchLimit = 100;
constexpr int64_t searchDepth = 12;
// A walk that visited more elements than this hands the memory it freed back to the system.
constexpr int64_t largeWalk = 5'000;

// What a walk cut short by the request's visit budget adds to its summary.
std::string cutTreeSummary(int64_t visits) {
    return " The tree was cut short after " + std::to_string(visits) +
           " elements; read it with a smaller maxDepth.";
}
std::string cutSearchSummary(int64_t visits) {
    return " The search stopped after " + std::to_string(visits) +
           " elements; the elements beyond them were not searched.";
}

int64_t clampedInt(const Json& action, const char* key, int64_t fallback, int64_t highest) {
    return std::clamp<int64_t>(intValue(field(action, key)).value_or(fallback), 1, highest);
}

bool passes(const std::optional<std::string>& attribute, const std::optional<std::string>& filter) {
    if (!filter) return true;
    return attribute && text::containsIgnoringCase(*attribute, *filter);
}

bool matches(const ElementReads& reads, const ElementFilters& filters) {
    return passes(reads.role, filters.role) && passes(reads.title, filters.title) &&
           passes(reads.identifier, filters.identifier);
}

// Why elements of an app's window come without paths, and what to do.
constexpr const char* unprovenWindow =
    "its window id could not be read, so its elements have no paths. List windows and read it "
    "by windowId.";

std::string windowSummary(int64_t windowId) {
    return "UI tree collected for window " + std::to_string(windowId) + ".";
}

// A window searched without a path: its matches have none either.
struct SearchRoot {
    platform::Element element;
    std::optional<ElementPath> path;
};

struct SearchRoots {
    std::vector<SearchRoot> roots;
    bool unproven = false; // a window's id could not be read, so its matches have no paths
    std::optional<Failure> failure;
};

SearchRoots searchRoots(platform::Platform& platform, const AXReadTarget& target) {
    if (const auto* window = std::get_if<AXWindowTarget>(&target)) {
        return {{{window->window, ElementPath{window->pid, window->windowId, {}, std::nullopt}}},
                false,
                std::nullopt};
    }
    const auto& app = std::get<AXApplicationTarget>(target);
    std::vector<platform::Element> windows = axWindows(platform.accessibility, app.application);
    if (windows.empty()) {
        if (exposesNoAccessibility(platform.accessibility, app.application)) {
            return {{}, false, failures::appNotAccessible(app.pid)};
        }
        return {{{app.application, ElementPath{app.pid, std::nullopt, {}, std::nullopt}}},
                false,
                std::nullopt};
    }
    std::vector<std::optional<int64_t>> ids = axWindowIds(platform, app.pid, windows);
    SearchRoots found;
    for (size_t i = 0; i < windows.size(); ++i) {
        // Every window the tree could show is searched; one whose id could not be read gives
        // matches without paths (they could not be proven when acted on), and the summary
        // says so.
        const std::optional<int64_t> id = i < ids.size() ? ids[i] : std::nullopt;
        if (id) {
            found.roots.push_back({windows[i], ElementPath{app.pid, *id, {}, std::nullopt}});
        } else {
            found.roots.push_back({windows[i], std::nullopt});
            found.unproven = true;
        }
    }
    return found;
}

int32_t targetPid(const AXReadTarget& target) {
    return std::visit([](const auto& t) { return t.pid; }, target);
}

} // namespace

TreeRoot treeRoot(platform::Platform& platform, const AXReadTarget& target) {
    if (const auto* window = std::get_if<AXWindowTarget>(&target)) {
        return {window->window, ElementPath{window->pid, window->windowId, {}, std::nullopt},
                windowSummary(window->windowId), std::nullopt};
    }
    const auto& app = std::get<AXApplicationTarget>(target);
    std::vector<platform::Element> windows = axWindows(platform.accessibility, app.application);
    if (windows.empty()) {
        if (exposesNoAccessibility(platform.accessibility, app.application)) {
            return {{}, std::nullopt, {}, failures::appNotAccessible(app.pid)};
        }
        return {app.application, ElementPath{app.pid, std::nullopt, {}, std::nullopt},
                "UI tree collected for app root.", std::nullopt};
    }
    std::optional<int64_t> windowId = axWindowIds(platform, app.pid, windows).front();
    if (!windowId) {
        // Without a window id no path could be proven later, so none is handed out.
        return {windows.front(), std::nullopt,
                "UI tree collected for the app's front window; " + std::string(unprovenWindow),
                std::nullopt};
    }
    return {windows.front(), ElementPath{app.pid, *windowId, {}, std::nullopt},
            windowSummary(*windowId), std::nullopt};
}

void collectElements(TreeWalk& walk, const platform::Element& element, int32_t pid,
                     const std::optional<ElementPath>& path, int64_t maxDepth, int64_t currentDepth,
                     const ElementFilters& filters, SearchMatches& into, size_t limit,
                     bool insideSecureField) {
    if (into.count >= limit) return;
    const bool descend = currentDepth < maxDepth;
    ElementReads reads = readElement(walk.ax, element);
    if (matches(reads, filters)) {
        reads.value = nodeValue(walk, element, reads, insideSecureField);
        if (into.count > 0) into.text += ',';
        writeFlatNode(reads, pid, path, into.text);
        ++into.count;
    }
    if (!descend) return;
    const std::vector<platform::Element> children = reads.takeChildren();
    walk.branch.push_back(element);
    for (size_t i = 0; i < children.size() && into.count < limit && walk.budget.take(); ++i) {
        // An element met again below itself was searched already, with all it holds.
        if (walk.repeats(children[i])) continue;
        std::optional<ElementPath> childPath;
        if (path) childPath = path->child(static_cast<int64_t>(i));
        collectElements(walk, children[i], pid, childPath, maxDepth, currentDepth + 1, filters,
                        into, limit, insideSecureField || reads.secureField);
    }
    walk.branch.pop_back();
}

Json handleGetUiTree(Driver& driver, const ActionContext& context, const Json& action) {
    // An app that stops answering fails the request as what it is, not as a missing window or
    // a partial tree.
    RequestAccessibility ax(driver.platform.accessibility, driver.uptime);
    platform::Platform platform = ax.over(driver.platform);
    AXReadResolution resolution = resolveAXReadTarget(platform, action);
    if (const Failure* failure = resolution.failure()) {
        return context.failure(ax.anySilent() ? failures::appNotResponding() : *failure);
    }
    const AXReadTarget& target = *resolution.target();
    const int64_t maxDepth = clampedInt(action, "maxDepth", defaultTreeDepth, deepestTree);
    TreeRoot root = treeRoot(platform, target);
    if (root.failure) {
        return context.failure(ax.anySilent() ? failures::appNotResponding() : *root.failure);
    }
    const int32_t pid = targetPid(target);
    ElementTree tree =
        readElementTree(ax, root.element, pid, root.path, 0, maxDepth, driver.walkVisits);
    if (tree.visits > largeWalk) memory::releaseFree();
    if (ax.anySilent()) return context.failure(failures::appNotResponding());
    Json result = Json{{"pid", pid}, {"tree", RawJson::raw(tree.text)}};
    if (!tree.cut) return context.success(root.summary, std::move(result));
    result["truncated"] = true;
    return context.success(root.summary + cutTreeSummary(driver.walkVisits), std::move(result));
}

ElementSearch searchElements(Driver& driver, const Json& action, const ElementFilters& filters,
                             size_t limit, AppWaits::RequestWaits waits) {
    RequestAccessibility ax(driver.platform.accessibility, driver.uptime, waits);
    platform::Platform platform = ax.over(driver.platform);
    ElementSearch search;
    AXReadResolution resolution = resolveAXReadTarget(platform, action);
    if (const Failure* failure = resolution.failure()) {
        search.failure = ax.anySilent() ? failures::appNotResponding() : *failure;
        return search;
    }
    const AXReadTarget& target = *resolution.target();
    const int32_t pid = targetPid(target);
    TreeWalk walk(ax, driver.walkVisits);
    SearchRoots roots = searchRoots(platform, target);
    if (roots.failure) {
        search.failure = ax.anySilent() ? failures::appNotResponding() : *roots.failure;
        return search;
    }
    for (const SearchRoot& root : roots.roots) {
        if (search.matches.count >= limit || !walk.budget.take()) break;
        collectElements(walk, root.element, pid, root.path, searchDepth, 0, filters, search.matches,
                        limit);
    }
    if (walk.budget.used() > largeWalk) memory::releaseFree();
    if (ax.anySilent()) search.failure = failures::appNotResponding();
    search.unproven = roots.unproven;
    search.truncated = walk.budget.exhausted();
    return search;
}

Json handleFindElements(Driver& driver, const ActionContext& context, const Json& action) {
    const ElementFilters filters{stringValue(field(action, "role")),
                                 stringValue(field(action, "title")),
                                 stringValue(field(action, "identifier"))};
    const auto limit =
        static_cast<size_t>(clampedInt(action, "limit", defaultSearchLimit, largestSearchLimit));
    ElementSearch search = searchElements(driver, action, filters, limit);
    if (search.failure) return context.failure(*search.failure);
    const SearchMatches& matches = search.matches;
    std::string summary = "Found " + std::to_string(matches.count) + " matching elements.";
    if (search.unproven) {
        summary += " Matches in a window whose id could not be read have no paths; list windows "
                   "and search it by windowId.";
    }
    Json result = Json{{"matches", RawJson::raw("[" + matches.text + "]")}};
    if (search.truncated) {
        result["truncated"] = true;
        summary += cutSearchSummary(driver.walkVisits);
    }
    return context.success(summary, std::move(result));
}

} // namespace dorvex
