/*
 * Answers the accessibility facet over AT-SPI on its D-Bus bus for the Linux binding. An element
 * is a shared, immutable Node: a bus object, the system-wide element, or an application with no
 * object on the bus. A Node keeps the role, states and interfaces that the first batched read
 * learned. Reads go through askAll, which takes answers from the request's snapshots, from
 * questions sent ahead for a parent's children (ahead_, arrived_, siblings_) or from the bus, all
 * within one CallTime per facet call. Per-application window tables (appWindows_) match accessible
 * windows to X windows, and their offsets shift the positions and hit tests of applications that
 * only know window coordinates. The bus is opened lazily once, and forgetSnapshots drops every
 * cache except the bus-name pids and application names.
 */
#include "platform/linux/AtspiAccess.h"

#include "platform/linux/AtspiTables.h"

#include <algorithm>
#include <array>
#include <atspi/atspi-constants.h>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <set>

namespace dorvex::platform::linux_desktop {
namespace {

// Interfaces questions go through; only Accessible is asked of every object, the others only once
// the object has said it has them.
constexpr const char* accessibleIface = "org.a11y.atspi.Accessible";
constexpr const char* componentIface = "org.a11y.atspi.Component";
constexpr const char* actionIface = "org.a11y.atspi.Action";
constexpr const char* textIface = "org.a11y.atspi.Text";
constexpr const char* editableTextIface = "org.a11y.atspi.EditableText";
constexpr const char* valueIface = "org.a11y.atspi.Value";
// The path of every application's root object; an element whose parent is at this path is a
// top-level window.
constexpr const char* rootPath = "/org/a11y/atspi/accessible/root";
// AT-SPI's null reference, which stands for no object, such as the parent of a root.
constexpr const char* nullPath = "/org/a11y/atspi/null";
// The registry's root, whose children are the registered applications' roots.
const ObjectRef registryRoot{"org.a11y.atspi.Registry", rootPath};
// Bounds the descent in deepestAt, so an application that keeps answering with new objects cannot
// hold a hit test forever.
constexpr int maxHitDepth = 64;
// Bounds the parent walk in topLevelAnswer in the same way.
constexpr int maxParentDepth = 64;

// The binding's element: an object on the bus, the system-wide element, or an application
// that is not on the bus. What one batched read learns of the object's kind is kept with the
// element, which lives as long as the request that read it.
struct Node {
    // An object is a bus reference; systemWide has no ref and is used only for hit tests;
    // missingApp keeps only the pid it was asked for.
    enum class Kind { object, systemWide, missingApp };
    Kind kind = Kind::object;
    ObjectRef ref;
    int32_t pid = 0;
    // Mutable because elements hold a const Node; setMessagingTimeout writes it. Zero means the
    // default time-out.
    mutable int timeoutMs = 0;
    // These three are filled by askAll on the element's first read and never cleared, so later
    // calls on the same element skip those questions.
    mutable std::optional<uint32_t> role;
    mutable std::optional<AtspiStates> states;
    mutable std::optional<std::vector<std::string>> interfaces;
    // The path of the top-level window it lies in, where the way it was reached tells.
    mutable std::optional<std::string> windowPath;

