// The simulated desktop's life cycle, scenario reloads and accessibility calls.
#include "platform/sim/SimDesktop.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace dorvex::platform::sim {
namespace {

// What an Element handed out by the simulated desktop holds. Handles carry the model
// generation they were made in, so a reload leaves them naming nothing.
struct SimHandle {
    // node is an element of an application's tree, and systemWide is the one system-wide element.
    // noApplication is a handle for a pid with no simulated app: it keeps its pid for elementPid,
    // but resolve always fails it with invalidUIElement.
    enum class Kind : uint8_t { node, systemWide, noApplication };
    Kind kind = Kind::node;
    const SimDesktop* owner = nullptr; // another desktop's handles name nothing here
    // resolve compares this with generation_. System-wide handles carry 0 and skip that check, so
    // they stay valid across reloads.
    uint64_t generation = 0;
    int32_t pid = 0;
    // Position in the app's tree.nodes. Index 0 is the application element itself, the one
    // createApplicationElement hands out.
    uint32_t index = 0;
};

// A null result means the Element carries no handle. resolve answers illegalArgument for it, and
// sameElement answers false.
const SimHandle* handleOf(const Element& element) {
    return static_cast<const SimHandle*>(element.raw());
}

// Each call allocates a fresh handle, so two Elements for one node match only through the field
// comparison in sameElement, not by pointer.
Element makeElement(SimHandle handle) {
    return Element(std::make_shared<const SimHandle>(handle));
}

constexpr size_t maxTimeoutsKept = 256;
// 64 << 20 is 67,108,864 bytes; readWhole refuses any larger file.
constexpr off_t maxScenarioBytes = 64 << 20;

// The text is cut to what fread actually returned, so a file that shrank after fstat yields its
// shorter content. A negative or oversize size gives nothing, which checkScenarioFile reports as
// too large.
std::optional<std::string> readWhole(std::FILE* file, off_t size) {
    if (size < 0 || size > maxScenarioBytes) return std::nullopt;
    std::string text(static_cast<size_t>(size), '\0');
    text.resize(std::fread(text.data(), 1, text.size(), file));
    return text;
}

// Linux names the modification time st_mtim, macOS st_mtimespec.
template <typename Stat> timespec modificationTime(const Stat& info) {
    // The requires-expression is decided at compile time, so only the member the host's struct
    // stat has is ever named.
    if constexpr (requires { info.st_mtim; }) {
        return info.st_mtim;
    } else {
        return info.st_mtimespec;
    }
}

// Device, inode, size and modification time to the nanosecond. checkScenarioFile compares whole
// stamps, so a change in any one field leads to a reparse.
SimFileStamp stampOf(const struct stat& info) {
    const timespec modified = modificationTime(info);
    return {info.st_dev, info.st_ino, info.st_size, static_cast<int64_t>(modified.tv_sec),
            static_cast<int64_t>(modified.tv_nsec)};
}

} // namespace

// A scope guard that each public method builds first. activeCalls_ rises under mutex_ before
// anything else, so the destructor's wait covers this call until ~Call lowers the count.
SimDesktop::Call::Call(SimDesktop& desktop, const char* name, Kind kind) : desktop_(desktop) {
    {
        std::lock_guard lock(desktop_.mutex_);
        ++desktop_.activeCalls_;
    }
    // Counted once it is under way, so a counted call is one the destructor will wait for.
    desktop_.recorder_.countCall(name, kind == Kind::local);
    if (kind == Kind::local) return;
    // The sleep runs without mutex_ held, so the simulated latency slows only this thread. For
    // example, 2500 sleeps 2.5 ms, and 0 or less does not sleep.
    if (int64_t latency = desktop_.latencyUs_.load(); latency > 0) {
        std::this_thread::sleep_for(std::chrono::microseconds(latency));
    }
}

SimDesktop::Call::~Call() {
    std::lock_guard lock(desktop_.mutex_);
    if (--desktop_.activeCalls_ == 0) desktop_.idle_.notify_all();
}

