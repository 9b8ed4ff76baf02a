/*
 * Opens a log for appending, creating it with mode 0600 when absent, and writes each line with a
 * single write call.
 */
#include "DorvexOS/LogFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace dorvex {

std::variant<LogFile, std::string> LogFile::open(const std::string& path) {
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0) return std::string(std::strerror(errno));
    return LogFile(FileDescriptor(fd));
}

void LogFile::append(std::string_view line) {
    for (;;) {
        const ssize_t written = ::write(fd_.get(), line.data(), line.size());
        // Only a write interrupted before writing anything is retried. A short write or any other
        // failure, such as EAGAIN on a full pipe, is given up.
        if (written >= 0 || errno != EINTR) return;
    }
}

} // namespace dorvex
