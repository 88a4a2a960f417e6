/*
 * Turns the program's arguments into a CommandLine in one pass over them, and holds the texts that
 * go with it. One table gives the spelling, the argument rule and the effect of each option;
 * readCommandLine() looks options up there and lets the entry change a shared Reading. An effect
 * that returns false ends the pass at once, and the caller then gets a result stripped to its
 * action and refusal. Backup settings are only settled after the pass, because they depend on the
 * environment and on options that may come in any order.
 */
#include "run/arguments.h"

#include "platform/platform.h"

#include <iterator>
#include <utility>

namespace ng2orv {

namespace {

// Stops in the middle of a sentence: usageText() joins it to kUsageRest, with the note on
// separators between them where it applies.
const char kUsage[] =
    "Usage: ng2orv [OPTION]... [--] NAME[.ng]...\n"
    "       ng2orv --help | --version\n"
    "\n"
    "Converts each Norton Guides database NAME.ng into Orvanta help source,\n"
    "one after the other in the order given, for example:\n"
    "  ng2orv guides/help.ng        reads guides/help.ng, writes help and help.bat\n"
    "  ng2orv -d out guides/*.[nN][gG]\n"
    "                               converts a folder of guides into out/\n"
    "  ng2orv -n *.[nN][gG]         converts those not converted yet\n"
    "  ng2orv -qt *.[nN][gG]        checks every guide, writes nothing, names\n"
    "                               those that fail\n"
    "\n"
    "Writes, in the current directory or DIR of -d, replacing files of the\n"
    "same names:\n"
    "  NAME      the help source: a header from the guide's title and credits,\n"
    "            then one topic block per item or long entry\n"
    "  NAME.bat  an \"ngc\" line per additional source file and a closing\n"
    "            \"ngml NAME\" line, to be run where ngc and ngml are at hand\n"
    "Both are written under hidden temporary names and put in place together\n"
    "once the guide has converted: a run that fails leaves any earlier NAME\n"
    "and NAME.bat as they were, and where there were none, none.\n"
    "\n"
    "NAME is the file name up to its first '.': an extension is dropped\n"
    "(help.txt reads help.ng), and a directory part only says where the\n"
    "database is";

// Where the system takes '\\' and a drive's ':' for separators too.
const char kWindowsSeparators[] = " (/ and \\ both separate, C: names a drive)";

// Begins with the full stop that closes the sentence left open by kUsage, so the two pieces have
// to be edited together.
const char kUsageRest[] =
    ". A name that ends in .ng in any case reads that very\n"
    "file when it exists; otherwise NAME.ng is read, or else a file whose\n"
    "name matches it ignoring case (help reads HELP.NG).\n"
    "A NAME that is empty, begins with '-', or holds a space, a control\n"
    "character or one of \" % & < > ^ | ; , = \\ : * ? is refused, with the\n"
    "reason.\n"
    "\n"
    "Each name is converted as it would be alone, with its own banner and\n"
    "messages; a name that is refused or fails does not stop the others.\n"
    "Names of the same NAME, ignoring case, would write the same files: each\n"
    "of them is refused, and the others are converted. With more than one\n"
    "name, each name's run starts with a line \"==> NAME <==\". The command\n"
    "ends, on standard error, with a line \"ng2orv: NAME: REASON\" for each\n"
    "name that failed, and \"ng2orv: NAME: warning: ...\" for each one whose\n"
    "see-also links lead to no section; after several names, a count of\n"
    "those converted and failed follows.\n"
    "\n"
    "Progress goes to standard output, the echo of the menus to standard\n"
    "error. A damaged database stops its run with \"ERROR n !\" and a dump\n"
    "of the section table; the manual page ng2orv(1) and the README explain\n"
    "every message.\n"
    "\n"
    "Then edit NAME by hand: bold text has become ~1...~1, the autotype\n"
    "marker; keep ~1 around what should be typed out, such as examples.\n"
    "Run again with -n: the names already converted, and edited, are kept.\n"
    "\n"
    "Exit status: 0 when every database was converted (or passed, or was\n"
    "skipped) and both of its files were written in full, 1 otherwise.\n"
    "\n"
    "Options:\n"
    "  -b, --backup[=CONTROL]\n"
    "                        keep an earlier NAME or NAME.bat that a run\n"
    "                        replaces as a backup of the kind CONTROL, or\n"
    "                        else $VERSION_CONTROL: none (off), simple\n"
    "                        (never), existing (nil, the default) or\n"
    "                        numbered (t); -b takes no CONTROL\n"
    "  -d, --output-dir=DIR  write NAME and NAME.bat into DIR, made with its\n"
    "                        parents where it is missing, instead of the\n"
    "                        current one\n"
    "  -n, --no-clobber      skip a name whose NAME or NAME.bat exists, and\n"
    "                        never replace one that appears meanwhile\n"
    "  -q, --quiet           print nothing for a name's run; at the end, name\n"
    "                        on standard error each one that failed or has a\n"
    "                        warning\n"
    "  -S, --suffix=SUFFIX   the suffix of simple backups, instead of\n"
    "                        $SIMPLE_BACKUP_SUFFIX or else ~; makes backups\n"
    "                        as -b does\n"
    "  -t, --test            read and convert each guide, but write no file:\n"
    "                        \"SUCCESSFUL - N source files found, nothing\n"
    "                        written !\"\n"
    "  -h, --help            show this text and exit\n"
    "  -V, --version         show the version and exit\n"
    "  --                    end the options: every later argument is a NAME,\n"
    "                        even one that begins with '-'\n"
    "Short options may be grouped (-qt, -nd out). Before \"--\", any other\n"
    "argument that begins with '-' is refused and nothing is converted ('-'\n"
    "alone is a NAME, and refused as one). The first option that is help,\n"
    "version or wrong decides: --help among names shows its text and\n"
    "converts nothing.\n";

// NG2ORV_VERSION is joined to its neighbours by the compiler, so it has to be a macro that expands
// to a string literal.
const char kVersion[] =
    "ng2orv " NG2ORV_VERSION "\n"
    "Copyright (C) 2026 The ng2orv developers.\n"
    "License MIT: <https://opensource.org/licenses/MIT>.\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

}  // namespace


namespace {

using Kind = BackupSetting::Kind;

// The names of the kinds of backup, synonyms side by side, as CONTROL and
// VERSION_CONTROL give them.
struct KindName {
  const char* name;
  Kind kind;
};
// Names of one kind must stay next to each other: validKinds() starts a new line whenever the kind
// differs from that of the row before.
constexpr KindName kKindNames[] = {
    {"none", Kind::None},         {"off", Kind::None},
    {"simple", Kind::Simple},     {"never", Kind::Simple},
    {"existing", Kind::Existing}, {"nil", Kind::Existing},
    {"numbered", Kind::Numbered}, {"t", Kind::Numbered},
};

// The list that follows a refused kind: one line per kind, its names in
// the order of the table.
std::string validKinds() {
  std::string list = "Valid arguments are:";
  for (std::size_t i = 0; i < std::size(kKindNames); ++i) {
    // For example "off" follows "none" of the same kind and is added as ", 'off'", while "simple"
    // after it opens a new line. The first row has no predecessor, hence the test of i before i -
    // 1 is read.
    const bool sameKind = i > 0 && kKindNames[i].kind == kKindNames[i - 1].kind;
    list += sameKind ? ", '" : "\n  - '";
    list += kKindNames[i].name;
    list += '\'';
  }
  // Ends without a line break, since refusalText() adds one after the list.
  return list;
}

// What the options have said so far.
struct Reading {
  CommandLine line;
  bool backup = false;       // -b, --backup or -S was given
  std::optional<Kind> kind;  // the last --backup=CONTROL; none: from
                             // VERSION_CONTROL, or else existing
  std::optional<std::string> suffix;  // the last -S
};

// Refuses the command line; false, as an option that decides returns.
bool refuse(CommandLine& line, std::string refusal, std::string list = {}) {
  // Names and settings read so far stay in `line`; decided() is what drops them before the caller
  // sees the result.
  line.action = CommandLine::Action::Refuse;
  line.refusal = std::move(refusal);
  line.refusalList = std::move(list);
  return false;
}

// The kind that `control` names: in full, or by an abbreviation whose
// names all mean the same kind. Otherwise false, after refusing `control`
// as the argument of `context`.
bool readKind(const std::string& control, const char* context, Kind& kind, CommandLine& line) {
  // An exact name wins at once, whatever else it might abbreviate. Otherwise the whole table is
  // searched: "nu" fits only "numbered" and is taken, while "n" fits "none", "never", "nil" and
  // "numbered", which differ in kind, and is ambiguous. Case counts. An empty `control` would fit
  // every name, so both callers deal with it before they call.
  std::optional<Kind> found;
  bool ambiguous = false;
  for (const KindName& k : kKindNames) {
    if (control == k.name) {
      kind = k.kind;
      return true;
    }
    if (std::string_view(k.name).starts_with(control)) {
      // Comparing with the latest match alone is enough: if any two matches differ in kind, some
      // neighbouring pair of matches does too, and the flag is never cleared.
      if (found && *found != k.kind) ambiguous = true;
      found = k.kind;
    }
  }
  if (found && !ambiguous) {
    kind = *found;
    return true;
  }
  // `kind` is left as it was on this path. "--backup=n" gives "ambiguous argument 'n' for 'backup
  // type'", followed by the list.
  return refuse(line,
                std::string(ambiguous ? "ambiguous" : "invalid") + " argument '" + control +
                    "' for '" + context + "'",
                validKinds());
}

// What an option takes after it.
enum class Takes {
  Nothing,
  Argument,            // -xARG, -x ARG, --name=ARG or --name ARG
  ArgumentAfterEqual,  // --name=ARG, or nothing; the short form takes none
};

// Every option, in one table: its short and long names, what it takes,
// and what it does. `apply` returns false when the option decides the
// action, which `line.action` then says.
struct Option {
  char shortName;
  const char* longName;
  Takes takes;
  // A plain function pointer, so the lambdas in the table can capture nothing: all they change
  // goes through the Reading.
  bool (*apply)(Reading&, const std::optional<std::string>& argument);
};

// What the options without an argument do: decide the action, or set a
// setting.
template <CommandLine::Action action>
bool decide(Reading& r, const std::optional<std::string>&) {
  r.line.action = action;
  return false;
}
// The member to set is a template argument, which gives each flag a function of its own that fits
// the table's pointer type. Giving a flag twice changes nothing.
template <bool RunSettings::*setting>
bool set(Reading& r, const std::optional<std::string>&) {
  r.line.settings.*setting = true;
  return true;
}

// Both lookups compare whole names and let a later match replace an earlier one, so short and long
// names must each be unique; the order of the rows is otherwise free.
constexpr Option kOptions[] = {
    {'h', "help", Takes::Nothing, decide<CommandLine::Action::Help>},
    {'V', "version", Takes::Nothing, decide<CommandLine::Action::Version>},
    {'q', "quiet", Takes::Nothing, set<&RunSettings::quiet>},
    {'t', "test", Takes::Nothing, set<&RunSettings::test>},
    {'n', "no-clobber", Takes::Nothing, set<&RunSettings::noClobber>},
    {'d', "output-dir", Takes::Argument,
     [](Reading& r, const std::optional<std::string>& dir) {
       r.line.settings.outputDir = dir;
       return true;
     }},
    {'b', "backup", Takes::ArgumentAfterEqual,
     [](Reading& r, const std::optional<std::string>& control) {
       r.backup = true;
       if (!control) return true;  // -b or --backup: an earlier CONTROL holds
       if (control->empty()) {
         // An empty CONTROL is not the same as none: "--backup=t --backup=" forgets the "t" and
         // leaves the choice to VERSION_CONTROL, whereas "--backup=t -b" stays numbered.
         r.kind.reset();
         return true;
       }
       Kind kind{};
       if (!readKind(*control, "backup type", kind, r.line)) return false;
       r.kind = kind;
       return true;
     }},
    {'S', "suffix", Takes::Argument,
     [](Reading& r, const std::optional<std::string>& suffix) {
       r.backup = true;
       // Stored unchecked, and the last one counts even if it is unusable: after "-S .bak -S ''"
       // the ".bak" is gone and resolveBackup() turns to the environment.
       r.suffix = suffix;
       return true;
     }},
};

// A suffix that a backup name can end with: not empty, and no directory.
bool usableSuffix(const std::optional<std::string>& suffix) {
  return suffix && !suffix->empty() && suffix->find('/') == std::string::npos;
}

// The backup setting that the options and the environment give, once every
// option has been read; false after refusing the command line.
bool resolveBackup(Reading& r, const Environment& environment) {
  // Without a backup option the environment is not consulted, so a VERSION_CONTROL that names no
  // kind cannot refuse such a command, and the kind stays None.
  if (!r.backup) return true;
  const auto variable = [&](const char* name) -> std::optional<std::string> {
    // Calling an empty std::function would throw, so it is treated as an environment with nothing
    // set.
    if (!environment) return std::nullopt;
    return environment(name);
  };
  BackupSetting& backup = r.line.settings.backup;
  if (r.kind) {
    backup.kind = *r.kind;
  } else if (const auto control = variable("VERSION_CONTROL"); control && !control->empty()) {
    if (!readKind(*control, "$VERSION_CONTROL", backup.kind, r.line)) return false;
  } else {
    backup.kind = Kind::Existing;
  }
  // Tests that a backup option was given, not which kind came out: "--backup=none -n" is refused
  // as well. Coming after the kind, it lets a bad VERSION_CONTROL be the refusal that is told.
  if (r.line.settings.noClobber) {
    return refuse(r.line, "options --backup and --no-clobber are mutually exclusive");
  }
  // An unusable suffix is passed over rather than refused: first the option's, then the
  // variable's, and if neither will do the "~" that BackupSetting starts with remains.
  if (usableSuffix(r.suffix)) {
    backup.suffix = *r.suffix;
  } else if (const auto suffix = variable("SIMPLE_BACKUP_SUFFIX"); usableSuffix(suffix)) {
    backup.suffix = *suffix;
  }
  return true;
}

// A command line that only says what it decided.
CommandLine decided(CommandLine line) {
  // Starting from a fresh CommandLine leaves names and settings at their defaults, so nothing half
  // read goes out with Help, Version or Refuse.
  CommandLine only;
  only.action = line.action;
  only.refusal = std::move(line.refusal);
  only.refusalList = std::move(line.refusalList);
  return only;
}

}  // namespace

CommandLine readCommandLine(std::span<char* const> args, const Environment& environment) {
  Reading r;
  const auto refused = [&r](std::string refusal) {
    refuse(r.line, std::move(refusal));
    return decided(std::move(r.line));
  };
  bool optionsEnded = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string argument = args[i];
    // The length test sends both "" and "-" to the names, and keeps argument[1] below within
    // bounds. Since optionsEnded is tested first, a second "--" is a name too.
    if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
      r.line.names.push_back(argument);
      continue;
    }
    if (argument == "--") {
      optionsEnded = true;
      continue;
    }
    if (argument[1] == '-') {
      const std::string body = argument.substr(2);
      const std::size_t equals = body.find('=');
      // Only the first '=' splits: "--output-dir=a=b" gives the value "a=b". Without any, `equals`
      // is npos and substr() takes the whole body.
      const std::string name = body.substr(0, equals);
      const Option* option = nullptr;
      for (const Option& o : kOptions) {
        if (name == o.longName) option = &o;
      }
      if (!option) return refused("unrecognized option '" + argument + "'");
      std::optional<std::string> value;
      if (equals != std::string::npos) {
        if (option->takes == Takes::Nothing) {
          return refused("option '--" + name + "' doesn't allow an argument");
        }
        value = body.substr(equals + 1);
      } else if (option->takes == Takes::Argument) {
        if (i + 1 == args.size()) return refused("option '--" + name + "' requires an argument");
        // The next argument is taken whatever it looks like, and the loop then skips it: after
        // "--output-dir --" the directory is "--" and options go on.
        value = args[++i];
      }
      if (!option->apply(r, value)) return decided(std::move(r.line));
      continue;
    }
    // Each letter is applied before the next is looked at. In "-nd out", 'n' sets its flag, then
    // 'd' ends the group and takes "out" from the next argument.
    for (std::size_t j = 1; j < argument.size(); ++j) {
      const char c = argument[j];
      const Option* option = nullptr;
      for (const Option& o : kOptions) {
        if (c == o.shortName) option = &o;
      }
      if (!option) return refused(std::string("invalid option -- '") + c + "'");
      std::optional<std::string> value;
      // 'b' is not counted here, so "-bt" means -b and -t, not a CONTROL of "t".
      const bool takesArgument = option->takes == Takes::Argument;
      if (takesArgument) {
        if (j + 1 < argument.size()) {
          // The rest is taken as it stands: "-dout" gives "out", but "-d=out" gives "=out".
          value = argument.substr(j + 1);
        } else if (i + 1 < args.size()) {
          value = args[++i];
        } else {
          return refused(std::string("option requires an argument -- '") + c + "'");
        }
      }
      if (!option->apply(r, value)) return decided(std::move(r.line));
      if (takesArgument) break;  // the rest of the group was its argument
    }
  }
  // Reached only when no option has decided, so --help still works under a bad VERSION_CONTROL;
  // and with all options read, -n is noticed on either side of -b.
  if (!resolveBackup(r, environment)) return decided(std::move(r.line));
  // A member of a local object is not moved by a plain return, so without std::move the names and
  // settings would be copied.
  return std::move(r.line);
}

std::string_view usageText() {
  // Static because the returned view points into it and must outlive the call; it is put together
  // once, on first use.
  static const std::string text = std::string(kUsage) +
                                  (isDirectorySeparator('\\') ? kWindowsSeparators : "") +
                                  kUsageRest;
  return text;
}

std::string_view versionText() { return kVersion; }

std::string refusalText(const std::string& refusal, std::string_view list) {
  std::string text = "ng2orv: " + refusal + "\n";
  // The test keeps a refusal without a list from showing an empty line before the closing hint.
  if (!list.empty()) {
    text += list;
    text += '\n';
  }
  return text + "Try 'ng2orv --help' for more information.\n";
}

}  // namespace ng2orv
