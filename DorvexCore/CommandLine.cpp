/*
 * Parses a program's argument list against its option table in one pass, sorting each argument
 * into an operand, the "--" separator or an option found in the table or among the built-in --help
 * and --version. The first problem ends the pass with a one-line refusal. --help and --version are
 * only chosen after the whole line has parsed, so any refusal outranks them. `usage` prints from
 * the same table with the built-ins appended, so the help text and the parser agree.
 */
#include "DorvexCore/CommandLine.h"

#include <algorithm>

namespace dorvex::CommandLine {
namespace {

// Both built-ins are flags, because their value placeholder is empty, and they are listed after
// the program's own options in the usage text.
constexpr Option helpOption{"--help", "", "print this help and exit"};
constexpr Option versionOption{"--version", "", "print the version and exit"};

// The built-ins are checked first, so a program option that shares their name is never found.
const Option* find(const Program& program, std::string_view name) {
    if (name == helpOption.name) return &helpOption;
    if (name == versionOption.name) return &versionOption;
    for (const Option& option : program.options) {
        if (option.name == name) return &option;
    }
    return nullptr;
}

// An argument as it may be shown on one line: control characters would split the message.
std::string shown(std::string_view argument) {
    // Cuts to 64 bytes and adds "..." after that, and replaces bytes below 0x20 and DEL with '?',
    // so "a\nb" shows as "a?b".
    constexpr size_t limit = 64;
    std::string text;
    for (char c : argument.substr(0, limit))
        text += static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? '?' : c;
    if (argument.size() > limit) text += "...";
    return text;
}

Parsed refused(std::string problem) {
    Parsed parsed;
    parsed.outcome = Outcome::refused;
    parsed.problem = std::move(problem);
    return parsed;
}

} // namespace

Parsed parse(const Program& program, std::span<const std::string> arguments) {
    Parsed parsed;
    bool optionsEnded = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // A lone "-" is too short to be an option and counts as an operand. After "--", every
        // argument, including "--help", is an operand.
        const bool isOption = !optionsEnded && argument.size() > 1 && argument[0] == '-';
        if (!isOption) {
            if (!program.takesOperands) {
                return refused(std::string(program.name) + ": unexpected argument " +
                               shown(argument));
            }
            parsed.operands.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        // The name ends at the first '=', so "--log-file=a=b" has the name "--log-file" and the
        // value "a=b".
        const size_t equals = argument.find('=');
        const std::string_view name = std::string_view(argument).substr(0, equals);
        const Option* option = find(program, name);
        if (option == nullptr) {
            return refused(std::string(program.name) + ": unknown option " + shown(name));
        }
        std::string value;
        // A flag written with '=' is refused even when nothing follows it: "--help=" is a refusal.
        if (option->value.empty()) {
            if (equals != std::string::npos) {
                return refused(std::string(program.name) + ": " + std::string(name) +
                               " takes no value");
            }
        } else if (equals != std::string::npos) {
            value = argument.substr(equals + 1);
        } else if (i + 1 < arguments.size()) {
            // The next argument is taken as the value even when it starts with '-', so in
            // "--log-file --help" the value is "--help".
            value = arguments[++i];
        } else {
            return refused(std::string(program.name) + ": " + std::string(name) + " needs " +
                           std::string(option->value));
        }
        // An empty value, whether "--log-file=" or an empty next argument, is refused like a
        // missing one.
        if (!option->value.empty() && value.empty()) {
            return refused(std::string(program.name) + ": " + std::string(name) + " needs " +
                           std::string(option->value));
        }
        // Every repeat is refused, flags included, so no one occurrence has to win over another.
        if (parsed.options.contains(name)) {
            return refused(std::string(program.name) + ": " + std::string(name) +
                           " is given twice");
        }
        parsed.options.emplace(std::string(name), std::move(value));
    }
    // When both built-ins are given, help wins over version.
    if (parsed.has(helpOption.name))
        parsed.outcome = Outcome::help;
    else if (parsed.has(versionOption.name))
        parsed.outcome = Outcome::version;
    return parsed;
}

std::string usage(const Program& program) {
    std::string text;
    for (size_t i = 0; i < program.usages.size(); ++i) {
        // The first usage line starts "usage: " and the others are indented seven spaces so the
        // program names line up. With no usages, there are no such lines.
        text += (i == 0 ? "usage: " : "       ") + std::string(program.name);
        if (!program.usages[i].empty()) text += " " + std::string(program.usages[i]);
        text += "\n";
    }
    if (!program.about.empty()) text += "\n" + std::string(program.about) + "\n";
    std::vector<const Option*> all;
    for (const Option& option : program.options)
        all.push_back(&option);
    all.push_back(&helpOption);
    all.push_back(&versionOption);
    auto spelled = [](const Option& option) {
        return std::string(option.name) +
               (option.value.empty() ? "" : " " + std::string(option.value));
    };
    // Help texts start two spaces past the longest spelled option. With a width of 15, "--help" (6
    // bytes) is followed by 11 spaces.
    size_t width = 0;
    for (const Option* option : all)
        width = std::max(width, spelled(*option).size());
    text += "\noptions:\n";
    for (const Option* option : all) {
        const std::string name = spelled(*option);
        text += "  " + name + std::string(width - name.size() + 2, ' ') +
                std::string(option->help) + "\n";
    }
    if (!program.footer.empty()) text += "\n" + std::string(program.footer);
    // Every option line already ends in a newline, so only a footer can leave the text without
    // one.
    if (!text.ends_with('\n')) text += "\n";
    return text;
}

std::string versionLine(const Program& program, std::string_view version) {
    return std::string(program.name) + " " + std::string(version) + "\n";
}

} // namespace dorvex::CommandLine
