// The command line: what the arguments ask for, and the texts of --help,
// --version and of an option that is refused.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ng2orv {

struct CommandLine {
  enum class Action { Convert, Help, Version, Refuse };
  Action action = Action::Convert;
  std::string refused;             // Refuse: the option as it was given
  std::vector<std::string> names;  // Convert: the database names, in order
};

// Reads args (args[0] is the program name). Up to the first "--", an
// argument that begins with '-' is an option, "-" alone excepted: -h and
// --help, -V and --version are known, any other is refused. The first
// option decides, whatever stands before or after it. Every other
// argument, and every argument after that "--", is a database name.
CommandLine readCommandLine(std::span<char* const> args);

// What --help prints.
std::string_view usageText();

// What --version prints.
std::string_view versionText();

// The two lines, for standard error, that refuse `option`.
std::string refusalText(const std::string& option);

}  // namespace ng2orv
