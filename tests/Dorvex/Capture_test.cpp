// Screen capture and the display layout, in-process over a small fake desktop: two displays,
// a few window rows, and flat grey images the driver encodes.
#include "Dorvex/Displays.h"
#include "support/FakePlatform.h"
#include "support/InProcessDriver.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <map>
#include <png.h>
#include <regex>
#include <set>
#include <sys/stat.h>
#include <tuple>

namespace dorvex {
namespace {

namespace fs = std::filesystem;

// One fake display. Its bounds are in points; `fallbackPixels` answers when the mode gives no
// pixel size.
struct FakeDisplay {
    platform::Rect bounds;
    std::optional<platform::Size> modePixels; // nothing: the mode cannot be read
    platform::Size fallbackPixels;
};

// A fake display and window server. The displays are listed out of id order, as {2, 1}. Display 1
// is at the origin with a 2880 x 1800 mode. Display 2 lies to its right, 200 points higher, and
// has no readable mode, so only its 1920 x 1080 fallback gives its pixels.
class CapturePlatform : public testing::NoDisplays, public testing::NoWindowServer {
public:
    std::vector<uint32_t> listOrder{2, 1};
    std::map<uint32_t, FakeDisplay> displays{
        {1, {{0, 0, 1440, 900}, platform::Size{2880, 1800}, {1440, 900}}},
        {2, {{1440, -200, 1920, 1080}, std::nullopt, {1920, 1080}}},
    };
    uint32_t mainId = 1;
    int32_t countCode = 0;
    int32_t listCode = 0;
    // When set, the count differs from the list and the list is not cut to the capacity. For
    // example, a count of 1 with the list {2, 1} leaves display 1 listed past the count.
    std::optional<uint32_t> reportedCount; // a count that differs from the list's length
    // Window 42 has an owner and a fractional x, so a test can see both reported as the server
    // gave them.
    std::map<uint32_t, std::vector<platform::WindowRow>> windowRows{
        {42,
         {{{"kCGWindowNumber", 42},
           {"kCGWindowOwnerPID", 501},
           {"kCGWindowBounds", {{"X", 10.5}, {"Y", 20}, {"Width", 300}, {"Height", 200}}}}}},
    };
    bool imagesFail = false;
    platform::CaptureRefusal refusal = platform::CaptureRefusal::unknown;
    bool pixelsShort = false; // a pixel buffer that does not match the image's size
    std::vector<uint32_t> windowsAsked;

