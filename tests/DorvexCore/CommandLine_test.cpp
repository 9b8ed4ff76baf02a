// The programs' command lines: options from a table, --help and --version, and refusals.
#include "DorvexCore/CommandLine.h"

#include <gtest/gtest.h>

namespace dorvex::CommandLine {
namespace {

// The option table shared by both programs below: "--log-file" must be given a PATH, while
// "--probe" is refused any value, as the cases and the usage text below check.
constexpr Option serverOptions[] = {
    {"--log-file", "PATH", "write dropped lines there"},
    {"--probe", "", "probe and exit"},
};
// server sets no takesOperands, and the cases expect any bare word given to it to be refused as an
// "unexpected argument".
const Program server{.name = "srv", .usages = {"[OPTION]..."}, .options = serverOptions};
// tool uses the same option table but takes operands, so words such as "check" and "f.json" are
// kept in order instead of being refused.
const Program tool{
    .name = "tool", .usages = {"check FILE"}, .options = serverOptions, .takesOperands = true};

// The outcome in one line: "run" and the options and operands, or the other outcomes.
std::string outcome(const Program& program, std::vector<std::string> arguments) {
    const Parsed parsed = parse(program, arguments);
    // Help, version and refusal return at once, and a refusal carries the problem text, which
    // starts with the program name ("srv: ...").
    switch (parsed.outcome) {
    case Outcome::help:
        return "help";
    case Outcome::version:
        return "version";
    case Outcome::refused:
        return "refused: " + parsed.problem;
    case Outcome::run:
        break;
    }
    std::string text = "run";
    for (const auto& [name, value] : parsed.options)
        text += " " + name + (value.empty() ? "" : "=" + value);
    for (const std::string& operand : parsed.operands)
        text += " [" + operand + "]";
    return text;
}

// By these cases, --help beats --version and beats valid options, but an unknown option beside
// --help is still refused, so every argument is checked. Matching is exact: no prefixes, no case
// folding, no single-dash forms, and a control character is shown as '?' in the message.
TEST(CommandLine, ParsesOptionsFromTheTableAndRefusesAnythingElse) {
    struct Case {
        const char* name;
        const Program& program;
        std::vector<std::string> arguments;
        std::string expected;
    } cases[] = {
        {"nothing", server, {}, "run"},
        {"a flag", server, {"--probe"}, "run --probe"},
        {"a value as the next word", server, {"--log-file", "/tmp/x"}, "run --log-file=/tmp/x"},
        {"a value after =", server, {"--log-file=/tmp/x y"}, "run --log-file=/tmp/x y"},
        {"a value may look like an option",
         server,
         {"--log-file", "--help"},
         "run --log-file=--help"},
        {"help", server, {"--help"}, "help"},
        {"version", server, {"--version"}, "version"},
        {"help wins over version", server, {"--version", "--help"}, "help"},
        {"help beside a valid option", server, {"--probe", "--help"}, "help"},
        {"an unknown option", server, {"--nope"}, "refused: srv: unknown option --nope"},
        {"an unknown option beside help is still refused",
         server,
         {"--help", "--halp"},
         "refused: srv: unknown option --halp"},
        {"a single dash letter", server, {"-h"}, "refused: srv: unknown option -h"},
        {"a prefix is not the option", server, {"--prob"}, "refused: srv: unknown option --prob"},
        {"case matters", server, {"--Probe"}, "refused: srv: unknown option --Probe"},
        {"a word where none is taken",
         server,
         {"serve"},
         "refused: srv: unexpected argument serve"},
        {"a missing value", server, {"--log-file"}, "refused: srv: --log-file needs PATH"},
        {"an empty value", server, {"--log-file="}, "refused: srv: --log-file needs PATH"},
        {"a value given to a flag", server, {"--probe=1"}, "refused: srv: --probe takes no value"},
        {"an option given twice",
         server,
         {"--probe", "--probe"},
         "refused: srv: --probe is given twice"},
        {"control characters cannot split the line",
         server,
         {"--a\nb"},
         "refused: srv: unknown option --a?b"},
        {"operands where taken", tool, {"check", "f.json"}, "run [check] [f.json]"},
        {"options between operands",
         tool,
         {"check", "--probe", "f.json"},
         "run --probe [check] [f.json]"},
        {"-- ends the options", tool, {"check", "--", "--help"}, "run [check] [--help]"},
        {"a lone dash is an operand", tool, {"check", "-"}, "run [check] [-]"},
        {"help before operands", tool, {"--help", "check"}, "help"},
    };
    // The case name is streamed into the failure message so a failing row can be found.
    for (const Case& c : cases)
        EXPECT_EQ(outcome(c.program, c.arguments), c.expected) << c.name;
}

// The description column is set by the longest option plus its value name. "--log-file PATH" is 15
// characters, so "--probe" (7) gets 10 spaces, and the built-in --help and --version follow the
// table's options in that column.
TEST(CommandLine, UsageListsEveryOptionAlignedWithHelpAndVersion) {
    const Program program{.name = "tool",
                          .usages = {"check FILE", "render FILE"},
                          .about = "Does things.",
                          .options = serverOptions,
                          .footer = "environment: none"};
    // Later usage lines are indented by the width of "usage: ", and the about text and the footer
    // are each set off by a blank line.
    EXPECT_EQ(usage(program), "usage: tool check FILE\n"
                              "       tool render FILE\n"
                              "\n"
                              "Does things.\n"
                              "\n"
                              "options:\n"
                              "  --log-file PATH  write dropped lines there\n"
                              "  --probe          probe and exit\n"
                              "  --help           print this help and exit\n"
                              "  --version        print the version and exit\n"
                              "\n"
                              "environment: none\n");
    // The version line is the program name, a space and the given version string, ended by a
    // newline.
    EXPECT_EQ(versionLine(program, "1.2.3"), "tool 1.2.3\n");
}

} // namespace
} // namespace dorvex::CommandLine
