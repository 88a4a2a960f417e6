/*
 * Runs a program as a child process with its standard streams redirected and gathers its exit
 * status and what it printed. startProgram names two console files beside the working directory,
 * points the child's streams at them and returns a StartedProgram. Its wait() blocks until the
 * child has ended and only then reads and deletes those files, so the texts are complete. One half
 * is written for Win32 and the other for fork and exec, behind the same interface. A
 * StartedProgram owns its child until wait() has run, and the destructor calls wait() if nobody
 * else did.
 */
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
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#endif

namespace ng2orv::testing {

namespace fs = std::filesystem;

namespace {

// The inner block closes the stream before the removal, because Windows does not delete a file
// that is still held open. A file that was never created gives "", and a failed removal is ignored
// through ec.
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

// The console files of the next program started in `dir`: beside it, so
// that they never show among its entries, and numbered, so that programs
// started at once in one directory keep theirs apart.
fs::path consoleFile(const fs::path& dir, const char* stream) {
  static unsigned serial = 0;
  fs::path d = fs::absolute(dir);
  // A trailing separator leaves no file name: "/tmp/run/" is first cut to "/tmp/run", and the
  // result is then "/tmp/run.0.stdout" in "/tmp". The serial grows with each call, so the stderr
  // file of the same program gets the next number.
  if (!d.has_filename()) d = d.parent_path();
  return d.parent_path() /
         (d.filename().string() + "." + std::to_string(serial++) + "." + stream);
}

#ifndef _WIN32

// Closes every descriptor above the standard streams that the child has
// from the test program: the program starts with 0, 1 and 2 alone, so that
// a limit on its descriptors means the same under any test runner.
void closeInheritedDescriptors() {
#ifdef SYS_close_range
  // One call closes everything from 3 up. Where the kernel does not have it, the loop below closes
  // descriptors one by one, with a bound of 65536 when the limit is unknown or larger.
  if (syscall(SYS_close_range, 3u, ~0u, 0u) == 0) return;
#endif
  const long open = sysconf(_SC_OPEN_MAX);
  const int last = open > 0 && open < 65536 ? static_cast<int>(open) : 65536;
  for (int fd = 3; fd < last; ++fd) close(fd);
}

#else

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
      // For a\"b one backslash is pending at the quote, so three are written before it: two stand
      // for the literal backslash and the third escapes the quote.
      line.append(2 * backslashes + 1, '\\');
    } else {
      line.append(backslashes, '\\');
    }
    backslashes = 0;
    line += c;
  }
  // Without the doubling, an argument ending in a backslash would escape the closing quote and run
  // into the next argument.
  line.append(2 * backslashes, '\\');
  line += '"';
}

// The handle must be marked inheritable, or the child could not use it as a standard stream.
// Failure is INVALID_HANDLE_VALUE, not null.
HANDLE openInheritable(const fs::path& path, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES sa{};
  sa.nLength = sizeof sa;
  sa.bInheritHandle = TRUE;
  return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, disposition,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

#endif

}  // namespace

StartedProgram::StartedProgram(StartedProgram&& other) noexcept
    : outPath_(std::move(other.outPath_)),
      errPath_(std::move(other.errPath_)),
      started_(other.started_),
      waited_(other.waited_) {
#ifdef _WIN32
  process_ = other.process_;
#else
  pid_ = other.pid_;
  pipeRead_ = other.pipeRead_;
#endif
  // The source is left as already waited for, so that its destructor neither waits for the child
  // nor removes the console files that now belong to this object.
  other.started_ = false;
  other.waited_ = true;
}

StartedProgram::~StartedProgram() {
  if (!waited_) wait();
}

#ifdef _WIN32

