#pragma once

#include "Dorvex/Driver.h"
#include "DorvexOS/LineReader.h"
#include "DorvexOS/LogFile.h"

#include <string>

namespace dorvex {

// Passes of the main run loop given to pending platform events before each request.
inline constexpr int runLoopPassesPerRequest = 64;

// Gives the platform's pending events their passes; done before each request.
void drainPendingEvents(platform::Workspace& workspace);

// The next line of input. While waits are pending it sleeps on the input only until the
// earliest is due, and checks the due ones (also between lines that arrive back to back); false
// at end of input.
bool nextLineServingWaits(Driver& driver, LineReader& reader, std::string& line);

// Reads requests from the descriptor line by line and answers them, until end of input. A line
// that is not a request gets no answer; with a drop log, it gets a line there saying why.
void runRequestLoop(Driver& driver, int inputFd, LogFile* dropLog = nullptr);

} // namespace dorvex
