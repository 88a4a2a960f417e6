/*
 * Turns the argument array into a CommandLine in one pass from left to right, and holds the fixed
 * texts that the driver prints. Long options are looked up in a table that gives each its short
 * letter, so both spellings end in the same switch in apply. An option that decides the action, or
 * a wrong one, ends the pass at once with a fresh CommandLine. Nothing is printed here: a refusal
 * travels back as text in the result.
 */
#include "run/arguments.h"

#include <utility>

namespace ng2orv {

namespace {

// The literals join into one string. The Windows piece falls in the middle of a sentence, so the
// literal before it ends without a full stop and the one after it supplies that. The option list
// is plain text: a change to kLongOptions or apply has to be made here by hand.
const char kUsage[] =
    "Usage: ng2orv [OPTION]... [--] NAME[.ng]...\n"
    "       ng2orv --help | --version\n"
    "\n"
    "Converts each Norton Guides database NAME.ng into Orvanta help source,\n"
    "one after the other in the order given, for example:\n"
    "  ng2orv guides/help.ng        reads guides/help.ng, writes help and help.bat\n"
    "  ng2orv -d out guides/*.ng    converts a folder of guides into out/\n"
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
    "database is"
#ifdef _WIN32
    " (/ and \\ both separate, C: names a drive)"
#endif
    ". A name that ends in .ng in any case reads that very\n"
    "file when it exists; otherwise NAME.ng is read, or else a file whose\n"
    "name matches it ignoring case (help reads HELP.NG).\n"
    "A NAME that is empty, begins with '-', or holds a space, a control\n"
    "character or one of \" % & < > ^ | ; , = is refused, with the reason.\n"
    "\n"
    "Each name is converted as it would be alone, with its own banner and\n"
    "messages; a name that is refused or fails does not stop the others.\n"
    "Names of the same NAME, ignoring case, would write the same files: each\n"
    "of them is refused, and the others are converted. With more than one\n"
    "name, each name's run starts with a line \"==> NAME <==\", and the run\n"
    "ends, on standard error, with a line \"ng2orv: NAME: REASON\" for each\n"
    "name that failed and a count of those converted and failed.\n"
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
    "  -d, --output-dir=DIR  write NAME and NAME.bat into DIR, an existing\n"
    "                        directory, instead of the current one\n"
    "  -n, --no-clobber      skip a name whose NAME or NAME.bat exists, and\n"
    "                        never replace one that appears meanwhile\n"
    "  -q, --quiet           print nothing for a name's run; at the end, name\n"
    "                        on standard error each one that failed\n"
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

// NG2ORV_VERSION must expand to a string literal, since it is joined to its neighbours at compile
// time.
const char kVersion[] = "ng2orv " NG2ORV_VERSION "\n";

}  // namespace

namespace {

struct LongOption {
  const char* name;
  char shortName;  // the short option it is the long form of
  bool takesArgument;
};

// A new letter also needs a case in apply and a place in the letter check of readCommandLine.
// takesArgument governs the long form alone; the short form tests for 'd' itself.
constexpr LongOption kLongOptions[] = {
    {"help", 'h', false},     {"version", 'V', false},    {"quiet", 'q', false},
    {"test", 't', false},     {"no-clobber", 'n', false}, {"output-dir", 'd', true},
};

// Applies one option to the line; true when it decides the action.
bool apply(CommandLine& line, char option, const std::string& argument) {
  switch (option) {
    case 'h':
      line.action = CommandLine::Action::Help;
      return true;
    case 'V':
      line.action = CommandLine::Action::Version;
      return true;
    case 'q':
      line.quiet = true;
      return false;
    case 't':
      line.test = true;
      return false;
    case 'n':
      line.noClobber = true;
      return false;
    case 'd':
      // A repeated -d overwrites the earlier one. An empty argument still sets the optional, so
      // the caller sees the option as given.
      line.outputDir = argument;
      return false;
    default:
      return false;
  }
}

// Starts from a fresh line, so flags and names gathered before the wrong option do not reach the
// caller.
CommandLine refuse(std::string refusal) {
  CommandLine line;
  line.action = CommandLine::Action::Refuse;
  line.refusal = std::move(refusal);
  return line;
}

CommandLine decided(CommandLine::Action action) {
  CommandLine line;
  line.action = action;
  return line;
}

}  // namespace

// For "-qt -d out a.ng", the group sets quiet and test, -d takes "out" and moves i past it, and
// a.ng becomes the one name. The action stays Convert even when no name is found; the caller has
// to check for that.
CommandLine readCommandLine(std::span<char* const> args) {
  CommandLine line;
  bool optionsEnded = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string argument = args[i];
    // The size test makes "" and "-" names, and guarantees that argument[1] exists below. Names do
    // not end the options: one that follows a name is still read as an option.
    if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
      line.names.push_back(argument);
      continue;
    }
    if (argument == "--") {
      optionsEnded = true;
      continue;
    }
    if (argument[1] == '-') {
      const std::string body = argument.substr(2);
      // Splits at the first '=', so "--output-dir=a=b" gives the value "a=b". Without one, equals
      // is npos and the name is the whole body.
      const std::size_t equals = body.find('=');
      const std::string name = body.substr(0, equals);
      const LongOption* option = nullptr;
      for (const LongOption& o : kLongOptions) {
        if (name == o.name) option = &o;
      }
      if (!option) return refuse("unrecognized option '" + argument + "'");
      std::string value;
      if (option->takesArgument) {
        // "--output-dir=" gives an empty value and leaves the next argument alone.
        if (equals != std::string::npos) {
          value = body.substr(equals + 1);
        } else if (i + 1 < args.size()) {
          // The next argument is taken whatever it looks like: after --output-dir, "-n" is the
          // directory, and "--" does not end the options.
          value = args[++i];
        } else {
          return refuse("option '--" + name + "' requires an argument");
        }
      } else if (equals != std::string::npos) {
        return refuse("option '--" + name + "' doesn't allow an argument");
      }
      if (apply(line, option->shortName, value)) return decided(line.action);
      continue;
    }
    for (std::size_t j = 1; j < argument.size(); ++j) {
      const char c = argument[j];
      // Checked letter by letter, after the earlier ones have been applied: "-hx" shows the help,
      // while "-xh" is refused.
      if (c != 'h' && c != 'V' && c != 'q' && c != 't' && c != 'n' && c != 'd') {
        return refuse(std::string("invalid option -- '") + c + "'");
      }
      std::string value;
      if (c == 'd') {
        // "-dn" names the directory "n" and does not set noClobber; in "-nd out" the d is last, so
        // "out" is taken. An '=' is not split off here: "-d=out" gives "=out".
        if (j + 1 < argument.size()) {
          value = argument.substr(j + 1);
        } else if (i + 1 < args.size()) {
          value = args[++i];
        } else {
          return refuse("option requires an argument -- 'd'");
        }
      }
      if (apply(line, c, value)) return decided(line.action);
      if (c == 'd') break;  // the rest of the group was its argument
    }
  }
  return line;
}

std::string_view usageText() { return kUsage; }

std::string_view versionText() { return kVersion; }

// The line breaks are added here, after the caller has passed the refusal, which may quote an
// argument, through Console::shown.
std::string refusalText(const std::string& refusal) {
  return "ng2orv: " + refusal + "\n"
         "Try 'ng2orv --help' for more information.\n";
}

}  // namespace ng2orv
