#pragma once

// A log the driver appends lines to, which can never hold it up: it is opened non-blocking (a
// FIFO without a reader is refused at once), each line goes in one write, and a line the file
// does not take at once (a full pipe or disk) is lost rather than waited for.
#include "DorvexOS/FileDescriptor.h"

#include <string>
#include <string_view>
#include <variant>

namespace dorvex {

class LogFile {
public:
    // The open log, or why `path` cannot be one (the system's message).
    static std::variant<LogFile, std::string> open(const std::string& path);

    void append(std::string_view line);

private:
    explicit LogFile(FileDescriptor fd) : fd_(std::move(fd)) {}
    FileDescriptor fd_;
};

} // namespace dorvex