    // For example, a timeoutMs of 0 gives defaultTimeoutMs, and 250 gives 250.
    int timeout() const { return timeoutMs > 0 ? timeoutMs : AtspiAccess::defaultTimeoutMs; }
    bool known() const { return role && states && interfaces; }
    // False while the interfaces are unknown, so callers treat an unread kind as lacking the
    // interface.
    bool has(const char* interface) const {
        return interfaces &&
               std::find(interfaces->begin(), interfaces->end(), interface) != interfaces->end();
    }
    // Only bus objects at rootPath count; a missingApp node is never an application root here.
    bool isAppRoot() const { return kind == Kind::object && ref.path == rootPath; }
};

const Node* nodeOf(const Element& element) {
    // The cast holds only for Elements made by makeElement in this file.
    return static_cast<const Node*>(element.raw());
}

Element makeElement(Node node) {
    // Copies of the Element share this one Node, so what one read learns is seen by every holder.
    return Element(std::shared_ptr<const void>(std::make_shared<const Node>(std::move(node))));
}

Element objectElement(ObjectRef ref, std::optional<std::string> windowPath = std::nullopt) {
    Node node;
    node.ref = std::move(ref);
    node.windowPath = std::move(windowPath);
    return makeElement(std::move(node));
}

// An application without an object on the bus: it does not take part in accessibility.
constexpr int32_t noAccessibility = axerr::notImplemented;

bool isNullRef(const ObjectRef& ref) {
    // An empty bus or path counts as no object, as AT-SPI's null path does.
    return ref.bus.empty() || ref.path.empty() || ref.path == nullPath;
}

// Cannot-complete means one thing here: the application did not answer in time. A call that
// could not be sent at all (the bus is gone) is a plain failure.
int32_t codeOf(DBusMessage* reply) {
    // A null reply means the call was never sent, so it is a plain failure and not a time-out.
    if (reply == nullptr) return axerr::failure;
    // Any method return is success; the caller still parses its body and may fail on that.
    if (dbus_message_get_type(reply) == DBUS_MESSAGE_TYPE_METHOD_RETURN) return axerr::success;
    const std::string name = errorName(reply);
    static const std::set<std::string> unsupported = {
        DBUS_ERROR_UNKNOWN_METHOD, DBUS_ERROR_UNKNOWN_INTERFACE, DBUS_ERROR_UNKNOWN_PROPERTY,
        DBUS_ERROR_INVALID_ARGS, DBUS_ERROR_NOT_SUPPORTED};
    static const std::set<std::string> gone = {
        DBUS_ERROR_UNKNOWN_OBJECT, DBUS_ERROR_SERVICE_UNKNOWN, DBUS_ERROR_NAME_HAS_NO_OWNER,
        DBUS_ERROR_DISCONNECTED};
    // For example, UnknownMethod maps to attributeUnsupported, ServiceUnknown to invalidUIElement,
    // and NoReply or Timeout to cannotComplete; any other error name is a failure.
    if (unsupported.count(name)) return axerr::attributeUnsupported;
    if (gone.count(name)) return axerr::invalidUIElement;
    if (name == DBUS_ERROR_NO_REPLY || name == DBUS_ERROR_TIMEOUT) return axerr::cannotComplete;
    return axerr::failure;
}

AXAttributeResult fail(int32_t code) {
    return AXAttributeResult{code, {}};
}
AXAttributeResult ok(AXValue value) {
    return AXAttributeResult{axerr::success, std::move(value)};
}

// The time one facet call may take: each bus call it makes waits only for what is left of the
// element's time-out, so a facet call never waits longer than that in all, however many calls
// it needs.
class CallTime {
public:
    // The deadline is fixed at construction. For a 1500 ms time-out, a call made 900 ms later gets
    // 600 ms.
    explicit CallTime(int timeoutMs)
        : end_(std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs)) {}
    // Milliseconds left; 0 once the time is up (no call may then be made).
    int left() const {
        // Measured on the steady clock, so changes to the wall clock do not stretch or cut the
        // time.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              end_ - std::chrono::steady_clock::now())
                              .count();
        // Clamped to 0 once the time is up; callAllWithin then answers locally instead of sending.
        return left > 0 ? static_cast<int>(left) : 0;
    }

private:
    std::chrono::steady_clock::time_point end_;
};

// The questions one batch may put to an object.
enum Ask : size_t {
    // The order indexes Answers::replies and the call vectors in askAll; askCount is their size
    // and is never a question.
    askRole,
    askStates,
    askInterfaces,
    askName,
    askDescription,
    askIdentifier,
    askParent,
    askChildren,
    askExtents,
    askActions,
    askCount,
};

Message question(const ObjectRef& ref, Ask ask) {
    // Builds one message for one ask. Extents are asked in screen coordinates, and askCount gives
    // a null message.
    switch (ask) {
    case askRole:
        return methodCall(ref, accessibleIface, "GetRole");
    case askStates:
        return methodCall(ref, accessibleIface, "GetState");
    case askInterfaces:
        return methodCall(ref, accessibleIface, "GetInterfaces");
    case askName:
        return propertyGet(ref, accessibleIface, "Name");
    case askDescription:
        return propertyGet(ref, accessibleIface, "Description");
    case askIdentifier:
        return propertyGet(ref, accessibleIface, "AccessibleId");
    case askParent:
        return propertyGet(ref, accessibleIface, "Parent");
    case askChildren:
        return methodCall(ref, accessibleIface, "GetChildren");
    case askExtents: {
        Message message = methodCall(ref, componentIface, "GetExtents");
        appendUint32(message.get(), ATSPI_COORD_TYPE_SCREEN);
        return message;
    }
    case askActions:
        return methodCall(ref, actionIface, "GetActions");
    case askCount:
        break;
    }
    return nullptr;
}

// The asks an attribute needs beyond the object's kind (role, states, interfaces).
std::vector<Ask> asksFor(const std::string& attribute) {
    // Attributes that need only the kind or the states, such as AXRole, AXEnabled or AXValue, get
    // no asks here because askAll always adds the kind while it is unknown.
    if (attribute == "AXTitle") return {askName};
    if (attribute == "AXDescription") return {askDescription};
    if (attribute == "AXIdentifier") return {askIdentifier};
    if (attribute == "AXParent") return {askParent};
    if (attribute == "AXChildren" || attribute == "AXWindows") return {askChildren};
    if (attribute == "AXPosition" || attribute == "AXSize") return {askExtents};
    if (attribute == "AXActions") return {askActions};
    return {};
}

AXAttributeResult stringAnswer(DBusMessage* reply) {
    // An empty answer is reported as no value. For example, a Name of "" gives noValue, not an
    // empty title.
    const int32_t code = codeOf(reply);
    if (code != axerr::success) return fail(code);
    std::optional<std::string> text = replyString(reply);
    if (!text) return fail(axerr::failure);
    if (text->empty()) return fail(axerr::noValue);
    return ok(AXValue{*text});
}

// Children lie in their parent's window; an application's children are windows themselves.
AXAttributeResult elementsAnswer(DBusMessage* reply, const Node& parent) {
    // Null references among the children are dropped.
    const int32_t code = codeOf(reply);
    if (code != axerr::success) return fail(code);
    std::optional<std::vector<ObjectRef>> refs = replyRefs(reply);
    if (!refs) return fail(axerr::failure);
    AXValueList list;
    for (ObjectRef& ref : *refs) {
        if (isNullRef(ref)) continue;
        // An application's children each lie in their own window (their own path), while any other
        // node's children inherit the parent's window, which may be unknown.
        std::optional<std::string> window =
            parent.isAppRoot() ? std::optional<std::string>(ref.path) : parent.windowPath;
        list.push_back(AXValue{objectElement(std::move(ref), std::move(window))});
    }
    return ok(AXValue{std::move(list)});
}

AXAttributeResult extentsAnswer(DBusMessage* reply, bool position) {
    const int32_t code = codeOf(reply);
    if (code != axerr::success) return fail(code);
    std::optional<std::vector<int32_t>> box = replyInt32s(reply);
    // Extents come as x, y, width and height; any other shape is a failure.
    if (!box || box->size() != 4) return fail(axerr::failure);
    // AT-SPI's "no extents" (an element not laid out, or scrolled out of its view): INT_MIN
    // for both coordinates, whatever the size.
    constexpr int32_t noExtents = std::numeric_limits<int32_t>::min();
    if ((*box)[0] == noExtents && (*box)[1] == noExtents) return fail(axerr::noValue);
    // Only the requested half is returned; `position` picks the origin over the size.
    if (position) return ok(AXValue{Point{double((*box)[0]), double((*box)[1])}});
    return ok(AXValue{Size{double((*box)[2]), double((*box)[3])}});
}

AXAttributeResult actionsAnswer(DBusMessage* reply) {
    const int32_t code = codeOf(reply);
    // An object without the Action interface has an empty action list, not an error.
    if (code == axerr::attributeUnsupported) return ok(AXValue{AXValueList{}});
    if (code != axerr::success) return fail(code);
    std::optional<std::vector<std::string>> names = replyFirstStrings(reply);
    if (!names) return fail(axerr::failure);
    AXValueList list;
    for (std::string& name : axActionNames(*names))
        list.push_back(AXValue{std::move(name)});
    return ok(AXValue{std::move(list)});
}

// The element's state set as the boolean 0 or 1 that `holds` reads from it.
template <typename Holds>
AXAttributeResult statesAnswer(const Node& node, Holds holds, DBusMessage* statesReply) {
    // When the states could not be read, the result carries the states reply's error code, or a
    // failure if that reply was a success that did not parse.
    if (!node.states) {
        const int32_t code = codeOf(statesReply);
        return fail(code == axerr::success ? axerr::failure : code);
    }
    return ok(AXValue{AXNumber{holds(*node.states) ? 1.0 : 0.0, true}});
}

AXAttributeResult stateAnswer(const Node& node, uint32_t state, DBusMessage* statesReply) {
    return statesAnswer(
        node, [state](AtspiStates states) { return states.has(state); }, statesReply);
}

// What one batch learned, by ask.
struct Answers {
    // Filled by askAll in Ask order; an entry stays null for an ask that was not wanted or could
    // not be sent.
    std::array<Message, askCount> replies;
    // Returns a borrowed pointer, which is null for a missing reply; codeOf reads null as a
    // failure.
    DBusMessage* operator[](Ask ask) const { return replies[ask].get(); }
};

} // namespace

void AtspiAccess::forgetSnapshots() {
    // Clears the snapshots, the questions sent ahead and their replies, the sibling groups and the
    // window tables together, since each of them holds answers from earlier reads.
    snapshots_.forget();
    ahead_.clear();
    arrived_.clear();
    siblings_.clear();
    appWindows_.clear();
}

// windowAt finds the window at a screen point, for system-wide hit tests; windowsOf lists a pid's
// X windows, for matching windows to accessible ones.
AtspiAccess::AtspiAccess(std::function<std::optional<WindowAtPoint>(Point)> windowAt,
                         XWindowsOf windowsOf)
    : windowAt_(std::move(windowAt)), windowsOf_(std::move(windowsOf)) {}

BusConnection* AtspiAccess::bus() {
    // The lock makes the first open happen once across threads.
    std::lock_guard guard(lock_);
    if (bus_ || tried_) return bus_.get();
    // Marked before trying, so a bus that could not be found is not looked for again.
    tried_ = true;
    std::string address;
    // A non-empty AT_SPI_BUS_ADDRESS is used first; otherwise the session bus is asked for the
    // accessibility bus's address.
    if (const char* given = std::getenv("AT_SPI_BUS_ADDRESS"); given && *given) {
        address = given;
    } else if (std::unique_ptr<BusConnection> session = BusConnection::session()) {
        Message reply = session->call(
            methodCall({"org.a11y.Bus", "/org/a11y/bus"}, "org.a11y.Bus", "GetAddress"),
            defaultTimeoutMs);
        address = replyString(reply.get()).value_or("");
    }
    // An empty address leaves the connection null, so every facet call reports the API as
    // disabled.
    if (!address.empty()) bus_ = BusConnection::open(address);
    return bus_.get();
}

bool AtspiAccess::reachable() {
    return bus() != nullptr;
}

// Zero without a bus, so stats stay readable when accessibility is off.
uint64_t AtspiAccess::roundTrips() {
    BusConnection* connection = bus();
    return connection ? connection->roundTrips() : 0;
}

uint64_t AtspiAccess::waitedNanos() {
    BusConnection* connection = bus();
    return connection ? connection->waitedNanos() : 0;
}

std::optional<int32_t> AtspiAccess::pidOfBus(const std::string& name) {
    // Goes through pidsOf, so a name seen before is answered from busPids_ without a call.
    std::map<std::string, int32_t> pids = pidsOf({ObjectRef{name, rootPath}});
    auto found = pids.find(name);
    if (found == pids.end()) return std::nullopt;
    return found->second;
}

