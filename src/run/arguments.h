// The command line: what the arguments ask for, and the texts of --help,
// --version and of an option that is refused.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ng2orv {

// How an earlier file is kept when a run replaces it: the kind of backup,
// as -b, --backup=CONTROL and VERSION_CONTROL choose it, and the suffix of
// a simple backup, as -S and SIMPLE_BACKUP_SUFFIX give it.
struct BackupSetting {
  enum class Kind {
    None,      // no backup: the earlier file is replaced
    Simple,    // ENTRY + suffix, replacing an earlier simple backup
    Existing,  // Numbered for an entry that has numbered backups, else Simple
    Numbered,  // ENTRY.~N~, N one more than the highest N of that entry
  };
  Kind kind = Kind::None;
  std::string suffix = "~";  // never empty, and never holds a '/'
};

// How every name of the command line is converted: the options, as the
// runs read them.
struct RunSettings {
  bool quiet = false;              // -q: a name's run prints nothing
  bool test = false;               // -t: converted, nothing written
  bool noClobber = false;          // -n: a name whose outputs exist is skipped
                                   // (under -t nothing is written, nor skipped)
  std::optional<std::string> outputDir;  // -d DIR: where the outputs go
  BackupSetting backup;            // -b, --backup, -S: how an earlier output
                                   // that a run replaces is kept (never
                                   // with -n; under -t nothing is replaced)
};

struct CommandLine {
  enum class Action { Convert, Help, Version, Refuse };
  Action action = Action::Convert;
  std::string refusal;             // Refuse: why, as its line says it
  std::string refusalList;         // Refuse: the lines of the program's own
                                   // after it (the valid arguments), or ""
  RunSettings settings;            // Convert: the options
  std::vector<std::string> names;  // Convert: the database names, in order
};

// The variables of the program's environment: the value of the one named,
// none when it is not set. An empty function: none is set.
using Environment = std::function<std::optional<std::string>(const std::string& name)>;

// Reads args (args[0] is the program name) by getopt_long's rules, without
// abbreviations of the options: up to the first "--", an argument that
// begins with '-' is an option, "-" alone excepted. Short options may be
// grouped (-qn), and -d and -S take the rest of their group or else the
// next argument; a long option takes its argument after '=' or as the
// next argument, but --backup takes its CONTROL only after '='. The first
// option that is help, version or wrong (a CONTROL that names no kind of
// backup included) decides, whatever stands before or after it. Every
// other argument, and every argument after that "--", is a database name.
// Then, for a command that converts, in this order: a backup option
// without CONTROL (or with an empty one) reads the kind from
// VERSION_CONTROL, refused when it names no kind; and a backup option
// together with -n is refused.
CommandLine readCommandLine(std::span<char* const> args, const Environment& environment = {});

// What --help prints.
std::string_view usageText();

// What --version prints.
std::string_view versionText();

// The lines, for standard error, of a refused command line: the refusal,
// the lines after it, and where to find help.
std::string refusalText(const std::string& refusal, std::string_view list = {});

}  // namespace ng2orv
