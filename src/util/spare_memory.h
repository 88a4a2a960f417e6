// Memory that only makes a run faster (the blocks read ahead, the second
// buffer written behind) is taken only when as much again is left beside
// it: the rest of the run needs memory in place too (the outputs' buffers,
// the section table), and a run that fits in place must not fail for the
// memory taken to go faster.
#pragma once

#include <cstddef>

#ifdef _WIN32
#include <cstdlib>
#else
#include <sys/mman.h>
#endif

namespace ng2orv {

// Whether `bytes` more could be had now; they are given back at once,
// untouched.
inline bool memoryLeft(std::size_t bytes) {
#ifdef _WIN32
  // Through a volatile pointer: the compiler may not leave the allocation
  // out.
  void* volatile probe = std::malloc(bytes);
  const bool left = probe != nullptr;
  std::free(probe);
  return left;
#else
  // Mapped by the system, not the allocator: freed, a block that large
  // would make the allocator keep later ones in its heap, where what is
  // freed stays resident.
  void* probe = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (probe == MAP_FAILED) return false;
  ::munmap(probe, bytes);
  return true;
#endif
}

}  // namespace ng2orv
