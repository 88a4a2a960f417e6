/*
 * Hands the process's console, files and environment to the converter through one RunIo; its
 * result becomes the exit status.
 */
#include <span>

#include "platform/system.h"
#include "run/driver.h"

int main(int argc, char** argv) {
  ng2orv::prepareStdStreams();
  ng2orv::StdConsole console;
  ng2orv::StdFileSystem files;
  ng2orv::RunIo io{console, files, ng2orv::environmentVariable};
  return ng2orv::runConverter(std::span<char* const>(argv, static_cast<std::size_t>(argc)), io);
}