namespace {

// An explicit baseDirectory wins; otherwise the scenario file's folder is used, then the current
// directory. For example, scenario path a/s.json run from /w gives /w/a. The error code holds the
// last lookup's outcome, and a failure gives /.
std::string baseDirectoryOf(const SimOptions& options) {
    if (options.baseDirectory) return *options.baseDirectory;
    std::error_code error;
    std::filesystem::path directory = std::filesystem::current_path(error);
    if (options.scenarioPath) {
        directory = std::filesystem::absolute(*options.scenarioPath, error).parent_path();
    }
    return error ? std::string("/") : directory.string();
}

} // namespace

// recorder_ and baseDirectory_ read options_ after it has been moved in, which holds only while
// options_ is declared before them. The first scenario is loaded before the constructor returns.
SimDesktop::SimDesktop(SimOptions options)
    : options_(std::move(options)), recorder_(options_.eventLogPath),
      baseDirectory_(baseDirectoryOf(options_)) {
    loadInitialScenario();
}

// Teardown order: wake changed_ waiters, wait until no call is active, take the completion threads
// out under the lock, join them, then write the stats last.
SimDesktop::~SimDesktop() {
    std::vector<std::thread> completions;
    {
        std::unique_lock lock(mutex_);
        stopping_ = true;
        changed_.notify_all();
        // Reads parked on other threads (a hanging running-app read) return at once now; wait
        // until they have left before the model goes away.
        idle_.wait(lock, [&] { return activeCalls_ == 0; });
        // The swap lets the joins run after mutex_ is released, so a completion thread that still
        // takes the lock can finish.
        completions.swap(completions_);
    }
    for (std::thread& thread : completions)
        thread.join();
    if (options_.statsPath) recorder_.writeStats(*options_.statsPath);
}

// A scenario file comes first, then a prebuilt scenario, then scenario text. std::exchange empties
// options_.scenario so no moved-from copy is kept.
void SimDesktop::loadInitialScenario() {
    if (options_.scenarioPath) {
        checkScenarioFile();
    } else if (options_.scenario) {
        reload(*std::exchange(options_.scenario, std::nullopt));
    } else {
        reloadFromText(options_.scenarioText);
    }
}

// If the text does not load, the loader's error is stored and false is returned; the current model
// stays as it was.
bool SimDesktop::reloadFromText(std::string_view text) {
    // Pictures are read here, before the lock: decoding a screen-sized PNG takes a while.
    SimScenarioLoad load = loadScenario(text, baseDirectory_);
    std::lock_guard lock(mutex_);
    if (!load.scenario) {
        lastLoadError_ = load.error;
        return false;
    }
    install(std::move(*load.scenario));
    return true;
}

void SimDesktop::reload(SimScenario scenario) {
    std::lock_guard lock(mutex_);
    install(std::move(scenario));
}

// Both callers hold mutex_. startModel_ is true only for the install made while generation_ is 1.
// Bumping generation_ makes every node handle from the previous model stale.
void SimDesktop::install(SimScenario scenario) {
    model_ = std::move(scenario);
    startModel_ = generation_ == 1;
    ++generation_;
    // This press, hover and pending-activation state named nodes of the old model, so it is
    // dropped.
    pressed_.reset();
    pressedAt_.reset();
    hovered_.reset();
    pendingActivation_.reset();
    lastLoadError_.reset();
    // DORVEX_SIM_LATENCY_US, when set, overrides the scenario's own latency.
    latencyUs_ = options_.latencyUs.value_or(model_.latencyUs);
    loadedAt_ = std::chrono::steady_clock::now();
    // timeline_ becomes true if any window or node has an appear or disappear time. While it is
    // false, applyTimeline returns at once.
    timeline_ = false;
    auto timed = [](const auto& item) { return item.appearsAfterMs || item.disappearsAfterMs; };
    for (const SimWindow& window : model_.windows)
        timeline_ = timeline_ || timed(window);
    for (const SimApp& app : model_.apps) {
        for (const SimNode& node : app.tree.nodes)
            timeline_ = timeline_ || timed(node);
    }
    // Presence at load time is applied without logging, so the event log shows only later changes.
    applyTimeline(false);
    changed_.notify_all();
}

