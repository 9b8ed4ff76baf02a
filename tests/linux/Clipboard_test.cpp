// The clipboard on a real X11 desktop: text copied in a GTK entry is read through the driver,
// text the driver writes is pasted into one, and another client (xclip) pastes a megabyte the
// driver serves by INCR, sees a concealed write's hint, and serves a large copy the driver
// reads by INCR.
#include "LaunchedApp.h"
#include "RealDesktop.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <unistd.h>

namespace dorvex::testing {
namespace {

using namespace std::chrono_literals;

// A key chord for zenity once it has the keyboard; clicks its entry again while it has not.
Json chord(DriverProcess& driver, int32_t pid, const Json& window, const std::string& key) {
    Json last;
    Json sent = waitFor([&]() -> Json {
        last = driver.execute({{"actionType", "desktop_send_input"},
                               {"mode", "keystroke"},
                               {"key", key},
                               {"expectedFrontmostPid", pid}});
        if (last["ok"] == true) return last;
        // Another test window may have the front: zenity is brought forward, and its entry
        // clicked so it has the keyboard.
        driver.execute({{"actionType", "desktop_activate_app"}, {"appPid", pid}});
        clickEntry(driver, window);
        return Json();
    });
    return sent.is_null() ? last : sent;
}

// What a command prints, whole (the second: whether it exited 0).
std::pair<std::string, bool> output(const std::string& command) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe) return {"", false};
    std::string text;
    std::array<char, 65536> buffer{};
    while (size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe.get()))
        text.append(buffer.data(), n);
    const int status = ::pclose(pipe.release());
    return {text, status == 0};
}

bool haveXclip() {
    return output("command -v xclip >/dev/null && echo yes").first == "yes\n";
}

Json readClipboard(DriverProcess& driver) {
    return driver.execute({{"actionType", "desktop_read_clipboard"}});
}

class ClipboardOnX11 : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr ||
            std::getenv("DORVEX_TEST_FACTORY_PID") == nullptr) {
            GTEST_SKIP() << "no desktop: run through scripts/linux-desktop.sh";
        }
    }
};

// GTK's own copy is read through the driver, and what the driver writes is what GTK pastes.
TEST_F(ClipboardOnX11, TextCopiedInAGtkEntryIsReadAndTextWrittenIsPastedIntoOne) {
    LaunchedApp app({"zenity", "--entry", "--title=Clipboard", "--entry-text=Copied in GTK 42"});
    const auto pid = static_cast<int32_t>(app.pid());
    DriverProcess driver(onLinux());
    Json window = windowOf(driver, pid);
    ASSERT_FALSE(window.is_null()) << "zenity's window never showed";
    ASSERT_FALSE(waitFor([&] {
                     return entryText(driver, window) == "Copied in GTK 42" ? Json(1) : Json();
                 }).is_null());
    Json clicked = clickEntry(driver, window);
    ASSERT_EQ(clicked["ok"], true) << clicked.dump();

    // Copy in GTK: select all, then ctrl+c; GTK owns the selection and the driver reads it.
    // The keys are pressed again while the copy has not arrived (the click that focused the
    // entry may land after the first ones).
    Json read = waitFor([&]() -> Json {
        chord(driver, pid, window, "ctrl+a");
        chord(driver, pid, window, "ctrl+c");
        std::this_thread::sleep_for(300ms);
        Json answer = readClipboard(driver);
        return answer["result"].value("text", Json()) == "Copied in GTK 42" ? answer : Json();
    });
    ASSERT_FALSE(read.is_null()) << readClipboard(driver).dump();
    EXPECT_EQ(read["result"]["concealed"], false);
    EXPECT_EQ(read["result"]["textType"], "UTF8_STRING") << read.dump();

    // Paste what the driver wrote over the entry's text.
    const std::string written = "Pasted by Dorvex \u00fc\u20ac";
    Json write = driver.execute({{"actionType", "desktop_write_clipboard"}, {"text", written}});
    ASSERT_EQ(write["ok"], true) << write.dump();
    ASSERT_EQ(chord(driver, pid, window, "ctrl+a")["ok"], true);
    ASSERT_EQ(chord(driver, pid, window, "ctrl+v")["ok"], true);
    Json pasted =
        waitFor([&] { return entryText(driver, window) == written ? Json(1) : Json(); }, 20s);
    EXPECT_FALSE(pasted.is_null()) << "the entry shows " << entryText(driver, window).dump();
    // The driver reads its own content back through the selection too.
    EXPECT_EQ(readClipboard(driver)["result"]["text"], written);
}

