// The console on Windows: standard output and standard error, binary.
#include "platform/system.h"
#include "platform/windows/windows.h"

namespace ng2orv {

StdConsole::StdConsole() {
  DWORD mode = 0;
  // GetConsoleMode succeeds only on a console handle, so a stream redirected to a file or pipe
  // leaves its flag false; the mode itself is not used.
  echoOnTerminal_ = GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
  outOnTerminal_ = GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

int StdConsole::streamsOnFile(const std::string& name) const {
  // Access 0 with full sharing lets this open succeed even while a stream holds the file open for
  // writing.
  const HANDLE file = CreateFileA(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  BY_HANDLE_FILE_INFORMATION theirs;
  const bool known = fileIdentity(file, theirs);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  if (!known) return 0;
  auto leadsThere = [&](DWORD stream) {
    BY_HANDLE_FILE_INFORMATION mine;
    return fileIdentity(GetStdHandle(stream), mine) && sameFile(mine, theirs);
  };
  // With both streams redirected to the named file, the result carries both flags.
  return (leadsThere(STD_OUTPUT_HANDLE) ? kOutStream : 0) |
         (leadsThere(STD_ERROR_HANDLE) ? kErrStream : 0);
}

}  // namespace ng2orv
