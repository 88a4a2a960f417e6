// The numbers of the Norton Guides database layout as the converter reads it.
#pragma once

#include <cstdint>

namespace ng2orv {

// Header, stored plain: 8 bytes not interpreted, the 40-byte title and five
// credit lines of 66 bytes each.
inline constexpr int kHeaderBytes = 378;
inline constexpr int kHeaderLeadBytes = 8;
inline constexpr int kTitleBytes = 40;
inline constexpr int kCreditLines = 5;
inline constexpr int kCreditBytes = 66;
static_assert(kHeaderBytes == kHeaderLeadBytes + kTitleBytes + kCreditLines * kCreditBytes);

// Every byte from the header's end on is stored XOR this key.
inline constexpr std::uint8_t kEntryKey = 0x1A;
// What a read yields when no byte can be read: neither a terminator, nor a
// space-run marker, nor an entry id.
inline constexpr int kNoByte = 5;

// Low byte of an entry id, the `lookahead` between entries.
enum EntryId : int { kShortEntry = 0, kLongEntry = 1, kMenuEntry = 2 };

// Within texts: 0 ends a line or an item text; 0xFF and the byte after it
// stand for a run of that many spaces.
inline constexpr int kTextEnd = 0;
inline constexpr int kSpaceRun = 0xFF;
// The same, and the caret that begins an escape, as stored.
inline constexpr std::uint8_t kStoredTextEnd = kTextEnd ^ kEntryKey;
inline constexpr std::uint8_t kStoredSpaceRun = kSpaceRun ^ kEntryKey;
inline constexpr std::uint8_t kStoredCaret = '^' ^ kEntryKey;

// Head of every entry.
inline constexpr int kEntryHeadBytes = 26;
// Menu head: id (2), length (2, unused), item count N (2), then 20 unused.
inline constexpr int kMenuUnusedAfterCount = 20;
// Each prompt target is a long; after them 8 x N bytes not used.
inline constexpr int kMenuUnusedPerItem = 8;
// Short head: id (2), length A (2), item count B (2), then 20 unused; each
// item record is 2 unused bytes and the target long.
inline constexpr int kShortUnusedAfterCount = 20;
inline constexpr int kItemRecordBytes = 6;
inline constexpr int kItemRecordUnused = 2;
// Long head: id (2), length L (2), line count (2, unused), see-also offset T
// (2), then 18 unused.
inline constexpr int kLongUnusedAfterSeeAlso = 18;

}  // namespace ng2orv
