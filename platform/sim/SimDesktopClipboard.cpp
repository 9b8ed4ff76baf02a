// The simulated desktop's clipboard: the scenario's items, replaced by writes. The event log
// records what was written and read, but never the content of anything marked concealed, and
// never the content of a read at all.
#include "platform/sim/SimDesktop.h"

#include <algorithm>

namespace dorvex::platform::sim {
namespace {

// Conservative on purpose: any marker, or the password hint whatever its value, keeps the
// text out of the log.
bool marksSecret(const std::vector<ClipboardItem>& items) {
    return std::any_of(items.begin(), items.end(), [](const ClipboardItem& item) {
        return item.type == passwordHintType ||
               std::find(concealedMarkerTypes.begin(), concealedMarkerTypes.end(), item.type) !=
                   concealedMarkerTypes.end();
    });
}

} // namespace

ClipboardKind SimDesktop::clipboardKind() {
    Call call(*this, "clipboardKind", Call::Kind::local);
    return ClipboardKind::pasteboard;
}

ClipboardTypes SimDesktop::clipboardTypes() {
    Call call(*this, "clipboardTypes");
    std::lock_guard lock(mutex_);
    const SimClipboard& clipboard = model_.clipboard;
    if (!clipboard.readable) return {};
    ClipboardTypes listed{true, {}, (generation_ << 32) | clipboard.writes};
    for (const ClipboardItem& item : clipboard.items)
        listed.types.push_back(item.type);
    return listed;
}

ClipboardData SimDesktop::clipboardData(const std::string& type, size_t maxBytes) {
    Call call(*this, "clipboardData");
    ClipboardData data;
    {
        std::lock_guard lock(mutex_);
        const SimClipboard& clipboard = model_.clipboard;
        auto item = std::find_if(clipboard.items.begin(), clipboard.items.end(),
                                 [&](const ClipboardItem& each) { return each.type == type; });
        if (clipboard.readable && item != clipboard.items.end()) {
            data.readable = true;
            data.bytes = item->bytes.substr(0, maxBytes);
            data.complete = item->bytes.size() <= maxBytes;
        }
    }
    recorder_.recordEvent(Json{{"event", "clipboardRead"},
                               {"type", type},
                               {"readable", data.readable},
                               {"bytes", data.bytes.size()}});
    return data;
}

bool SimDesktop::writeClipboard(const std::vector<ClipboardItem>& items) {
    Call call(*this, "writeClipboard");
    bool written = false;
    {
        std::lock_guard lock(mutex_);
        SimClipboard& clipboard = model_.clipboard;
        if (!clipboard.refusesWrites) {
            clipboard.items = items;
            ++clipboard.writes;
            written = true;
        }
    }
    Json line{{"event", "clipboardWrite"}, {"written", written}};
    Json types = Json::array();
    for (const ClipboardItem& item : items)
        types.push_back(item.type);
    line["types"] = std::move(types);
    if (!items.empty()) {
        line["bytes"] = items.front().bytes.size();
        if (marksSecret(items)) {
            line["concealed"] = true;
        } else {
            line["text"] = items.front().bytes;
        }
    }
    recorder_.recordEvent(std::move(line));
    return written;
}

} // namespace dorvex::platform::sim
