#pragma once

// The replies of pending "desktop_wait_for" requests, by request id. The main thread checks
// the waits and answers them here; the SIGTERM watcher answers whatever is still pending as
// cancelled. Whoever takes a reply first answers it; the other finds it gone.
#include "Dorvex/ActionResults.h"
#include "Dorvex/Transport.h"

#include <map>
#include <mutex>
#include <string>

namespace dorvex {

class WaitReplies {
public:
    // False (and the reply left open) when a wait of this id is pending or the driver is
    // stopping.
    bool add(const std::string& id, Reply& reply, ActionContext context);
    // Answers a pending wait with its envelope; false when it is no longer pending.
    bool answer(const std::string& id, Json envelope);
    // Answers a pending wait cancelled; false when it is no longer pending.
    bool cancel(const std::string& id);
    // Answers every pending wait cancelled and refuses later ones.
    void cancelAll();
    bool pending(const std::string& id) const;

private:
    struct Entry {
        Reply reply;
        ActionContext context;
    };
    mutable std::mutex lock_; // guards the two below
    std::map<std::string, Entry> entries_;
    bool stopping_ = false;
};

} // namespace dorvex
