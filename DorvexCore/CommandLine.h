#pragma once

// The programs' command lines: options from a table, --help and --version for every program,
// and the usage text made from the same table, so an option is one line in one place.
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dorvex::CommandLine {

struct Option {
    std::string_view name;  // "--log-file"
    std::string_view value; // the value's placeholder ("PATH"); empty for a flag
    std::string_view help;  // one line for the usage text
};

struct Program {
    std::string_view name = {};                // "dorvex"
    std::vector<std::string_view> usages = {}; // what follows the name on each usage line
    std::string_view about = {};               // a sentence under the usage lines
    std::span<const Option> options = {};      // besides --help and --version
    bool takesOperands = false;                // words that are not options are the program's
    std::string_view footer = {};              // lines after the options (environment, ...)
};

enum class Outcome {
    run,     // go on with `options` and `operands`
    help,    // print the usage to standard output, exit 0
    version, // print the version, exit 0
    refused, // print `problem` and the usage to standard error, exit 2
};

struct Parsed {
    Outcome outcome = Outcome::run;
    std::map<std::string, std::string, std::less<>> options; // given options; a flag maps to ""
    std::vector<std::string> operands;
    std::string problem; // one line for a refusal

    bool has(std::string_view name) const { return options.contains(name); }
};

// `arguments` without the program's own name. An option's value is the next argument or
// follows "="; "--" ends the options. A problem anywhere refuses the whole line, even beside
// --help, so a typo is never taken for a request.
Parsed parse(const Program& program, std::span<const std::string> arguments);

// The usage text, ending in a newline.
std::string usage(const Program& program);

// "dorvex 1.0.0\n".
std::string versionLine(const Program& program, std::string_view version);

} // namespace dorvex::CommandLine
