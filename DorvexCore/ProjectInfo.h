#pragma once

// What the build knows about the project: its version, and where an install puts the data
// beside the executables. Generated from ProjectInfo.cpp.in.
#include <string_view>

namespace dorvex {

// The project's version, "major.minor.patch".
std::string_view projectVersion();

// The installed data folder (examples, scenarios) relative to the folder of an installed
// executable: "../share/dorvex" for the usual layout.
std::string_view installedDataFromExecutable();

} // namespace dorvex
