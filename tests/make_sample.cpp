// Writes the bundled sample guide: make_sample PATH
#include <cstdio>
#include <fstream>

#include "support/sample_guide.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: make_sample PATH\n");
    return 1;
  }
  // Binary mode keeps Windows from expanding newline bytes in the guide.
  std::ofstream out(argv[1], std::ios::binary);
  const std::string bytes = ng2orv::testing::sampleGuide();
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A failed open is caught here too: the stream stays failed through the write, giving 1.
  return out ? 0 : 1;
}
