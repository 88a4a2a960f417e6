// The real console and file system of the program, on the system it is
// built for (posix/ or windows/).
#pragma once

#include "platform/platform.h"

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
// An output is written as a file without a name where the system offers
// one (Linux's O_TMPFILE), else as a hidden file ".NAME.ng2orv-XXXXXX" in
// the directory of NAME, readable by its owner alone, and takes its name
// only when the run has succeeded; a signal that ends the run before then
// removes it.
class StdFileSystem : public FileSystem {
 public:
  std::unique_ptr<InputFile> openRead(const std::string& name, std::string& reason) override;
  std::string outputRefusal(const std::string& name) override;
  std::string backupRefusal(const std::string& backup) override;
  std::unique_ptr<OutputFile> createOutput(const std::string& name, std::string& reason) override;
  void holdSignals(bool hold) override;
  std::string directoryRefusal(const std::string& directory) override;
  std::string makeDirectories(const std::string& directory, std::vector<std::string>& made) override;
  void removeIfEmpty(const std::string& directory) override;
  EntryLookup lookUpEntry(const std::string& name) override;
  bool isSameFile(const std::string& a, const std::string& b) override;
  bool isFile(const std::string& name) override;
  std::vector<std::string> entryNames(const std::string& directory) override;
  std::vector<std::string> namesMatching(const std::string& argument) override;
};

// The value of the process's environment variable `name`, none when it is
// not set.
std::optional<std::string> environmentVariable(const std::string& name);

// Prepares the process's streams before anything else is opened: the
// descriptors of the three standard streams are taken, so that no file of
// the run can become one of them; the streams are binary; and neither a
// closed pipe on standard output nor a file-size limit raises a signal.
void prepareStdStreams();

}  // namespace ng2orv
