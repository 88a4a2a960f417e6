#include "run/arguments.h"

namespace ng2orv {

namespace {

const char kUsage[] =
    "Usage: ng2orv [--] NAME[.ng]...\n"
    "       ng2orv --help | --version\n"
    "\n"
    "Converts each Norton Guides database NAME.ng into Orvanta help source,\n"
    "one after the other in the order given. Run it in the directory where\n"
    "the results should go, for example:\n"
    "  ng2orv guides/help.ng   reads guides/help.ng, writes help and help.bat\n"
    "  ng2orv *.ng             converts every guide in the current directory\n"
    "\n"
    "Writes, in the current directory, replacing files of the same names:\n"
    "  NAME      the help source: a header from the guide's title and credits,\n"
    "            then one topic block per item or long entry\n"
    "  NAME.bat  an \"ngc\" line per additional source file and a closing\n"
    "            \"ngml NAME\" line, to be run where ngc and ngml are at hand\n"
    "\n"
    "NAME is the file name up to its first '.': an extension is dropped\n"
    "(help.txt reads help.ng), and a directory part only says where the\n"
    "database is"
#ifdef _WIN32
    " (/ and \\ both separate, C: names a drive)"
#endif
    ".\n"
    "A NAME that begins with '-', or holds a space, a control character or\n"
    "one of \" % & < > ^ | ; , = is refused.\n"
    "\n"
    "Each name is converted as it would be alone, with its own banner and\n"
    "messages; a name that is refused or fails does not stop the others.\n"
    "Two names of the same NAME, ignoring case, would write the same files:\n"
    "then nothing is converted.\n"
    "\n"
    "Progress goes to standard output, the echo of the menus to standard\n"
    "error. A damaged database stops its run with \"ERROR n !\" and a dump\n"
    "of the section table; the manual page ng2orv(1) and the README explain\n"
    "every message.\n"
    "\n"
    "Then edit NAME by hand: bold text has become ~1...~1, the autotype\n"
    "marker; keep ~1 around what should be typed out, such as examples.\n"
    "\n"
    "Exit status: 0 when every database was converted and both of its files\n"
    "were written in full, 1 otherwise.\n"
    "\n"
    "Options:\n"
    "  -h, --help     show this text and exit\n"
    "  -V, --version  show the version and exit\n"
    "  --             end the options: every later argument is a NAME, even\n"
    "                 one that begins with '-'\n"
    "Before \"--\", any other argument that begins with '-' is refused and\n"
    "nothing is converted ('-' alone is a NAME, and refused as one). The\n"
    "first option decides: --help or --version among names shows its text\n"
    "and converts nothing.\n";

const char kVersion[] = "ng2orv " NG2ORV_VERSION "\n";

}  // namespace

CommandLine readCommandLine(std::span<char* const> args) {
  CommandLine line;
  bool optionsEnded = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string argument = args[i];
    const bool option = !optionsEnded && argument.size() > 1 && argument[0] == '-';
    if (!option) {
      line.names.push_back(argument);
    } else if (argument == "--") {
      optionsEnded = true;
    } else {
      if (argument == "-h" || argument == "--help") {
        line.action = CommandLine::Action::Help;
      } else if (argument == "-V" || argument == "--version") {
        line.action = CommandLine::Action::Version;
      } else {
        line.action = CommandLine::Action::Refuse;
        line.refused = argument;
      }
      line.names.clear();
      return line;
    }
  }
  return line;
}

std::string_view usageText() { return kUsage; }

std::string_view versionText() { return kVersion; }

std::string refusalText(const std::string& option) {
  return "ng2orv: unrecognized option '" + option + "'\n"
         "Try 'ng2orv --help' for more information.\n";
}

}  // namespace ng2orv
