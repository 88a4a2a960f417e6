/*
 * Pins the guide builder's output to handwritten bytes and hand-counted sizes: a plain 378-byte
 * header, then sections stored with every byte XORed with 0x1A.
 */
#include <gtest/gtest.h>

#include "support/guide_builder.h"

namespace ng2orv::testing {
namespace {

std::string encoded(std::string decoded) {
  for (auto& c : decoded) c = static_cast<char>(c ^ 0x1A);
  return decoded;
}

// Checked against bytes written out by hand, so the builder cannot share a
// mistake with the reader.
TEST(GuideBuilder, WritesTheLayoutByteForByte) {
  GuideBuilder g;
  g.title("T").credit(0, "C");
  g.menu("M", {{"P", Target::entry(1)}});
  g.longEntry({"Hi"});

  // The explicit length keeps the embedded zeros, at which a string built from the bare literal
  // would end.
  std::string header = std::string("NG\0\0\0\0\0\0", 8) + "T" + std::string(39, '\0') + "C" +
                       std::string(65 + 4 * 66, '\0');
  // 0x19 is the 25 bytes after the 26-byte head; AD 01 is 429, the entry's offset: 378 + 26 + 25.
  std::string menu = std::string("\x02\x00\x19\x00\x02\x00", 6) + std::string(20, '\0') +
                     std::string("\xAD\x01\x00\x00", 4) + std::string(16, '\0') +
                     std::string("M\0P\0\0", 5);
  std::string entry = std::string("\x01\x00\x03\x00\x01\x00\x00\x00", 8) + std::string(18, '\0') +
                      std::string("Hi\0", 3);
  EXPECT_EQ(g.offsetOf(1), 429);
  EXPECT_EQ(g.bytes(), header + encoded(menu) + encoded(entry));
}

TEST(GuideBuilder, SeeAlsoBlockAndShortEntryLengths) {
  GuideBuilder g;
  const int s = g.shortEntry({{"Overview", Target::at(588)}, {"Index", Target::none()}});
  const int l = g.longEntry({"Type"}, {{"Overview", Target::at(588)}, {"Setup", Target::at(723)}});
  // A = 6 x B + texts; L = T + count word + links + prompts + 1 byte.
  EXPECT_EQ(g.sizeOf(s), 26 + 12 + 9 + 6);
  // Terminators count: "Type" takes 5, two 4-byte links 8, the prompts 9 + 6.
  EXPECT_EQ(g.sizeOf(l), 26 + 5 + 2 + 8 + 15 + 1);
  g.patch(g.offsetOf(l) + 2, 0x00);
  const std::string b = g.bytes();
  // The patch value is given decoded, so 0x00 is stored as 0x1A.
  EXPECT_EQ(static_cast<unsigned char>(b[static_cast<std::size_t>(g.offsetOf(l)) + 2]), 0x1A);
  EXPECT_EQ(g.truncate(400).bytes().size(), 400u);
}

}  // namespace
}  // namespace ng2orv::testing
