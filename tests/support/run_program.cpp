#include "support/run_program.h"

#include <fstream>
#include <sstream>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace ng2orv::testing {

namespace fs = std::filesystem;

namespace {

std::string slurpAndRemove(const fs::path& path) {
  std::string bytes;
  {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    bytes = s.str();
  }
  std::error_code ec;
  fs::remove(path, ec);
  return bytes;
}

#ifdef _WIN32

// One argument as the C runtime of the child splits it again: in double
// quotes, with the backslashes in front of a quote (or of the closing
// quote) doubled and the quote itself escaped.
void appendQuoted(std::string& line, const std::string& arg) {
  line += '"';
  std::size_t backslashes = 0;
  for (const char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      line.append(2 * backslashes + 1, '\\');
    } else {
      line.append(backslashes, '\\');
    }
    backslashes = 0;
    line += c;
  }
  line.append(2 * backslashes, '\\');
  line += '"';
}

HANDLE openInheritable(const fs::path& path, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES sa{};
  sa.nLength = sizeof sa;
  sa.bInheritHandle = TRUE;
  return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, disposition,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

int spawn(const fs::path& program, const std::vector<std::string>& args, const fs::path& dir,
          const fs::path& outPath, const fs::path& errPath) {
  std::string line;
  appendQuoted(line, program.string());
  for (const auto& a : args) {
    line += ' ';
    appendQuoted(line, a);
  }
  const HANDLE in = openInheritable(L"NUL", GENERIC_READ, OPEN_EXISTING);
  const HANDLE out = openInheritable(outPath, GENERIC_WRITE, CREATE_ALWAYS);
  const HANDLE err = openInheritable(errPath, GENERIC_WRITE, CREATE_ALWAYS);
  int status = -1;
  if (in != INVALID_HANDLE_VALUE && out != INVALID_HANDLE_VALUE && err != INVALID_HANDLE_VALUE) {
    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = in;
    si.hStdOutput = out;
    si.hStdError = err;
    PROCESS_INFORMATION pi{};
    const std::string appName = program.string();
    const std::string cwd = dir.string();
    if (CreateProcessA(appName.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                       cwd.c_str(), &si, &pi)) {
      WaitForSingleObject(pi.hProcess, INFINITE);
      DWORD code = 0;
      if (GetExitCodeProcess(pi.hProcess, &code)) status = static_cast<int>(code);
      CloseHandle(pi.hThread);
      CloseHandle(pi.hProcess);
    }
  }
  for (const HANDLE h : {in, out, err}) {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
  return status;
}

#else

int spawn(const fs::path& program, const std::vector<std::string>& args, const fs::path& dir,
          const fs::path& outPath, const fs::path& errPath) {
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (in < 0 || out < 0 || err < 0 || chdir(dir.c_str()) != 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    std::string bin = program.string();
    std::vector<std::string> copy = args;
    std::vector<char*> argv{bin.data()};
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(bin.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

#endif

}  // namespace

ProgramRun runProgram(const fs::path& program, const std::vector<std::string>& args,
                      const fs::path& dir) {
  const fs::path outPath = dir.parent_path() / (dir.filename().string() + ".stdout");
  const fs::path errPath = dir.parent_path() / (dir.filename().string() + ".stderr");
  ProgramRun r;
  r.status = spawn(program, args, dir, outPath, errPath);
  r.out = slurpAndRemove(outPath);
  r.err = slurpAndRemove(errPath);
  return r;
}

}  // namespace ng2orv::testing
