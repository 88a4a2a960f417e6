// The process on Windows: the helper threads, the memory left and the
// standard streams. Ctrl-C and the console's other events are taken by the
// control handler of files.cpp.
#include <fcntl.h>

#include <cstdio>
#include <cstdlib>

#include "platform/hidden_names.h"
#include "platform/platform.h"
#include "platform/system.h"
#include "platform/windows/windows.h"

namespace ng2orv {

bool isDirectorySeparator(char c) { return c == '/' || c == '\\' || c == ':'; }

std::uint64_t processNumber() { return GetCurrentProcessId(); }

void HelperThread::runTask(void* task) noexcept { static_cast<Task*>(task)->run(); }

namespace {

DWORD WINAPI startHelper(LPVOID task) {
  HelperThread::runTask(task);
  return 0;
}

}  // namespace

bool HelperThread::startTask(Task& task, std::size_t stackBytes) {
  // Windows has no signals to mask: Ctrl-C arrives on a thread of its own.
  const HANDLE thread = CreateThread(nullptr, stackBytes, &startHelper, &task,
                                     STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread == nullptr) return false;
  handle_ = reinterpret_cast<std::uintptr_t>(thread);
  return true;
}

void HelperThread::join() {
  if (!task_) return;
  const auto thread = reinterpret_cast<HANDLE>(handle_);
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  task_.reset();
}

unsigned usableProcessors() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
    unsigned n = 0;
    for (; process != 0; process &= process - 1) ++n;
    return n;
  }
  return 1;
}

bool memoryLeft(std::size_t bytes) {
  // Through a volatile pointer: the compiler may not leave the allocation
  // out.
  void* volatile probe = std::malloc(bytes);
  const bool left = probe != nullptr;
  std::free(probe);
  return left;
}

void prepareStdStreams() {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  std::setvbuf(stderr, nullptr, _IONBF, 0);
}

}  // namespace ng2orv
