// The three programs' command lines (--help, --version, refusals), the start-up refusal of a
// scenario file that cannot be used, and the drop log of lines that get no answer.
#include "support/DriverProcess.h"
#include "support/ProgramRun.h"
#include "support/TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>

namespace dorvex::testing {
namespace {

// Runs a program with environment assignments and arguments (shell words), its input a FIFO
// opened for reading and writing, which never ends: a program that served instead of
// answering would wait on it until the time-out ends it (status -1).
ProgramRun runProgram(const TempDir& dir, const std::string& program, const std::string& args,
                      const std::string& assignments = "") {
    const std::string input = dir.file("input");
    if (!std::filesystem::exists(input)) ::mkfifo(input.c_str(), 0600);
    ProgramRun run = runShell(dir, "timeout 10 env DORVEX_PLATFORM=sim " + assignments + " '" +
                                       program + "' " + args + " <>'" + input + "'");
    if (run.status == 124) run.status = -1; // ended by the time-out
    return run;
}

bool oneLine(const std::string& text) {
    return !text.empty() && text.find('\n') == text.size() - 1;
}

struct Program {
    const char* name;
    const char* path;
};
constexpr Program programs[] = {
    {"dorvex", DORVEX_BINARY},
    {"dorvex-mcp", DORVEX_MCP_BINARY},
    {"dorvex-scenario", DORVEX_SCENARIO_BINARY},
};

TEST(CommandLine, HelpAndVersionAnswerOnStandardOutputAndAnUnknownOptionIsRefused) {
    TempDir dir;
    for (const Program& program : programs) {
        SCOPED_TRACE(program.name);
        const std::string name = program.name;
        const ProgramRun help = runProgram(dir, program.path, "--help");
        EXPECT_EQ(help.status, 0);
        EXPECT_EQ(help.err, "");
        EXPECT_TRUE(help.out.starts_with("usage: " + name + " ")) << help.out;
        EXPECT_NE(help.out.find("  --version "), std::string::npos) << help.out;

        const ProgramRun version = runProgram(dir, program.path, "--version");
        EXPECT_EQ(version.status, 0);
        EXPECT_EQ(version.out, name + " " DORVEX_VERSION "\n");
        EXPECT_EQ(version.err, "");

        // A typo beside --help is refused, not taken for it.
        for (const char* args : {"--halp", "--help --verison", "-h"}) {
            SCOPED_TRACE(args);
            const ProgramRun refused = runProgram(dir, program.path, args);
            EXPECT_EQ(refused.status, 2);
            EXPECT_EQ(refused.out, "");
            EXPECT_TRUE(refused.err.starts_with(name + ": unknown option -")) << refused.err;
            EXPECT_NE(refused.err.find("\nusage: " + name + " "), std::string::npos) << refused.err;
        }
    }
    // The option another part of the server reads is listed where a host looks for it.
    EXPECT_NE(runProgram(dir, DORVEX_MCP_BINARY, "--help")
                  .out.find("--with-execute-tool     also offer automation_execute, which runs "
                            "any action\n"),
              std::string::npos);
    // The probe keeps its meaning: the default desktop grants screen capture.
    EXPECT_EQ(runProgram(dir, DORVEX_BINARY, "--probe-screen-capture").status, 42);
    EXPECT_EQ(runProgram(dir, DORVEX_BINARY, "serve").status, 2);
}

TEST(CommandLine, AScenarioFileThatCannotBeUsedEndsBothServersBeforeAnyLine) {
    TempDir dir;
    std::ofstream(dir.file("broken.json")) << "{\"windows\": [";
    std::ofstream(dir.file("wrong.json")) << R"({"windows": [{"id": "seven"}]})";
    std::filesystem::create_directory(dir.file("folder.json"));
    struct Case {
        std::string file;
        std::string problem;
    } cases[] = {
        {dir.file("missing.json"), "cannot be read"},
        {dir.file("folder.json"), "cannot be read"},
        {dir.file("broken.json"), "(whole file): "},
        {dir.file("wrong.json"), "/windows/0"},
    };
    for (const Program& program : {programs[0], programs[1]}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(program.name) + " " + c.file);
            const ProgramRun run =
                runProgram(dir, program.path, "", "DORVEX_SIM_SCENARIO='" + c.file + "'");
            EXPECT_EQ(run.status, 2);
            EXPECT_EQ(run.out, "");
            EXPECT_TRUE(oneLine(run.err)) << run.err;
            EXPECT_NE(run.err.find("DORVEX_SIM_SCENARIO=" + c.file + ": "), std::string::npos)
                << run.err;
            EXPECT_NE(run.err.find(c.problem), std::string::npos) << run.err;
        }
    }
    // The same file checks the same way in the scenario tool.
    const ProgramRun check =
        runProgram(dir, DORVEX_SCENARIO_BINARY, "check '" + dir.file("wrong.json") + "'");
    EXPECT_EQ(check.status, 1);
    EXPECT_NE(check.out.find("/windows/0"), std::string::npos) << check.out;
}

