#pragma once

// Snapshots of a window for agents, and the refs they hand out: a ref is accepted wherever an
// element path is, and stands for the path the snapshot proved.
#include "Dorvex/ActionResults.h"
#include "Dorvex/Driver.h"
#include "DorvexCore/Snapshot.h"
#include "platform/types/Json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace dorvex {

// A snapshot just taken and kept in the driver's store.
struct TakenSnapshot {
    const Snapshot::Kept* kept = nullptr;
    int32_t pid = 0;
    std::optional<int64_t> windowId;
    bool cut = false;    // the visit budget cut the walk short
    std::string summary; // "window 217", or "app 501" for an app without windows
    std::string since;   // the "since" snapshot's id, when one was asked for
    // The lines of the "since" snapshot, when one was asked for (copied before the store may
    // drop it).
    std::optional<std::vector<Snapshot::Line>> before;
};

// Reads the window the action names ("windowId", "appPid", "appBundleId", "maxDepth", and
// "since" when `withSince`) and keeps its snapshot, or the failure that answers the request.
std::variant<TakenSnapshot, Failure> takeSnapshot(Driver& driver, const Json& action,
                                                  bool withSince);

// The path of the action's "ref" when it has one: nothing without a "ref", else its path or
// why it is refused (a malformed ref, one of an older snapshot, one never handed out, or a
// "ref" given along with `otherKey`).
std::optional<std::variant<std::vector<std::string>, Failure>>
refPath(const Driver& driver, const Json& action, const char* otherKey);

} // namespace dorvex