    // The count is the list's length unless reportedCount overrides it; countCode is returned
    // whatever the count.
    platform::DisplayCountResult activeDisplayCount() override {
        return {countCode, reportedCount.value_or(static_cast<uint32_t>(listOrder.size()))};
    }
    // The ids are cut to the capacity asked for, except when reportedCount is set. Then the list
    // can be longer than the count the driver was told.
    platform::DisplayListResult activeDisplayList(uint32_t capacity) override {
        std::vector<uint32_t> ids = listOrder;
        if (ids.size() > capacity && !reportedCount) ids.resize(capacity);
        return {listCode, ids};
    }
    platform::Rect displayBounds(uint32_t id) override { return displays.at(id).bounds; }
    uint32_t mainDisplayId() override { return mainId; }
    std::optional<platform::Size> displayModePixelSize(uint32_t id) override {
        return displays.at(id).modePixels;
    }
    platform::Size displayPixelsFallback(uint32_t id) override {
        return displays.at(id).fallbackPixels;
    }
    // Every query must ask for the one window. The window number is recorded so a test can check
    // which ids reached the server; an unknown window gives no list at all.
    std::optional<std::vector<platform::WindowRow>>
    copyWindowInfo(platform::WindowListOption option, uint32_t window) override {
        EXPECT_EQ(option, platform::WindowListOption::includingWindow);
        windowsAsked.push_back(window);
        auto found = windowRows.find(window);
        if (found == windowRows.end()) return std::nullopt;
        return found->second;
    }
    // The image is a quarter of the display's pixel size each way. Display 1 gives 2880 x 1800 / 4
    // = 720 x 450; display 2 falls back to 1920 x 1080 and gives 480 x 270.
    std::optional<platform::Image> createDisplayImage(uint32_t id) override {
        const FakeDisplay& display = displays.at(id);
        platform::Size pixels = display.modePixels.value_or(display.fallbackPixels);
        return image(static_cast<size_t>(pixels.width / 4), static_cast<size_t>(pixels.height / 4));
    }
    // Every window image is 60 x 40, whatever the window's bounds, so a test can tell the image's
    // size from the bounds reported.
    std::optional<platform::Image> createWindowImage(uint32_t) override { return image(60, 40); }
    platform::CaptureRefusal lastCaptureRefusal() override { return refusal; }

private:
    // Flat grey pixels. With pixelsShort the buffer is 4 bytes, one pixel, short of width * height
    // * 4, which the driver must refuse to encode.
    std::optional<platform::Image> image(size_t width, size_t height) {
        if (imagesFail) return std::nullopt;
        std::vector<uint8_t> pixels(width * height * 4 - (pixelsShort ? 4 : 0), 0x80);
        return platform::Image{width, height, std::move(pixels)};
    }
};

// A missing path or a non-directory counts as 0; the error_code form keeps is_directory from
// throwing.
size_t filesIn(const fs::path& directory) {
    std::error_code error;
    if (!fs::is_directory(directory, error)) return 0;
    return static_cast<size_t>(std::distance(fs::directory_iterator(directory), {}));
}

// Decodes the whole file with libpng's simplified API, so a truncated or corrupt PNG gives nothing
// rather than just a header size.
std::optional<std::pair<size_t, size_t>> pngSize(const fs::path& file) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, file.c_str())) return std::nullopt;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    const bool read = png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) != 0;
    if (!read) return std::nullopt;
    return std::pair<size_t, size_t>{image.width, image.height};
}

// Counts every .png anywhere under root; the comparison adds 1 or 0.
size_t pngFilesUnder(const fs::path& root) {
    size_t count = 0;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        count += entry.path().extension() == ".png";
    }
    return count;
}

Json captureAction(Json action) {
    action["actionType"] = "desktop_capture_screen";
    return action;
}

// The platform is declared first, then the facets built from it, then the driver, so each exists
// before the next is built.
class CaptureTest : public ::testing::Test {
protected:
    CapturePlatform platform;
    testing::FakePlatform facets{platform};
    testing::InProcessDriver driver{facets};

    Json capture(Json action) { return driver.execute(captureAction(std::move(action))); }
    // The directory the driver's settings say captures are written to.
    const fs::path& captures() { return driver.shared().settings.captureDirectory; }
};

// Whatever order the displays are listed in, the layout comes out sorted by id. Display 1 takes
// its pixel width from the mode (2880) and display 2 from the fallback (1920). An unreadable count
// gives an empty layout.
TEST_F(CaptureTest, DisplayLayoutIsInIdOrderWithModePixelsOrTheFallback) {
    for (const std::vector<uint32_t>& order : {std::vector<uint32_t>{2, 1}, {1, 2}}) {
        platform.listOrder = order;
        Json layout = desktopDisplayLayout(platform);
        ASSERT_EQ(layout.size(), 2u);
        EXPECT_EQ(layout[0]["monitorId"], 1);
        EXPECT_EQ(layout[0]["pixelWidth"], 2880);
        EXPECT_EQ(layout[0]["pixelHeight"], 1800);
        EXPECT_EQ(layout[1]["monitorId"], 2);
        EXPECT_EQ(layout[1]["bounds"],
                  Json::parse(R"({"x":1440.0,"y":-200.0,"width":1920.0,"height":1080.0})"));
        EXPECT_EQ(layout[1]["pixelWidth"], 1920);
    }
    platform.countCode = -1;
    EXPECT_EQ(desktopDisplayLayout(platform), Json::array());
}

