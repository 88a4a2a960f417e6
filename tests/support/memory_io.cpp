#include "support/memory_io.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "run/driver.h"

namespace ng2orv::testing {

namespace {

class MemoryInput : public InputFile {
 public:
  MemoryInput(std::string bytes, std::size_t piece, bool failFirst, std::size_t failAt)
      : bytes_(std::move(bytes)), piece_(piece), fail_(failFirst), failAt_(failAt) {}
  std::ptrdiff_t read(std::span<std::uint8_t> buf) override {
    if (fail_ || at_ >= failAt_) return -1;
    const std::size_t n = std::min({buf.size(), piece_, bytes_.size() - at_, failAt_ - at_});
    std::memcpy(buf.data(), bytes_.data() + at_, n);
    at_ += n;
    return static_cast<std::ptrdiff_t>(n);
  }
  bool rewind() override {
    at_ = 0;
    return true;
  }
  std::int64_t length() override { return static_cast<std::int64_t>(bytes_.size()); }

 private:
  std::string bytes_;
  std::size_t piece_;
  std::size_t at_ = 0;
  bool fail_;
  std::size_t failAt_;
};

class MemoryOutput : public OutputFile {
 public:
  MemoryOutput(std::string& dest, bool fail, bool failClose, std::uint64_t& counter)
      : dest_(dest), fail_(fail), failClose_(failClose), counter_(counter) {}
  bool write(std::string_view bytes) override {
    if (fail_) return false;
    dest_ += bytes;
    counter_ += bytes.size();
    return true;
  }
  bool close() override { return !failClose_; }

 private:
  std::string& dest_;
  bool fail_;
  bool failClose_;
  std::uint64_t& counter_;
};

}  // namespace

std::unique_ptr<InputFile> MemoryFileSystem::openRead(const std::string& name) {
  opened.push_back("r " + name);
  auto it = files.find(name);
  if (it == files.end() || refuseRead.count(name)) return nullptr;
  const auto failAt = failReadsAt.find(name);
  return std::make_unique<MemoryInput>(it->second, readPiece, failFirstRead.count(name) > 0,
                                       failAt == failReadsAt.end() ? SIZE_MAX : failAt->second);
}

std::unique_ptr<OutputFile> MemoryFileSystem::openWrite(const std::string& name) {
  opened.push_back("w " + name);
  if (refuseWrite.count(name)) return nullptr;
  std::string& dest = files[name];
  dest.clear();
  return std::make_unique<MemoryOutput>(dest, failWrites.count(name) > 0, failClose.count(name) > 0,
                                        bytesWritten);
}

bool MemoryFileSystem::hasEntry(const std::string& name) {
  return files.count(name) > 0 || directories.count(name) > 0;
}

// Names are paths with '/' between directory and entry.
std::vector<std::string> MemoryFileSystem::entryNames(const std::string& directory) {
  listed.push_back(directory);
  std::vector<std::string> names;
  auto add = [&](const std::string& path) {
    if (path.size() <= directory.size() || path.compare(0, directory.size(), directory) != 0) return;
    const std::string rest = path.substr(directory.size());
    if (rest.find('/') == std::string::npos) names.push_back(rest);
  };
  for (const auto& [path, bytes] : files) add(path);
  for (const auto& path : directories) add(path);
  return names;
}

RunOutcome runWith(MemoryFileSystem files, std::vector<std::string> args) {
  RunOutcome r;
  r.files = std::move(files);
  MemoryConsole console;
  RunIo io{console, r.files};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  r.status = runConverter(argv, io);
  r.out = console.stdoutText();
  r.echo = console.stderrText();
  return r;
}

RunOutcome runInMemory(const std::string& database, const std::string& argument,
                       const std::string& dbName) {
  MemoryFileSystem fs;
  fs.files[dbName] = database;
  return runWith(std::move(fs), {"ng2orv", argument});
}

}  // namespace ng2orv::testing
