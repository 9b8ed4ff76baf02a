// Pointer gestures on real GTK apps through XTest: a wheel scroll moves a long list, a drag moves
// a slider, a double click selects a word. Each app is the test's own (LaunchedApp).
#include "linux/LaunchedApp.h"
#include "linux/RealDesktop.h"
#include "support/DriverProcess.h"
#include "support/Scenarios.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace dorvex::testing {
namespace {

using namespace std::chrono_literals;

bool says(const Json& node, const std::string& text) {
    return node.value("title", Json()) == text || node.value("valuePreview", Json()) == text;
}

// A gesture at global points, turned into the window's own coordinates.
Json gesture(DriverProcess& driver, const Json& window, Json fields) {
    const Json& b = window["bounds"];
    const double left = b["X"].get<double>();
    const double top = b["Y"].get<double>();
    Json action{{"actionType", "desktop_send_input"},
                {"coordinateSpace", "window"},
                {"windowId", window["windowId"]}};
    for (const char* key : {"x", "toX"}) {
        if (fields.contains(key)) fields[key] = std::lround(fields[key].get<double>() - left);
    }
    for (const char* key : {"y", "toY"}) {
        if (fields.contains(key)) fields[key] = std::lround(fields[key].get<double>() - top);
    }
    action.update(fields);
    return driver.execute(action);
}

double centreY(const Json& node) {
    return node["bounds"]["y"].get<double>() + node["bounds"]["height"].get<double>() / 2;
}

// The app brought to the front; null if it never comes.
Json inFront(DriverProcess& driver, int32_t pid) {
    return waitFor(
        [&]() -> Json {
            Json answer = driver.execute({{"actionType", "desktop_activate_app"}, {"appPid", pid}});
            return answer["ok"] == true ? answer : Json();
        },
        15s);
}

class Pointer : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr ||
            std::getenv("DORVEX_TEST_FACTORY_PID") == nullptr) {
            GTEST_SKIP() << "no desktop: run through scripts/linux-desktop.sh";
        }
    }
};

TEST_F(Pointer, TheWheelScrollsALongListAndTheTreeFollows) {
    std::vector<std::string> argv{"zenity",       "--list",       "--title=Dorvex rows",
                                  "--column=Row", "--height=300", "--width=300"};
    for (int i = 1; i <= 200; ++i) {
        char row[16];
        std::snprintf(row, sizeof row, "row-%03d", i);
        argv.emplace_back(row);
    }
    LaunchedApp app(argv);
    DriverProcess driver(onLinux());
    Json window = windowOf(driver, app.pid());
    ASSERT_FALSE(window.is_null());
    Json first = nodeWhere(
        driver, window, [](const Json& n) { return says(n, "row-001") && n.contains("bounds"); });
    ASSERT_FALSE(first.is_null());
    // The test desktop places this list clear of the other windows; should one still cover a
    // point, the scroll is refused with nothing turned, and the next point is tried.
    Json scrolled = Json::object();
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    for (int row = 1; scrolled.value("ok", false) != true; row = row % 4 + 1) {
        if (std::chrono::steady_clock::now() > deadline) break;
        if (row == 1) std::this_thread::sleep_for(200ms); // until openbox raises it
        char name[16];
        std::snprintf(name, sizeof name, "row-%03d", row);
        Json cell = nodeWhere(driver, window,
                              [&](const Json& n) { return says(n, name) && n.contains("bounds"); });
        if (cell.is_null()) continue;
        for (double part : {0.1, 0.3, 0.5, 0.7, 0.9}) {
            scrolled = gesture(driver, window,
                               {{"mode", "scroll"},
                                {"x", cell["bounds"]["x"].get<double>() +
                                          cell["bounds"]["width"].get<double>() * part},
                                {"y", centreY(cell)},
                                {"deltaY", 10}});
            if (scrolled["ok"] == true) break;
            ASSERT_EQ(scrolled["error"]["code"], "target_occluded") << scrolled.dump();
        }
    }
    ASSERT_EQ(scrolled["ok"], true) << scrolled.dump();
    EXPECT_EQ(scrolled["result"]["deltaY"], 10);
    // The first row moves up (out of view); the list's rows are read where they now are.
    Json moved = nodeWhere(driver, window, [&](const Json& n) {
        // A row scrolled out of view may come without bounds: it has moved too.
        if (!says(n, "row-001")) return false;
        return !n.contains("bounds") ||
               n["bounds"]["y"].get<double>() < first["bounds"]["y"].get<double>() - 20;
    });
    EXPECT_FALSE(moved.is_null()) << "the first row never moved up";
}