// An absent, zero or non-numeric monitorId captures the main display, and a numeric string is read
// as the id. Each file sits directly in the capture directory and is named capture-<digits>-<eight
// upper-case hex digits>.png. It decodes to the image size traced above.
TEST_F(CaptureTest, CapturesTheNamedOrMainDisplay) {
    struct Case {
        const char* name;
        Json action;
        uint32_t display;
        size_t width;
        size_t height;
    };
    const std::vector<Case> cases = {
        {"no monitorId", Json::object(), 1, 720, 450},
        {"monitorId 0", {{"monitorId", 0}}, 1, 720, 450},
        {"monitorId not a number", {{"monitorId", "second"}}, 1, 720, 450},
        {"second display", {{"monitorId", 2}}, 2, 480, 270},
        {"second display as a string", {{"monitorId", "2"}}, 2, 480, 270},
    };
    const std::regex namePattern("capture-[0-9]+-[0-9A-F]{8}\\.png");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Json answer = capture(c.action);
        ASSERT_EQ(answer["ok"], true) << answer.dump();
        EXPECT_EQ(answer["pathUsed"], "screen_capture");
        EXPECT_EQ(answer["summary"], "Captured screen image.");
        const Json& result = answer["result"];
        EXPECT_EQ(result["monitorId"], c.display);
        EXPECT_TRUE(result["windowId"].is_null());
        EXPECT_TRUE(result["ownerPid"].is_null());
        EXPECT_EQ(result["width"], c.width);
        EXPECT_EQ(result["height"], c.height);
        EXPECT_EQ(result["bounds"]["width"], platform.displays.at(c.display).bounds.width);
        EXPECT_EQ(result["displayLayout"], desktopDisplayLayout(platform));
        const fs::path file = result["filePath"].get<std::string>();
        EXPECT_TRUE(file.is_absolute());
        EXPECT_EQ(file.parent_path(), captures());
        EXPECT_TRUE(std::regex_match(file.filename().string(), namePattern)) << file;
        EXPECT_EQ(pngSize(file), (std::pair<size_t, size_t>{c.width, c.height}));
    }
}

// The window's bounds come from its server row, but width and height are the image's, 60 x 40.
// With the owner pid gone from the row the capture still succeeds with a null ownerPid, and here
// the windowId is given as a string.
TEST_F(CaptureTest, WindowIdWinsOverMonitorIdAndReportsTheOwner) {
    Json answer = capture({{"windowId", 42}, {"monitorId", 2}});
    ASSERT_EQ(answer["ok"], true) << answer.dump();
    const Json& result = answer["result"];
    EXPECT_EQ(result["windowId"], 42);
    EXPECT_EQ(result["ownerPid"], 501);
    EXPECT_TRUE(result["monitorId"].is_null());
    EXPECT_EQ(result["bounds"], Json::parse(R"({"x":10.5,"y":20,"width":300,"height":200})"));
    EXPECT_EQ(result["width"], 60);
    EXPECT_EQ(result["height"], 40);

    platform.windowRows[42][0].erase("kCGWindowOwnerPID");
    answer = capture({{"windowId", "42"}});
    ASSERT_EQ(answer["ok"], true) << answer.dump();
    EXPECT_TRUE(answer["result"]["ownerPid"].is_null());
}

