#pragma once

// The system clipboard (macOS: the general pasteboard; X11: the CLIPBOARD selection).
#include "platform/types/Clipboard.h"

#include <cstddef>
#include <string>
#include <vector>

namespace dorvex::platform {

class Clipboard {
public:
    virtual ~Clipboard() = default;

    virtual ClipboardKind clipboardKind() = 0;
    // The types present, without reading any of their content.
    virtual ClipboardTypes clipboardTypes() = 0;
    // The bytes of one type, at most maxBytes of them.
    virtual ClipboardData clipboardData(const std::string& type, size_t maxBytes) = 0;
    // Replaces the clipboard's content with these items at once; false when the system
    // refused it (nothing is on the clipboard from this write then).
    virtual bool writeClipboard(const std::vector<ClipboardItem>& items) = 0;
};

} // namespace dorvex::platform