// An item is shown from appearsAfterMs up to, but not including, disappearsAfterMs, and each bound
// applies only when set. With 500 and 2000, elapsed 300 hides the item, 500 shows it and 2000
// hides it again. Only flips in presence are written back, and they are logged only when record is
// true.
void SimDesktop::applyTimeline(bool record) {
    if (!timeline_) return;
    const int64_t elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now() - loadedAt_)
                                .count();
    auto shown = [elapsed](const auto& item) {
        return !(item.appearsAfterMs && elapsed < *item.appearsAfterMs) &&
               !(item.disappearsAfterMs && elapsed >= *item.disappearsAfterMs);
    };
    for (SimWindow& window : model_.windows) {
        const bool present = shown(window);
        if (present == window.present) continue;
        window.present = present;
        if (!record) continue;
        Json event{{"event", "timeline"}, {"present", present}, {"afterMs", elapsed}};
        event["window"] = window.number ? Json(*window.number) : Json(nullptr);
        recorder_.recordEvent(std::move(event));
    }
    for (SimApp& app : model_.apps) {
        for (uint32_t index = 0; index < app.tree.nodes.size(); ++index) {
            SimNode& node = app.tree.nodes[index];
            const bool present = shown(node);
            if (present == node.present) continue;
            node.present = present;
            if (!record) continue;
            const SimElementLabel label = labelOf(app, index);
            recorder_.recordEvent(Json{{"event", "timeline"},
                                       {"pid", label.pid},
                                       {"role", label.role},
                                       {"title", label.title},
                                       {"identifier", label.identifier},
                                       {"present", present},
                                       {"afterMs", elapsed}});
        }
    }
}

// Size, nanosecond modification time and inode together notice an edit in place as well as a
// replacement by rename; the file is parsed only when one of them moved.
void SimDesktop::checkScenarioFile() {
    // The e mode closes the descriptor on exec. fstat on the open file makes the stamp describe
    // the very file that is then read, even if the path is replaced in between.
    File file(std::fopen(options_.scenarioPath->c_str(), "re"));
    struct stat info {};
    if (!file || ::fstat(::fileno(file.get()), &info) != 0) {
        std::lock_guard lock(mutex_);
        stamp_.reset(); // a file that comes back is read again
        // The error is reported only while generation_ is still 1. After that, a file that
        // disappears leaves the current model running without an error.
        if (generation_ == 1) lastLoadError_ = "the scenario file cannot be read";
        return;
    }
    SimFileStamp stamp = stampOf(info);
    {
        std::lock_guard lock(mutex_);
        // stamp_ is updated before parsing, so a file that fails to load is not parsed again until
        // it changes.
        if (stamp_ == stamp) return;
        stamp_ = stamp;
    }
    std::optional<std::string> text = readWhole(file.get(), info.st_size);
    if (!text) {
        std::lock_guard lock(mutex_);
        lastLoadError_ = "the scenario file is too large";
        return;
    }
    // The result is dropped here; a failed load shows up through lastLoadError.
    reloadFromText(*text);
}

std::optional<SimFileStamp> SimDesktop::statScenarioFile() const {
    struct stat info {};
    if (::stat(options_.scenarioPath->c_str(), &info) != 0) return std::nullopt;
    return stampOf(info);
}

std::optional<std::string> SimDesktop::lastLoadError() const {
    std::lock_guard lock(mutex_);
    return lastLoadError_;
}

std::vector<SimMessagingTimeout> SimDesktop::messagingTimeouts() const {
    std::lock_guard lock(mutex_);
    return timeouts_;
}

// When a scenario path is configured, each turn polls the file for changes; the call always
// answers false.
bool SimDesktop::runMainRunLoopOnce() {
    Call call(*this, "runMainRunLoopOnce");
    if (options_.scenarioPath) checkScenarioFile();
    return false;
}

