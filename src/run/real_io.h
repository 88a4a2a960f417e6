// The real console and file system of the program.
#pragma once

#include "util/run_io.h"

namespace ng2orv {

// Standard output for messages, standard error, unbuffered, for the echo.
class StdConsole : public Console {
 public:
  void out(std::string_view text) override;
  void flushOut() override;
  void echo(std::string_view text) override;
};

// Files by name, relative to the current directory, all in binary mode.
class StdFileSystem : public FileSystem {
 public:
  std::unique_ptr<InputFile> openRead(const std::string& name, std::string& reason) override;
  std::unique_ptr<OutputFile> openWrite(const std::string& name, std::string& reason) override;
  bool hasEntry(const std::string& name) override;
  std::vector<std::string> entryNames(const std::string& directory) override;
};

// Prepares the process's streams: binary, and neither a closed pipe on
// standard output nor a file-size limit raises a signal.
void prepareStdStreams();

}  // namespace ng2orv
