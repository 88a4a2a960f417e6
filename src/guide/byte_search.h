// Searches over runs of bytes, used to take the plain stretches of a text at
// once instead of one byte at a time.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace ng2orv {

// The number of leading bytes of [p, p + n) that differ from a.
inline std::size_t lengthWithout(const std::uint8_t* p, std::size_t n, std::uint8_t a) {
  const void* found = n ? std::memchr(p, a, n) : nullptr;
  return found ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) - p) : n;
}

namespace words {

inline constexpr bool kUsable = std::endian::native == std::endian::little;
inline constexpr std::uint64_t kEveryByte = 0x0101010101010101ULL;

inline constexpr std::uint64_t repeated(std::uint8_t b) { return kEveryByte * b; }
inline std::uint64_t load(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}
inline void store(char* p, std::uint64_t v) { std::memcpy(p, &v, 8); }
// The high bit of every byte of v that is 0. A bit above the lowest such
// byte may be set wrongly; the lowest one is always right.
inline constexpr std::uint64_t zeroBytes(std::uint64_t v) {
  return (v - kEveryByte) & ~v & (kEveryByte << 7);
}
// The same for the bytes of v that are 0 or 0xFF: those whose bits 1 to 7
// each equal the bit below.
inline constexpr std::uint64_t zeroOrAllOnesBytes(std::uint64_t v) {
  return zeroBytes((v ^ (v << 1)) & ~kEveryByte);
}
// Index of the lowest byte flagged by zeroBytes.
inline std::size_t firstFlagged(std::uint64_t flags) {
  return static_cast<std::size_t>(std::countr_zero(flags)) / 8;
}

}  // namespace words

// The number of leading bytes of [p, p + n) that differ from both a and b.
// Reads eight bytes at a time, and so up to 7 bytes after p + n: those must
// be readable (their values do not matter).
inline std::size_t paddedLengthWithout(const std::uint8_t* p, std::size_t n, std::uint8_t a,
                                       std::uint8_t b) {
  if constexpr (words::kUsable) {
    const std::uint64_t wa = words::repeated(a);
    const std::uint64_t wb = words::repeated(b);
    for (std::size_t i = 0; i < n; i += 8) {
      const std::uint64_t v = words::load(p + i);
      const std::uint64_t hits = words::zeroBytes(v ^ wa) | words::zeroBytes(v ^ wb);
      if (hits != 0) {
        const std::size_t at = i + words::firstFlagged(hits);
        return at < n ? at : n;
      }
    }
    return n;
  } else {
    for (std::size_t i = 0; i < n; ++i) {
      if (p[i] == a || p[i] == b) return i;
    }
    return n;
  }
}

}  // namespace ng2orv