// Callers hold mutex_. The checks run in order: no handle gives illegalArgument, and another
// desktop's handle gives invalidUIElement. The system-wide handle succeeds before any generation
// check. A stale generation, a noApplication handle, a vanished app or an index past the tree all
// give invalidUIElement.
SimDesktop::Target SimDesktop::resolve(const Element& element) {
    applyTimeline();
    const SimHandle* handle = handleOf(element);
    if (!handle) return {nullptr, 0, false, axerr::illegalArgument};
    if (handle->owner != this) return {nullptr, 0, false, axerr::invalidUIElement};
    if (handle->kind == SimHandle::Kind::systemWide) return {nullptr, 0, true, axerr::success};
    if (handle->generation != generation_ || handle->kind == SimHandle::Kind::noApplication) {
        return {nullptr, 0, false, axerr::invalidUIElement};
    }
    SimApp* app = model_.app(handle->pid);
    if (!app || handle->index >= app->tree.nodes.size()) {
        return {nullptr, 0, false, axerr::invalidUIElement};
    }
    return {app, handle->index, false, axerr::success};
}

Element SimDesktop::elementFor(SimNodeRef ref) const {
    return makeElement({SimHandle::Kind::node, this, generation_, ref.pid, ref.index});
}

// Element ids are looked up when the value is converted, not when the scenario loads. An id
// therefore resolves once its element exists and reads as no value until then. Lists convert item
// by item, recursively.
AXValue SimDesktop::toAXValue(const SimValue& value) const {
    struct Convert {
        const SimDesktop& desktop;
        AXValue operator()(std::monostate) const { return {}; }
        AXValue operator()(const std::string& text) const { return {text}; }
        AXValue operator()(const AXNumber& number) const { return {number}; }
        AXValue operator()(const Point& point) const { return {point}; }
        AXValue operator()(const Size& size) const { return {size}; }
        AXValue operator()(const AXOtherType& other) const { return {other}; }
        AXValue operator()(const SimNodeRef& ref) const { return {desktop.elementFor(ref)}; }
        AXValue operator()(const SimElementId& id) const {
            auto found = desktop.model_.elementIds.find(id.id);
            if (found == desktop.model_.elementIds.end()) return {}; // not launched yet
            return {desktop.elementFor(found->second)};
        }
        AXValue operator()(const SimValueList& list) const {
            AXValueList converted;
            converted.reserve(list.size());
            for (const SimValue& item : list)
                converted.push_back(desktop.toAXValue(item));
            return {std::move(converted)};
        }
    };
    return std::visit(Convert{*this}, value.value);
}

// A missing role, subrole, identifier or title reads as an empty string. index must be within the
// app's nodes.
SimElementLabel SimDesktop::labelOf(const SimApp& app, uint32_t index) const {
    const SimNode& node = app.tree.nodes[index];
    return {app.info.pid,
            node.id,
            stringAttribute(node, "AXRole").value_or(""),
            stringAttribute(node, "AXSubrole").value_or(""),
            stringAttribute(node, "AXIdentifier").value_or(""),
            stringAttribute(node, "AXTitle").value_or("")};
}

// A grant marked needsRestart counts only in the start model. It is seen as granted in the model
// installed while generation_ was 1, and as denied in any later one.
bool SimDesktop::seesGranted(const SimPermission& permission) const {
    return permission.granted && (!permission.needsRestart || startModel_);
}

// Called with mutex_ held. grantOnRequest turns a denial into a grant and clears needsRestart so
// the grant counts at once. Every request is logged with the answer it got.
bool SimDesktop::request(SimPermission& permission, const char* name) {
    if (!seesGranted(permission) && permission.grantOnRequest) {
        permission.granted = true;
        permission.needsRestart = false;
    }
    const bool granted = seesGranted(permission);
    recorder_.recordEvent(
        Json{{"event", "permissionRequest"}, {"permission", name}, {"granted", granted}});
    return granted;
}

bool SimDesktop::isProcessTrusted() {
    Call call(*this, "isProcessTrusted");
    std::lock_guard lock(mutex_);
    return seesGranted(model_.permissions.accessibility);
}

bool SimDesktop::isProcessTrustedWithPrompt() {
    Call call(*this, "isProcessTrustedWithPrompt");
    std::lock_guard lock(mutex_);
    return request(model_.permissions.accessibility, "accessibility");
}

