#pragma once

// The CLIPBOARD selection over X11. Reads convert the selection on a connection of their own,
// each wait bounded; a write makes this process the selection's owner, served by a thread with
// its own connection for as long as the binding lives (large content by the INCR protocol),
// and handed to a clipboard manager, where one runs, when it ends.
#include "platform/types/Clipboard.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace dorvex::platform::linux_desktop {

class XClipboard {
public:
    XClipboard();
    ~XClipboard();
    XClipboard(const XClipboard&) = delete;
    XClipboard& operator=(const XClipboard&) = delete;

    ClipboardTypes types();
    ClipboardData data(const std::string& type, size_t maxBytes);
    bool write(const std::vector<ClipboardItem>& items);

private:
    class Reader;
    class Owner;
    std::unique_ptr<Reader> reader_;
    std::unique_ptr<Owner> owner_; // made by the first write
};

} // namespace dorvex::platform::linux_desktop
