// The frame of every run: banner, argument, names, opening the files, the
// two passes, the error report and the finish.
#pragma once

#include <span>
#include <string>

#include "run/run_io.h"

namespace ng2orv {

struct Names {
  std::string baseName;      // the argument's file part up to its first '.'
  std::string databaseName;  // directory part + baseName + ".ng"
  std::string batchName;     // baseName + ".bat", in the current directory
  std::string outputName;    // baseName, in the current directory
};

// The eight writes of the banner that opens every conversion run.
std::string bannerText();

// Forms the names from the argument. Only the directory part (up to the
// last '/', and on Windows '\' or a drive letter) leads to the database.
Names formNames(const std::string& argument);

// False for a base name the batch file cannot carry safely: a space, a
// control character, or one of " % & < > ^ | ; , =
bool batchSafe(const std::string& baseName);

// Runs the converter on args (args[0] is the program name). Returns the
// exit status: 0 only after a successful conversion, --help or --version.
int runConverter(std::span<char* const> args, RunIo& io);

}  // namespace ng2orv