Element SimDesktop::createApplicationElement(int32_t pid) {
    Call call(*this, "createApplicationElement", Call::Kind::local);
    std::lock_guard lock(mutex_);
    // A pid with no app still gets a handle, of kind noApplication, so elementPid can answer while
    // other calls report invalidUIElement.
    if (!model_.app(pid)) {
        return makeElement({SimHandle::Kind::noApplication, this, generation_, pid, 0});
    }
    return elementFor({pid, 0});
}

Element SimDesktop::createSystemWideElement() {
    Call call(*this, "createSystemWideElement", Call::Kind::local);
    // The one system-wide element outlives reloads, so every handle to it is the same.
    return makeElement({SimHandle::Kind::systemWide, this, 0, 0, 0});
}

// Hit regions are tried first, in scenario order, and ignore onlyPid. A region that names no
// element answers with its own error, and an unknown id gives cannotComplete. Otherwise the window
// from windowAt decides. No window gives noValue. An owner pid outside 1 to INT32_MAX, or one with
// no app, gives cannotComplete. A window with no matching accessibility node gives the app
// element; otherwise the result is the deepest node under the point.
SimDesktop::SimHit SimDesktop::hitNode(std::optional<int32_t> onlyPid, Point point) const {
    for (const SimHitRegion& region : model_.hitRegions) {
        if (!contains(region.rect, point)) continue;
        if (!region.elementId) return {region.error, std::nullopt};
        auto found = model_.elementIds.find(*region.elementId);
        if (found == model_.elementIds.end()) return {axerr::cannotComplete, std::nullopt};
        return {axerr::success, found->second};
    }
    const SimWindow* window = windowAt(model_.windows, point, onlyPid);
    if (!window) return {axerr::noValue, std::nullopt};
    const SimApp* app = nullptr;
    if (window->ownerPid && *window->ownerPid >= 1 && *window->ownerPid <= INT32_MAX) {
        app = model_.app(static_cast<int32_t>(*window->ownerPid));
    }
    if (!app) return {axerr::cannotComplete, std::nullopt};
    std::optional<uint32_t> axWindow;
    if (window->number) axWindow = nodeWithWindowNumber(app->tree, *window->number);
    if (!axWindow) return {axerr::success, SimNodeRef{app->info.pid, 0}};
    return {axerr::success, SimNodeRef{app->info.pid, deepestAt(app->tree, *axWindow, point)}};
}

AXElementResult SimDesktop::copyElementAtPosition(const Element& root, Point point) {
    Call call(*this, "copyElementAtPosition");
    std::lock_guard lock(mutex_);
    Target target = resolve(root);
    if (target.code != axerr::success) return {target.code, {}};
    // The system-wide root searches every app; an application root limits the search to that app's
    // pid.
    SimHit hit = hitNode(
        target.systemWide ? std::nullopt : std::optional<int32_t>(target.app->info.pid), point);
    if (!hit.node) return {hit.code, {}};
    return {hit.code, elementFor(*hit.node)};
}

// Reads the handle without resolving or locking, so a stale or noApplication handle still yields
// its pid.
AXPidResult SimDesktop::elementPid(const Element& element) {
    Call call(*this, "elementPid", Call::Kind::local);
    // Like the real call, the pid is part of the reference and outlives the element.
    const SimHandle* handle = handleOf(element);
    if (!handle || handle->kind == SimHandle::Kind::systemWide) {
        return {axerr::illegalArgument, 0};
    }
    return {axerr::success, handle->pid};
}

int32_t SimDesktop::setMessagingTimeout(const Element& element, double seconds) {
    Call call(*this, "setMessagingTimeout", Call::Kind::local);
    std::lock_guard lock(mutex_);
    Target target = resolve(element);
    if (target.code != axerr::success) return target.code;
    // !(seconds >= 0) also rejects NaN, which fails every comparison.
    if (!(seconds >= 0)) return axerr::illegalArgument;
    std::string name = "systemWide";
    if (!target.systemWide) {
        SimElementLabel label = labelOf(*target.app, target.index);
        // Names read like 412/AXWindow/Main; entries are only kept for messagingTimeouts to
        // report.
        name = std::to_string(label.pid) + "/" + label.role + "/" + label.title;
    }
    // At maxTimeoutsKept the oldest entry is dropped first.
    if (timeouts_.size() == maxTimeoutsKept) timeouts_.erase(timeouts_.begin());
    timeouts_.push_back({std::move(name), seconds});
    return axerr::success;
}

