#pragma once

// The accessibility facet over AT-SPI2: elements are objects on the accessibility bus, read
// with bounded calls; the attributes a node is read with travel together in one round trip.
#include "platform/linux/AtspiSnapshot.h"
#include "platform/linux/DBusCalls.h"
#include "platform/linux/WindowMatch.h"
#include "platform/types/AX.h"
#include "platform/types/Geometry.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace dorvex::platform::linux_desktop {

// What the window server knows about the top window at a point: its owner and frame.
struct WindowAtPoint {
    int32_t pid = 0;
    Rect frame;
};

// One application on the accessibility bus.
struct AtspiApplication {
    ObjectRef root;
    int32_t pid = 0;
    std::string name;
};

// The X windows of one process, as the window matching sees them.
using XWindowsOf = std::function<std::vector<XWindowShape>(int32_t pid)>;

class AtspiAccess {
public:
    // `windowAt` answers the system-wide hit test's first question: whose window is there;
    // `windowsOf` gives a process's X windows, to tell which of them an accessible window is.
    AtspiAccess(std::function<std::optional<WindowAtPoint>(Point)> windowAt, XWindowsOf windowsOf);

    // Calls made to applications that would hang wait this long at most, unless an element's
    // own time-out says otherwise.
    static constexpr int defaultTimeoutMs = 3000;

    bool reachable();
    // Drops what the last request read in bulk; called before each request.
    void forgetSnapshots();
    // The applications the registry knows, with their pids and names (safe from any thread).
    std::vector<AtspiApplication> applications();
    uint64_t roundTrips();
    uint64_t waitedNanos();

    Element createApplicationElement(int32_t pid);
    Element createSystemWideElement();
    AXElementResult copyElementAtPosition(const Element& root, Point point);
    AXPidResult elementPid(const Element& element);
    int32_t setMessagingTimeout(const Element& element, double seconds);
    AXAttributeResult copyAttributeValue(const Element& element, const std::string& attribute);
    AXAttributesResult copyMultipleAttributeValues(const Element& element,
                                                   const std::vector<std::string>& attributes);
    AXNamesResult copyAttributeNames(const Element& element);
    int32_t performAction(const Element& element, const std::string& action);
    int32_t setStringAttribute(const Element& element, const std::string& attribute,
                               const std::string& value);
    bool sameElement(const Element& a, const Element& b);
    // The X window an application's top-level accessible window is, when proven; nothing for
    // any other element.
    std::optional<uint32_t> windowNumber(const Element& element);
    // The object's bus name and path: an application never gives one path to two objects at
    // once, and a unique bus name is never reused.
    AXInstanceResult elementInstance(const Element& element);

private:
    BusConnection* bus();
    // The applications the registry knows, with their pids but no names: asks no application.
    std::vector<AtspiApplication> registered();
    std::optional<int32_t> pidOfBus(const std::string& name);
    std::map<std::string, int32_t> pidsOf(const std::vector<ObjectRef>& roots);

    std::function<std::optional<WindowAtPoint>(Point)> windowAt_;
    std::mutex lock_; // the connection's opening and the pid table
    bool tried_ = false;
    std::unique_ptr<BusConnection> bus_;
    std::map<std::string, int32_t> busPids_;   // unique names are never reused on a bus
    std::map<std::string, std::string> names_; // applications' names, by bus name
    // Applications whose name did not come in time, not asked again until then.
    std::map<std::string, std::chrono::steady_clock::time_point> quietUntil_;
    AtspiSnapshots snapshots_;

    // One application's top-level windows and the X windows they are, read once per request.
    struct AppWindows {
        std::vector<std::string> paths;
        std::vector<AccessibleWindowShape> shapes;
        std::vector<std::optional<XWindowShape>> xWindows;
        std::vector<Point> offsets; // added to window coordinates to make screen ones
        bool anyOffset = false;
    };
    XWindowsOf windowsOf_;
    std::map<std::string, AppWindows> appWindows_; // by bus name; dropped with the snapshots
    const AppWindows& windowsOfApp(BusConnection& connection, const std::string& busName,
                                   int timeoutMs);
    // What turns the element's extents into screen coordinates; (0,0) for most applications.
    Point offsetOf(BusConnection& connection, const void* node, int timeoutMs);
    // Questions about children sent while their parent was read, by bus name and path, and
    // ask; answers already taken in but not yet used; and the children whose questions through
    // other interfaces than Accessible are still to be sent, each with its siblings. All dropped
    // with the snapshots.
    std::map<std::pair<std::string, size_t>, Pending> ahead_;
    std::map<std::pair<std::string, size_t>, Message> arrived_;
    std::map<std::string, std::shared_ptr<const std::vector<ObjectRef>>> siblings_;
    void askAhead(BusConnection& connection, const std::vector<ObjectRef>& children, int timeoutMs);
    // Once a child is read: its siblings' questions through the interfaces each has said it has.
    void askAheadThroughInterfaces(BusConnection& connection, const ObjectRef& object,
                                   int timeoutMs);
    Message takeAhead(BusConnection& connection, const ObjectRef& object, size_t ask);
};

} // namespace dorvex::platform::linux_desktop
