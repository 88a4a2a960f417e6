// The real console and file system of the program.
#pragma once

#include "util/run_io.h"

namespace ng2orv {

// Standard output for messages, standard error, unbuffered, for the echo.
class StdConsole : public Console {
 public:
  StdConsole();
  void out(std::string_view text) override;
  void flushOut() override;
  void echo(std::string_view text) override;
  void err(std::string_view text) override;
  int streamsOnFile(const std::string& name) const override;
  std::string shown(std::string_view name, int stream) const override;

 private:
  bool echoOnTerminal_;  // standard error is a terminal (on Windows, a console)
  bool outOnTerminal_;   // and standard output
};

// Files by name, relative to the current directory, all in binary mode.
// An output is created as a hidden file beside its name,
// ".NAME.ng2orv-XXXXXX" in the directory of NAME, and renamed to NAME when
// the run has succeeded; a signal that ends the run before then removes
// it.
class StdFileSystem : public FileSystem {
 public:
  std::unique_ptr<InputFile> openRead(const std::string& name, std::string& reason) override;
  std::string outputRefusal(const std::string& name) override;
  std::unique_ptr<OutputFile> createOutput(const std::string& name, std::string& reason) override;
  void holdSignals(bool hold) override;
  std::string directoryRefusal(const std::string& directory) override;
  bool hasEntry(const std::string& name) override;
  bool isFile(const std::string& name) override;
  std::vector<std::string> entryNames(const std::string& directory) override;
};

// Prepares the process's streams: binary, and neither a closed pipe on
// standard output nor a file-size limit raises a signal.
void prepareStdStreams();

}  // namespace ng2orv
