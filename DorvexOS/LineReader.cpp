#include "DorvexOS/LineReader.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace dorvex {

// Consumed lines are dropped from the buffer only before the next read, not one by one, so a
// chunk holding many short lines is not copied once per line.
bool LineReader::next(std::string& line) {
    for (;;) {
        size_t newline = buffer_.find('\n', scanned_);
        if (newline != std::string::npos) {
            line.assign(buffer_, start_, newline - start_);
            start_ = scanned_ = newline + 1;
            return true;
        }
        buffer_.erase(0, start_);
        start_ = 0;
        scanned_ = buffer_.size();
        char chunk[65536];
        ssize_t got = ::read(fd_, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            if (buffer_.empty()) return false;
            line.swap(buffer_);
            buffer_.clear();
            scanned_ = 0;
            return true;
        }
        buffer_.append(chunk, static_cast<size_t>(got));
    }
}

bool LineReader::bufferedLine(std::string& line) {
    size_t newline = buffer_.find('\n', scanned_);
    if (newline == std::string::npos) {
        scanned_ = buffer_.size();
        return false;
    }
    line.assign(buffer_, start_, newline - start_);
    start_ = scanned_ = newline + 1;
    return true;
}

bool LineReader::waitReadable(int64_t timeoutMs) const {
    pollfd entry{fd_, POLLIN, 0};
    const int ms = static_cast<int>(std::clamp<int64_t>(timeoutMs, 0, 60'000));
    const int ready = ::poll(&entry, 1, ms);
    // A failed poll (other than an interruption) lets the read find out what is wrong.
    return ready > 0 || (ready < 0 && errno != EINTR);
}

bool LineReader::readOnce() {
    buffer_.erase(0, start_);
    scanned_ -= std::min(scanned_, start_);
    start_ = 0;
    char chunk[65536];
    for (;;) {
        ssize_t got = ::read(fd_, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        buffer_.append(chunk, static_cast<size_t>(got));
        return true;
    }
}

} // namespace dorvex
