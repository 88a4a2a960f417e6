/*
 * Derives candidate names from the process number, clock and a call counter; whether one is free
 * is found out by takeHiddenName, which retries on EEXIST.
 */
#include "platform/hidden_names.h"

#include <chrono>

namespace ng2orv {

std::string hiddenName(const std::string& file) {
  // Sets apart calls that read the same clock tick.
  static std::uint64_t counter = 0;
  std::uint64_t x = processNumber() * 0x9E3779B97F4A7C15ULL ^
                    static_cast<std::uint64_t>(
                        std::chrono::steady_clock::now().time_since_epoch().count()) ^
                    (++counter << 40);
  // splitmix64's finish, so that each bit of the seed reaches every digit.
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
  x ^= x >> 31;
  static constexpr char kDigits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string suffix = ".ng2orv-";
  for (int i = 0; i < 6; ++i) {
    suffix += kDigits[x % 36];
    x /= 36;
  }
  // The suffix is 14 bytes by now, leaving 240 for the name: 1 + 240 + 14 = 255.
  constexpr std::size_t kLongestName = 255;
  const std::size_t room = kLongestName - 1 - suffix.size();
  return "." + file.substr(0, room) + suffix;
}

}  // namespace ng2orv
