// The simulated desktop's permissions and workspace: running applications, launches, links.
#include "platform/sim/SimDesktop.h"

#include <algorithm>
#include <chrono>

namespace dorvex::platform::sim {
namespace {

// Launched apps get pids from here up when the installed pid is 0 or already taken.
constexpr int32_t firstLaunchPid = 1000;

double secondsSince1970() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

std::vector<RunningApplication> appInfos(const std::vector<SimApp>& apps) {
    std::vector<RunningApplication> infos;
    infos.reserve(apps.size());
    for (const SimApp& app : apps)
        infos.push_back(app.info);
    return infos;
}

} // namespace

// Permissions.

bool SimDesktop::preflightScreenCaptureAccess() {
    Call call(*this, "preflightScreenCaptureAccess");
    std::lock_guard lock(mutex_);
    return seesGranted(model_.permissions.screenCapture);
}

bool SimDesktop::requestScreenCaptureAccess() {
    Call call(*this, "requestScreenCaptureAccess");
    std::lock_guard lock(mutex_);
    // Preflight only reads the permission's state, while request goes through request() with the
    // permission's name.
    return request(model_.permissions.screenCapture, "screenCapture");
}

bool SimDesktop::preflightListenEventAccess() {
    Call call(*this, "preflightListenEventAccess");
    std::lock_guard lock(mutex_);
    return seesGranted(model_.permissions.listenEvent);
}

bool SimDesktop::requestListenEventAccess() {
    Call call(*this, "requestListenEventAccess");
    std::lock_guard lock(mutex_);
    return request(model_.permissions.listenEvent, "listenEvent");
}

bool SimDesktop::preflightPostEventAccess() {
    Call call(*this, "preflightPostEventAccess");
    std::lock_guard lock(mutex_);
    return seesGranted(model_.permissions.postEvent);
}

bool SimDesktop::requestPostEventAccess() {
    Call call(*this, "requestPostEventAccess");
    std::lock_guard lock(mutex_);
    return request(model_.permissions.postEvent, "postEvent");
}

// A target without an entry may be automated; asking with a prompt takes the user's answer
// from the entry, and that answer stands from then on, as the system remembers it.
int32_t SimDesktop::determinePermissionToAutomate(int32_t pid, bool askUserIfNeeded) {
    Call call(*this, "determinePermissionToAutomate");
    constexpr int32_t processNotFound = -600;
    Json event;
    int32_t code = 0;
    {
        std::unique_lock lock(mutex_);
        const SimApp* app = model_.app(pid);
        // An unknown pid answers -600 without a log line, even when asked to prompt.
        if (!app) return processNotFound;
        const std::optional<std::string> bundleId = app->info.bundleIdentifier;
        // An app without a bundle id never matches an entry, so it gets code 0.
        auto entry = bundleId ? model_.appleEvents.find(*bundleId) : model_.appleEvents.end();
        // The wait happens only when prompting is allowed, the entry has a prompt answer, and that
        // answer is still pending with a positive delay.
        if (entry != model_.appleEvents.end() && askUserIfNeeded && entry->second.onPrompt &&
            entry->second.answerAfterMs > 0) {
            // The prompt is up until the user answers; the wait lets go of the lock, and
            // shutting down ends it.
            const auto answerAfter = std::chrono::milliseconds(entry->second.answerAfterMs);
            constexpr int32_t wouldRequireConsent = -1744;
            // The predicate is true only when stopping_ is set. A stop during the prompt therefore
            // answers -1744, and a timeout means the user answered.
            if (changed_.wait_for(lock, answerAfter, [&] { return stopping_; })) {
                return wouldRequireConsent;
            }
            // The lock was released while waiting and the model may have been reloaded, so the app
            // and the entry are looked up again. bundleId was copied, so it stays usable.
            app = model_.app(pid);
            if (!app) return processNotFound;
            entry = model_.appleEvents.find(*bundleId);
        }
        if (entry != model_.appleEvents.end()) {
            if (askUserIfNeeded && entry->second.onPrompt) {
                // The prompt's answer becomes the stored code, and the delay is cleared. With
                // answerAfterMs 500, the first prompting call waits 500 ms; later calls skip the
                // wait and return the same code.
                entry->second.code = *entry->second.onPrompt;
                entry->second.answerAfterMs = 0; // answered: the system asks no more
            }
            code = entry->second.code;
        }
        // A call that does not prompt leaves no log line.
        if (!askUserIfNeeded) return code;
        event = Json{{"event", "automationPrompt"}, {"pid", pid}};
        if (app->info.bundleIdentifier) event["bundleId"] = *app->info.bundleIdentifier;
        event["result"] = code;
    }
    recorder_.recordEvent(std::move(event));
    return code;
}

// Workspace.

// The faults of this read wait on the condition, which releases the lock: a reload from the
// main thread can always get in, and wakes a hanging read.
std::vector<RunningApplication> SimDesktop::runningApplications() {
    Call call(*this, "runningApplications");
    std::unique_lock lock(mutex_);
    // The delay fault waits on the condition, releasing the lock, and is cut short by shutdown.
    if (model_.faults.runningAppsDelayMs > 0) {
        changed_.wait_for(lock, std::chrono::milliseconds(model_.faults.runningAppsDelayMs),
                          [&] { return stopping_; });
    }
    if (model_.faults.runningAppsHang) waitForScenarioChange(lock);
    return appInfos(model_.apps);
}

// A hanging read ends with a reload, and also as soon as the scenario file differs from the one
// loaded: the driver may be waiting for this very read on the main thread, where reloads
// happen, so waiting for the reload itself could wait forever. The reload still happens only
// between requests.
void SimDesktop::waitForScenarioChange(std::unique_lock<std::mutex>& lock) {
    constexpr auto filePollInterval = std::chrono::milliseconds(20);
    // The generation at the start of the wait is kept; a reload or stop makes changed() true.
    uint64_t generation = generation_;
    auto changed = [&] { return stopping_ || generation_ != generation; };
    while (!changed()) {
        // Without a scenario file there is nothing to poll, so only a reload or shutdown ends the
        // wait.
        if (!options_.scenarioPath) {
            changed_.wait(lock, changed);
            break;
        }
        // With a file, the wait wakes every 20 ms to compare the file's stamp with the loaded one.
        if (changed_.wait_for(lock, filePollInterval, changed)) break;
        std::optional<SimFileStamp> loaded = stamp_;
        // The stamp is copied under the lock and the file is stat'ed without it, so a slow file
        // system does not hold up other calls.
        lock.unlock();
        std::optional<SimFileStamp> current = statScenarioFile();
        lock.lock();
        // Any difference ends the wait, including the file appearing or disappearing.
        if (current != loaded) break;
    }
}

std::optional<RunningApplication> SimDesktop::frontmostApplication() {
    Call call(*this, "frontmostApplication");
    std::optional<int32_t> arrived;
    std::optional<RunningApplication> frontmost;
    {
        std::lock_guard lock(mutex_);
        arrived = settleActivation();
        const SimApp* app = model_.frontmostPid ? model_.app(*model_.frontmostPid) : nullptr;
        if (app) frontmost = app->info;
    }
    if (arrived) recorder_.recordEvent(Json{{"event", "activated"}, {"pid", *arrived}});
    return frontmost;
}

std::optional<std::string> SimDesktop::urlForApplication(const std::string& bundleId) {
    Call call(*this, "urlForApplication");
    std::lock_guard lock(mutex_);
    // Installed apps are searched before running ones. A running app answers only if its own
    // bundleURL is set.
    for (const SimInstalledApp& installed : model_.installedApps) {
        if (installed.app.info.bundleIdentifier == bundleId) return installed.bundleURL;
    }
    for (const SimApp& app : model_.apps) {
        if (app.info.bundleIdentifier == bundleId && app.info.bundleURL) return app.info.bundleURL;
    }
    return std::nullopt;
}

void SimDesktop::activate(int32_t pid) {
    for (SimApp& app : model_.apps) {
        // Only the app with this pid becomes active, and activating it also unhides it. Every
        // other app turns inactive but keeps its hidden state. An unknown pid leaves no app
        // active, yet still becomes frontmostPid.
        app.info.isActive = app.info.pid == pid;
        if (app.info.isActive) app.info.isHidden = false;
    }
    model_.frontmostPid = pid;
}

SimApp& SimDesktop::startApp(const SimInstalledApp& installed) {
    SimApp app = installed.app;
    int32_t pid = app.info.pid;
    // The installed pid is kept if it is nonzero and free. Otherwise the pid is the larger of 1000
    // and one past the highest running pid: running pids 1000 and 1205 give 1206, and a lone pid
    // 42 gives 1000.
    if (pid == 0 || model_.app(pid)) {
        pid = firstLaunchPid;
        for (const SimApp& running : model_.apps)
            pid = std::max(pid, running.info.pid + 1);
    }
    app.info.pid = pid;
    app.info.launchDate = secondsSince1970();
    app.info.isActive = false;
    std::vector<SimWindow> windows = installed.windows;
    for (SimWindow& window : windows)
        window.ownerPid = pid;
    // The new windows go at the start of the window list, ahead of the existing ones, before their
    // frames are derived.
    model_.windows.insert(model_.windows.begin(), windows.begin(), windows.end());
    deriveWindowFrames(app, model_.windows);
    model_.apps.push_back(std::move(app));
    // Element ids are indexed again because a new app's tree was added.
    model_.indexElementIds();
    // The returned reference points into model_.apps and lasts only until that vector next
    // changes.
    return model_.apps.back();
}

OpenApplicationResult SimDesktop::launch(const std::string& url, bool activates, Json& event) {
    const SimInstalledApp* installed = nullptr;
    for (const SimInstalledApp& candidate : model_.installedApps) {
        // If several installed apps share the URL, the last one wins.
        if (candidate.bundleURL == url) installed = &candidate;
    }
    const SimApp* running = nullptr;
    for (const SimApp& app : model_.apps) {
        bool sameBundle = installed && app.info.bundleIdentifier &&
                          app.info.bundleIdentifier == installed->app.info.bundleIdentifier;
        // The first running app with the same bundle id or the same URL counts as already running.
        if (!running && (sameBundle || app.info.bundleURL == url)) running = &app;
    }
    if (!installed && !running) {
        return {std::nullopt, "The application at " + url + " could not be found."};
    }
    // An installed app's launch error is returned even when a matching app is already running.
    if (installed && installed->launchError) return {std::nullopt, *installed->launchError};
    // A running app is reused rather than started again, and the log records launched as false.
    int32_t pid = running ? running->info.pid : startApp(*installed).info.pid;
    event["launched"] = running == nullptr;
    if (activates) activate(pid);
    return {model_.app(pid)->info, std::nullopt};
}

void SimDesktop::openApplication(const std::string& url, bool activates,
                                 std::function<void(OpenApplicationResult)> completion) {
    Call call(*this, "openApplication");
    Json event{{"event", "launch"}, {"url", url}, {"activates", activates}};
    OpenApplicationResult result;
    int64_t delayMs = 0;
    bool completes = true;
    {
        std::lock_guard lock(mutex_);
        result = launch(url, activates, event);
        // The delay and whether the launch completes come from the last installed entry with this
        // URL. An URL with no entry completes at once.
        for (const SimInstalledApp& installed : model_.installedApps) {
            if (installed.bundleURL != url) continue;
            delayMs = installed.launchDelayMs;
            completes = installed.launchCompletes;
        }
    }
    if (result.app) {
        if (result.app->bundleIdentifier) event["bundleId"] = *result.app->bundleIdentifier;
        event["pid"] = result.app->pid;
    }
    if (result.error) event["error"] = *result.error;
    recorder_.recordEvent(std::move(event));
    // The completion is queued for failed launches too, carrying the error.
    if (completes && completion) deliverLater(std::move(completion), std::move(result), delayMs);
}

// The completion runs on a thread of its own, as the workspace's does, and is dropped when the
// desktop shuts down first.
void SimDesktop::deliverLater(std::function<void(OpenApplicationResult)> completion,
                              OpenApplicationResult result, int64_t delayMs) {
    std::lock_guard lock(mutex_);
    // Once shutdown has begun, the completion is dropped and never runs.
    if (stopping_) return;
    completions_.emplace_back([this, completion = std::move(completion), result = std::move(result),
                               delayMs]() mutable {
        {
            std::unique_lock lock(mutex_);
            // The delay is a wait that shutdown ends early. The completion itself runs after this
            // block, without the lock.
            changed_.wait_for(lock, std::chrono::milliseconds(delayMs), [&] { return stopping_; });
            if (stopping_) return;
        }
        completion(std::move(result));
    });
}

bool SimDesktop::openURL(const std::string& url) {
    Call call(*this, "openURL");
    // An empty URL never opens, and neither does any URL that starts with a refused prefix. Every
    // attempt is logged.
    bool opened = !url.empty();
    {
        std::lock_guard lock(mutex_);
        for (const std::string& prefix : model_.refusedUrlPrefixes) {
            if (url.rfind(prefix, 0) == 0) opened = false;
        }
    }
    recorder_.recordEvent(Json{{"event", "openURL"}, {"url", url}, {"opened", opened}});
    return opened;
}

std::vector<RunningApplication>
SimDesktop::runningApplicationsWithBundleId(const std::string& bundleId) {
    Call call(*this, "runningApplicationsWithBundleId");
    std::lock_guard lock(mutex_);
    std::vector<RunningApplication> found;
    for (const SimApp& app : model_.apps) {
        if (app.info.bundleIdentifier == bundleId) found.push_back(app.info);
    }
    return found;
}

std::optional<RunningApplication> SimDesktop::runningApplicationWithPid(int32_t pid) {
    Call call(*this, "runningApplicationWithPid");
    std::lock_guard lock(mutex_);
    const SimApp* app = model_.app(pid);
    if (!app) return std::nullopt;
    return app->info;
}

std::optional<std::string> SimDesktop::processExecutablePath(int32_t pid) {
    Call call(*this, "processExecutablePath");
    std::lock_guard lock(mutex_);
    // A running app's executable path takes precedence over the model's separate table of process
    // paths.
    if (const SimApp* app = model_.app(pid)) return app->executablePath;
    auto process = model_.processPaths.find(pid);
    if (process == model_.processPaths.end()) return std::nullopt;
    return process->second;
}

std::string SimDesktop::platformName() {
    return "darwin"; // the simulated desktop is a macOS desktop
}

std::string SimDesktop::scriptInterpreterPath() {
    Call call(*this, "scriptInterpreterPath");
    std::lock_guard lock(mutex_);
    return model_.scriptInterpreterPath;
}

} // namespace dorvex::platform::sim