// Callers hold mutex_. Only three attributes are answered. The two focus attributes give noValue
// when the frontmost pid is unset, names no app, or that app has no focus.
AXAttributeResult SimDesktop::systemWideAttribute(const std::string& attribute) {
    if (attribute == "AXRole") return {axerr::success, {std::string("AXSystemWide")}};
    if (attribute == "AXFocusedApplication") {
        if (!model_.frontmostPid || !model_.app(*model_.frontmostPid)) {
            return {axerr::noValue, {}};
        }
        return {axerr::success, {elementFor({*model_.frontmostPid, 0})}};
    }
    if (attribute == "AXFocusedUIElement") {
        const SimApp* front = model_.frontmostPid ? model_.app(*model_.frontmostPid) : nullptr;
        if (!front || !front->tree.focus) return {axerr::noValue, {}};
        return {axerr::success, {elementFor({front->info.pid, *front->tree.focus})}};
    }
    return {axerr::attributeUnsupported, {}};
}

AXAttributeResult SimDesktop::copyAttributeValue(const Element& element,
                                                 const std::string& attribute) {
    Call call(*this, "copyAttributeValue");
    std::lock_guard lock(mutex_);
    Target target = resolve(element);
    if (target.code != axerr::success) return {target.code, {}};
    if (target.systemWide) return systemWideAttribute(attribute);
    // Reads of AXValue are counted per element in the recorder.
    if (attribute == "AXValue") recorder_.countValueRead(labelOf(*target.app, target.index));
    SimAttributeRead read =
        readAttribute(target.app->tree, target.app->info.pid, target.index, attribute);
    return {read.code, toAXValue(read.value)};
}

AXAttributesResult
SimDesktop::copyMultipleAttributeValues(const Element& element,
                                        const std::vector<std::string>& attributes) {
    Call call(*this, "copyMultipleAttributeValues");
    std::lock_guard lock(mutex_);
    Target target = resolve(element);
    if (target.code != axerr::success) return {target.code, {}};
    // The overall code is success once the element resolves; each attribute then carries its own
    // code.
    AXAttributesResult result{axerr::success, {}};
    result.values.reserve(attributes.size());
    for (const std::string& attribute : attributes) {
        if (target.systemWide) {
            result.values.push_back(systemWideAttribute(attribute));
            continue;
        }
        if (attribute == "AXValue") recorder_.countValueRead(labelOf(*target.app, target.index));
        SimAttributeRead read =
            readAttribute(target.app->tree, target.app->info.pid, target.index, attribute);
        result.values.push_back({read.code, toAXValue(read.value)});
    }
    return result;
}

AXNamesResult SimDesktop::copyAttributeNames(const Element& element) {
    Call call(*this, "copyAttributeNames");
    std::lock_guard lock(mutex_);
    Target target = resolve(element);
    if (target.code != axerr::success) return {target.code, {}};
    if (target.systemWide) {
        return {axerr::success, {"AXRole", "AXFocusedApplication", "AXFocusedUIElement"}};
    }
    return attributeNames(target.app->tree, target.index);
}

int32_t SimDesktop::performAction(const Element& element, const std::string& action) {
    Call call(*this, "performAction");
    // The event is filled in inside the lock and written only after the lock is released.
    Json event{{"event", "action"}};
    int32_t code = axerr::actionUnsupported;
    {
        std::lock_guard lock(mutex_);
        Target target = resolve(element);
        if (target.code != axerr::success || target.systemWide) {
            code = target.systemWide ? axerr::actionUnsupported : target.code;
            // An unresolved handle still logs its pid when it has one. The system-wide element
            // supports no action.
            if (const SimHandle* handle = handleOf(element)) event["pid"] = handle->pid;
        } else {
            code = sim::performAction(target.app->tree, target.index, action);
            event.update(labelFields(labelOf(*target.app, target.index)));
            SimTree& tree = target.app->tree;
            // A successful press on a node that accepts text moves the tree's focus to it.
            if (code == axerr::success && action == "AXPress" &&
                acceptsText(tree.nodes[target.index])) {
                tree.focus = target.index;
            }
            if (code == axerr::success && action == "AXRaise") {
                raiseWindowOf(*target.app, target.index, event);
            }
        }
    }
    event["action"] = action;
    event["result"] = code;
    recorder_.recordEvent(std::move(event));
    return code;
}

