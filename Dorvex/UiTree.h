#pragma once

// The UI tree and element search actions.
#include "Dorvex/ActionResults.h"
#include "Dorvex/Driver.h"
#include "Dorvex/Elements.h"
#include "Dorvex/WindowAccess.h"
#include "DorvexCore/AppWaits.h"
#include "DorvexCore/ElementPath.h"
#include "platform/Accessibility.h"
#include "platform/types/Json.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace dorvex {

// Texts a searched element's role, title and identifier must contain, ignoring case. An
// absent filter takes no part; an element without the attribute fails a filter that does.
struct ElementFilters {
    std::optional<std::string> role;
    std::optional<std::string> title;
    std::optional<std::string> identifier;
};

// The matches of a search, written as text while they are found: the nodes of a JSON array,
// separated by commas, without the brackets.
struct SearchMatches {
    std::string text;
    size_t count = 0;
};

// Where a tree starts: the element, the path its nodes extend (if any) and what to say; or
// why there is nothing to read.
struct TreeRoot {
    platform::Element element;
    std::optional<ElementPath> path;
    std::string summary;
    std::optional<Failure> failure;
};
// The window the target names, or the app's front window (its root when it has none); an app
// window whose id could not be read has no path.
TreeRoot treeRoot(platform::Platform& platform, const AXReadTarget& target);

// Depth-first search from element (at currentDepth) down to maxDepth, appending the flat node
// of every match to `into` until it holds `limit` nodes. An element that did not match has
// no verdict and no value read. An element that repeats one of its ancestors is skipped, and
// the walk stops when the request's visits are used up (walk.budget).
void collectElements(TreeWalk& walk, const platform::Element& element, int32_t pid,
                     const std::optional<ElementPath>& path, int64_t maxDepth, int64_t currentDepth,
                     const ElementFilters& filters, SearchMatches& into, size_t limit,
                     bool insideSecureField = false);

// One element search as "desktop_find_elements" makes it, over the target the action names
// ("windowId", "appPid", "appBundleId"): the matches, or the failure that answers it (an app
// that did not answer in its waits gives app_not_responding).
struct ElementSearch {
    std::optional<Failure> failure;
    SearchMatches matches;
    bool unproven = false;  // a window's id could not be read, so its matches have no paths
    bool truncated = false; // the visit budget cut the search short
};
ElementSearch searchElements(Driver& driver, const Json& action, const ElementFilters& filters,
                             size_t limit, AppWaits::RequestWaits waits = AppWaits::RequestWaits{});

} // namespace dorvex
