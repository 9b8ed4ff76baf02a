/*
 * Checks the inputs of a window-changing action and reports which requested changes did not take.
 * parseWindowChange turns the action into a WindowChange; after the calls are made, showsChange
 * tells whether the read state already matches, and notTaken names each requested change that
 * failed or did not show, with a reason, which notTakenJson renders. activationTimeout and
 * pollUntil cover waiting, with the clock and the sleep passed in so the loop itself reads no real
 * time.
 */
#include "DorvexCore/WindowControl.h"

#include "DorvexCore/NumberText.h"

#include <algorithm>
#include <cmath>

namespace dorvex::WindowControl {
namespace {

// Positions and sizes beyond any desktop: refused rather than handed to the system.
constexpr double largestCoordinate = 1'000'000;

// Gives nothing for a non-object, a missing or non-number key, a non-finite value, or one beyond
// largestCoordinate in either sign; parseWindowChange refuses each of these.
std::optional<double> coordinate(const Json& object, const char* key) {
    if (!object.is_object()) return std::nullopt;
    auto found = object.find(key);
    if (found == object.end() || !found->is_number()) return std::nullopt;
    const double value = found->get<double>();
    if (!std::isfinite(value) || std::fabs(value) > largestCoordinate) return std::nullopt;
    return value;
}

bool near(double a, double b) {
    return std::fabs(a - b) <= tolerance;
}

std::string pointText(double x, double y) {
    return "(" + shortestNumberText(x) + ", " + shortestNumberText(y) + ")";
}

std::string sizeText(double width, double height) {
    return shortestNumberText(width) + " x " + shortestNumberText(height);
}

std::string refusedBecause(int32_t code) {
    return "the window refused it (accessibility error " + std::to_string(code) + ")";
}

} // namespace

std::variant<int64_t, std::string> activationTimeout(const Json* value) {
    if (value == nullptr || value->is_null()) return defaultActivationTimeoutMs;
    // An integer, or a float with no fraction, counts as whole: 1500.0 gives 1500, while 1500.5,
    // -1 and anything past the maximum get the refusal text.
    const bool whole = value->is_number_integer() ||
                       (value->is_number_float() && std::isfinite(value->get<double>()) &&
                        std::trunc(value->get<double>()) == value->get<double>());
    if (whole) {
        const double ms = value->get<double>();
        if (ms >= 0 && ms <= static_cast<double>(maxActivationTimeoutMs)) {
            return static_cast<int64_t>(ms);
        }
    }
    return "timeout must be a whole number of milliseconds from 0 to " +
           std::to_string(maxActivationTimeoutMs) + ".";
}

PollOutcome pollUntil(const std::function<bool()>& met, int64_t timeoutMs,
                      const std::function<double()>& uptime,
                      const std::function<void(double)>& sleep) {
    const double start = uptime();
    // A negative timeout is treated as 0, which still allows one check.
    const double deadline = start + static_cast<double>(std::max<int64_t>(timeoutMs, 0)) / 1000;
    for (;;) {
        // The condition is tested before the clock is read, so one already met at the first check
        // succeeds even with a zero timeout.
        const bool done = met();
        const double now = uptime();
        const auto elapsedMs = static_cast<int64_t>(std::llround((now - start) * 1000));
        if (done) return {true, elapsedMs};
        // A clock summed from pauses may fall short of the deadline by a rounding error.
        constexpr double roundingSeconds = 1e-9;
        if (now >= deadline - roundingSeconds) return {false, elapsedMs};
        // Sleeping no longer than the time left puts the final check on the deadline.
        sleep(std::min(pollIntervalSeconds, deadline - now));
    }
}

std::variant<WindowChange, std::string> parseWindowChange(const Json& action) {
    WindowChange change;
    bool asked = false;
    // A null is taken as absent. raise false asks for nothing, while minimized false asks for the
    // window to be shown, so only the latter counts as asked; {"raise": false} alone is refused as
    // nothing to change.
    for (const char* key : {"raise", "minimized"}) {
        auto found = action.find(key);
        if (found == action.end() || found->is_null()) continue;
        if (!found->is_boolean()) return std::string(key) + " must be true or false.";
        if (std::string_view(key) == "raise") {
            change.raise = found->get<bool>();
            asked = asked || change.raise;
        } else {
            change.minimized = found->get<bool>();
            asked = true;
        }
    }
    if (auto found = action.find("position"); found != action.end() && !found->is_null()) {
        std::optional<double> x = coordinate(*found, "x");
        std::optional<double> y = coordinate(*found, "y");
        if (!x || !y) {
            return "position must be an object with numbers x and y (global points, the top "
                   "left of the window).";
        }
        change.position = platform::Point{*x, *y};
        asked = true;
    }
    if (auto found = action.find("size"); found != action.end() && !found->is_null()) {
        std::optional<double> width = coordinate(*found, "width");
        std::optional<double> height = coordinate(*found, "height");
        if (!width || !height || *width < 1 || *height < 1) {
            return "size must be an object with numbers width and height, each at least 1.";
        }
        change.size = platform::Size{*width, *height};
        asked = true;
    }
    if (!asked) {
        return "Nothing to change: give raise, position, size or minimized.";
    }
    // Checked only once every key has parsed, so a malformed key is reported first.
    if (change.raise && change.minimized == true) {
        return "raise and minimized true contradict each other: ask for one.";
    }
    return change;
}

bool showsChange(const WindowChange& change, const WindowState& state) {
    // minimized true wants onScreen false, so equality means the window is not yet as asked; raise
    // is not looked at here.
    if (change.minimized && state.onScreen == *change.minimized) return false;
    if (change.position &&
        (!near(state.bounds.x, change.position->x) || !near(state.bounds.y, change.position->y))) {
        return false;
    }
    if (change.size && (!near(state.bounds.width, change.size->width) ||
                        !near(state.bounds.height, change.size->height))) {
        return false;
    }
    return true;
}

std::vector<NotTaken> notTaken(const WindowChange& change, const WindowCalls& calls,
                               const WindowState& state) {
    std::vector<NotTaken> missed;
    // A call code counts as failed only when present and nonzero; an accepted call is then judged
    // by the read state, within `tolerance`.
    auto failed = [](const std::optional<int32_t>& code) { return code && *code != 0; };
    if (change.minimized) {
        const bool wanted = *change.minimized;
        if (failed(calls.minimized)) {
            missed.push_back({"minimized", wanted, refusedBecause(*calls.minimized)});
        } else if (state.onScreen == wanted) {
            missed.push_back(
                {"minimized", wanted,
                 wanted ? "the window is still on screen" : "the window is still off the screen"});
        }
    }
    if (change.size) {
        // The requested value is repeated in the same object shape the action used.
        const Json requested{{"width", change.size->width}, {"height", change.size->height}};
        if (failed(calls.size)) {
            missed.push_back({"size", requested, refusedBecause(*calls.size)});
        } else if (!near(state.bounds.width, change.size->width) ||
                   !near(state.bounds.height, change.size->height)) {
            missed.push_back(
                {"size", requested,
                 "the window is " + sizeText(state.bounds.width, state.bounds.height) +
                     " (a fixed-size window, or one with a smallest or largest size)"});
        }
    }
    if (change.position) {
        const Json requested{{"x", change.position->x}, {"y", change.position->y}};
        if (failed(calls.position)) {
            missed.push_back({"position", requested, refusedBecause(*calls.position)});
        } else if (!near(state.bounds.x, change.position->x) ||
                   !near(state.bounds.y, change.position->y)) {
            missed.push_back({"position", requested,
                              "the system placed it at " +
                                  pointText(state.bounds.x, state.bounds.y) +
                                  " (it keeps windows below the menu bar and on a display)"});
        }
    }
    // raise is reported only through its call's code, as no state is compared for it.
    if (change.raise && failed(calls.raise)) {
        missed.push_back({"raise", true, refusedBecause(*calls.raise)});
    }
    return missed;
}

// Each entry becomes an object with change, requested and reason; no entries give an empty array.
Json notTakenJson(const std::vector<NotTaken>& changes) {
    Json list = Json::array();
    for (const NotTaken& change : changes) {
        list.push_back(Json{
            {"change", change.change}, {"requested", change.requested}, {"reason", change.reason}});
    }
    return list;
}

} // namespace dorvex::WindowControl