std::map<std::string, int32_t> AtspiAccess::pidsOf(const std::vector<ObjectRef>& roots) {
    BusConnection* connection = bus();
    std::map<std::string, int32_t> pids;
    if (connection == nullptr) return pids;
    std::vector<std::string> unknown;
    {
        // Cached pids are read under the lock, and each unknown name is listed only once even if
        // several roots share it.
        std::lock_guard guard(lock_);
        for (const ObjectRef& root : roots) {
            auto found = busPids_.find(root.bus);
            if (found != busPids_.end()) {
                pids[root.bus] = found->second;
            } else if (std::find(unknown.begin(), unknown.end(), root.bus) == unknown.end()) {
                unknown.push_back(root.bus);
            }
        }
    }
    if (unknown.empty()) return pids;
    // One GetConnectionUnixProcessID call per unknown name, sent together as one batch. The lock
    // is not held while waiting.
    std::vector<Message> calls;
    for (const std::string& name : unknown) {
        Message message = methodCall({DBUS_SERVICE_DBUS, DBUS_PATH_DBUS}, DBUS_INTERFACE_DBUS,
                                     "GetConnectionUnixProcessID");
        appendString(message.get(), name);
        calls.push_back(std::move(message));
    }
    std::vector<Message> replies = connection->callAll(std::move(calls), defaultTimeoutMs);
    std::lock_guard guard(lock_);
    for (size_t i = 0; i < unknown.size(); ++i) {
        // Only answered names are cached; a name whose lookup failed is left out of the result and
        // asked again on the next call.
        if (std::optional<uint32_t> pid = replyUint32(replies[i].get())) {
            busPids_[unknown[i]] = static_cast<int32_t>(*pid);
            pids[unknown[i]] = static_cast<int32_t>(*pid);
        }
    }
    return pids;
}

std::vector<AtspiApplication> AtspiAccess::registered() {
    BusConnection* connection = bus();
    if (connection == nullptr) return {};
    // The registry and the bus answer these, never the applications themselves.
    Message reply = connection->call(methodCall(registryRoot, accessibleIface, "GetChildren"),
                                     defaultTimeoutMs);
    // A failed or unparsable registry answer gives no applications.
    std::vector<ObjectRef> roots = replyRefs(reply.get()).value_or(std::vector<ObjectRef>{});
    std::erase_if(roots, isNullRef);
    std::map<std::string, int32_t> pids = pidsOf(roots);
    std::vector<AtspiApplication> apps;
    for (ObjectRef& root : roots) {
        auto pid = pids.find(root.bus);
        // Applications whose pid could not be learned are dropped from the list, and names stay
        // empty here.
        if (pid != pids.end()) apps.push_back({std::move(root), pid->second, {}});
    }
    return apps;
}

std::vector<AtspiApplication> AtspiAccess::applications() {
    std::vector<AtspiApplication> apps = registered();
    BusConnection* connection = bus();
    if (connection == nullptr) return apps;
    // An application's name is asked once per connection: a hung application would otherwise
    // hold every listing for a time-out. One that did not answer is asked again a while later.
    const auto now = std::chrono::steady_clock::now();
    std::vector<size_t> unknown;
    std::vector<Message> calls;
    {
        std::lock_guard guard(lock_);
        for (size_t i = 0; i < apps.size(); ++i) {
            // A known name is reused; an unknown one is asked unless its application is still in
            // its quiet period.
            if (auto known = names_.find(apps[i].root.bus); known != names_.end()) {
                apps[i].name = known->second;
            } else if (auto quiet = quietUntil_.find(apps[i].root.bus);
                       quiet == quietUntil_.end() || quiet->second < now) {
                // unknown holds each asked application's index in `apps`, in the same order as
                // `calls`, so replies can be matched by position.
                unknown.push_back(i);
                calls.push_back(question(apps[i].root, askName));
            }
        }
    }
    if (calls.empty()) return apps;
    std::vector<Message> names = connection->callAll(std::move(calls), defaultTimeoutMs);
    std::lock_guard guard(lock_);
    for (size_t i = 0; i < unknown.size(); ++i) {
        AtspiApplication& app = apps[unknown[i]];
        if (std::optional<std::string> name = replyString(names[i].get())) {
            names_[app.root.bus] = *name;
            app.name = *name;
        } else if (codeOf(names[i].get()) == axerr::cannotComplete) {
            // For example, an application that timed out now is skipped by every listing for the
            // next 30 seconds.
            quietUntil_[app.root.bus] = now + std::chrono::seconds(30);
        }
    }
    return apps;
}

Element AtspiAccess::createApplicationElement(int32_t pid) {
    // Lists the registry on each call; when more than one root shares the pid, the first one
    // listed is used.
    for (AtspiApplication& app : registered()) {
        if (app.pid == pid) return objectElement(std::move(app.root));
    }
    // A pid with no registered root still gets an element, so callers get noAccessibility from it
    // rather than a null element.
    Node node;
    node.kind = Node::Kind::missingApp;
    node.pid = pid;
    return makeElement(std::move(node));
}

Element AtspiAccess::createSystemWideElement() {
    Node node;
    node.kind = Node::Kind::systemWide;
    return makeElement(std::move(node));
}

int32_t AtspiAccess::setMessagingTimeout(const Element& element, double seconds) {
    const Node* node = nodeOf(element);
    // The negated comparison also rejects NaN.
    if (node == nullptr || !(seconds >= 0)) return axerr::illegalArgument;
    // Rounded up to whole milliseconds. For example, 0.0015 seconds becomes 2 ms, and 0 brings
    // back the default.
    node->timeoutMs = seconds > 0 ? static_cast<int>(std::ceil(seconds * 1000)) : 0;
    return axerr::success;
}

AXPidResult AtspiAccess::elementPid(const Element& element) {
    const Node* node = nodeOf(element);
    if (node == nullptr || node->kind == Node::Kind::systemWide)
        return {axerr::illegalArgument, {}};
    // The pid asked for is answered without a bus call.
    if (node->kind == Node::Kind::missingApp) return {axerr::success, node->pid};
    std::optional<int32_t> pid = pidOfBus(node->ref.bus);
    if (!pid) return {axerr::invalidUIElement, {}};
    return {axerr::success, *pid};
}

bool AtspiAccess::sameElement(const Element& a, const Element& b) {
    const Node* left = nodeOf(a);
    const Node* right = nodeOf(b);
    if (left == nullptr || right == nullptr || left->kind != right->kind) return false;
    switch (left->kind) {
    case Node::Kind::object:
        // Objects are the same when their bus name and path are both equal; no bus call is made.
        return left->ref == right->ref;
    case Node::Kind::missingApp:
        return left->pid == right->pid;
    case Node::Kind::systemWide:
        // There is only one system-wide element.
        return true;
    }
    return false;
}

AXInstanceResult AtspiAccess::elementInstance(const Element& element) {
    const Node* node = nodeOf(element);
    if (node == nullptr || node->kind != Node::Kind::object) return {axerr::illegalArgument, {}};
    // The bus name and path joined by a space, which stays the same for as long as that connection
    // keeps the object.
    return {axerr::success, node->ref.bus + ' ' + node->ref.path};
}

// --- Reading attributes -------------------------------------------------------------------

