#pragma once

// The rules of bringing an app to the front and of changing a window: reading the request,
// waiting (bounded) for the desktop to show the change, and saying which requested change the
// window did not take. The desktop's answers come in as values and callables.
#include "platform/types/Geometry.h"
#include "platform/types/Json.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace dorvex::WindowControl {

// How long an activation is waited for, in milliseconds.
inline constexpr int64_t defaultActivationTimeoutMs = 2000;
inline constexpr int64_t maxActivationTimeoutMs = 10'000;
// How long a window change is given to show in the window list: a window manager applies it
// asynchronously.
inline constexpr int64_t settleTimeoutMs = 1000;
// Between two reads of a wait: at most 50 reads a second.
inline constexpr double pollIntervalSeconds = 0.02;
// Points a read-back may differ from the request by and still count as taken (rounding).
inline constexpr double tolerance = 1.0;

// "timeout" of an activation: the default when absent or null; a whole number of milliseconds
// from 0 to the maximum; otherwise why not.
std::variant<int64_t, std::string> activationTimeout(const Json* value);

struct PollOutcome {
    bool met = false;
    int64_t elapsedMs = 0;
};

// Asks `met` until it answers true or `timeoutMs` have passed on `uptime` (seconds), pausing
// with `sleep` (seconds) between asks. Asks at least once, and once more at the deadline.
PollOutcome pollUntil(const std::function<bool()>& met, int64_t timeoutMs,
                      const std::function<double()>& uptime,
                      const std::function<void(double)>& sleep);

// The changes a request asks of a window.
struct WindowChange {
    bool raise = false;
    std::optional<platform::Point> position;
    std::optional<platform::Size> size;
    std::optional<bool> minimized;
    friend bool operator==(const WindowChange&, const WindowChange&) = default;
};

// "raise", "position" {x, y}, "size" {width, height} and "minimized" of the action, or why
// they are not a change: nothing asked, a value of the wrong kind, a size that is not
// positive, raising a window that is to be minimized.
std::variant<WindowChange, std::string> parseWindowChange(const Json& action);

// The window as the window list shows it afterwards.
struct WindowState {
    platform::Rect bounds;
    bool onScreen = false;
};

// The code each call answered; absent where the change was not asked.
struct WindowCalls {
    std::optional<int32_t> raise, position, size, minimized;
};

// Whether every asked change of position, size and minimized state shows in the state.
bool showsChange(const WindowChange& change, const WindowState& state);

struct NotTaken {
    std::string change; // "raise", "position", "size", "minimized"
    Json requested;
    std::string reason;
    friend bool operator==(const NotTaken&, const NotTaken&) = default;
};

// The asked changes the window did not take: a call that failed, or a state that does not
// show the change (a fixed-size window kept its size, the system placed it elsewhere).
std::vector<NotTaken> notTaken(const WindowChange& change, const WindowCalls& calls,
                               const WindowState& state);

Json notTakenJson(const std::vector<NotTaken>& changes);

} // namespace dorvex::WindowControl
