/*
 * Keeps the reply and context of each pending wait in one map by request id, under one mutex, and
 * lets exactly one caller answer each: answer and cancel remove the entry while locked and write
 * the reply only after unlocking, so a second taker finds nothing and gets false. cancelAll sets
 * stopping_ and empties the map in a single locked step, so any later add is refused.
 */
#include "Dorvex/WaitReplies.h"

#include <optional>
#include <vector>

namespace dorvex {

bool WaitReplies::add(const std::string& id, Reply& reply, ActionContext context) {
    std::lock_guard guard(lock_);
    if (stopping_ || entries_.count(id) > 0) return false;
    // The reply is moved out of the caller only here; on a refusal the caller still holds it and
    // must answer it itself.
    entries_.emplace(id, Entry{std::move(reply), std::move(context)});
    return true;
}

bool WaitReplies::answer(const std::string& id, Json envelope) {
    std::optional<Entry> entry;
    {
        std::lock_guard guard(lock_);
        auto found = entries_.find(id);
        if (found == entries_.end()) return false;
        entry.emplace(std::move(found->second));
        entries_.erase(found);
    }
    // Written outside the lock: a line may be large, and the transport has its own.
    std::move(entry->reply).result(std::move(envelope));
    return true;
}

bool WaitReplies::cancel(const std::string& id) {
    std::optional<Entry> entry;
    {
        std::lock_guard guard(lock_);
        auto found = entries_.find(id);
        if (found == entries_.end()) return false;
        entry.emplace(std::move(found->second));
        entries_.erase(found);
    }
    std::move(entry->reply).result(entry->context.failure(failures::waitCancelled()));
    return true;
}

void WaitReplies::cancelAll() {
    std::map<std::string, Entry> taken;
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
        // Swapping under the lock lets every taken reply be written after the lock is released.
        taken.swap(entries_);
    }
    for (auto& [id, entry] : taken)
        std::move(entry.reply).result(entry.context.failure(failures::waitCancelled()));
}

bool WaitReplies::pending(const std::string& id) const {
    std::lock_guard guard(lock_);
    return entries_.count(id) > 0;
}

} // namespace dorvex