namespace {

Message localReply() {
    // Messages built in-process in the form an application's reply takes, so cached answers and
    // bus answers are parsed by the same code.
    return Message(dbus_message_new(DBUS_MESSAGE_TYPE_METHOD_RETURN));
}

// The answer an object lacking the interface would give.
Message localMissingInterface() {
    // Carries UnknownInterface, which codeOf reads as attributeUnsupported.
    Message message(dbus_message_new(DBUS_MESSAGE_TYPE_ERROR));
    dbus_message_set_error_name(message.get(), DBUS_ERROR_UNKNOWN_INTERFACE);
    return message;
}

void appendRef(DBusMessageIter& into, const ObjectRef& ref) {
    // Writes a reference as the (so) struct of a bus name and an object path, which is how AT-SPI
    // sends references.
    DBusMessageIter fields;
    const char* bus = ref.bus.c_str();
    const char* path = ref.path.c_str();
    dbus_message_iter_open_container(&into, DBUS_TYPE_STRUCT, nullptr, &fields);
    dbus_message_iter_append_basic(&fields, DBUS_TYPE_STRING, &bus);
    dbus_message_iter_append_basic(&fields, DBUS_TYPE_OBJECT_PATH, &path);
    dbus_message_iter_close_container(&into, &fields);
}

template <typename T>
Message localArray(const char* signature, const std::vector<T>& values,
                   void (*append)(DBusMessageIter&, const T&)) {
    // Builds a reply holding one array whose element type is `signature`, with each value written
    // by `append`.
    Message message = localReply();
    DBusMessageIter iter;
    DBusMessageIter items;
    dbus_message_iter_init_append(message.get(), &iter);
    dbus_message_iter_open_container(&iter, DBUS_TYPE_ARRAY, signature, &items);
    for (const T& value : values)
        append(items, value);
    dbus_message_iter_close_container(&iter, &items);
    return message;
}

// What the request's snapshot already answers for an ask, as the application would have;
// null when the ask must go to the application.
Message cachedAnswer(Ask ask, const CachedObject& object) {
    // Answers from the snapshot only what it fully holds. Extents and actions are never answered
    // here: the result is null, so the application is asked, or a missing-interface error when the
    // snapshot shows the object lacks that interface.
    auto has = [&](const char* interface) {
        return std::find(object.interfaces.begin(), object.interfaces.end(), interface) !=
               object.interfaces.end();
    };
    Message message;
    switch (ask) {
    case askRole:
        message = localReply();
        appendUint32(message.get(), object.role);
        return message;
    case askName:
        message = localReply();
        appendString(message.get(), object.name);
        return message;
    case askDescription:
        message = localReply();
        appendString(message.get(), object.description);
        return message;
    case askStates: {
        // The 64-bit state set is split into two words, low word first, as GetState sends them.
        // For example, bits 0x100000002 become {2, 1}.
        const std::vector<uint32_t> words = {static_cast<uint32_t>(object.states.bits),
                                             static_cast<uint32_t>(object.states.bits >> 32)};
        return localArray<uint32_t>("u", words, [](DBusMessageIter& items, const uint32_t& word) {
            dbus_message_iter_append_basic(&items, DBUS_TYPE_UINT32, &word);
        });
    }
    case askInterfaces:
        return localArray<std::string>(
            "s", object.interfaces, [](DBusMessageIter& items, const std::string& name) {
                const char* text = name.c_str();
                dbus_message_iter_append_basic(&items, DBUS_TYPE_STRING, &text);
            });
    case askParent: {
        message = localReply();
        DBusMessageIter iter;
        dbus_message_iter_init_append(message.get(), &iter);
        appendRef(iter, object.parent);
        return message;
    }
    case askChildren:
        // Children absent from the snapshot must be asked of the application.
        if (!object.children) return nullptr;
        return localArray<ObjectRef>("(so)", *object.children, appendRef);
    case askExtents:
        return has(componentIface) ? nullptr : localMissingInterface();
    case askActions:
        return has(actionIface) ? nullptr : localMissingInterface();
    case askIdentifier:
    case askCount:
        break;
    }
    return nullptr;
}

// The answer a call gets when it runs out of time.
Message localTimeout() {
    // A local NoReply error, which codeOf reads as cannotComplete, the same as a real time-out.
    Message message(dbus_message_new(DBUS_MESSAGE_TYPE_ERROR));
    dbus_message_set_error_name(message.get(), DBUS_ERROR_NO_REPLY);
    return message;
}

// The calls, each waiting only for what is left of the facet call's time; once it is up,
// nothing is sent and every call answers as one that ran out of time.
std::vector<Message> callAllWithin(BusConnection& connection, std::vector<Message> calls,
                                   const CallTime& time) {
    // With time left, every call waits only for what is left of the facet call's time.
    if (const int left = time.left(); left > 0) return connection.callAll(std::move(calls), left);
    std::vector<Message> replies(calls.size());
    for (size_t i = 0; i < calls.size(); ++i) {
        // Positions with no call stay null, so replies still line up with calls by index.
        if (calls[i]) replies[i] = localTimeout();
    }
    return replies;
}

Message callWithin(BusConnection& connection, Message message, const CallTime& time) {
    std::vector<Message> calls;
    calls.push_back(std::move(message));
    // The single reply, which may be a local time-out.
    return std::move(callAllWithin(connection, std::move(calls), time).front());
}

// The interface an ask goes through, beyond Accessible; nothing for Accessible's own.
const char* interfaceOf(Ask ask) {
    // Only extents (Component) and actions (Action) go through another interface, so only they are
    // sent in askAll's second pass.
    if (ask == askExtents) return componentIface;
    if (ask == askActions) return actionIface;
    return nullptr;
}

// Where an ask's answer may already be: the request's snapshot, or a question sent ahead.
using Ahead = std::function<Message(size_t ask)>;

// Sends every ask of `wanted` (and the object's kind when not yet known) that the snapshot or
// the questions sent ahead cannot answer. An object is asked through another interface than
// Accessible only once it has said it has it: GTK's bridge asserts on a call through an
// interface the object lacks (a critical in the application's log, fatal under
// G_DEBUG=fatal-criticals). So the kind goes first, together with everything Accessible
// answers, and the other interfaces' asks follow in a second batch: one round trip more only
// where neither the snapshot nor an answer sent ahead knew the interfaces.
Answers askAll(BusConnection& connection, const Node& node, std::array<bool, askCount> wanted,
               const std::optional<CachedObject>& cached, const CallTime& time,
               const Ahead& ahead = {}) {
    // The kind is always asked while unknown, so every read learns it.
    if (!node.role) wanted[askRole] = true;
    if (!node.states) wanted[askStates] = true;
    if (!node.interfaces) wanted[askInterfaces] = true;
    Answers answers;
    // The first pass sends only what Accessible answers; the second sends Component and Action
    // asks, after the first pass has stored the interfaces.
    for (const bool throughInterface : {false, true}) {
        std::vector<Message> calls(askCount);
        bool anyCall = false;
        for (size_t ask = 0; ask < askCount; ++ask) {
            const char* interface = interfaceOf(static_cast<Ask>(ask));
            if (!wanted[ask] || (interface != nullptr) != throughInterface) continue;
            // The snapshot is tried first, then a question sent ahead; the bus is asked only when
            // neither has the answer.
            if (cached) answers.replies[ask] = cachedAnswer(static_cast<Ask>(ask), *cached);
            if (!answers.replies[ask] && ahead) answers.replies[ask] = ahead(ask);
            if (answers.replies[ask]) continue;
            // Unknown interfaces (their read failed) ask nothing: the role's answer says why.
            if (interface != nullptr && !node.has(interface)) {
                // With the interfaces known, the lack is answered locally; with them unknown, the
                // entry stays null and reads as a failure.
                if (node.interfaces) answers.replies[ask] = localMissingInterface();
                continue;
            }
            calls[ask] = question(node.ref, static_cast<Ask>(ask));
            anyCall = true;
        }
        if (anyCall) {
            // Replies come back by Ask index, with askCount entries.
            std::vector<Message> replies = callAllWithin(connection, std::move(calls), time);
            for (size_t ask = 0; ask < askCount; ++ask) {
                if (replies[ask]) answers.replies[ask] = std::move(replies[ask]);
            }
        }
        // The kind is stored in the shared Node after each pass, so the second pass's interface
        // checks and any later read use it.
        if (!node.role) {
            if (auto role = replyUint32(answers[askRole])) node.role = *role;
        }
        if (!node.states) {
            if (auto words = replyUint32s(answers[askStates])) node.states = statesFrom(*words);
        }
        if (!node.interfaces) node.interfaces = replyStrings(answers[askInterfaces]);
        // An application that did not answer its kind is not asked anything more.
        if (!node.role && codeOf(answers[askRole]) == axerr::cannotComplete) break;
    }
    return answers;
}

// Why an object's kind is not known: the code of its role's answer.
int32_t kindCode(const Answers& answers) {
    // Success on a role reply whose role is still unknown (an answer that did not parse) counts as
    // a failure.
    const int32_t code = codeOf(answers[askRole]);
    return code == axerr::success ? axerr::failure : code;
}

AXAttributeResult roleAnswer(const Node& node, DBusMessage* roleReply) {
    if (!node.role) {
        const int32_t code = codeOf(roleReply);
        return fail(code == axerr::success ? axerr::failure : code);
    }
    // The name also depends on the states, and empty states are used when they are unknown.
    return ok(AXValue{axRoleName(*node.role, node.states.value_or(AtspiStates{}))});
}

bool hasValue(const Node& node) {
    // Password fields never report a value; checkables, Value objects and Text objects do.
    if (!node.role || isPasswordRole(*node.role)) return false;
    return isCheckableRole(*node.role) || node.has(valueIface) || node.has(textIface);
}

// The value of an element: its checked state, its number, or its text. A password field's
// text is never asked for.
AXAttributeResult valueAnswer(BusConnection& connection, const Node& node, const Answers& answers,
                              const CallTime& time) {
    // The order decides what the value is: checkables report their checked state, then a
    // Value-only object reports its number, then a Text object reports its text. An object with
    // both Value and Text is read as text.
    if (!node.role) return fail(kindCode(answers));
    if (isPasswordRole(*node.role)) return fail(axerr::noValue);
    if (isCheckableRole(*node.role))
        return stateAnswer(node, ATSPI_STATE_CHECKED, answers[askStates]);
    if (node.has(valueIface) && !node.has(textIface)) {
        Message reply =
            callWithin(connection, propertyGet(node.ref, valueIface, "CurrentValue"), time);
        const int32_t code = codeOf(reply.get());
        if (code != axerr::success) return fail(code);
        std::optional<double> number = replyDouble(reply.get());
        if (!number) return fail(axerr::failure);
        return ok(AXValue{AXNumber{*number, false}});
    }
    if (node.has(textIface)) {
        // The offsets 0 and -1 ask for the whole text, from its start to its end.
        Message message = methodCall(node.ref, textIface, "GetText");
        appendInt32(message.get(), 0);
        appendInt32(message.get(), -1);
        Message reply = callWithin(connection, std::move(message), time);
        const int32_t code = codeOf(reply.get());
        if (code != axerr::success) return fail(code);
        std::optional<std::string> text = replyString(reply.get());
        if (!text) return fail(axerr::failure);
        return ok(AXValue{*text});
    }
    return fail(axerr::attributeUnsupported);
}

// The window an element lies in: the last ancestor below the application root.
AXAttributeResult topLevelAnswer(BusConnection& connection, const Node& node,
                                 const CallTime& time) {
    // An application root has no window above it.
    if (node.isAppRoot()) return fail(axerr::noValue);
    ObjectRef current = node.ref;
    for (int depth = 0; depth < maxParentDepth; ++depth) {
        // One parent call per level, with all levels sharing the facet call's time. For example,
        // button, panel, frame, root takes three calls and returns the frame.
        Message reply = callWithin(connection, question(current, askParent), time);
        const int32_t code = codeOf(reply.get());
        if (code != axerr::success) return fail(code);
        std::optional<ObjectRef> parent = replyRef(reply.get());
        if (!parent || isNullRef(*parent)) return fail(axerr::noValue);
        if (parent->path == rootPath) {
            // The returned window carries its own path as its window, so reads through it need no
            // further walk.
            std::string window = current.path;
            return ok(AXValue{objectElement(std::move(current), std::move(window))});
        }
        current = std::move(*parent);
    }
    return fail(axerr::noValue);
}

AXAttributeResult parentAnswer(const Node& node, DBusMessage* reply) {
    // The application root has no parent; this also covers the parent ask removed for it in
    // copyMultipleAttributeValues.
    if (node.isAppRoot()) return fail(axerr::noValue);
    const int32_t code = codeOf(reply);
    if (code != axerr::success) return fail(code);
    std::optional<ObjectRef> parent = replyRef(reply);
    if (!parent || isNullRef(*parent)) return fail(axerr::noValue);
    // A window's parent is the application; anything else's lies in the same window.
    std::optional<std::string> window =
        node.windowPath && *node.windowPath != node.ref.path ? node.windowPath : std::nullopt;
    return ok(AXValue{objectElement(std::move(*parent), std::move(window))});
}

AXAttributeResult attributeFrom(BusConnection& connection, const Node& node,
                                const std::string& attribute, const Answers& answers,
                                const CallTime& time) {
    // Maps each attribute name to the answer built from the batch. AXValue and AXTopLevelUIElement
    // may make further bus calls within the same time; any name not listed is unsupported.
    if (attribute == "AXRole") return roleAnswer(node, answers[askRole]);
    if (attribute == "AXTitle") return stringAnswer(answers[askName]);
    if (attribute == "AXDescription") return stringAnswer(answers[askDescription]);
    if (attribute == "AXIdentifier") return stringAnswer(answers[askIdentifier]);
    if (attribute == "AXChildren") return elementsAnswer(answers[askChildren], node);
    if (attribute == "AXWindows") {
        // Only an application-role object has windows; its windows are its children.
        if (!node.role || !isApplicationRole(*node.role)) return fail(axerr::attributeUnsupported);
        return elementsAnswer(answers[askChildren], node);
    }
    if (attribute == "AXPosition") return extentsAnswer(answers[askExtents], true);
    if (attribute == "AXSize") return extentsAnswer(answers[askExtents], false);
    if (attribute == "AXActions") return actionsAnswer(answers[askActions]);
    if (attribute == "AXParent") return parentAnswer(node, answers[askParent]);
    if (attribute == "AXEnabled") return statesAnswer(node, isEnabled, answers[askStates]);
    if (attribute == "AXFocused") return stateAnswer(node, ATSPI_STATE_FOCUSED, answers[askStates]);
    if (attribute == "AXSelected") {
        return stateAnswer(node, ATSPI_STATE_SELECTED, answers[askStates]);
    }
    // Only what can be expanded has the attribute, as on macOS.
    if (attribute == "AXExpanded") {
        // With the states unknown, this check is skipped and stateAnswer reports why they could
        // not be read.
        if (node.states && !node.states->has(ATSPI_STATE_EXPANDABLE)) {
            return fail(axerr::attributeUnsupported);
        }
        return stateAnswer(node, ATSPI_STATE_EXPANDED, answers[askStates]);
    }
    if (attribute == "AXValue") return valueAnswer(connection, node, answers, time);
    if (attribute == "AXTopLevelUIElement") return topLevelAnswer(connection, node, time);
    return fail(axerr::attributeUnsupported);
}

std::string keyOf(const ObjectRef& object) {
    // The key joining bus name and path that the ahead, arrived and sibling maps use.
    return object.bus + object.path;
}

} // namespace