TEST_F(Pointer, ADragMovesASlider) {
    LaunchedApp app({"zenity", "--scale", "--title=Level", "--min-value=0", "--max-value=100",
                     "--value=0", "--width=400"});
    DriverProcess driver(onLinux());
    Json window = windowOf(driver, app.pid());
    ASSERT_FALSE(window.is_null());
    Json slider = nodeWhere(driver, window, [](const Json& n) { return n["role"] == "AXSlider"; });
    ASSERT_FALSE(slider.is_null());
    ASSERT_FALSE(inFront(driver, app.pid()).is_null());
    const Json& b = slider["bounds"];
    const double y = centreY(slider);
    // GTK jumps a slider to a clicked point with the primary button too, so starting at the
    // knob's end and dropping near the far end leaves a high value either way.
    Json dragged = gesture(driver, window,
                           {{"mode", "drag"},
                            {"x", b["x"].get<double>() + 6},
                            {"y", y},
                            {"toX", b["x"].get<double>() + b["width"].get<double>() * 0.8},
                            {"toY", y},
                            {"durationMs", 300}});
    ASSERT_EQ(dragged["ok"], true) << dragged.dump();
    Json high = nodeWhere(driver, window, [](const Json& n) {
        if (n["role"] != "AXSlider" || !n.contains("valuePreview")) return false;
        const Json& v = n["valuePreview"];
        const double value = v.is_number()   ? v.get<double>()
                             : v.is_string() ? std::atof(v.get<std::string>().c_str())
                                             : 0;
        return value >= 50;
    });
    EXPECT_FALSE(high.is_null()) << nodeWhere(driver, window, [](const Json& n) {
                                        return n["role"] == "AXSlider";
                                    }).dump();
}

TEST_F(Pointer, ADoubleClickSelectsAWordThatTypingReplaces) {
    LaunchedApp app({"zenity", "--entry", "--title=Words", "--text=Words",
                     "--entry-text=alpha bravo charlie", "--width=400"});
    DriverProcess driver(onLinux());
    Json window = windowOf(driver, app.pid());
    ASSERT_FALSE(window.is_null());
    Json field = nodeWhere(driver, window, [](const Json& n) {
        return n["role"] == "AXTextField" && says(n, "alpha bravo charlie");
    });
    ASSERT_FALSE(field.is_null());
    // In front, so no other test window covers the word and the keys reach it.
    ASSERT_FALSE(inFront(driver, app.pid()).is_null());
    // GTK on Xvfb now and then takes the two clicks of a double click as two single clicks
    // (the caret lands in the word, nothing is selected); the text is put back and the
    // gesture tried again, up to five times.
    Json replaced;
    for (int attempt = 0; attempt < 5 && replaced.is_null(); ++attempt) {
        if (attempt > 0) {
            Json reset = driver.execute({{"actionType", "desktop_set_element_value"},
                                         {"elementPath", field["path"]},
                                         {"value", "alpha bravo charlie"}});
            ASSERT_EQ(reset["ok"], true) << reset.dump();
        }
        // A first click gives the field the keyboard; the wait past the double-click interval
        // keeps it from counting as the start of the double click. The window is brought
        // forward before each click: another test window can come over it meanwhile, and the
        // click is then refused as occluded (nothing posted) and tried again.
        ASSERT_FALSE(inFront(driver, app.pid()).is_null());
        Json focused = gesture(driver, window,
                               {{"mode", "mouse_click"},
                                {"x", field["bounds"]["x"].get<double>() +
                                          field["bounds"]["width"].get<double>() - 10},
                                {"y", centreY(field)}});
        if (focused["ok"] != true) {
            ASSERT_EQ(focused["error"]["code"], "target_occluded") << focused.dump();
            continue;
        }
        std::this_thread::sleep_for(700ms);
        ASSERT_FALSE(inFront(driver, app.pid()).is_null());
        // On the first word, a few points in from the field's left edge.
        Json clicked = gesture(driver, window,
                               {{"mode", "mouse_click"},
                                {"x", field["bounds"]["x"].get<double>() + 14},
                                {"y", centreY(field)},
                                {"clickCount", 2}});
        if (clicked["ok"] != true) {
            ASSERT_EQ(clicked["error"]["code"], "target_occluded") << clicked.dump();
            continue;
        }
        EXPECT_EQ(clicked["result"]["clickCount"], 2);
        Json typed = waitFor([&]() -> Json {
            Json answer = driver.execute({{"actionType", "desktop_send_input"},
                                          {"mode", "text"},
                                          {"text", "ZULU"},
                                          {"expectedFrontmostPid", app.pid()}});
            return answer["ok"] == true ? answer : Json();
        });
        ASSERT_FALSE(typed.is_null());
        replaced = nodeWhere(
            driver, window,
            [](const Json& n) {
                return n["role"] == "AXTextField" && says(n, "ZULU bravo charlie");
            },
            3s);
    }
    EXPECT_FALSE(replaced.is_null()) << nodeWhere(driver, window, [](const Json& n) {
                                            return n["role"] == "AXTextField";
                                        }).dump();
}

} // namespace
} // namespace dorvex::testing
