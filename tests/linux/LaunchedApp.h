#pragma once

// An application a test starts on the test desktop for itself, so that what the test does to
// it (closing tabs, stopping it) never disturbs the apps other tests share. It runs in its own
// process group and is stopped (SIGTERM, a grace period, then SIGKILL to the group) and reaped
// when the test is done, even one that failed half-way. It gets configuration, cache and data
// folders of its own: an editor killed with unsaved text would otherwise restore it into the
// next test's editor.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace dorvex::testing {

class LaunchedApp {
public:
    using Environment = std::vector<std::pair<std::string, std::string>>;

    // Starts argv[0] from PATH with the test's environment plus `env`; output goes nowhere.
    explicit LaunchedApp(std::vector<std::string> argv, Environment env = {}) {
        std::string home = (std::filesystem::temp_directory_path() / "dorvex-app-XXXXXX").string();
        if (::mkdtemp(home.data()) != nullptr) home_ = home;
        pid_ = ::fork();
        if (pid_ != 0) return;
        ::setpgid(0, 0);
        if (!home_.empty()) {
            for (const char* name : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"}) {
                const std::string folder = home_ + "/" + name;
                ::mkdir(folder.c_str(), 0700);
                ::setenv(name, folder.c_str(), 1);
            }
        }
        for (const auto& [name, value] : env)
            ::setenv(name.c_str(), value.c_str(), 1);
        const int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
        }
        std::vector<char*> args;
        for (std::string& arg : argv)
            args.push_back(arg.data());
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    LaunchedApp(const LaunchedApp&) = delete;
    LaunchedApp& operator=(const LaunchedApp&) = delete;
    ~LaunchedApp() { stop(); }

    pid_t pid() const { return pid_; }
    bool running() const { return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0; }

    // SIGSTOP and SIGCONT: an app that stops answering, and one that answers again.
    void freeze() const { ::kill(pid_, SIGSTOP); }
    void thaw() const { ::kill(pid_, SIGCONT); }

    void stop() {
        if (pid_ <= 0) return;
        ::kill(-pid_, SIGCONT);
        ::kill(-pid_, SIGTERM);
        using namespace std::chrono_literals;
        const auto deadline = std::chrono::steady_clock::now() + 3s;
        while (::waitpid(pid_, nullptr, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(-pid_, SIGKILL);
                ::waitpid(pid_, nullptr, 0);
                break;
            }
            std::this_thread::sleep_for(20ms);
        }
        ::kill(-pid_, SIGKILL); // whatever it left behind in its group
        pid_ = -1;
        std::error_code ignored;
        if (!home_.empty()) std::filesystem::remove_all(home_, ignored);
    }

private:
    std::string home_;
    pid_t pid_ = -1;
};

} // namespace dorvex::testing
