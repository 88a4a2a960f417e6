#include <cstdlib>
#include <optional>
#include <span>
#include <string>

#include "run/driver.h"
#include "run/real_io.h"

int main(int argc, char** argv) {
  ng2orv::prepareStdStreams();
  ng2orv::StdConsole console;
  ng2orv::StdFileSystem files;
  ng2orv::RunIo io{console, files, [](const std::string& name) -> std::optional<std::string> {
                     const char* value = std::getenv(name.c_str());
                     if (value == nullptr) return std::nullopt;
                     return std::string(value);
                   }};
  return ng2orv::runConverter(std::span<char* const>(argv, static_cast<std::size_t>(argc)), io);
}