TEST_F(ClipboardOnX11, AnotherClientPastesAMegabyteWholeAndSeesTheConcealedHint) {
    if (!haveXclip()) GTEST_SKIP() << "xclip is not installed (scripts/setup.sh installs it)";
    DriverProcess driver(onLinux());
    // A megabyte of varied lines: far past one request, so it goes by INCR.
    std::string big;
    for (int line = 0; big.size() < (size_t{1} << 20); ++line)
        big += "line " + std::to_string(line) + " \u00e9\u4e2d\n";
    Json write = driver.execute({{"actionType", "desktop_write_clipboard"}, {"text", big}});
    ASSERT_EQ(write["ok"], true) << write.dump().substr(0, 300);
    const auto start = std::chrono::steady_clock::now();
    auto [pasted, exited] = output("timeout 20 xclip -o -selection clipboard -t UTF8_STRING");
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(exited);
    EXPECT_EQ(pasted.size(), big.size());
    EXPECT_TRUE(pasted == big) << "the pasted megabyte differs from what was written";
    std::printf("[ figure ] a %zu-byte paste by INCR took %lld ms\n", big.size(),
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));

    const std::string secret = "hunter2-on-x11";
    write = driver.execute(
        {{"actionType", "desktop_write_clipboard"}, {"text", secret}, {"concealed", true}});
    ASSERT_EQ(write["ok"], true) << write.dump();
    EXPECT_EQ(output("timeout 5 xclip -o -selection clipboard -t x-kde-passwordManagerHint").first,
              "secret");
    const std::string targets = output("timeout 5 xclip -o -selection clipboard -t TARGETS").first;
    EXPECT_NE(targets.find("x-kde-passwordManagerHint"), std::string::npos) << targets;
    // The driver, reading through the selection as any client, keeps it secret.
    Json read = readClipboard(driver);
    EXPECT_EQ(read["result"]["concealed"], true) << read.dump();
    EXPECT_EQ(read.dump().find(secret), std::string::npos);
    driver.closeInput();
    EXPECT_EQ(driver.waitExit(), 0);
    EXPECT_EQ(driver.standardError(), "");
}

TEST_F(ClipboardOnX11, ALargeCopyOfAnotherClientIsReadByIncrUpToTheBound) {
    if (!haveXclip()) GTEST_SKIP() << "xclip is not installed (scripts/setup.sh installs it)";
    // xclip, in the foreground, serves two megabytes (by INCR) until the test ends.
    std::string file = (std::filesystem::temp_directory_path() / "dorvex-clip-XXXXXX").string();
    const int fd = ::mkstemp(file.data());
    ASSERT_GE(fd, 0);
    const std::string block(2 << 20, 'q');
    ASSERT_EQ(::write(fd, block.data(), block.size()), static_cast<ssize_t>(block.size()));
    ::close(fd);
    LaunchedApp xclip(
        {"xclip", "-quiet", "-i", "-selection", "clipboard", "-t", "UTF8_STRING", file});
    DriverProcess driver(onLinux());
    Json read = waitFor([&]() -> Json {
        Json answer = readClipboard(driver);
        return answer["result"].value("truncated", false) ? answer : Json();
    });
    ::unlink(file.c_str());
    ASSERT_FALSE(read.is_null()) << readClipboard(driver).dump().substr(0, 300);
    EXPECT_EQ(read["result"]["text"].get<std::string>(), block.substr(0, 1 << 20));
    EXPECT_EQ(read["result"]["textType"], "UTF8_STRING");
}

} // namespace
} // namespace dorvex::testing
