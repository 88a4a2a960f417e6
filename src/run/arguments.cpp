#include "run/arguments.h"

namespace ng2orv {

namespace {

const char kUsage[] =
    "Usage: ng2orv NAME[.ng]\n"
    "       ng2orv --help | --version\n"
    "\n"
    "Converts the Norton Guides database NAME.ng into Orvanta help source.\n"
    "Run it in the directory where the results should go, for example:\n"
    "  ng2orv guides/help.ng   reads guides/help.ng, writes help and help.bat\n"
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
    "A name with a space, a control character or one of \" % & < > ^ | ; , =\n"
    "is refused.\n"
    "\n"
    "Progress goes to standard output, the echo of the menus to standard\n"
    "error. A damaged database stops the run with \"ERROR n !\" and a dump\n"
    "of the section table; the manual page ng2orv(1) and the README explain\n"
    "every message.\n"
    "\n"
    "Then edit NAME by hand: bold text has become ~1...~1, the autotype\n"
    "marker; keep ~1 around what should be typed out, such as examples.\n"
    "\n"
    "Exit status: 0 when both files were written in full, 1 otherwise.\n"
    "\n"
    "Options:\n"
    "  -h, --help     show this text and exit\n"
    "  -V, --version  show the version and exit\n";

const char kVersion[] = "ng2orv " NG2ORV_VERSION "\n";

}  // namespace

CommandLine readCommandLine(std::span<char* const> args) {
  CommandLine line;
  if (args.size() < 2) return line;
  const std::string first = args[1];
  if (first == "-h" || first == "--help") {
    line.action = CommandLine::Action::Help;
  } else if (first == "-V" || first == "--version") {
    line.action = CommandLine::Action::Version;
  } else {
    line.names.push_back(first);
  }
  return line;
}

std::string_view usageText() { return kUsage; }

std::string_view versionText() { return kVersion; }

}  // namespace ng2orv
