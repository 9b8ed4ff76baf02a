// Typed text on a real X11 desktop arrives whole: characters the keymap lacks go through key
// codes lent for a moment, and a text answered as typed is the text the application shows.
#include "linux/LaunchedApp.h"
#include "linux/RealDesktop.h"
#include "support/DriverProcess.h"
#include "support/Scenarios.h"

#include <chrono>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

namespace dorvex::testing {
namespace {

using namespace std::chrono_literals;

// A code point of the Basic Multilingual Plane beyond U+07FF as UTF-8.
std::string utf8Of(char32_t c) {
    return {static_cast<char>(0xe0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3f)),
            static_cast<char>(0x80 | (c & 0x3f))};
}

size_t codePoints(const Json& text) {
    if (!text.is_string()) return 0;
    size_t count = 0;
    for (char byte : text.get<std::string>())
        count += (static_cast<unsigned char>(byte) & 0xc0) != 0x80 ? 1 : 0;
    return count;
}

// Types once the window manager has given zenity the keyboard; until then the driver refuses
// and types nothing.
Json typeText(DriverProcess& driver, int32_t pid, const std::string& text) {
    Json last;
    Json typed = waitFor([&]() -> Json {
        last = driver.execute({{"actionType", "desktop_send_input"},
                               {"mode", "text"},
                               {"text", text},
                               {"expectedFrontmostPid", pid}});
        if (errorCode(last) != "target_missing") return last;
        // The desktop's own apps may still be coming up and take the focus: click again.
        clickEntry(driver, pid);
        return Json();
    });
    return typed.is_null() ? last : typed;
}

TEST(TypedTextOnX11, ThreeHundredCjkCharactersThenACyrillicWordAllArrive) {
    if (std::getenv("DISPLAY") == nullptr || std::getenv("DORVEX_TEST_FACTORY_PID") == nullptr) {
        GTEST_SKIP() << "no desktop: run through scripts/linux-desktop.sh";
    }
    LaunchedApp app({"zenity", "--entry", "--title=Typed", "--entry-text="});
    const auto pid = static_cast<int32_t>(app.pid());
    DriverProcess driver(onLinux());
    Json window = windowOf(driver, pid);
    ASSERT_FALSE(window.is_null()) << "zenity's window never showed";
    ASSERT_FALSE(
        waitFor([&] { return entryText(driver, window).is_null() ? Json() : Json(1); }).is_null());

    Json clicked = clickEntry(driver, pid);
    ASSERT_EQ(clicked["ok"], true) << clicked.dump();

    // 300 different characters: far more than the keymap has spare key codes.
    std::string cjk;
    for (char32_t c = U'\u4e00'; c < U'\u4e00' + 300; ++c)
        cjk += utf8Of(c);
    Json typed = typeText(driver, pid, cjk);
    ASSERT_EQ(typed["ok"], true) << typed.dump().substr(0, 400);
    EXPECT_EQ(typed["result"]["textLength"], 300);
    Json shown = shownOnceItIs(driver, window, cjk);
    EXPECT_EQ(shown, cjk) << "shown " << codePoints(shown) << " characters";

    // Afterwards the key codes are free again: a word of another script arrives too.
    const std::string word = "\u043f\u0440\u0438\u0432\u0435\u0442";
    Json second = typeText(driver, pid, word);
    ASSERT_EQ(second["ok"], true) << second.dump();
    EXPECT_EQ(second["result"]["textLength"], 6);
    EXPECT_EQ(shownOnceItIs(driver, window, cjk + word), cjk + word);
}

} // namespace
} // namespace dorvex::testing
