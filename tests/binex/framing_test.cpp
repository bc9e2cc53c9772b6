/*
 * Tests the record framing layer. ReadHeader consumes the sync byte, record ID and length, and
 * checks that the remaining input can hold the message plus its checksum. ReadBody then copies the
 * message and verifies a checksum whose kind comes from the header's CRC type and the covered
 * length. Records are built with test::Record, and readRecord runs the two calls in the order a
 * stream reader must, skipping the body when the header fails. The tables cover sync bytes,
 * checksum-size thresholds, mismatch reporting and header errors.
 */
#include "binex/framing.h"

#include <gtest/gtest.h>

#include "binex/encoder.h"
#include "utils/byte_source.h"

namespace kavro::binex {
namespace {

using test::Bytes;

// Gives deterministic, varied message bytes (3, 10, 17, ...) that wrap modulo 256 for long
// messages.
Bytes filled(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return b;
}

// Holds everything one framing pass yields; bodySt stays default-constructed when the header
// fails, and end is the reader offset where the pass stopped.
struct Read {
  RecordHead head;
  Bytes message;
  Status headSt, bodySt;
  std::uint64_t end = 0;
};

// ReadBody runs only after a successful ReadHeader on the same reader, because it relies on the
// lengths and CRC type the header stored in head.
Read readRecord(const Bytes& rec) {
  SpanReader r(rec);
  Read out;
  out.headSt = ReadHeader(r, out.head);
  if (out.headSt) out.bodySt = ReadBody(r, out.head, out.message);
  out.end = r.Offset();
  return out;
}

TEST(FramingTest, SyncBytesChooseOrderAndChecksum) {
  struct Case {
    ByteOrder order;
    bool enhanced;
    std::uint8_t sync;
  };
  // Each sync byte fixes both the byte order and whether the enhanced checksum family is used, and
  // the same record must decode under all four.
  const Case cases[] = {{ByteOrder::LittleEndian, false, 0xC2},
                        {ByteOrder::BigEndian, false, 0xE2},
                        {ByteOrder::LittleEndian, true, 0xC8},
                        {ByteOrder::BigEndian, true, 0xE8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sync);
    const Bytes msg = filled(10);
    const Bytes rec = test::Record(0x7F, msg, c.order, c.enhanced);
    ASSERT_EQ(rec[0], c.sync);
    const Read got = readRecord(rec);
    ASSERT_TRUE(got.headSt);
    ASSERT_TRUE(got.bodySt) << got.bodySt.error().What();
    EXPECT_EQ(got.head.Order, c.order);
    EXPECT_EQ(got.head.CrcType, c.enhanced ? kCrcEnhanced : kCrcRegular);
    EXPECT_EQ(got.head.RecordID, 0x7Fu);
    // With a one-byte record ID and a one-byte length (10 < 128), HeadLen is expected to be 2.
    EXPECT_EQ(got.head.HeadLen, 2);
    EXPECT_EQ(got.message, msg);
    // The reader must stop exactly after the checksum, where the next record's sync byte would
    // start.
    EXPECT_EQ(got.end, rec.size());
  }
}

// N counts the record ID, the length and the message.
TEST(FramingTest, ChecksumKindByCoveredLength) {
  struct Case {
    const char* name;
    bool enhanced;
    size_t n;
    int size;
  };
  // Pairs straddle each threshold: regular records use XOR up to 127 covered bytes, CRC-16 up to
  // 4095, CRC-32 up to 2^20-1 and MD5 from 2^20, while enhanced ones begin at CRC-16 and switch to
  // CRC-32 from 128.
  const Case cases[] = {
      {"regular, 127: XOR", false, 127, 1},           {"regular, 128: CRC-16", false, 128, 2},
      {"regular, 4095: CRC-16", false, 4095, 2},      {"regular, 4096: CRC-32", false, 4096, 4},
      {"regular, 2^20-1: CRC-32", false, 1048575, 4}, {"regular, 2^20: MD5", false, 1048576, 16},
      {"enhanced, 127: CRC-16", true, 127, 2},        {"enhanced, 128: CRC-32", true, 128, 4},
      {"enhanced, 2^20-1: CRC-32", true, 1048575, 4}, {"enhanced, 2^20: MD5", true, 1048576, 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Record ID 0x7F takes one byte; the length one byte below 128, two below 16384, three above.
    const size_t lenBytes = c.n - 2 < 128 ? 1 : c.n - 3 < 16384 ? 2 : 3;
    // Worked sizes: n=128 gives lenBytes 1 and a 126-byte message, n=4096 gives 2 and 4093, and
    // n=2^20 gives 3 and 1048572, so the record ID, length and message cover exactly n bytes.
    const Bytes msg = filled(c.n - 1 - lenBytes);
    const Bytes rec = test::Record(0x7F, msg, ByteOrder::BigEndian, c.enhanced);
    // The total is the sync byte, the n covered bytes and the checksum, e.g. 1 + 128 + 2 = 131 in
    // the CRC-16 case.
    EXPECT_EQ(rec.size(), 1 + c.n + static_cast<size_t>(c.size));
    // Checks the size table directly, apart from whether the encoder and the reader agree.
    EXPECT_EQ(ChecksumSize(ChecksumKindFor(c.n, c.enhanced ? kCrcEnhanced : kCrcRegular)), c.size);
    const Read got = readRecord(rec);
    ASSERT_TRUE(got.headSt) << got.headSt.error().What();
    ASSERT_TRUE(got.bodySt) << got.bodySt.error().What();
    EXPECT_EQ(got.message.size(), msg.size());
    EXPECT_EQ(got.end, rec.size());
  }
}

TEST(FramingTest, ChecksumMismatchKeepsTheMessage) {
  struct Case {
    const char* name;
    size_t msgLen;
    bool enhanced;
    std::string want;
  };
  // Only the XOR text is fixed in full: the stored checksum 0x1a becomes 0x1a ^ 0xff = 0xe5 after
  // the bit flip below. The other cases match only the prefix naming the algorithm. Their sizes
  // pick the kind: an enhanced 3-byte message stays in CRC-16, 5000 bytes cross into CRC-32, and
  // 2^20 bytes into MD5.
  const Case cases[] = {
      {"xor", 3, false, "checksum/CRC failed: calculated(8bit checksum)='1a', expected='e5'"},
      {"crc16", 3, true, "checksum/CRC failed: calculated(CRC16)='"},
      {"crc32", 5000, false, "checksum/CRC failed: calculated(CRC32)='"},
      {"md5", 1048576, false, "checksum/CRC failed: calculated(MD5)='"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes msg = filled(c.msgLen);
    Bytes rec = test::Record(0x01, msg, ByteOrder::BigEndian, c.enhanced);
    // Corrupts only the last checksum byte, so the header still parses and the failure comes from
    // verification.
    rec.back() ^= 0xFF;
    const Read got = readRecord(rec);
    ASSERT_TRUE(got.headSt);
    ASSERT_FALSE(got.bodySt);
    EXPECT_TRUE(Is(got.bodySt.error(), ErrChecksum()));
    EXPECT_EQ(got.bodySt.error().What().substr(0, c.want.size()), c.want);
    // On a mismatch the message is still handed back and the reader sits past the checksum, so a
    // caller can keep the data and go on to the next record.
    EXPECT_EQ(got.message, msg);
    EXPECT_EQ(got.end, rec.size());
  }
}

TEST(FramingTest, ExpectedValueIsPrintedByteWise) {
  // The stored CRC-16 0x00 0x0a prints as '000a': the stored bytes, not a number.
  const Bytes msg = filled(3);
  Bytes rec = test::Record(0x01, msg, ByteOrder::BigEndian, true);
  rec[rec.size() - 2] = 0x00;
  rec[rec.size() - 1] = 0x0a;
  const Read got = readRecord(rec);
  ASSERT_FALSE(got.bodySt);
  EXPECT_NE(got.bodySt.error().What().find("expected='000a'"), std::string::npos) << got.bodySt.error().What();
}

TEST(FramingTest, EmptyMessageStillHasItsChecksum) {
  // Sync 0xE2, record ID 0x7F, length 0 and XOR checksum 0x7F ^ 0x00 = 0x7F: a zero-length message
  // still carries a checksum over its ID and length.
  const Bytes rec = {0xE2, 0x7F, 0x00, 0x7F, 0xE2};
  SpanReader r(rec);
  RecordHead head;
  Bytes msg;
  ASSERT_TRUE(ReadHeader(r, head));
  ASSERT_TRUE(ReadBody(r, head, msg));
  EXPECT_TRUE(msg.empty());
  EXPECT_EQ(r.Offset(), 4u);  // the next byte is taken as the next sync byte

  // This is the same record with checksum 0x00, so the header reads but verification fails.
  const Bytes bad = {0xE2, 0x7F, 0x00, 0x00};
  SpanReader rb(bad);
  ASSERT_TRUE(ReadHeader(rb, head));
  EXPECT_FALSE(ReadBody(rb, head, msg));
}

TEST(FramingTest, HeadErrors) {
  struct Case {
    const char* name;
    Bytes in;
    std::string want;
  };
  // The first byte must itself be a sync byte, and the 0xC2 at offset 1 is not searched for. The
  // byte 0x81 leaves the record ID unfinished. Four 0xFF length bytes give 536870911 (2^29-1). The
  // header rejects any length whose message and checksum exceed the bytes left, here one, before
  // any body read.
  const Case cases[] = {
      {"no sync byte", {0x12, 0xC2}, "not BINEX header"},
      {"end of input", {}, "EOF"},
      {"cut inside the record ID", {0xE2, 0x81}, "EOF"},
      {"length beyond the input",
       {0xE2, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0x00},
       "message length 536870911 and checksum exceed the 1 bytes left"},
      {"checksum beyond the input", {0xE2, 0x7F, 0x01, 0x00}, "message length 1 and checksum exceed the 1 bytes left"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SpanReader r(c.in);
    RecordHead head;
    auto st = ReadHeader(r, head);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().What(), c.want);
  }
}

TEST(FramingTest, UnknownCrcType) {
  // ReadBody gets a hand-made head with no ReadHeader call; CRC type 5 is rejected before the two
  // bytes, a message byte and a checksum byte, are checked.
  const Bytes rest = {0x01, 0x00};
  SpanReader r(rest);
  RecordHead head;
  head.CrcType = 5;
  head.MessageLen = 1;
  head.HeadLen = 2;
  Bytes msg;
  auto st = ReadBody(r, head, msg);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().What(), "not supported CRC type: CRC type ='5'");
  EXPECT_TRUE(Is(st.error(), ErrCrcType()));
}

}  // namespace
}  // namespace kavro::binex
