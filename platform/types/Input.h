#pragma once

// Synthesized input events.
#include <cstdint>
#include <memory>

namespace dorvex::platform {

// An event created by the binding and posted by it; opaque to the driver.
struct Event {
    std::shared_ptr<void> handle;
    explicit operator bool() const { return handle != nullptr; }
};

enum class MouseEventType : uint32_t {
    leftMouseDown = 1,
    leftMouseUp = 2,
    rightMouseDown = 3,
    rightMouseUp = 4,
    mouseMoved = 5,
    otherMouseDown = 25,
    otherMouseUp = 26,
};

enum class MouseButton : uint32_t { left = 0, right = 1, center = 2 };

// The desktop posted keys arrive at, which decides what a chord does there: on macOS the flags
// press the keys they name; on an X11 desktop command is pressed as Control, and other
// shortcuts quit, close or switch applications.
enum class KeyboardDesktop : uint32_t { macos = 0, x11 = 1 };

} // namespace dorvex::platform
