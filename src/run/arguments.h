// The command line: what the arguments ask for, and the texts of --help,
// --version and of an option that is refused.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ng2orv {

struct CommandLine {
  enum class Action { Convert, Help, Version, Refuse };
  Action action = Action::Convert;
  std::string refusal;             // Refuse: why, as its line says it
  bool quiet = false;              // -q: a name's run prints nothing
  bool test = false;               // -t: converted, nothing written
  bool noClobber = false;          // -n: a name whose outputs exist is skipped
  std::optional<std::string> outputDir;  // -d DIR: where the outputs go
  std::vector<std::string> names;  // Convert: the database names, in order
};

// Reads args (args[0] is the program name) by getopt_long's rules, without
// abbreviations: up to the first "--", an argument that begins with '-' is
// an option, "-" alone excepted. Short options may be grouped (-qn), and
// -d takes the rest of its group or else the next argument; a long option
// takes its argument after '=' or as the next argument. The first option
// that is help, version or wrong decides, whatever stands before or after
// it. Every other argument, and every argument after that "--", is a
// database name.
CommandLine readCommandLine(std::span<char* const> args);

// What --help prints.
std::string_view usageText();

// What --version prints.
std::string_view versionText();

// The two lines, for standard error, of a refused command line.
std::string refusalText(const std::string& refusal);

}  // namespace ng2orv
