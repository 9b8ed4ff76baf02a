#pragma once

// Splits a descriptor's bytes into lines without their line feeds; the last line may lack one.
#include <cstddef>
#include <cstdint>
#include <string>

namespace dorvex {

class LineReader {
public:
    explicit LineReader(int fd) : fd_(fd) {}

    // The next line, or false at end of input (or when the descriptor fails).
    bool next(std::string& line);

    // A whole line already read, taken without reading more.
    bool bufferedLine(std::string& line);
    // Waits at most `timeoutMs` for the descriptor to have bytes (or its end); true when it has.
    bool waitReadable(int64_t timeoutMs) const;
    // One read of what the descriptor holds, kept for the lines that follow. Blocks unless
    // waitReadable said it may not; false at end of input or when the read fails (next() then
    // gives what is left).
    bool readOnce();

private:
    int fd_;
    std::string buffer_;
    size_t start_ = 0;   // where the first unconsumed line begins
    size_t scanned_ = 0; // bytes before this hold no line feed of an unconsumed line
};

} // namespace dorvex
