/*
 * Tests the number readers that the BINEX observation decoder builds on. The first reader is the
 * unsigned variable-length integer, which records its value, its byte count and its raw bytes. The
 * second is the signed mGFZI integer, which has special codes. The third pulls a two's-complement
 * bit field out of a byte slice. The last is the fixed-size field readers in both byte orders.
 * Most cases go through a SpanReader, so the tests also check how far each read moves the offset
 * and which end-of-data error it reports.
 */
#include "binex/numbers.h"

#include <gtest/gtest.h>

#include "binex/encoder.h"
#include "utils/byte_source.h"

namespace kavro::binex {
namespace {

using test::Bytes;

// The cases show the layout: each of the first three bytes gives 7 bits and a set bit 7 asks for
// another byte, while a fourth byte gives all 8 bits. That makes 7+7+7+8 = 29 bits, so the largest
// value is 2^29-1 = 536870911.
TEST(ReadUbnxiTest, ValuesAndBytes) {
  struct Case {
    const char* name;
    Bytes in;
    std::uint32_t want;
    int n;
  };
  const Case cases[] = {
      {"one byte", {0x7F}, 127, 1},
      {"two bytes", {0x81, 0x00}, 128, 2},
      {"three bytes", {0x81, 0x80, 0x00}, 16384, 3},
      {"fourth byte carries 8 bits", {0x80, 0x80, 0x80, 0x01}, 1, 4},
      {"largest", {0xFF, 0xFF, 0xFF, 0xFF}, 536870911, 4},
      {"stops after a clear bit 7", {0x05, 0xFF}, 5, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SpanReader r(c.in);
    Ubnxi u;
    ASSERT_TRUE(ReadUbnxi(r, u));
    EXPECT_EQ(u.Value, c.want);
    EXPECT_EQ(u.N, c.n);
    // The reader must stop right after the last byte of the number, so a following byte such as
    // the 0xFF in the last case is left unread.
    EXPECT_EQ(r.Offset(), static_cast<std::uint64_t>(c.n));
  }
}

TEST(ReadUbnxiTest, EncoderRoundTrip) {
  // Each pair of values sits on either side of a change in encoded length: 127/128 is one or two
  // bytes, 16383/16384 is two or three, and 2097151/2097152 is three or four.
  for (std::uint32_t v : {0u, 127u, 128u, 16383u, 16384u, 2097151u, 2097152u, 536870911u}) {
    const Bytes b = test::EncodeUbnxi(v);
    SpanReader r(b);
    Ubnxi u;
    ASSERT_TRUE(ReadUbnxi(r, u)) << v;
    EXPECT_EQ(u.Value, v);
    EXPECT_EQ(u.N, static_cast<int>(b.size()));
  }
}

// Both bytes have bit 7 set, so the reader asks for a third byte that is not there.
TEST(ReadUbnxiTest, CutOffKeepsWhatWasRead) {
  const Bytes in = {0x81, 0x82};
  SpanReader r(in);
  Ubnxi u;
  auto st = ReadUbnxi(r, u);
  ASSERT_FALSE(st);
  EXPECT_TRUE(Is(st.error(), utils::ErrEOF()));
  // On failure the value stays zero, but the byte count and the bytes already read are kept for
  // the caller's error report.
  EXPECT_EQ(u.Value, 0u);
  EXPECT_EQ(u.N, 3);  // the failing byte counts
  EXPECT_EQ(u.Bytes[0], 0x81);
  EXPECT_EQ(u.Bytes[1], 0x82);
}

// The top bit of the first byte is the sign (0x05 gives 5, 0x85 gives -5), and 0x80 alone means no
// data. Some two-byte patterns are reserved and are rejected rather than read as a value.
TEST(ReadmGFZITest, ValuesAndSpecialCodes) {
  struct Case {
    const char* name;
    Bytes in;
    std::int64_t want;
    std::string err;
  };
  const Case cases[] = {
      {"small positive", {0x05}, 5, ""},
      {"small negative", {0x85}, -5, ""},
      {"no data", {0x80}, 0, "no valid data"},
      {"negative zero of two bytes", {0x90, 0x00}, 0, "reserved value"},
      {"two bytes, magnitude 1", {0x10, 0x01}, 0, "reserved value"},
      {"two bytes, magnitude 0", {0x10, 0x00}, 0, "reserved value"},
      {"smallest of two bytes", {0x10, 0x02}, 16, ""},
      {"largest negative of two bytes", {0x9F, 0xFF}, -4109, ""},
      {"smallest of three bytes", {0x20, 0x00, 0x00}, 4109, ""},
      {"eight bytes", {0x70, 0, 0, 0, 0, 0, 0, 0x01}, 4521260802379785, ""},
      {"cut off after the first byte", {0x20, 0x00}, 0, "failed to decode mGFZI bytes, err=EOF"},
      {"empty", {}, 0, "EOF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SpanReader r(c.in);
    auto v = ReadmGFZI(r);
    if (c.err.empty()) {
      ASSERT_TRUE(v) << v.error().What();
      EXPECT_EQ(*v, c.want);
    } else {
      ASSERT_FALSE(v);
      EXPECT_EQ(v.error().What(), c.err);
    }
  }
}

TEST(ReadmGFZITest, EncoderRoundTripAtLengthBoundaries) {
  // Each listed magnitude and the next one up sit on either side of a change in encoded length.
  // Both signs are encoded and read back.
  for (std::int64_t v : {0LL, 15LL, 16LL, 4108LL, 4109LL, 4110LL, 1052684LL, 1052685LL, 269488139LL, 68988964874LL,
                         17661175009289LL, 4521260802379784LL, 1157442765409226759LL}) {
    for (std::int64_t s : {v, -v}) {
      const Bytes b = test::EncodeMgfzi(s);
      SpanReader r(b);
      auto got = ReadmGFZI(r);
      ASSERT_TRUE(got) << s << ": " << got.error().What();
      EXPECT_EQ(*got, s);
    }
  }
}

// Here first is the number of low-order bits skipped, and n is the field width. For example,
// 0b00011100 shifted right by 2 is 0b0111, which is 7. 0b00100000 shifted right by 2 is 0b1000,
// which is -8 as a 4-bit two's-complement field.
TEST(Binex2cNbTest, Fields) {
  struct Case {
    const char* name;
    Bytes in;
    ByteOrder order;
    int first, n;
    std::int64_t want;
    std::string err;
  };
  const auto BE = ByteOrder::BigEndian;
  const Case cases[] = {
      {"most negative 22 bits", {0x20, 0x00, 0x00}, BE, 0, 22, -2097152, ""},
      {"largest 22 bits", {0x1F, 0xFF, 0xFF}, BE, 0, 22, 2097151, ""},
      {"minus one", {0xFF, 0xFF, 0xFF}, BE, 0, 22, -1, ""},
      {"top 24 of 4 bytes", {0xFF, 0xFF, 0xFE, 0x07}, BE, 8, 24, -2, ""},
      {"4 bits inside a byte", {0b00011100}, BE, 2, 4, 7, ""},
      {"4 bits negative", {0b00100000}, BE, 2, 4, -8, ""},
      {"16 bits", {0xFF, 0xF6}, BE, 0, 16, -10, ""},
      {"little endian", {0x1F, 0xFF, 0xFF}, ByteOrder::LittleEndian, 0, 22, 0, "little endian is not supported"},
      {"too short", {0x00, 0x00}, BE, 0, 22, 0, "too short bytes b(2) < nbits(22)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto v = Binex2cNb(c.in, c.order, c.first, c.n);
    if (c.err.empty()) {
      ASSERT_TRUE(v) << v.error().What();
      EXPECT_EQ(*v, c.want);
    } else {
      ASSERT_FALSE(v);
      EXPECT_EQ(v.error().What(), c.err);
    }
  }
}

TEST(FixedFieldsTest, BothByteOrders) {
  for (ByteOrder order : {ByteOrder::BigEndian, ByteOrder::LittleEndian}) {
    SCOPED_TRACE(ToText(order));
    test::Writer w(order);
    // The writer lays the fields out in the given order, so the reads below must follow the same
    // sequence.
    w.U16(0xBEEF).U32(0xDEADBEEF).I32(-123456).F32(-1.5f).F64(6.02214076e23);
    SpanReader r(w.Out());
    EXPECT_EQ(*ReadU16(r, order), 0xBEEF);
    EXPECT_EQ(*ReadU32(r, order), 0xDEADBEEFu);
    EXPECT_EQ(*ReadI32(r, order), -123456);
    EXPECT_EQ(*ReadF32(r, order), -1.5f);
    EXPECT_EQ(*ReadF64(r, order), 6.02214076e23);
    // A read that starts exactly at the end of the data reports plain EOF.
    auto end = ReadU16(r, order);
    ASSERT_FALSE(end);
    EXPECT_TRUE(Is(end.error(), utils::ErrEOF()));
  }
  // Three bytes cannot fill a four-byte field, so a read that stops part way reports
  // ErrUnexpectedEOF instead of EOF.
  const Bytes three = {1, 2, 3};
  SpanReader r(three);
  auto v = ReadU32(r, ByteOrder::BigEndian);
  ASSERT_FALSE(v);
  EXPECT_TRUE(Is(v.error(), utils::ErrUnexpectedEOF()));
}

}  // namespace
}  // namespace kavro::binex
