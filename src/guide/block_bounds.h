// The two bounds that the reader and its sources of blocks (block_source.h)
// both keep to.
#pragma once

#include <cstddef>

namespace ng2orv {

// The most bytes the reader asks to have at hand at once
// (GuideReader::ensure, BlockSource::across).
inline constexpr std::size_t kMaxEnsure = std::size_t{1} << 16;

// How many bytes can be read after the last of the bytes handed out
// (StoredBytes): their values mean nothing, but a block of them can be
// taken at a time to the end.
inline constexpr std::size_t kStoredSlack = 64;

}  // namespace ng2orv