// What reading a node asks of it through Accessible, sent for every child as soon as the
// parent's children are known: the application answers them back to back while the driver
// works through the nodes, so a child's read finds its answers waiting. The asks through other
// interfaces follow once the children have said which interfaces they have.
constexpr std::array<Ask, 7> aheadAsks = {askRole,        askStates,     askInterfaces, askName,
                                          askDescription, askIdentifier, askChildren};

void AtspiAccess::askAhead(BusConnection& connection, const std::vector<ObjectRef>& children,
                           int timeoutMs) {
    std::vector<Message> calls;
    std::vector<std::pair<std::string, size_t>> keys;
    // One shared list per group of children. Each child's key points to it, so the first child
    // whose interface asks are wanted sends them for all its siblings.
    auto siblings = std::make_shared<const std::vector<ObjectRef>>(children);
    for (const ObjectRef& child : children) {
        const std::string key = keyOf(child);
        siblings_.emplace(key, siblings);
        std::optional<CachedObject> cached = snapshots_.find(connection, child, timeoutMs);
        for (Ask ask : aheadAsks) {
            // An ask is skipped when the snapshot answers it or when it is already pending or
            // already arrived, so no question goes out twice.
            if ((cached && cachedAnswer(ask, *cached)) || ahead_.count({key, ask}) ||
                arrived_.count({key, ask})) {
                continue;
            }
            calls.push_back(question(child, ask));
            keys.emplace_back(key, ask);
        }
    }
    if (calls.empty()) return;
    // sendAll returns pending handles without waiting; the replies are kept by key until they are
    // taken.
    std::vector<Pending> sent = connection.sendAll(std::move(calls), timeoutMs);
    for (size_t i = 0; i < keys.size(); ++i)
        ahead_[keys[i]] = std::move(sent[i]);
}

