#pragma once

// A program run through the shell with its two outputs in files, read back whole once it ends.
#include "support/TempDir.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>

namespace dorvex::testing {

inline std::string readWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct ProgramRun {
    int status = -1; // the exit status; -1 when it did not exit
    std::string out;
    std::string err;
};

// Runs `command` (shell words, its input redirected by the caller) with standard output and
// error in `dir`'s files "out" and "err".
inline ProgramRun runShell(const TempDir& dir, const std::string& command) {
    const int raw =
        std::system((command + " >'" + dir.file("out") + "' 2>'" + dir.file("err") + "'").c_str());
    ProgramRun run;
    if (raw != -1 && WIFEXITED(raw)) run.status = WEXITSTATUS(raw);
    run.out = readWholeFile(dir.file("out"));
    run.err = readWholeFile(dir.file("err"));
    return run;
}

} // namespace dorvex::testing
