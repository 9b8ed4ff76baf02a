#pragma once

// The X server through xcb: the window list (EWMH), RandR monitors, shared-memory captures,
// the pointer and XTest input. One connection, thread-safe as xcb is; the key codes lent to
// symbols the keymap lacks are the only state, kept under a lock.
#include "platform/linux/AtspiAccess.h"
#include "platform/linux/KeySymbols.h"
#include "platform/types/Displays.h"
#include "platform/types/Geometry.h"
#include "platform/types/Windows.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>
#include <xcb/xcb.h>

namespace dorvex::platform::linux_desktop {

// One top-level window as the X server and the window manager describe it.
struct XWindow {
    uint32_t id = 0;      // the client window, the one that carries _NET_WM_PID
    uint32_t frameId = 0; // the window manager's frame around it (the window itself without one)
    std::optional<int32_t> pid;
    std::string title;
    Rect frame;   // the window manager's frame around it, in root coordinates
    Rect client;  // the client window itself, in root coordinates
    Rect content; // the client less the invisible borders it declares (_GTK_FRAME_EXTENTS)
    bool viewable = false;
    int32_t layer = 0;
    bool desktop = false;
    double alpha = 1;
    std::optional<std::string> applicationId; // _GTK_APPLICATION_ID
    bool normal = true;                       // a window an app is used through
};

struct Monitor {
    uint32_t id = 0;
    Rect bounds;
};

class XDisplay {
public:
    XDisplay();
    ~XDisplay();
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;

    bool connected() const { return connection_ != nullptr; }

    // Top-level windows, front to back; nothing when the list cannot be read.
    std::optional<std::vector<XWindow>> windows();
    std::optional<std::vector<WindowRow>> rows(uint32_t option, uint32_t relativeTo);
    std::optional<WindowAtPoint> windowAt(Point point);
    std::optional<int32_t> activePid();

    // Requests to the window manager about a client window (EWMH and ICCCM client messages);
    // true when sent. The window manager carries them out later, or not at all.
    bool requestActivation(uint32_t window);
    bool requestRestack(uint32_t window);
    bool requestIconify(uint32_t window);
    // Moves and/or sizes the window so that its frame, as the window list shows it, takes the
    // place and size given.
    bool requestMoveResize(uint32_t window, std::optional<Point> frameOrigin,
                           std::optional<Size> frameSize);

    std::vector<Monitor> monitors();
    std::optional<Image> captureDisplay(uint32_t id);
    std::optional<Image> captureWindow(uint32_t id);

    std::optional<Point> pointer();
    void movePointer(Point point);
    void button(uint8_t number, bool down);
    // Presses or releases one key, given as a key symbol; false when the keymap lacks it and
    // no spare key code could carry it. A key code lent for a press is given back on release.
    bool key(uint32_t keysym, bool down);
    // Types the symbols in order, each pressed and released (with Shift where the keymap has
    // it shifted); symbols the keymap lacks go through a few spare key codes lent in turn
    // (planTyping) and given back at the end. Answers how many symbols were typed.
    size_t typeSymbols(const std::vector<uint32_t>& keysyms);
    void sync();

private:
    struct Atoms;
    struct Keymap;
    // What a lent key code carried before, to give it back.
    struct Lent {
        uint32_t keycode = 0;
        std::vector<uint32_t> original;
    };
    std::optional<Keymap> readKeymap();
    std::vector<Lent> chooseSpares(const Keymap& keymap, size_t wanted);
    void lend(uint32_t keycode, uint32_t keysym);
    void giveBack(const Lent& lent);
    // Waits until the application with the keyboard focus has read every event sent before:
    // it answers a window-manager ping (_NET_WM_PING) in turn with its input; an application
    // without pings is given a pause.
    void awaitFocusedClient();
    std::optional<uint32_t> pingableFocus();
    void fakeKey(uint32_t keycode, bool down);
    bool sendToWindowManager(uint32_t window, uint32_t type, const std::array<uint32_t, 5>& data);
    std::optional<Image> capture(uint32_t drawable, Rect area);

    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = 0;
    std::unique_ptr<Atoms> atoms_;
    std::mutex keyLock_;
    std::map<uint32_t, Lent> held_; // keysym -> the key code lent for a key held down
    uint32_t pings_ = 0;
};

} // namespace dorvex::platform::linux_desktop