// A scenario that breaks while the driver runs keeps what a reload did before: the desktop
// goes on as it was loaded.
TEST(CommandLine, AScenarioBrokenAtRunTimeDoesNotEndTheDriver) {
    DriverProcess driver(onDesktop(exampleScenario("default.json")));
    ASSERT_EQ(driver.execute({{"actionType", "desktop_list_apps"}})["ok"], true);
    driver.setScenario("{\"windows\": [");
    EXPECT_EQ(driver.request("system.ping")["result"]["ok"], true);
    driver.closeInput();
    EXPECT_EQ(driver.waitExit(), 0);
    EXPECT_EQ(driver.standardError(), "");
}

TEST(CommandLine, TheDropLogSaysWhyEachLineGotNoAnswerWithoutItsValues) {
    TempDir dir;
    const std::string log = dir.file("drops.log");
    const std::string secret = "hunter2-typed-secret";
    const std::string deep = std::string(300, '[') + std::string(300, ']');
    struct Case {
        std::string line;
        std::string reason; // empty: answered, not logged
    } cases[] = {
        {R"({"jsonrpc":"2.0","id":1,"method":"system.ping"})",
         "its id is a number, not a string; method \"system.ping\""},
        {secret, "it is not JSON, at byte 1"},
        {R"({"id":"2","method":"automation.execute","params":{"action":{"text":")" + secret,
         "it is not JSON"},
        {R"([{"jsonrpc":"2.0","id":"3","method":"system.ping"}])",
         "it is a batch (an array); batches get no answer"},
        {std::string(R"({"id":"4","method":"system.ping"})") + '\0', "it holds a NUL byte"},
        {R"({"id":"5","method":"x","params":{"text":")" + std::string("\xff\xfe") + "\"}}",
         "it holds bytes that are not UTF-8"},
        {deep, "it nests arrays and objects deeper than 256 levels"},
        {R"({"id":"6","params":{"action":{"text":")" + secret + "\"}}}", "it has no method"},
        {R"({"method":"system.ping","params":{"text":")" + secret + "\"}}",
         "it has no id (a notification gets no answer); method \"system.ping\""},
        {"42", "it is a number, not a request object"},
        {"", ""},
        {R"({"jsonrpc":"2.0","id":"7","method":"system.ping"})", ""},
    };
    for (const bool fromEnvironment : {false, true}) {
        SCOPED_TRACE(fromEnvironment);
        std::filesystem::remove(log);
        DriverOptions options;
        if (fromEnvironment)
            options.env = {{"DORVEX_LOG_FILE", log}};
        else
            options.args = {"--log-file", log};
        DriverProcess driver(options);
        for (const Case& c : cases)
            driver.sendRaw(c.line + "\n");
        EXPECT_EQ(driver.readLine().value_or(Json())["id"], "7");
        driver.closeInput();
        EXPECT_EQ(driver.waitExit(), 0);
        EXPECT_EQ(driver.standardError(), "");

        const std::string text = readWholeFile(log);
        EXPECT_EQ(text.find(secret.substr(0, 4)), std::string::npos) << text;
        std::istringstream lines(text);
        std::string line;
        int number = 0;
        for (const Case& c : cases) {
            ++number;
            if (c.reason.empty()) continue;
            SCOPED_TRACE(c.reason);
            ASSERT_TRUE(std::getline(lines, line));
            EXPECT_NE(line.find("Z line " + std::to_string(number) + " (" +
                                std::to_string(c.line.size()) +
                                " bytes) got no answer: " + c.reason),
                      std::string::npos)
                << line;
        }
        EXPECT_FALSE(std::getline(lines, line)) << line;
    }
}

TEST(CommandLine, ALogFileThatCannotBeOpenedEndsTheDriverBeforeAnyLine) {
    TempDir dir;
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
    // A FIFO nobody reads would block the driver at its first write: it is refused at once.
    for (const std::string& path : {dir.file("no/such/folder/log"), dir.file("fifo")}) {
        SCOPED_TRACE(path);
        const ProgramRun run = runProgram(dir, DORVEX_BINARY, "--log-file '" + path + "'");
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_TRUE(oneLine(run.err)) << run.err;
        EXPECT_NE(run.err.find(path), std::string::npos) << run.err;
    }
    const ProgramRun missing = runProgram(dir, DORVEX_BINARY, "--log-file");
    EXPECT_EQ(missing.status, 2);
    EXPECT_TRUE(missing.err.starts_with("dorvex: --log-file needs PATH\n")) << missing.err;
}

} // namespace
} // namespace dorvex::testing
