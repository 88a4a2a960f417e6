// The floor the converter is measured against: the least work a converter
// of a guide must do. It reads the database twice, decodes every byte (XOR
// 0x1A) on both passes, and writes the decoded bytes once.
//
//   ng2orv_floor DATABASE OUTPUT
//
// Plain read and write system calls on one large buffer, and a decoding
// loop the compiler turns into vector instructions.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace {

// Large enough that the system calls cost next to nothing, small enough to
// stay in the second-level cache between the read and the decoding.
constexpr std::size_t kBufferBytes = std::size_t{1} << 20;
alignas(64) unsigned char buffer[kBufferBytes];

void decode(unsigned char* p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) p[i] = static_cast<unsigned char>(p[i] ^ 0x1A);
}

bool writeAll(int fd, const unsigned char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w <= 0) return false;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

// One pass over the database from its first byte; `out` < 0 writes nothing.
bool pass(int in, int out) {
  if (::lseek(in, 0, SEEK_SET) != 0) return false;
  for (;;) {
    const ssize_t n = ::read(in, buffer, kBufferBytes);
    if (n < 0) return false;
    if (n == 0) return true;
    decode(buffer, static_cast<std::size_t>(n));
    if (out >= 0 && !writeAll(out, buffer, static_cast<std::size_t>(n))) return false;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: ng2orv_floor DATABASE OUTPUT\n");
    return 2;
  }
  const int in = ::open(argv[1], O_RDONLY);
  if (in < 0) {
    std::perror(argv[1]);
    return 1;
  }
  ::posix_fadvise(in, 0, 0, POSIX_FADV_SEQUENTIAL);
  const int out = ::open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out < 0) {
    std::perror(argv[2]);
    return 1;
  }
  if (!pass(in, -1) || !pass(in, out)) {
    std::perror("ng2orv_floor");
    return 1;
  }
  if (::close(out) != 0) {
    std::perror(argv[2]);
    return 1;
  }
  ::close(in);
  return 0;
}
