#include "Dorvex/RequestLoop.h"

#include "Dorvex/Methods.h"
#include "DorvexCore/DriverProtocol.h"
#include "DorvexCore/DroppedLine.h"
#include "DorvexCore/Text.h"
#include "DorvexOS/LineReader.h"

#include <string>

namespace dorvex {

void drainPendingEvents(platform::Workspace& workspace) {
    for (int pass = 0; pass < runLoopPassesPerRequest; ++pass) {
        if (!workspace.runMainRunLoopOnce()) break;
    }
}

bool nextLineServingWaits(Driver& driver, LineReader& reader, std::string& line) {
    for (;;) {
        std::optional<int64_t> due = nextWaitDueMs(driver);
        if (due && *due <= uptimeMs(driver)) {
            runDueWaits(driver);
            due = nextWaitDueMs(driver);
        }
        if (reader.bufferedLine(line)) return true;
        if (!due) return reader.next(line);
        if (!reader.waitReadable(*due - uptimeMs(driver))) continue;
        if (!reader.readOnce()) return reader.next(line);
    }
}

void runRequestLoop(Driver& driver, int inputFd, LogFile* dropLog) {
    LineReader reader(inputFd);
    std::string line;
    uint64_t number = 0;
    while (nextLineServingWaits(driver, reader, line)) {
        ++number;
        std::string trimmed = text::trimWhitespaceAndNewlines(line);
        if (trimmed.empty()) continue;
        std::optional<DriverRequest> request = DriverProtocol::parseRequestLine(trimmed);
        if (!request) {
            if (dropLog == nullptr) continue;
            if (std::optional<std::string> why = DroppedLine::reason(trimmed)) {
                dropLog->append(DroppedLine::logLine(driver.nowMs(), number, trimmed, *why));
            }
            continue;
        }
        drainPendingEvents(driver.platform.workspace);
        handleRequest(driver, *request);
    }
    cancelAllWaits(driver);
}

} // namespace dorvex
