// "desktop_capture_screen": one display or one window to a PNG file in the capture directory.
#include "Dorvex/ActionHandlers.h"
#include "Dorvex/Displays.h"
#include "Dorvex/Snapshot.h"
#include "DorvexCore/Coercions.h"
#include "DorvexCore/Marks.h"
#include "DorvexCore/ScreenCapture.h"
#include "DorvexOS/Files.h"
#include "DorvexOS/PngEncoder.h"
#include "DorvexOS/Uuid.h"

#include <filesystem>
#include <optional>
#include <variant>

namespace dorvex {
namespace {

namespace fs = std::filesystem;

// What was captured, before it is written.
struct Captured {
    platform::Image image;
    platform::Rect bounds;
    Json windowId = nullptr;
    Json ownerPid = nullptr;
    Json monitorId = nullptr;
};

// A capture, or the failure that ends the request.
using CaptureOutcome = std::variant<Captured, Failure>;

CaptureOutcome captureWindow(platform::Platform& platform, int64_t windowId) {
    // Ids outside the window server's range name no window; asking would wrap them.
    std::optional<uint32_t> number = ScreenCapture::windowNumber(windowId);
    if (!number) return failures::windowBoundsUnavailable();
    auto rows =
        platform.windowServer.copyWindowInfo(platform::WindowListOption::includingWindow, *number);
    if (!rows || rows->empty()) return failures::windowBoundsUnavailable();
    const platform::WindowRow& row = rows->front();
    std::optional<platform::Rect> bounds =
        ScreenCapture::rectFromDictionary(field(row, "kCGWindowBounds"));
    if (!bounds) return failures::windowBoundsUnavailable();
    // Asking for an image of no area would fail for a reason the system does not name.
    if (!(bounds->width > 0 && bounds->height > 0)) {
        return failures::windowHasNoSize(windowId, *bounds);
    }
    std::optional<int64_t> owner = ScreenCapture::ownerPid(row);
    std::optional<platform::Image> image = platform.displays.createWindowImage(*number);
    if (!image) return failures::captureFailed(platform.displays.lastCaptureRefusal());
    return Captured{std::move(*image), *bounds, windowId, owner ? Json(*owner) : Json(nullptr),
                    nullptr};
}

// The display a non-zero "monitorId" names, or the failure.
std::variant<uint32_t, Failure> activeDisplay(platform::Displays& displays, int64_t monitorId) {
    platform::DisplayCountResult count = displays.activeDisplayCount();
    if (count.code != 0) return failures::displayQueryFailed();
    if (monitorId < 0 || monitorId > 0xffffffffLL) return failures::monitorNotFound(monitorId);
    platform::DisplayListResult list = displays.activeDisplayList(count.count);
    if (list.code != 0) return failures::monitorNotFound(monitorId);
    const size_t usable = std::min<size_t>(list.displayIds.size(), count.count);
    for (size_t i = 0; i < usable; ++i) {
        if (list.displayIds[i] == monitorId) return list.displayIds[i];
    }
    return failures::monitorNotFound(monitorId);
}

CaptureOutcome captureDisplay(platform::Displays& displays, const Json& action) {
    std::optional<int64_t> monitorId = intValue(field(action, "monitorId"));
    uint32_t displayId = 0;
    if (!monitorId || *monitorId == 0) {
        displayId = displays.mainDisplayId();
    } else {
        auto chosen = activeDisplay(displays, *monitorId);
        if (auto* refusal = std::get_if<Failure>(&chosen)) return std::move(*refusal);
        displayId = std::get<uint32_t>(chosen);
    }
    platform::Rect bounds = displays.displayBounds(displayId);
    std::optional<platform::Image> image = displays.createDisplayImage(displayId);
    if (!image) return failures::captureFailed(displays.lastCaptureRefusal());
    return Captured{std::move(*image), bounds, nullptr, nullptr, displayId};
}

// Writes the bytes to a new file named by the rule; a name already taken gets a fresh UUID.
std::optional<fs::path> writeNewCaptureFile(const fs::path& directory, int64_t nowMs,
                                            const std::vector<uint8_t>& bytes) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    for (int attempt = 0; attempt < 4; ++attempt) {
        const fs::path file = directory / ScreenCapture::fileName(nowMs, uuid::newUpper());
        switch (files::writeNewFile(file, text)) {
        case files::NewFile::written:
            return file;
        case files::NewFile::exists:
            continue;
        case files::NewFile::failed:
            return std::nullopt;
        }
    }
    return std::nullopt;
}

Json successResult(const fs::path& file, Json layout, const Captured& captured) {
    return Json{{"filePath", file.string()},
                {"displayLayout", std::move(layout)},
                {"bounds", ScreenCapture::rectJson(captured.bounds)},
                {"width", static_cast<int64_t>(captured.image.width)},
                {"height", static_cast<int64_t>(captured.image.height)},
                {"windowId", captured.windowId},
                {"ownerPid", captured.ownerPid},
                {"monitorId", captured.monitorId}};
}

// The interactive elements of a snapshot as marks on the capture, in its pixels, numbered from 1
// in the snapshot's order; those with no pixel in the image are left out.
struct MarkedElements {
    std::vector<Marks::Mark> marks;
    Json list = Json::array();
};

MarkedElements markedElements(const Snapshot::Kept& snapshot, const Captured& captured) {
    MarkedElements marked;
    const auto width = static_cast<int64_t>(captured.image.width);
    const auto height = static_cast<int64_t>(captured.image.height);
    if (!(captured.bounds.width > 0 && captured.bounds.height > 0)) return marked;
    const double scaleX = static_cast<double>(width) / captured.bounds.width;
    const double scaleY = static_cast<double>(height) / captured.bounds.height;
    for (const Snapshot::Line& line : snapshot.lines) {
        if (!line.interactive || !line.frame || line.ref.empty()) continue;
        const platform::Rect pixels{(line.frame->x - captured.bounds.x) * scaleX,
                                    (line.frame->y - captured.bounds.y) * scaleY,
                                    line.frame->width * scaleX, line.frame->height * scaleY};
        std::optional<Marks::Label> box = Marks::clip(pixels, width, height);
        if (!box) continue;
        const auto n = static_cast<int64_t>(marked.marks.size()) + 1;
        marked.marks.push_back(Marks::Mark{
            n, platform::Rect{static_cast<double>(box->x), static_cast<double>(box->y),
                              static_cast<double>(box->width), static_cast<double>(box->height)}});
        Json mark = Json::object();
        mark["n"] = n;
        mark["ref"] = line.ref;
        mark["role"] = line.role;
        mark["name"] = line.name;
        mark["bounds"] =
            Json{{"x", box->x}, {"y", box->y}, {"width", box->width}, {"height", box->height}};
        marked.list.push_back(std::move(mark));
    }
    return marked;
}

std::optional<fs::path> writePng(const fs::path& directory, int64_t nowMs,
                                 const platform::Image& image) {
    std::optional<std::vector<uint8_t>> png =
        png::encodeRgba(image.width, image.height, image.pixels);
    if (!png || png->empty()) return std::nullopt;
    return writeNewCaptureFile(directory, nowMs, *png);
}

} // namespace

