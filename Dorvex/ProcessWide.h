#pragma once

// What the whole process shares, made once by main and handed to the driver (tests make a
// fresh one each): the transport and its output lock, the app inventory, the script registry,
// and the settings read once at start-up.
#include "Dorvex/Transport.h"
#include "Dorvex/WaitReplies.h"
#include "DorvexOS/BoundedRead.h"
#include "DorvexOS/ScriptRuns.h"
#include "platform/Workspace.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace dorvex {

inline constexpr int64_t appInventoryTimeoutMs = 5000;
// How long a request waits for the user to answer the Apple Events consent prompt.
inline constexpr int64_t automationPromptWaitMs = 3000;

struct ProcessSettings {
    std::string interpreterPath;            // runs each script file
    std::filesystem::path scriptDirectory;  // where script files are written
    std::filesystem::path captureDirectory; // where capture files go
    // How long "desktop_list_apps" waits for the running-application list.
    int64_t appInventoryTimeoutMs = dorvex::appInventoryTimeoutMs;
    ProcessRunner::Timings scriptTimings;
    // How long a prompting automation check is waited for before the answer says the user has
    // not answered yet (the prompt stays up; a later request sees the answer).
    int64_t automationPromptWaitMs = dorvex::automationPromptWaitMs;
    // The driver's own executable, started as the fresh screen-capture probe; none: no probe.
    std::optional<std::string> ownExecutablePath;

    // The binding's interpreter; the user's temporary directory; DORVEX_APP_INVENTORY_TIMEOUT_MS
    // when it holds a whole number of milliseconds from 0 to 600000 (tests shorten the wait);
    // this process's executable.
    static ProcessSettings fromEnvironment(platform::Workspace& workspace);
};

// The app-inventory time-out DORVEX_APP_INVENTORY_TIMEOUT_MS asks for, when it is valid.
int64_t appInventoryTimeoutFrom(const char* environmentValue);

using AppInventory = BoundedRead<std::vector<platform::RunningApplication>>;
// The prompting Apple Events check: its status code.
using AutomationPrompt = BoundedRead<int32_t>;

class ProcessWide {
public:
    ProcessWide(std::shared_ptr<Transport> transport, ProcessSettings settings);
    ProcessWide(const ProcessWide&) = delete;
    ProcessWide& operator=(const ProcessWide&) = delete;

    const ProcessSettings settings;
    // Shared with the replies of deferred answers, which may outlive a request.
    const std::shared_ptr<Transport> transport;
    // At most 3 callers turned away as busy; stuck after 60 seconds.
    AppInventory appInventory;
    // At most one consent prompt out at a time; the system may keep it up as long as the user
    // lets it.
    AutomationPrompt automationPrompt;
    // Shared with the SIGTERM watcher.
    const std::shared_ptr<ScriptRuns> scripts;
    // The replies of pending waits; shared with the SIGTERM watcher.
    const std::shared_ptr<WaitReplies> waits = std::make_shared<WaitReplies>();

    Reply replyTo(std::string id) const { return Reply(transport, std::move(id)); }
};

} // namespace dorvex
