// Searches and copies over runs of bytes, used to take the plain stretches of
// a text at once instead of one byte at a time.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

// SSE2 is part of every x86-64 processor; elsewhere the searches take eight
// bytes at a time in plain integer arithmetic.
#if defined(__SSE2__) || defined(_M_X64)
#define NG2ORV_SSE2 1
#include <emmintrin.h>
#endif

namespace ng2orv {

// Asks the processor to fetch the cache line of p ahead of its use.
inline void prefetchLine(const void* p) {
#if defined(__GNUC__)
  __builtin_prefetch(p);
#elif defined(NG2ORV_SSE2)
  _mm_prefetch(static_cast<const char*>(p), _MM_HINT_T0);
#else
  (void)p;
#endif
}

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

// Writes the n bytes of `from` XOR key to `to`, a block at a time: reads up
// to 15 bytes after from + n and writes up to 15 bytes after to + n.
inline void xorCopyWords(const std::uint8_t* from, std::size_t n, char* to, std::uint8_t key) {
  const std::uint64_t wkey = words::repeated(key);
  for (std::size_t i = 0; i < n; i += 8) words::store(to + i, words::load(from + i) ^ wkey);
}
#ifdef NG2ORV_SSE2
inline void xorCopySse2(const std::uint8_t* from, std::size_t n, char* to, std::uint8_t key) {
  const __m128i wkey = _mm_set1_epi8(static_cast<char>(key));
  for (std::size_t i = 0; i < n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), _mm_xor_si128(v, wkey));
  }
}
#endif
// Writes the 64 bytes from `from` on XOR key to `to`, at once.
inline void xorCopy64(const std::uint8_t* from, char* to, std::uint8_t key) {
#ifdef NG2ORV_SSE2
  xorCopySse2(from, 64, to, key);
#else
  if constexpr (words::kUsable) {
    xorCopyWords(from, 64, to, key);
  } else {
    for (std::size_t i = 0; i < 64; ++i) to[i] = static_cast<char>(from[i] ^ key);
  }
#endif
}
inline void xorCopy(const std::uint8_t* from, std::size_t n, char* to, std::uint8_t key) {
#ifdef NG2ORV_SSE2
  xorCopySse2(from, n, to, key);
#else
  if constexpr (words::kUsable) {
    xorCopyWords(from, n, to, key);
  } else {
    for (std::size_t i = 0; i < n; ++i) to[i] = static_cast<char>(from[i] ^ key);
  }
#endif
}

}  // namespace ng2orv