int32_t SimDesktop::setStringAttribute(const Element& element, const std::string& attribute,
                                       const std::string& value) {
    Call call(*this, "setStringAttribute");
    Json event{{"event", "setValue"}};
    int32_t code = axerr::failure;
    bool secret = true; // nothing is known about an element that cannot be resolved
    {
        std::lock_guard lock(mutex_);
        Target target = resolve(element);
        if (target.code != axerr::success || target.systemWide) {
            code = target.systemWide ? axerr::attributeUnsupported : target.code;
            if (const SimHandle* handle = handleOf(element)) event["pid"] = handle->pid;
        } else {
            // Decides whether the log shows the value or only its length.
            secret = touchesSecureText(target.app->tree, target.index);
            event.update(labelFields(labelOf(*target.app, target.index)));
            code = sim::setStringAttribute(target.app->tree, target.index, attribute, value);
        }
    }
    event["attribute"] = attribute;
    if (secret) {
        // A secure field's text never reaches the log, only how long it was.
        event["secure"] = true;
        // The length is counted in code points, not bytes.
        event["length"] = codePointCount(value);
    } else {
        event["value"] = value;
    }
    event["result"] = code;
    recorder_.recordEvent(std::move(event));
    return code;
}

// Compares handle fields alone, with no lock or model. Handles to one node from different loads
// differ, and two empty Elements compare unequal.
bool SimDesktop::sameElement(const Element& a, const Element& b) {
    Call call(*this, "sameElement", Call::Kind::local);
    const SimHandle* left = handleOf(a);
    const SimHandle* right = handleOf(b);
    if (!left || !right) return false;
    return left->kind == right->kind && left->owner == right->owner &&
           left->generation == right->generation && left->pid == right->pid &&
           left->index == right->index;
}

// An element with an id is that element in every load that defines the id; any other is one
// element of one load, so an element that replaces it after a reload is another.
AXInstanceResult SimDesktop::elementInstance(const Element& element) {
    // Answers look like "id okButton", or like "load 3 pid 412 element 7", which changes with
    // every reload.
    Call call(*this, "elementInstance", Call::Kind::local);
    std::lock_guard lock(mutex_);
    Target target = resolve(element);
    if (target.code != axerr::success) return {target.code, {}};
    if (target.systemWide) return {axerr::failure, {}};
    const SimNode& node = target.app->tree.nodes[target.index];
    if (!node.id.empty()) return {axerr::success, "id " + node.id};
    return {axerr::success, "load " + std::to_string(generation_) + " pid " +
                                std::to_string(target.app->info.pid) + " element " +
                                std::to_string(target.index)};
}

bool SimDesktop::hasWindowNumberFunction() {
    Call call(*this, "hasWindowNumberFunction", Call::Kind::local);
    std::lock_guard lock(mutex_);
    return model_.hasWindowNumberFunction;
}

AXWindowNumberResult SimDesktop::elementWindowNumber(const Element& element) {
    Call call(*this, "elementWindowNumber");
    std::lock_guard lock(mutex_);
    // This is checked before resolve, so without the function every element, valid or not, gets
    // notImplemented.
    if (!model_.hasWindowNumberFunction) return {axerr::notImplemented, 0};
    Target target = resolve(element);
    if (target.code != axerr::success) return {target.code, 0};
    if (target.systemWide) return {axerr::failure, 0};
    const SimNode& node = target.app->tree.nodes[target.index];
    // A node's scripted error takes precedence over its window number.
    if (node.error) return {*node.error, 0};
    if (!node.windowNumber) return {axerr::failure, 0};
    return {axerr::success, *node.windowNumber};
}

} // namespace dorvex::platform::sim