void AtspiAccess::askAheadThroughInterfaces(BusConnection& connection, const ObjectRef& object,
                                            int timeoutMs) {
    // Only a child that askAhead grouped has siblings here; each group is handled once, since its
    // keys are erased as they are visited.
    auto group = siblings_.find(keyOf(object));
    if (group == siblings_.end()) return;
    const std::shared_ptr<const std::vector<ObjectRef>> siblings = group->second;
    std::vector<Message> calls;
    std::vector<std::pair<std::string, size_t>> keys;
    for (const ObjectRef& sibling : *siblings) {
        const std::string key = keyOf(sibling);
        siblings_.erase(key);
        std::optional<std::vector<std::string>> interfaces;
        if (std::optional<CachedObject> cached = snapshots_.find(connection, sibling, timeoutMs)) {
            interfaces = cached->interfaces;
        } else {
            // Sent with its siblings' questions, so it is here by now or about to be; kept for
            // the sibling's own read.
            Message reply = takeAhead(connection, sibling, askInterfaces);
            // A sibling that timed out stops the batch, so no interface asks are sent for it or
            // for the siblings after it.
            if (codeOf(reply.get()) == axerr::cannotComplete) return;
            interfaces = replyStrings(reply.get());
            // The reply was taken out of ahead_, so it is put back in arrived_ for the sibling's
            // own read to use.
            if (reply) arrived_[{key, askInterfaces}] = std::move(reply);
        }
        if (!interfaces) continue;
        for (Ask ask : {askExtents, askActions}) {
            // Extents and actions are asked only of siblings that list Component or Action, which
            // keeps to the rule that no object is asked through an interface it lacks.
            if (std::find(interfaces->begin(), interfaces->end(), interfaceOf(ask)) ==
                    interfaces->end() ||
                ahead_.count({key, ask}) || arrived_.count({key, ask})) {
                continue;
            }
            calls.push_back(question(sibling, ask));
            keys.emplace_back(key, ask);
        }
    }
    if (calls.empty()) return;
    std::vector<Pending> sent = connection.sendAll(std::move(calls), timeoutMs);
    for (size_t i = 0; i < keys.size(); ++i)
        ahead_[keys[i]] = std::move(sent[i]);
}

Message AtspiAccess::takeAhead(BusConnection& connection, const ObjectRef& object, size_t ask) {
    // Each reply is handed out once: an arrived reply first; otherwise a pending one, which
    // collect waits for. Null when neither was sent.
    const std::pair<std::string, size_t> key{keyOf(object), ask};
    if (auto arrived = arrived_.find(key); arrived != arrived_.end()) {
        Message reply = std::move(arrived->second);
        arrived_.erase(arrived);
        return reply;
    }
    auto found = ahead_.find(key);
    if (found == ahead_.end()) return nullptr;
    Pending pending = std::move(found->second);
    ahead_.erase(found);
    return connection.collect(std::move(pending));
}

AXAttributesResult
AtspiAccess::copyMultipleAttributeValues(const Element& element,
                                         const std::vector<std::string>& attributes) {
    const Node* node = nodeOf(element);
    // Fails before any bus work: the system-wide element has no attributes, and an application
    // without a bus object has no accessibility.
    if (node == nullptr || node->kind == Node::Kind::systemWide)
        return {axerr::illegalArgument, {}};
    if (node->kind == Node::Kind::missingApp) return {noAccessibility, {}};
    BusConnection* connection = bus();
    if (connection == nullptr) return {axerr::apiDisabled, {}};

    std::array<bool, askCount> wanted{};
    // Asks from every attribute are merged, so one batch serves all of them.
    for (const std::string& attribute : attributes) {
        for (Ask ask : asksFor(attribute))
            wanted[ask] = true;
    }
    // The application root has no parent worth asking for: it is the top.
    if (node->isAppRoot()) wanted[askParent] = false;
    // One deadline covers the whole call, including the later value, window and offset reads.
    const CallTime time(node->timeout());
    std::optional<CachedObject> cached = snapshots_.find(*connection, node->ref, time.left());
    // When the snapshots mark the application's bus as silent, the call fails as a time-out
    // without asking again.
    if (snapshots_.silent(node->ref.bus)) return {axerr::cannotComplete, {}};
    // Sent before this node's own reads, so its siblings' extents and actions are already on the
    // way while it waits.
    if (wanted[askExtents] || wanted[askActions])
        askAheadThroughInterfaces(*connection, node->ref, time.left());
    // Answers taken ahead are used up here, so a later read of this node asks again.
    Answers answers = askAll(*connection, *node, wanted, cached, time,
                             [&](size_t ask) { return takeAhead(*connection, node->ref, ask); });
    // An application that did not answer fails the whole call, as a hung one does on macOS.
    if (!node->role && kindCode(answers) == axerr::cannotComplete)
        return {axerr::cannotComplete, {}};
    // A node read (children and extents together: a tree walk, not a path's step) reads its
    // children next: their questions go out now, together.
    if (wanted[askChildren] && wanted[askExtents]) {
        if (std::optional<std::vector<ObjectRef>> children = replyRefs(answers[askChildren])) {
            std::erase_if(*children, isNullRef);
            // The questions sent ahead get a full time-out of their own, not what is left of this
            // call's time.
            askAhead(*connection, *children, node->timeout());
        }
    }

    AXAttributesResult result{axerr::success, {}};
    for (const std::string& attribute : attributes) {
        result.values.push_back(attributeFrom(*connection, *node, attribute, answers, time));
        // A successful position is shifted by its window's screen offset. For example, extents at
        // (10, 20) in a window whose origin is at (100, 50) give (110, 70).
        Point* position = attribute == "AXPosition" && result.values.back().code == axerr::success
                              ? std::get_if<Point>(&result.values.back().value.value)
                              : nullptr;
        if (position != nullptr) {
            const Point offset = offsetOf(*connection, node, time.left());
            position->x += offset.x;
            position->y += offset.y;
        }
    }
    return result;
}

AXAttributeResult AtspiAccess::copyAttributeValue(const Element& element,
                                                  const std::string& attribute) {
    // One attribute as a batch of one. An error for the whole call becomes that attribute's own
    // error.
    AXAttributesResult batch = copyMultipleAttributeValues(element, {attribute});
    if (batch.code != axerr::success) return fail(batch.code);
    return std::move(batch.values.front());
}

namespace {

// The element's kind, asked once per element.
int32_t ensureKnown(BusConnection& connection, AtspiSnapshots& snapshots, const Node& node,
                    const CallTime& time) {
    // Only the kind is asked (no wanted asks), and a node already known makes no call.
    if (node.known()) return axerr::success;
    std::optional<CachedObject> cached = snapshots.find(connection, node.ref, time.left());
    if (snapshots.silent(node.ref.bus)) return axerr::cannotComplete;
    Answers answers = askAll(connection, node, {}, cached, time);
    if (node.role && node.states && node.interfaces) return axerr::success;
    return kindCode(answers);
}

std::vector<std::string> namesOf(const Node& node) {
    // These nine names are always listed; windows, position and size, actions and value are added
    // only for the kinds and interfaces that give them.
    std::vector<std::string> names = {
        "AXRole",   "AXTitle",    "AXDescription",       "AXIdentifier",
        "AXParent", "AXChildren", "AXTopLevelUIElement", "AXEnabled",
        "AXFocused"};
    if (node.role && isApplicationRole(*node.role)) names.emplace_back("AXWindows");
    if (node.has(componentIface)) {
        names.emplace_back("AXPosition");
        names.emplace_back("AXSize");
    }
    if (node.has(actionIface)) names.emplace_back("AXActions");
    if (hasValue(node)) names.emplace_back("AXValue");
    return names;
}

} // namespace

