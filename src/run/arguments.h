// The command line: what the arguments ask for, and the texts of --help
// and --version.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ng2orv {

struct CommandLine {
  enum class Action { Convert, Help, Version };
  Action action = Action::Convert;
  std::vector<std::string> names;  // Convert: the database names, in order
};

// Reads args (args[0] is the program name). An option is recognised only
// as the first argument; only the first argument is used.
CommandLine readCommandLine(std::span<char* const> args);

// What --help prints.
std::string_view usageText();

// What --version prints.
std::string_view versionText();

}  // namespace ng2orv