StartedProgram startProgram(const fs::path& program, const std::vector<std::string>& args,
                            const fs::path& dir, const ProgramOptions& options) {
  StartedProgram p;
  p.outPath_ = consoleFile(dir, "stdout");
  p.errPath_ = consoleFile(dir, "stderr");
  if (options.stdoutTo != StdoutTo::File || options.dropPrivileges || !options.env.empty() ||
      !options.limits.empty() || !options.appendStdoutTo.empty() ||
      !options.appendStderrTo.empty() || options.stderrFd >= 0 || options.stdoutFd >= 0 ||
      !options.ignoredSignals.empty()) {
    return p;  // not to be had here
  }
  std::string line;
  appendQuoted(line, program.string());
  for (const auto& a : args) {
    line += ' ';
    appendQuoted(line, a);
  }
  const HANDLE in = openInheritable(L"NUL", GENERIC_READ, OPEN_EXISTING);
  const HANDLE out = openInheritable(p.outPath_, GENERIC_WRITE, CREATE_ALWAYS);
  const HANDLE err = openInheritable(p.errPath_, GENERIC_WRITE, CREATE_ALWAYS);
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
      // The thread handle is not needed again; the process handle stays open for wait(), which
      // closes it.
      CloseHandle(pi.hThread);
      p.process_ = pi.hProcess;
      p.started_ = true;
    }
  }
  for (const HANDLE h : {in, out, err}) {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
  return p;
}

ProgramRun StartedProgram::wait() {
  ProgramRun r;
  waited_ = true;
  if (started_) {
    const HANDLE process = static_cast<HANDLE>(process_);
    WaitForSingleObject(process, INFINITE);
    DWORD code = 0;
    if (GetExitCodeProcess(process, &code)) r.status = static_cast<int>(code);
    CloseHandle(process);
  }
  r.out = slurpAndRemove(outPath_);
  r.err = slurpAndRemove(errPath_);
  return r;
}

#else

StartedProgram startProgram(const fs::path& program, const std::vector<std::string>& args,
                            const fs::path& dir, const ProgramOptions& options) {
  StartedProgram p;
  p.outPath_ = consoleFile(dir, "stdout");
  p.errPath_ = consoleFile(dir, "stderr");
  // Everything the child needs is made before the fork.
  std::string bin = program.string();
  // argv needs writable character pointers, and they point into these strings, so neither bin nor
  // copy may change before execv.
  std::vector<std::string> copy = args;
  std::vector<char*> argv{bin.data()};
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env = options.env;
  const std::string outPath = p.outPath_.string();
  const std::string errPath = p.errPath_.string();
  const std::string cwd = dir.string();
  // Joined to dir here because the child opens the file before its chdir. An absolute path
  // replaces dir.
  const std::string appendOut = (dir / options.appendStdoutTo).string();
  const std::string appendErr = (dir / options.appendStderrTo).string();

  int pipeEnds[2] = {-1, -1};
  if (options.stdoutTo == StdoutTo::ClosedPipe && pipe(pipeEnds) != 0) return p;
  const pid_t pid = fork();
  if (pid < 0) {
    for (const int fd : pipeEnds) {
      if (fd >= 0) close(fd);
    }
    return p;
  }
  if (pid == 0) {
    if (options.stdoutTo == StdoutTo::Closed) {
      close(0);
      close(1);
      close(2);
    } else {
      int outFd = -1;
      switch (options.stdoutTo) {
        case StdoutTo::File:
          // A given descriptor wins over a file to append to, and that over the fresh console
          // file. The append file is opened without O_CREAT, so it must exist already or the child
          // exits with 127.
          outFd = options.stdoutFd >= 0           ? dup(options.stdoutFd)
                  : options.appendStdoutTo.empty()
                      ? open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666)
                      : open(appendOut.c_str(), O_WRONLY | O_APPEND);
          break;
        case StdoutTo::DevFull:
          outFd = open("/dev/full", O_WRONLY);
          break;
        case StdoutTo::ClosedPipe:
          outFd = pipeEnds[1];
          // If the child kept a reading end of its own, the pipe would never break when the parent
          // closes the other one.
          close(pipeEnds[0]);
          break;
        case StdoutTo::Closed:
          break;
      }
      const int inFd = open("/dev/null", O_RDONLY);
      const int errFd = options.stderrFd >= 0            ? dup(options.stderrFd)
                        : !options.appendStderrTo.empty() ? open(appendErr.c_str(), O_WRONLY | O_APPEND)
                                                          : open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
      // _exit skips the exit handlers and the buffered output that the fork copied from the test
      // program.
      if (inFd < 0 || outFd < 0 || errFd < 0) _exit(127);
      dup2(inFd, 0);
      dup2(outFd, 1);
      dup2(errFd, 2);
      for (const int fd : {inFd, outFd, errFd}) {
        if (fd > 2) close(fd);
      }
    }
    // Only after the dup2 calls, since descriptors passed in the options are among those closed
    // here.
    closeInheritedDescriptors();
    if (chdir(cwd.c_str()) != 0) _exit(127);
    if (options.dropPrivileges) {
      // The groups go first: once setuid has given up root, the other two calls would no longer be
      // allowed.
      if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(126);
    }
    // putenv keeps the pointer itself, so env has to live until execv.
    for (std::string& e : env) putenv(e.data());
    // Set after the child's own opens, so that a low limit cannot disturb them. Soft and hard
    // limit are equal, which keeps an unprivileged program from raising it again.
    for (const ResourceLimit& l : options.limits) {
      const rlimit r{static_cast<rlim_t>(l.value), static_cast<rlim_t>(l.value)};
      if (setrlimit(l.resource, &r) != 0) _exit(125);
    }
    // The signal mask and ignored signals survive execv, so both are reset; the signals to ignore
    // are set after that, or the loop would undo them.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig = 1; sig < NSIG; ++sig) signal(sig, SIG_DFL);
    for (const int sig : options.ignoredSignals) signal(sig, SIG_IGN);
    execv(bin.c_str(), argv.data());
    _exit(127);
  }
  if (options.stdoutTo == StdoutTo::ClosedPipe) {
    // With a writing end still open in the parent, the read in wait() would never see the end of
    // the pipe if the child wrote nothing.
    close(pipeEnds[1]);
    p.pipeRead_ = pipeEnds[0];
  }
  p.pid_ = pid;
  p.started_ = true;
  return p;
}