AXNamesResult AtspiAccess::copyAttributeNames(const Element& element) {
    const Node* node = nodeOf(element);
    if (node == nullptr || node->kind == Node::Kind::systemWide)
        return {axerr::illegalArgument, {}};
    if (node->kind == Node::Kind::missingApp) return {noAccessibility, {}};
    BusConnection* connection = bus();
    if (connection == nullptr) return {axerr::apiDisabled, {}};
    // Reading the kind first lets the optional names be decided by role and interfaces.
    const int32_t code = ensureKnown(*connection, snapshots_, *node, CallTime(node->timeout()));
    if (code != axerr::success) return {code, {}};
    return {axerr::success, namesOf(*node)};
}

int32_t AtspiAccess::performAction(const Element& element, const std::string& action) {
    const Node* node = nodeOf(element);
    if (node == nullptr || node->kind == Node::Kind::systemWide) return axerr::illegalArgument;
    if (node->kind == Node::Kind::missingApp) return noAccessibility;
    BusConnection* connection = bus();
    if (connection == nullptr) return axerr::apiDisabled;
    const CallTime time(node->timeout());
    // Only an element that has the Action interface is asked for its actions.
    if (const int32_t known = ensureKnown(*connection, snapshots_, *node, time);
        known != axerr::success) {
        return known;
    }
    if (!node->has(actionIface)) return axerr::actionUnsupported;
    // Actions are asked fresh each time, never from a snapshot, so the index matches the list the
    // application has now.
    Message reply = callWithin(*connection, question(node->ref, askActions), time);
    const int32_t code = codeOf(reply.get());
    if (code == axerr::attributeUnsupported) return axerr::actionUnsupported;
    if (code != axerr::success) return code;
    // The action is found by name; one that is not in the list is unsupported, and nothing is
    // performed.
    const int32_t index = atspiActionIndex(
        replyFirstStrings(reply.get()).value_or(std::vector<std::string>{}), action);
    if (index < 0) return axerr::actionUnsupported;
    Message perform = methodCall(node->ref, actionIface, "DoAction");
    appendInt32(perform.get(), index);
    Message done = callWithin(*connection, std::move(perform), time);
    const int32_t doneCode = codeOf(done.get());
    if (doneCode != axerr::success) return doneCode;
    // The application answered that it did not do it: a refusal, not a time-out.
    return replyBool(done.get()).value_or(false) ? axerr::success : axerr::failure;
}

