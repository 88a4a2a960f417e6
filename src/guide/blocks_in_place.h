// Blocks read in place: one block, filled by a read of the file when the
// reader needs its bytes.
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

  // The block's bytes, and what ended the pass after them.
  SourceBytes ended(const std::uint8_t* data, std::size_t size, PassEnd::Kind kind);

  InputFile& file_;
  std::unique_ptr<std::uint8_t[]> room_;
  std::uint8_t* block_;
  PassEnd end_;
};

}  // namespace ng2orv