#ifdef __linux__
int StartedProgram::openOutputs() const {
  if (!started_ || waited_) return 0;
  int count = 0;
  std::error_code ec;
  const std::filesystem::path fds = "/proc/" + std::to_string(pid_) + "/fd";
  for (const auto& e : std::filesystem::directory_iterator(fds, ec)) {
    std::error_code linkError;
    const std::string target = std::filesystem::read_symlink(e.path(), linkError).string();
    if (linkError) continue;
    // Linux shows a file made without a name as "/dir/#123 (deleted)"; the suffix is 10 characters
    // long. Named files count when ".ng2orv-" is in their path.
    const bool unnamed = target.size() > 10 && target.compare(target.size() - 10, 10, " (deleted)") == 0 &&
                         target.find("/#") != std::string::npos;
    if (unnamed || target.find(".ng2orv-") != std::string::npos) ++count;
  }
  return count;
}
#endif

void StartedProgram::signal(int sig) const {
  // After wait() the process number may belong to another process, so nothing is sent then.
  if (started_ && !waited_) kill(pid_, sig);
}

ProgramRun StartedProgram::wait() {
  ProgramRun r;
  waited_ = true;
  if (pipeRead_ >= 0) {
    char c;
    // Blocks until the program writes its first byte or closes the pipe. Closing our end
    // afterwards, before waitpid, makes its later writes fail with a broken pipe.
    if (read(pipeRead_, &c, 1) < 0) {
      // the program closed its output without a byte: nothing to wait for
    }
    close(pipeRead_);  // the reader goes away after one byte
    pipeRead_ = -1;
  }
  if (started_) {
    int status = 0;
    if (waitpid(pid_, &status, 0) == pid_) {
      if (WIFEXITED(status)) r.status = WEXITSTATUS(status);
      // As a shell reports it: a program killed by signal 9 gives 137.
      if (WIFSIGNALED(status)) r.status = 128 + WTERMSIG(status);
    }
  }
  r.out = slurpAndRemove(outPath_);
  r.err = slurpAndRemove(errPath_);
  return r;
}

#endif

ProgramRun runProgram(const fs::path& program, const std::vector<std::string>& args,
                      const fs::path& dir, const ProgramOptions& options) {
  return startProgram(program, args, dir, options).wait();
}

}  // namespace ng2orv::testing