namespace {

Message setCurrentValue(const ObjectRef& ref, double value) {
    // Sets Value's CurrentValue through the standard Properties interface, as a variant holding a
    // double.
    Message message = methodCall(ref, DBUS_INTERFACE_PROPERTIES, "Set");
    appendString(message.get(), valueIface);
    appendString(message.get(), "CurrentValue");
    DBusMessageIter iter;
    DBusMessageIter variant;
    dbus_message_iter_init_append(message.get(), &iter);
    dbus_message_iter_open_container(&iter, DBUS_TYPE_VARIANT, DBUS_TYPE_DOUBLE_AS_STRING,
                                     &variant);
    dbus_message_iter_append_basic(&variant, DBUS_TYPE_DOUBLE, &value);
    dbus_message_iter_close_container(&iter, &variant);
    return message;
}

std::optional<double> wholeNumber(const std::string& text) {
    // Parses the whole text or nothing. For example, "12.5" gives 12.5, while "12px", "inf" and ""
    // give nothing.
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

} // namespace

int32_t AtspiAccess::setStringAttribute(const Element& element, const std::string& attribute,
                                        const std::string& value) {
    const Node* node = nodeOf(element);
    if (node == nullptr || node->kind == Node::Kind::systemWide) return axerr::illegalArgument;
    if (node->kind == Node::Kind::missingApp) return noAccessibility;
    // Only AXValue can be set.
    if (attribute != "AXValue") return axerr::attributeUnsupported;
    BusConnection* connection = bus();
    if (connection == nullptr) return axerr::apiDisabled;
    const CallTime time(node->timeout());
    const int32_t code = ensureKnown(*connection, snapshots_, *node, time);
    if (code != axerr::success) return code;
    Message reply;
    // Editable text is tried before Value, so an object with both has its text replaced. A false
    // answer is a refusal.
    if (node->has(editableTextIface)) {
        Message message = methodCall(node->ref, editableTextIface, "SetTextContents");
        appendString(message.get(), value);
        reply = callWithin(*connection, std::move(message), time);
        const int32_t setCode = codeOf(reply.get());
        if (setCode != axerr::success) return setCode;
        return replyBool(reply.get()).value_or(false) ? axerr::success : axerr::failure;
    }
    // A Value object takes only text that parses completely as a finite number; anything else is
    // an illegal argument.
    if (node->has(valueIface)) {
        std::optional<double> number = wholeNumber(value);
        if (!number) return axerr::illegalArgument;
        reply = callWithin(*connection, setCurrentValue(node->ref, *number), time);
        return codeOf(reply.get());
    }
    return axerr::attributeUnsupported;
}

// --- Windows ------------------------------------------------------------------------------

namespace {

Message extentsIn(const ObjectRef& ref, uint32_t coordType) {
    // Extents in the given coordinate type, screen or window.
    Message message = methodCall(ref, componentIface, "GetExtents");
    appendUint32(message.get(), coordType);
    return message;
}

// A window's extents; none for AT-SPI's "no extents" (a window not laid out).
std::optional<Rect> rectOf(DBusMessage* reply) {
    std::optional<std::vector<int32_t>> box = replyInt32s(reply);
    if (!box || box->size() != 4) return std::nullopt;
    constexpr int32_t noExtents = std::numeric_limits<int32_t>::min();
    // Both origin fields at INT_MIN mean no extents, whatever the size.
    if ((*box)[0] == noExtents && (*box)[1] == noExtents) return std::nullopt;
    return Rect{double((*box)[0]), double((*box)[1]), double((*box)[2]), double((*box)[3])};
}

} // namespace

const AtspiAccess::AppWindows&
AtspiAccess::windowsOfApp(BusConnection& connection, const std::string& busName, int timeoutMs) {
    // One table per bus name, kept until forgetSnapshots. The entry is made before asking, so a
    // failed read leaves an empty table cached.
    if (auto found = appWindows_.find(busName); found != appWindows_.end()) return found->second;
    AppWindows& table = appWindows_[busName];
    const ObjectRef root{busName, rootPath};
    const CallTime time(timeoutMs);
    Message reply = callWithin(connection, question(root, askChildren), time);
    std::vector<ObjectRef> windows = replyRefs(reply.get()).value_or(std::vector<ObjectRef>{});
    std::erase_if(windows, isNullRef);
    // Each window's place asked both ways: an application that answers the same for both
    // knows no more than its window coordinates.
    constexpr size_t asks = 4;
    std::vector<Message> calls;
    for (const ObjectRef& window : windows) {
        calls.push_back(question(window, askName));
        calls.push_back(question(window, askStates));
        calls.push_back(extentsIn(window, ATSPI_COORD_TYPE_SCREEN));
        calls.push_back(extentsIn(window, ATSPI_COORD_TYPE_WINDOW));
    }
    std::vector<Message> replies = callAllWithin(connection, std::move(calls), time);
    for (size_t i = 0; i < windows.size(); ++i) {
        AccessibleWindowShape shape;
        // A missing name reads as empty, and missing states as not showing.
        shape.name = replyString(replies[i * asks].get()).value_or("");
        shape.showing =
            statesFrom(replyUint32s(replies[i * asks + 1].get()).value_or(std::vector<uint32_t>{}))
                .has(ATSPI_STATE_SHOWING);
        shape.screenExtents = rectOf(replies[i * asks + 2].get());
        shape.windowExtents = rectOf(replies[i * asks + 3].get());
        table.paths.push_back(windows[i].path);
        table.shapes.push_back(std::move(shape));
    }
    const std::optional<int32_t> pid = pidOfBus(busName);
    // Without a pid or a window lister, no X windows are matched and every offset stays zero.
    const std::vector<XWindowShape> xWindows =
        pid && windowsOf_ ? windowsOf_(*pid) : std::vector<XWindowShape>{};
    const std::vector<std::optional<size_t>> matched = matchWindows(table.shapes, xWindows);
    for (size_t i = 0; i < matched.size(); ++i) {
        table.xWindows.push_back(matched[i] ? std::optional(xWindows[*matched[i]]) : std::nullopt);
        // Each matched window's offset comes from its accessible shape and its X window; an
        // unmatched window gets none.
        table.offsets.push_back(matched[i] ? screenOffset(table.shapes[i], xWindows[*matched[i]])
                                           : Point{});
        // anyOffset lets offsetOf return early for applications whose windows all report true
        // screen coordinates.
        table.anyOffset = table.anyOffset || table.offsets.back() != Point{};
    }
    return table;
}

Point AtspiAccess::offsetOf(BusConnection& connection, const void* element, int timeoutMs) {
    const Node& node = *static_cast<const Node*>(element);
    // Only bus objects below the application root can lie in a window.
    if (node.kind != Node::Kind::object || node.isAppRoot()) return {};
    const CallTime time(timeoutMs);
    const AppWindows& table = windowsOfApp(connection, node.ref.bus, time.left());
    if (!table.anyOffset) return {};
    std::optional<std::string> window = node.windowPath;
    if (!window) {
        // Reached some other way: its window is its last ancestor below the application.
        AXAttributeResult top = topLevelAnswer(connection, node, time);
        const Element* found = top.code == axerr::success ? top.value.element() : nullptr;
        if (found == nullptr) return {};
        window = nodeOf(*found)->ref.path;
        // The window found by the parent walk is stored in the shared Node, so later reads of this
        // element skip the walk.
        node.windowPath = window;
    }
    // Zero when the window is not in the table.
    for (size_t i = 0; i < table.paths.size(); ++i) {
        if (table.paths[i] == *window) return table.offsets[i];
    }
    return {};
}

std::optional<uint32_t> AtspiAccess::windowNumber(const Element& element) {
    const Node* node = nodeOf(element);
    // Only an element that is itself one of the application's windows, matched to an X window, has
    // a number.
    if (node == nullptr || node->kind != Node::Kind::object || node->isAppRoot()) {
        return std::nullopt;
    }
    BusConnection* connection = bus();
    if (connection == nullptr) return std::nullopt;
    const AppWindows& table = windowsOfApp(*connection, node->ref.bus, node->timeout());
    for (size_t i = 0; i < table.paths.size(); ++i) {
        if (table.paths[i] == node->ref.path && table.xWindows[i]) return table.xWindows[i]->id;
    }
    return std::nullopt;
}

// --- Hit tests ----------------------------------------------------------------------------

namespace {

bool contains(const Rect& box, Point point) {
    // Half-open on the far edges. For example, a box at x 0 with width 100 holds 99.5 but not 100.
    return point.x >= box.x && point.y >= box.y && point.x < box.x + box.width &&
           point.y < box.y + box.height;
}

double frameDistance(const Rect& box, const Rect& frame) {
    // The sum of the four edge differences. For example, (0, 0, 100, 100) against (2, 3, 100, 98)
    // gives 2 + 3 + 0 + 2 = 7.
    return std::abs(box.x - frame.x) + std::abs(box.y - frame.y) +
           std::abs(box.width - frame.width) + std::abs(box.height - frame.height);
}

// The deepest element at the point below `start`. An application that knows only its window
// coordinates is asked in those (`offset` is where its window's origin is on screen).
ObjectRef deepestAt(BusConnection& connection, ObjectRef start, Point point, Point offset,
                    const CallTime& time) {
    // A non-zero offset marks an application that knows only window coordinates.
    const bool relative = offset != Point{};
    const uint32_t coordType = relative ? ATSPI_COORD_TYPE_WINDOW : ATSPI_COORD_TYPE_SCREEN;
    for (int depth = 0; depth < maxHitDepth; ++depth) {
        Message message = methodCall(start, componentIface, "GetAccessibleAtPoint");
        // The point is moved into the window and floored. For example, (530.7, 210.2) with offset
        // (500, 200) is asked as (30, 10).
        appendInt32(message.get(), static_cast<int32_t>(std::floor(point.x - offset.x)));
        appendInt32(message.get(), static_cast<int32_t>(std::floor(point.y - offset.y)));
        appendUint32(message.get(), coordType);
        Message reply = callWithin(connection, std::move(message), time);
        std::optional<ObjectRef> inner = replyRef(reply.get());
        // The descent stops at a failed reply, a null object, an object that answers with itself,
        // or after maxHitDepth steps.
        if (!inner || isNullRef(*inner) || *inner == start) break;
        start = std::move(*inner);
    }
    return start;
}

} // namespace

AXElementResult AtspiAccess::copyElementAtPosition(const Element& root, Point point) {
    const Node* node = nodeOf(root);
    // Non-finite coordinates are refused before any call.
    if (node == nullptr || !std::isfinite(point.x) || !std::isfinite(point.y)) {
        return {axerr::illegalArgument, {}};
    }
    if (node->kind == Node::Kind::missingApp) return {noAccessibility, {}};
    BusConnection* connection = bus();
    if (connection == nullptr) return {axerr::apiDisabled, {}};
    const CallTime time(node->timeout());
    ObjectRef start = node->ref;
    std::optional<Rect> frame;
    if (node->kind == Node::Kind::systemWide) {
        // The system-wide element starts at the application owning the window at the point, and
        // keeps that window's frame to choose among its windows.
        std::optional<WindowAtPoint> window = windowAt_(point);
        if (!window) return {axerr::noValue, {}};
        const Element app = createApplicationElement(window->pid);
        const Node* appNode = nodeOf(app);
        if (appNode->kind != Node::Kind::object) return {noAccessibility, {}};
        start = appNode->ref;
        frame = window->frame;
    }
    std::optional<std::string> window = node->windowPath;
    // An application root is first narrowed to one of its windows, since its windows are where hit
    // tests are answered.
    if (start.path == rootPath) {
        // The application's showing window at the point; the one nearest the window server's
        // frame when several are.
        const AppWindows& table = windowsOfApp(*connection, start.bus, time.left());
        std::optional<size_t> best;
        double bestDistance = 0;
        for (size_t i = 0; i < table.paths.size(); ++i) {
            const AccessibleWindowShape& shape = table.shapes[i];
            // Hidden windows and windows without extents are skipped; the others are compared on
            // screen after adding their offsets.
            if (!shape.showing || !shape.screenExtents) continue;
            Rect box = *shape.screenExtents;
            box.x += table.offsets[i].x;
            box.y += table.offsets[i].y;
            if (!contains(box, point)) continue;
            // With no frame every distance is 0, so the first window listed that holds the point
            // wins.
            const double distance = frame ? frameDistance(box, *frame) : 0;
            if (!best || distance < bestDistance) {
                best = i;
                bestDistance = distance;
            }
        }
        if (!best) return {axerr::noValue, {}};
        start = ObjectRef{start.bus, table.paths[*best]};
        window = start.path;
    }
    Point offset;
    if (start.path != rootPath) {
        // A temporary Node is used so offsetOf can find the chosen start's window. Its window
        // path, possibly found by a parent walk, is read back afterwards.
        Node at;
        at.ref = start;
        at.windowPath = window;
        at.timeoutMs = node->timeoutMs;
        offset = offsetOf(*connection, &at, time.left());
        window = at.windowPath;
    }
    // When the time ran out during the window lookups, the descent is not started.
    if (time.left() == 0) return {axerr::cannotComplete, {}};
    return {axerr::success,
            objectElement(deepestAt(*connection, start, point, offset, time), window)};
}

} // namespace dorvex::platform::linux_desktop