// Only the first row is read for bounds, so the last case fails although its second row is valid.
// Every case gives the same error and writes no file.
TEST_F(CaptureTest, WindowsTheServerDoesNotDescribeAreNotFound) {
    const Json validBounds = {{"X", 0}, {"Y", 0}, {"Width", 10}, {"Height", 10}};
    struct Case {
        const char* name;
        std::optional<std::vector<platform::WindowRow>> rows; // nothing: the list is unreadable
    };
    const std::vector<Case> cases = {
        {"no list", std::nullopt},
        {"no row", std::vector<platform::WindowRow>{}},
        {"no bounds", std::vector<platform::WindowRow>{{{"kCGWindowNumber", 7}}}},
        {"bounds not an object", std::vector<platform::WindowRow>{{{"kCGWindowBounds", "0,0"}}}},
        {"bounds without height",
         std::vector<platform::WindowRow>{
             {{"kCGWindowBounds", {{"X", 0}, {"Y", 0}, {"Width", 10}}}}}},
        {"bounds with a text width",
         std::vector<platform::WindowRow>{
             {{"kCGWindowBounds", {{"X", 0}, {"Y", 0}, {"Width", "10"}, {"Height", 10}}}}}},
        {"only the second row has bounds",
         std::vector<platform::WindowRow>{{{"kCGWindowNumber", 7}},
                                          {{"kCGWindowBounds", validBounds}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Window 7 is reset before each case, so no earlier case's rows remain.
        platform.windowRows.erase(7);
        if (c.rows) platform.windowRows[7] = *c.rows;
        if (!c.rows) platform.windowRows.erase(7);
        Json answer = capture({{"windowId", 7}});
        EXPECT_EQ(answer["ok"], false);
        EXPECT_EQ(answer["status"], "execution_failed");
        EXPECT_EQ(answer["error"],
                  Json::parse(R"({"code":"window_not_found","message":"Window bounds unavailable.",
                                  "retryable":false})"));
    }
    EXPECT_EQ(filesIn(captures()), 0u);
}

// A window of no area (hidden, or still opening) has nothing to capture; saying only that the
// capture failed sent controllers looking for a permission at fault.
TEST_F(CaptureTest, AWindowWithoutSizeIsRefusedSayingSo) {
    // Either side being zero is enough to refuse. The message shows the bounds as "width x height"
    // points, and no file is written.
    for (const auto& [width, height, shown] :
         {std::tuple{0, 0, "0 x 0"}, std::tuple{300, 0, "300 x 0"},
          std::tuple{0, 200, "0 x 200"}}) {
        SCOPED_TRACE(shown);
        platform.windowRows[9] = {
            {{"kCGWindowNumber", 9},
             {"kCGWindowOwnerPID", 501},
             {"kCGWindowBounds", {{"X", 10}, {"Y", 20}, {"Width", width}, {"Height", height}}}}};
        Json answer = capture({{"windowId", 9}});
        EXPECT_EQ(answer["status"], "execution_failed");
        EXPECT_EQ(answer["error"],
                  (Json{{"code", "capture_failed"},
                        {"message", "Failed to capture screen image. Window 9 has no size (" +
                                        std::string(shown) +
                                        " points), so there is nothing to capture: it may be "
                                        "hidden or still opening. List windows again and capture "
                                        "it once it has a size."},
                        {"retryable", false}}));
    }
    EXPECT_EQ(filesIn(captures()), 0u);
}

// Ids beyond 32 bits must not wrap onto a real window (4294967296 + 42 would be window 42).
TEST_F(CaptureTest, WindowIdsOutsideTheServerRangeNameNoWindow) {
    // Ids below zero or above 32 bits are refused before the server is asked, so windowsAsked
    // stays empty. 4294967295 is the largest id that fits, reaches the server, and is not found
    // only because it has no row.
    for (int64_t id : {int64_t{-1}, int64_t{4294967296} + 42, int64_t{-4294967296} + 42}) {
        Json answer = capture({{"windowId", id}});
        EXPECT_EQ(answer["error"]["code"], "window_not_found") << id;
    }
    EXPECT_TRUE(platform.windowsAsked.empty());
    EXPECT_EQ(capture({{"windowId", 4294967295LL}})["error"]["code"], "window_not_found");
    EXPECT_EQ(platform.windowsAsked, std::vector<uint32_t>{4294967295u});
}

// Each case sets up its own platform. A count that cannot be read is reported before the id is
// judged, even for -1. A list that cannot be read makes the display not found rather than a failed
// query. No refusal carries a result or leaves a file.
TEST_F(CaptureTest, DisplayRefusals) {
    struct Case {
        const char* name;
        std::function<void(CapturePlatform&)> setUp;
        Json monitorId;
        const char* status;
        const char* code;
        std::string message;
    };
    const std::string noDisplay = "; nothing was captured.";
    const std::vector<Case> cases = {
        {"count unreadable", [](CapturePlatform& p) { p.countCode = 1001; }, 2, "execution_failed",
         "display_query_failed", "Unable to query displays."},
        {"count unreadable beats a bad id", [](CapturePlatform& p) { p.countCode = 1001; }, -1,
         "execution_failed", "display_query_failed", "Unable to query displays."},
        {"negative id", [](CapturePlatform&) {}, -1, "invalid_request", "monitor_not_found",
         "No display has id -1" + noDisplay},
        {"id beyond 32 bits", [](CapturePlatform&) {}, 4294967296LL, "invalid_request",
         "monitor_not_found", "No display has id 4294967296" + noDisplay},
        {"id beyond 32 bits that would wrap to a display", [](CapturePlatform&) {}, 4294967298LL,
         "invalid_request", "monitor_not_found", "No display has id 4294967298" + noDisplay},
        {"inactive display", [](CapturePlatform&) {}, 3, "invalid_request", "monitor_not_found",
         "No display has id 3" + noDisplay},
        {"list unreadable", [](CapturePlatform& p) { p.listCode = 1001; }, 2, "invalid_request",
         "monitor_not_found", "No display has id 2" + noDisplay},
        {"listed beyond the count", [](CapturePlatform& p) { p.reportedCount = 1; }, 1,
         "invalid_request", "monitor_not_found", "No display has id 1" + noDisplay},
        {"no image", [](CapturePlatform& p) { p.imagesFail = true; }, 2, "execution_failed",
         "capture_failed", "Failed to capture screen image."},
        {"no image of the main display", [](CapturePlatform& p) { p.imagesFail = true; }, 0,
         "execution_failed", "capture_failed", "Failed to capture screen image."},
        {"pixels that do not fill the image", [](CapturePlatform& p) { p.pixelsShort = true; }, 2,
         "execution_failed", "encode_failed", "Failed to encode capture as PNG."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh platform and driver per case, so one case's setUp does not carry into the next.
        CapturePlatform fresh;
        c.setUp(fresh);
        testing::FakePlatform freshFacets(fresh);
        testing::InProcessDriver local(freshFacets);
        Json answer = local.execute(captureAction({{"monitorId", c.monitorId}}));
        EXPECT_EQ(answer["ok"], false);
        EXPECT_EQ(answer["actionType"], "desktop_capture_screen");
        EXPECT_EQ(answer["pathUsed"], "screen_capture");
        EXPECT_EQ(answer["status"], c.status);
        EXPECT_EQ(answer["error"],
                  (Json{{"code", c.code}, {"message", c.message}, {"retryable", false}}));
        EXPECT_FALSE(answer.contains("result"));
        EXPECT_EQ(filesIn(local.shared().settings.captureDirectory), 0u);
    }
}

TEST_F(CaptureTest, WindowImageRefusedByTheSystemIsCaptureFailed) {
    platform.imagesFail = true;
    EXPECT_EQ(capture({{"windowId", 42}})["error"]["code"], "capture_failed");
    EXPECT_EQ(filesIn(captures()), 0u);
}

// A refusal the system explains names what is at fault: the permission to grant, the driver's
// signature, or the window that went away; without a reason the message stays general.
TEST_F(CaptureTest, ARefusalSaysWhichPermissionOrWindowIsAtFault) {
    using platform::CaptureRefusal;
    // Every image fails, so each refusal is tried on a window capture and on the main display. The
    // message always starts with the general sentence, and only a known reason adds to it.
    platform.imagesFail = true;
    struct Case {
        CaptureRefusal refusal;
        const char* named; // a part of the message; nullptr: the general message only
    } cases[] = {
        {CaptureRefusal::unknown, nullptr},
        {CaptureRefusal::screenRecordingDenied, "Screen & System Audio Recording"},
        {CaptureRefusal::missingEntitlement, "signature"},
        {CaptureRefusal::noSuchContent, "no longer on screen"},
        {CaptureRefusal::timedOut, "in time"},
    };
    for (const Case& c : cases) {
        platform.refusal = c.refusal;
        for (const Json& action : {Json{{"windowId", 42}}, Json::object()}) {
            SCOPED_TRACE(action.dump());
            const Json error = capture(action)["error"];
            EXPECT_EQ(error["code"], "capture_failed");
            const std::string message = error["message"].get<std::string>();
            // rfind from position 0 finds the text only at the start, so this checks the message
            // begins with it.
            EXPECT_EQ(message.rfind("Failed to capture screen image.", 0), 0u);
            if (c.named) {
                EXPECT_NE(message.find(c.named), std::string::npos) << message;
            } else {
                EXPECT_EQ(message, "Failed to capture screen image.");
            }
        }
    }
}

// A driver whose captures go to `relative` under its own directory.
testing::InProcessDriver::SettingsChange capturesAt(fs::path relative) {
    // `relative` is captured by value and joined to the root the driver passes in, which is its
    // own directory.
    return [relative](ProcessSettings& settings, const fs::path& root) {
        settings.captureDirectory = root / relative;
    };
}

// The directory may live in a shared /tmp: it is used only when it is this user's own real
// directory, so nobody can redirect captures through a planted link.
TEST_F(CaptureTest, UnusableCaptureDirectoryIsAnIoFailure) {
    // Three ways the directory is unusable: a file stands in its place, a link points to another
    // directory, or a file sits where a parent directory should be. Each is planted after the
    // driver is built and before it captures. Each must give io_failed and leave no PNG anywhere
    // under the root.
    struct Case {
        const char* name;
        const char* directory; // under the driver's own directory
        std::function<void(const fs::path& root)> plant;
    };
    const std::vector<Case> cases = {
        {"a file in its place", "nubo-desktop-captures",
         [](const fs::path& root) { std::ofstream(root / "nubo-desktop-captures") << "x"; }},
        {"a link to another directory", "nubo-desktop-captures",
         [](const fs::path& root) {
             fs::create_directory(root / "elsewhere");
             fs::create_directory_symlink(root / "elsewhere", root / "nubo-desktop-captures");
         }},
        {"temporary directory below a file", "plain/deeper/nubo-desktop-captures",
         [](const fs::path& root) { std::ofstream(root / "plain") << "x"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::InProcessDriver local(facets, capturesAt(c.directory));
        const fs::path root = local.directory().path();
        c.plant(root);
        Json answer = local.execute(captureAction(Json::object()));
        EXPECT_EQ(answer["status"], "execution_failed");
        EXPECT_EQ(answer["error"], Json::parse(R"({"code":"io_failed",
            "message":"Failed to create capture directory.","retryable":false})"));
        EXPECT_EQ(pngFilesUnder(root), 0u);
    }
}

// The missing a and b are created on the way. Masking with 0077 checks that neither group nor
// others have any permission on the capture directory.
TEST_F(CaptureTest, CreatesAPrivateDirectoryWithMissingParents) {
    testing::InProcessDriver nested(facets, capturesAt("a/b/nubo-desktop-captures"));
    Json answer = nested.execute(captureAction(Json::object()));
    ASSERT_EQ(answer["ok"], true) << answer.dump();
    const fs::path directory = nested.directory().path() / "a" / "b" / "nubo-desktop-captures";
    EXPECT_EQ(fs::path(answer["result"]["filePath"].get<std::string>()).parent_path(), directory);
    struct stat status {};
    ASSERT_EQ(::stat(directory.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0077, 0u);
}

// The clock is fixed, so all 20 captures fall in the same millisecond and carry the same time in
// their names. Only the hex part can tell them apart, and 20 distinct paths with 20 files show
// none was overwritten.
TEST_F(CaptureTest, CapturesWithinOneMillisecondGetDistinctFiles) {
    driver.driver().now = [] {
        return std::chrono::system_clock::time_point(std::chrono::milliseconds(1765324800123));
    };
    std::set<std::string> paths;
    for (int i = 0; i < 20; ++i) {
        Json answer = capture(Json::object());
        ASSERT_EQ(answer["ok"], true);
        const std::string path = answer["result"]["filePath"];
        EXPECT_THAT(path, ::testing::HasSubstr("capture-1765324800123-"));
        paths.insert(path);
    }
    EXPECT_EQ(paths.size(), 20u);
    EXPECT_EQ(filesIn(captures()), 20u);
}

} // namespace
} // namespace dorvex
