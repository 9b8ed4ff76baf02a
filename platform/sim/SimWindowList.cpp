/*
 * Reads simulated window-server windows from scenario JSON and answers window-list queries over
 * them. `parseWindow` reads and checks one window. `windowRow` renders a window as a dictionary
 * with the real window list's keys. `windowList` picks indices by the option bits and a relative
 * window, then drops desktop elements when asked and windows the timeline has not made present.
 * `findWindow` and `windowAt` scan the front-to-back vector, so the first match found is the
 * frontmost.
 */
#include "platform/sim/SimWindowList.h"

#include "platform/sim/SimElementTree.h"
#include "platform/sim/SimJsonReader.h"

#include <algorithm>
#include <limits>

namespace dorvex::platform::sim {
namespace {

// Bits of the list option. Above, below and including are answered relative to the window number
// passed with them.
constexpr uint32_t onScreenOnlyBit = 1;
constexpr uint32_t aboveBit = 2;
constexpr uint32_t belowBit = 4;
constexpr uint32_t includingBit = 8;
constexpr uint32_t excludeDesktopBit = 16;

Json boundsDictionary(const Rect& rect) {
    return Json{{"X", rect.x}, {"Y", rect.y}, {"Width", rect.width}, {"Height", rect.height}};
}

// Only present windows match, so a window the timeline hides cannot serve as the relative window.
// With duplicate numbers the frontmost present one wins.
std::optional<size_t> indexOf(const std::vector<SimWindow>& windows, uint32_t number) {
    for (size_t i = 0; i < windows.size(); ++i) {
        if (windows[i].present && windows[i].number == number) return i;
    }
    return std::nullopt;
}

// Above and below are relative to one window; the answer always holds on-screen windows only.
std::vector<size_t> relativeIndices(const std::vector<SimWindow>& windows, uint32_t option,
                                    size_t relative) {
    std::vector<size_t> picked;
    for (size_t i = 0; i < windows.size(); ++i) {
        // Lower indices are in front. With [A, B, C] relative to B and above|including, A and B
        // are picked, each only if on screen.
        bool wanted = (i < relative && (option & aboveBit)) ||
                      (i > relative && (option & belowBit)) ||
                      (i == relative && (option & includingBit));
        if (wanted && windows[i].isOnScreen()) picked.push_back(i);
    }
    return picked;
}

} // namespace

SimWindow parseWindow(const Json& value, const std::string& path) {
    ObjectReader reader(value, path);
    SimWindow window;
    // A missing number leaves the field unset, and `windowRow` then writes no number key.
    if (auto number = reader.integer("number", 0, std::numeric_limits<uint32_t>::max())) {
        window.number = static_cast<uint32_t>(*number);
    }
    window.ownerPid = reader.integer("ownerPid", std::numeric_limits<int64_t>::min(),
                                     std::numeric_limits<int64_t>::max());
    window.ownerName = reader.string("ownerName");
    window.title = reader.string("title");
    window.bounds = reader.rect("bounds");
    window.layer = reader.integer("layer", std::numeric_limits<int32_t>::min(),
                                  std::numeric_limits<int32_t>::max());
    window.alpha = reader.number("alpha");
    window.onScreen = reader.boolean("onScreen");
    // Absent alpha, onScreen and layer stay unset. These two get defaults: not a desktop element,
    // resizable.
    window.desktopElement = reader.boolean("desktopElement").value_or(false);
    window.resizable = reader.boolean("resizable").value_or(true);
    // Any hitAreas array, even an empty one, limits hits. An empty list makes `windowAt` skip the
    // window everywhere.
    if (const Json* areas = reader.array("hitAreas")) {
        window.hitAreas.emplace();
        for (size_t i = 0; i < areas->size(); ++i) {
            window.hitAreas->push_back(
                readRect((*areas)[i], reader.pathOf("hitAreas") + "[" + std::to_string(i) + "]"));
        }
    }
    if (const Json* raw = reader.object("rawKeys")) window.rawKeys = *raw;
    window.contentImage = reader.string("contentImage");
    window.appearsAfterMs =
        reader.integer("appearsAfterMs", 0, std::numeric_limits<int64_t>::max());
    window.disappearsAfterMs =
        reader.integer("disappearsAfterMs", 0, std::numeric_limits<int64_t>::max());
    // Equal times are refused too: appearing at 100 and disappearing at 100 fails.
    if (window.appearsAfterMs && window.disappearsAfterMs &&
        *window.disappearsAfterMs <= *window.appearsAfterMs) {
        refuse(reader.pathOf("disappearsAfterMs"), "must be later than appearsAfterMs");
    }
    reader.finish();
    return window;
}

WindowRow windowRow(const SimWindow& window) {
    WindowRow row = Json::object();
    // Each key is written only when its field is set, so an unset field leaves no key at all.
    if (window.number) row["kCGWindowNumber"] = *window.number;
    if (window.ownerPid) row["kCGWindowOwnerPID"] = *window.ownerPid;
    if (window.layer) row["kCGWindowLayer"] = *window.layer;
    if (window.alpha) row["kCGWindowAlpha"] = *window.alpha;
    if (window.onScreen) row["kCGWindowIsOnscreen"] = *window.onScreen;
    if (window.ownerName) row["kCGWindowOwnerName"] = *window.ownerName;
    if (window.title) row["kCGWindowName"] = *window.title;
    if (window.bounds) row["kCGWindowBounds"] = boundsDictionary(*window.bounds);
    // Raw keys are applied last. A null removes a key, even one written above, so
    // {"kCGWindowName": null} drops the title. Any other value adds or replaces its key.
    for (const auto& [key, value] : window.rawKeys.items()) {
        if (value.is_null()) {
            row.erase(key);
        } else {
            row[key] = value;
        }
    }
    return row;
}

std::vector<WindowRow> windowList(const std::vector<SimWindow>& windows, uint32_t option,
                                  uint32_t relativeToWindow) {
    std::vector<size_t> picked;
    // Above or below takes precedence over including. If the relative window is not found, the
    // answer is empty.
    if (option & (aboveBit | belowBit)) {
        std::optional<size_t> relative = indexOf(windows, relativeToWindow);
        if (!relative) return {};
        picked = relativeIndices(windows, option, *relative);
    } else if (option & includingBit) {
        // Including alone answers just that window, without the on-screen test.
        if (std::optional<size_t> only = indexOf(windows, relativeToWindow)) picked = {*only};
    } else {
        for (size_t i = 0; i < windows.size(); ++i) {
            if (!(option & onScreenOnlyBit) || windows[i].isOnScreen()) picked.push_back(i);
        }
    }
    std::vector<WindowRow> rows;
    for (size_t i : picked) {
        // These filters run after picking, so windows that are not present are dropped here, even
        // when they were picked as on-screen neighbours.
        if ((option & excludeDesktopBit) && windows[i].desktopElement) continue;
        if (!windows[i].present) continue; // not yet shown, or taken away, by the timeline
        rows.push_back(windowRow(windows[i]));
    }
    return rows;
}

const SimWindow* findWindow(const std::vector<SimWindow>& windows, uint32_t number) {
    std::optional<size_t> index = indexOf(windows, number);
    return index ? &windows[*index] : nullptr;
}

const SimWindow* windowAt(const std::vector<SimWindow>& windows, Point point,
                          std::optional<int32_t> ownerPid) {
    for (const SimWindow& window : windows) {
        if (!window.present || !window.isVisible() || !window.bounds ||
            !contains(*window.bounds, point))
            continue;
        // The owner filter is applied only when a pid is given.
        if (ownerPid && window.ownerPid != *ownerPid) continue;
        if (window.hitAreas &&
            std::none_of(window.hitAreas->begin(), window.hitAreas->end(),
                         [&](const Rect& area) { return contains(area, point); })) {
            continue;
        }
        return &window;
    }
    return nullptr;
}

} // namespace dorvex::platform::sim
