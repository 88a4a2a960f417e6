// Blocks read in place: one block, filled by a read of the file when the
// reader needs its bytes. Read from the file's own place on, or, for a
// pass that starts at an offset, with readAt from there on, so that
// readers of one file on several threads do not meet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "guide/block_source.h"
#include "platform/platform.h"

namespace ng2orv {

class BlocksInPlace final : public BlockSource {
 public:
  explicit BlocksInPlace(InputFile& file);
  // The pass starts at the offset `from`; with `readsEndAt` >= 0, the
  // reads end there while they are before it, and past it are short.
  BlocksInPlace(InputFile& file, std::int64_t from, std::int64_t readsEndAt = -1);

  // What one read hands out.
  SourceBytes next() override;
  // Reads until the stretch is long enough, as many reads as it takes.
  SourceBytes across(const std::uint8_t* rest, std::size_t have, std::size_t n) override;
  // A read of the one byte.
  int storedAt(std::int64_t offset, bool ahead, std::string& failure) override;
  void prefetch(std::int64_t) override {}
  SourceBytes restart() override;

 private:
  static constexpr std::size_t kBlockBytes = std::size_t{1} << 18;
  // The least a read asks for, before the end given and after it.
  static constexpr std::size_t kShortRead = std::size_t{1} << 14;

  // The block's bytes, and what ended the pass after them.
  SourceBytes ended(const std::uint8_t* data, std::size_t size, PassEnd::Kind kind);

  // The next read: at the file's place, or at at_ when at_ >= 0.
  std::ptrdiff_t read(std::uint8_t* to, std::size_t n);

  InputFile& file_;
  std::int64_t at_ = -1;
  std::int64_t endAt_ = -1;
  std::unique_ptr<std::uint8_t[]> room_;
  std::uint8_t* block_;
  PassEnd end_;
};

}  // namespace ng2orv
