/*
 * Checks the bit reader against a one-bit-at-a-time reference. Fixed cases cover the signed and
 * unsigned forms. A sweep covers every width from 1 to 64 at every bit offset near both ends of a
 * buffer. A last test covers how a read past the end fails without losing the bits still pending.
 */
#include "utils/bit_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace kavro::utils {
namespace {

// The reference: one bit at a time.
uint64_t naiveBits(const std::vector<uint8_t>& d, size_t pos, unsigned n) {
  uint64_t v = 0;
  for (unsigned i = 0; i < n; ++i) {
    const size_t b = pos + i;
    // Bit b of the stream is bit 7 - b%8 of byte b/8, most significant first; on bytes 0xAB 0xCD,
    // pos 4 and n 12 give 0xBCD.
    v = (v << 1) | ((d[b / 8] >> (7 - b % 8)) & 1);
  }
  return v;
}

TEST(BitReaderTest, SignedForms) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    unsigned n;
    char kind;  // 'u' ReadBits64, 'i' ReadBiti, 's' ReadBitiS
    int64_t want;
  };
  const Case cases[] = {
      {"message number", {0x3E, 0xD0}, 12, 'u', 1005},
      {"two's complement minimum", {0x80, 0x00}, 14, 'i', -8192},
      {"two's complement -1", {0xFF, 0xFC}, 14, 'i', -1},
      {"two's complement positive", {0x7F, 0xFC}, 14, 'i', 8191},
      {"38-bit -1 stays whole", {0xFF, 0xFF, 0xFF, 0xFF, 0xFC}, 38, 'i', -1},
      {"38-bit coordinate", {0x24, 0x52, 0x53, 0x18, 0x00}, 38, 'i', int64_t{39'000'000'000}},
      {"sign and magnitude: negative zero", {0x80, 0x00, 0x00, 0x00}, 27, 's', 0},
      {"sign and magnitude: -1", {0x80, 0x00, 0x00, 0x20}, 27, 's', -1},
      {"sign and magnitude: positive", {0x00, 0x00, 0x00, 0x60}, 27, 's', 3},
      {"one bit is unsigned (two's complement)", {0x80}, 1, 'i', 1},
      {"one bit is unsigned (sign and magnitude)", {0x80}, 1, 's', 1},
      {"64 bits", {0x80, 0, 0, 0, 0, 0, 0, 1}, 64, 'i', INT64_MIN + 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BitReader br(c.bytes);
    // The kind letter picks the reader, and each result is widened to int64_t so all three forms
    // compare against want.
    const int64_t got = c.kind == 'u' ? br.ReadBits(c.n) : c.kind == 'i' ? br.ReadBiti(c.n) : br.ReadBitiS(c.n);
    EXPECT_EQ(got, c.want);
    EXPECT_FALSE(br.Failed());
  }
}

TEST(BitReaderTest, EveryWidthAtEveryOffsetMatchesBitByBit) {
  std::vector<uint8_t> d(24);
  uint32_t x = 0x12345678;
  for (auto& b : d) {
    // A fixed seed makes the pseudo-random bytes the same on every run, so a failure reproduces.
    x = x * 1103515245 + 12345;
    b = static_cast<uint8_t>(x >> 16);
  }
  for (unsigned off = 0; off < 8; ++off) {
    for (unsigned n = 1; n <= 64; ++n) {
      // At the end of the buffer too, where no whole word can be loaded.
      for (size_t start : {size_t{off}, d.size() * 8 - n - off}) {
        BitReader br(d);
        for (size_t skip = start; skip > 0;) {
          // Skips in steps of at most 64 bits, the widest that one read takes.
          const unsigned k = skip > 64 ? 64 : static_cast<unsigned>(skip);
          br.ReadBits64(k);
          skip -= k;
        }
        ASSERT_EQ(br.ReadBits64(n), naiveBits(d, start, n)) << "start " << start << " n " << n;
      }
    }
  }
}

TEST(BitReaderTest, ReadPastTheEndGivesZeroAndKeepsPendingBits) {
  const std::vector<uint8_t> d = {0xAB, 0xCD};
  BitReader br(d);
  EXPECT_EQ(br.ReadBits64(4), 0xAu);
  EXPECT_EQ(br.Err(), nullptr);
  // Thirteen bits are asked for with only 12 left: the read gives 0 and sets the error, but it
  // consumes nothing.
  EXPECT_EQ(br.ReadBits64(13), 0u);  // 12 bits left
  ASSERT_NE(br.Err(), nullptr);
  EXPECT_EQ(br.Err()->What(), "unexpected EOF");
  EXPECT_EQ(br.BitsLeft(), 12u);
  EXPECT_EQ(br.ReadBits64(12), 0xBCDu);  // a shorter read still finds them
  EXPECT_TRUE(br.Failed());              // nothing clears the error
  // The 12 pending bits were taken by the previous read, so this one runs past the end and yields
  // 0.
  EXPECT_EQ(br.ReadBiti(2), 0);
  // A default-constructed reader holds no bytes, so any read gives 0.
  EXPECT_EQ(BitReader().ReadBits64(1), 0u);
}

}  // namespace
}  // namespace kavro::utils
