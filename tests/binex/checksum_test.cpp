#include "binex/checksum.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include "binex/encoder.h"
#include "support/testdata.h"

namespace kavro::binex {
namespace {

using test::Bytes;

Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }

TEST(ChecksumTest, KnownValues) {
  const Bytes check = text("123456789");
  EXPECT_EQ(Xor8(check), 0x31);
  EXPECT_EQ(Crc16(check), 0x31C3);           // the CRC-16/XMODEM check value
  EXPECT_EQ(CksumCrc32(check), 930766865u);  // `printf 123456789 | cksum`
  EXPECT_EQ(CksumCrc32({}), 4294967295u);
  const auto md5 = Md5(text("abc"));
  const std::array<std::uint8_t, 16> want = {0x90, 0x01, 0x50, 0x98, 0x3c, 0xd2, 0x4f, 0xb0,
                                             0xd6, 0x96, 0x3f, 0x7d, 0x28, 0xe1, 0x7f, 0x72};
  EXPECT_EQ(md5, want);
}

TEST(ChecksumTest, TablesAgreeWithBitwiseCode) {
  std::mt19937 rng(7);
  for (size_t n : {0u, 1u, 127u, 128u, 4095u, 70000u}) {
    Bytes b(n);
    for (auto& x : b) x = static_cast<std::uint8_t>(rng());
    EXPECT_EQ(Crc16(b), test::SlowCrc16(b)) << n;
    EXPECT_EQ(CksumCrc32(b), test::SlowCksum(b)) << n;
    EXPECT_EQ(Md5(b), test::OpenSslMd5(b)) << n;
    // Split input gives the same values as whole input.
    const size_t half = n / 2;
    const std::span<const std::uint8_t> all(b);
    EXPECT_EQ(Crc16(all.subspan(half), Crc16(all.first(half))), Crc16(b));
    EXPECT_EQ(Crc32Finish(Crc32Update(all.subspan(half), Crc32Update(all.first(half), 0)), n), CksumCrc32(b));
    EXPECT_EQ(Md5(all.first(half), all.subspan(half)), Md5(b));
  }
}

// The running value at the end of a+b, less that at the end of a moved over |b| zero bytes, is
// the CRC of b alone: what the record loop checks a candidate by.
TEST(ChecksumTest, ShiftGivesTheCrcOfTheSecondPart) {
  std::mt19937 rng(5);
  for (size_t na : {0u, 1u, 9u, 300u}) {
    for (size_t nb : {0u, 1u, 2u, 127u, 128u, 4095u, 65539u, 1048575u}) {
      SCOPED_TRACE(std::to_string(na) + "+" + std::to_string(nb));
      Bytes ab(na + nb);
      for (auto& x : ab) x = static_cast<std::uint8_t>(rng());
      const std::span<const std::uint8_t> a = std::span<const std::uint8_t>(ab).first(na);
      const std::span<const std::uint8_t> b = std::span<const std::uint8_t>(ab).subspan(na);
      EXPECT_EQ(Crc16(ab) ^ Crc16Shift(Crc16(a), nb), Crc16(b));
      EXPECT_EQ(Crc32Update(ab, 0) ^ Crc32Shift(Crc32Update(a, 0), nb), Crc32Update(b, 0));
    }
  }
  EXPECT_EQ(Crc16Shift(0x1234, 0), 0x1234);
  EXPECT_EQ(Crc32Shift(0, kMaxCrcShift), 0u);
}

// The CRC-32 of BINEX is the one of the POSIX cksum utility, length included.
TEST(ChecksumTest, Crc32MatchesCksumUtility) {
  testing::TempDir dir;
  std::mt19937 rng(11);
  for (size_t n : {1u, 300u, 5000u, 65536u + 3}) {
    Bytes b(n);
    for (auto& x : b) x = static_cast<std::uint8_t>(rng());
    const auto path = dir / "data.bin";
    testing::WriteFileText(path, std::string(b.begin(), b.end()));
    std::FILE* p = ::popen(("cksum < " + path.string()).c_str(), "r");
    ASSERT_NE(p, nullptr);
    char line[128] = {};
    ASSERT_NE(std::fgets(line, sizeof line, p), nullptr);
    ::pclose(p);
    EXPECT_EQ(std::to_string(CksumCrc32(b)), std::string(line).substr(0, std::string(line).find(' '))) << n;
  }
}

}  // namespace
}  // namespace kavro::binex