Json handleCaptureScreen(Driver& driver, const ActionContext& context, const Json& action) {
    std::optional<int64_t> windowId = intValue(field(action, "windowId"));
    const bool marks = boolValue(field(action, "marks"), false);
    if (marks && !windowId) {
        return context.failure(failures::invalidInput(
            "marks needs a windowId: marks are drawn over a window's elements."));
    }
    // The snapshot first, so the marks show the elements as they were an instant before the
    // image was taken.
    std::optional<TakenSnapshot> snapshot;
    if (marks) {
        Json read = Json{{"windowId", *windowId}};
        if (const Json* depth = field(action, "maxDepth")) read["maxDepth"] = *depth;
        std::variant<TakenSnapshot, Failure> taken = takeSnapshot(driver, read, false);
        if (const auto* refusal = std::get_if<Failure>(&taken)) return context.failure(*refusal);
        snapshot = std::get<TakenSnapshot>(std::move(taken));
    }
    CaptureOutcome outcome = windowId ? captureWindow(driver.platform, *windowId)
                                      : captureDisplay(driver.platform.displays, action);
    if (const auto* refusal = std::get_if<Failure>(&outcome)) return context.failure(*refusal);
    const Captured& captured = std::get<Captured>(outcome);

    // The directory may sit in a shared /tmp: it must be ours, a real directory, and private,
    // so nobody else can plant files or links in it.
    const fs::path& directory = driver.shared.settings.captureDirectory;
    if (!files::ensurePrivateDirectory(directory)) {
        return context.failure(failures::captureDirectoryFailed());
    }
    std::optional<fs::path> file = writePng(directory, driver.nowMs(), captured.image);
    if (!file) return context.failure(failures::encodeFailed());
    Json result = successResult(*file, desktopDisplayLayout(driver.platform.displays), captured);
    if (!snapshot) return context.success("Captured screen image.", std::move(result));
    // The marks go on a copy: the plain capture stays as the window looked.
    MarkedElements marked = markedElements(*snapshot->kept, captured);
    platform::Image copy = captured.image;
    Marks::draw(copy, marked.marks);
    std::optional<fs::path> markedFile = writePng(directory, driver.nowMs(), copy);
    if (!markedFile) return context.failure(failures::encodeFailed());
    result["markedFilePath"] = markedFile->string();
    result["snapshotId"] = snapshot->kept->id;
    const size_t count = marked.marks.size();
    result["marks"] = std::move(marked.list);
    return context.success("Captured screen image with " + std::to_string(count) +
                               " marks of snapshot " + snapshot->kept->id + ".",
                           std::move(result));
}

} // namespace dorvex
