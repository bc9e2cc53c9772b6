/*
 * Reads BINEX forward records. ReadHeadFields decodes the sync byte and the two ubnxi integers.
 * ReadHeader also refuses a head whose message and checksum cannot fit in what is left of the
 * input. ReadBody then reads the message and its checksum and verifies them. ChecksumKindFor and
 * ChecksumSize choose the checksum from the count of head and message bytes. BodySize (before the
 * body is read) and ReadBody (after) both use that same choice, so they agree on where the next
 * record starts. ReadHeader and ReadBody run in that order on one reader.
 */
#include "binex/framing.h"

#include <algorithm>
#include <span>
#include <string>
#include <string_view>

#include "binex/checksum.h"
#include "binex/numbers.h"
#include "common/log.h"

namespace kavro::binex {

namespace {

// Views the bytes as characters for the %x debug and error text, without copying them.
std::string_view asText(std::span<const std::uint8_t> b) { return {reinterpret_cast<const char*>(b.data()), b.size()}; }

// The stored checksum is always a big-endian number, whatever the byte order of the message.
std::uint32_t bigEndian(std::span<const std::uint8_t> b) {
  // Bytes {0x12, 0x34} give 0x1234. Only 1, 2 or 4 bytes fit the 32-bit result.
  std::uint32_t v = 0;
  for (std::uint8_t x : b) v = (v << 8) | x;
  return v;
}

}  // namespace

// n counts the head and message bytes, not the sync byte. Take a 2-byte head and a 126-byte
// message, so n = 128: regular gives CRC-16 (2 bytes) and enhanced gives CRC-32 (4 bytes). At n =
// 127, regular gives the 1-byte XOR.
ChecksumKind ChecksumKindFor(std::uint64_t n, std::uint8_t crcType) {
  if (crcType == kCrcEnhanced) {
    if (n < 128) return ChecksumKind::Crc16;
    if (n < 1048576) return ChecksumKind::Crc32;
    return ChecksumKind::Md5;
  }
  if (n < 128) return ChecksumKind::Xor8;
  if (n < 4096) return ChecksumKind::Crc16;
  if (n < 1048576) return ChecksumKind::Crc32;
  return ChecksumKind::Md5;
}

int ChecksumSize(ChecksumKind kind) {
  switch (kind) {
    case ChecksumKind::Xor8: return 1;
    case ChecksumKind::Crc16: return 2;
    case ChecksumKind::Crc32: return 4;
    case ChecksumKind::Md5: return 16;
  }
  // Reached only by a value outside the four enumerators.
  return 0;
}

const Error& ErrNotBinexHeader() {
  // Built once, on the first call, and shared by reference, so every failure wraps the same Error
  // object.
  static const Error e("not BINEX header", ErrCode::Format);
  return e;
}

const Error& ErrChecksum() {
  static const Error e("checksum/CRC failed", ErrCode::Format);
  return e;
}

const Error& ErrCrcType() {
  static const Error e("not supported CRC type", ErrCode::Unsupported);
  return e;
}

Status ReadHeadFields(ByteReader& r, RecordHead& head) {
  // Reset first, so fields the read never reaches keep their defaults when an error returns part
  // way.
  head = RecordHead{};
  auto sync = r.ReadByte();
  if (!sync) return Fail(sync.error());
  switch (*sync) {
    // clang-format off
    case 0xC2: head.Order = ByteOrder::LittleEndian; head.CrcType = kCrcRegular; break;
    case 0xE2: head.Order = ByteOrder::BigEndian; head.CrcType = kCrcRegular; break;
    case 0xC8: head.Order = ByteOrder::LittleEndian; head.CrcType = kCrcEnhanced; break;
    case 0xE8: head.Order = ByteOrder::BigEndian; head.CrcType = kCrcEnhanced; break;
    // clang-format on
    default: return Fail(ErrNotBinexHeader());
  }
  Ubnxi id, len;
  // The ID bytes are copied before the status is checked, so head shows what was read even on
  // failure. The bound of 4 keeps the two integers within the 8 head bytes.
  const Status idSt = ReadUbnxi(r, id);
  head.RecordID = id.Value;
  for (int i = 0; i < id.N && i < 4; ++i) head.HeadBytes[static_cast<size_t>(i)] = id.Bytes[static_cast<size_t>(i)];
  head.HeadLen = id.N;
  if (!idSt) return idSt;
  const Status lenSt = ReadUbnxi(r, len);
  for (int i = 0; i < len.N && i < 4; ++i)
    head.HeadBytes[static_cast<size_t>(id.N + i)] = len.Bytes[static_cast<size_t>(i)];
  head.HeadLen = id.N + len.N;
  head.MessageLen = len.Value;
  if (!lenSt) return lenSt;
  // The formatting runs only in debug mode.
  if (logger::g_debug) {
    logger::Debugf("recordID bytes: %x\n", asText(std::span(id.Bytes).first(static_cast<size_t>(id.N))));
    logger::Debugf("messageLen bytes: %x\n", asText(std::span(len.Bytes).first(static_cast<size_t>(len.N))));
    logger::Debugf("endian: %v, record ID: %d, message len: %d\n", head.Order, head.RecordID, head.MessageLen);
  }
  return {};
}

std::uint64_t BodySize(const RecordHead& head) {
  // With HeadLen 2, MessageLen 200 and a regular CRC, n = 202 chooses CRC-16, so the body is 202
  // bytes.
  const std::uint64_t n = static_cast<std::uint64_t>(head.HeadLen) + head.MessageLen;
  return head.MessageLen + static_cast<std::uint64_t>(ChecksumSize(ChecksumKindFor(n, head.CrcType)));
}

Error ErrBeyondInput(const RecordHead& head, std::uint64_t left) {
  return Error(Sprintf("message length %d and checksum exceed the %d bytes left", head.MessageLen, left),
               ErrCode::Format);
}

// XOR is compared with the single stored byte, and CRC-16 and CRC-32 with the stored bytes read as
// a big-endian number. The Md5 case returns success here; digests are checked by CompareMd5.
Status CompareChecksum(ChecksumKind kind, std::uint32_t calc, std::span<const std::uint8_t> stored) {
  switch (kind) {
    case ChecksumKind::Xor8:
      if (logger::g_debug) logger::Debugf("Checksum: calculated(8bit checksum)='%x', expected='%x'\n", calc, stored[0]);
      if (calc != stored[0])
        return Failf("%w: calculated(8bit checksum)='%x', expected='%x'", ErrChecksum(), calc, stored[0]);
      return {};
    case ChecksumKind::Crc16:
      if (logger::g_debug) logger::Debugf("Checksum: calculated(CRC16)='%x', expected='%x'\n", calc, asText(stored));
      if (calc != bigEndian(stored))
        return Failf("%w: calculated(CRC16)='%x', expected='%x'", ErrChecksum(), calc, asText(stored));
      return {};
    case ChecksumKind::Crc32:
      if (logger::g_debug) logger::Debugf("Checksum: calculated(CRC32)='%x', expected='%x'\n", calc, asText(stored));
      if (calc != bigEndian(stored))
        return Failf("%w: calculated(CRC32)='%x', expected='%x'", ErrChecksum(), calc, asText(stored));
      return {};
    case ChecksumKind::Md5: break;
  }
  return {};
}

bool ChecksumMatches(std::uint32_t calc, std::span<const std::uint8_t> stored) { return calc == bigEndian(stored); }

Status CompareMd5(const std::array<std::uint8_t, 16>& calc, std::span<const std::uint8_t> stored) {
  // The four-iterator std::equal also fails when the two lengths differ.
  if (!std::equal(calc.begin(), calc.end(), stored.begin(), stored.end())) {
    return Failf("%w: calculated(MD5)='%x', expected='%x'", ErrChecksum(), asText(calc), asText(stored));
  }
  return {};
}

Status ReadHeader(ByteReader& r, RecordHead& head) {
  // On error, head stays filled as far as ReadHeadFields read it.
  if (auto st = ReadHeadFields(r, head); !st) return st;
  // A false sync byte in the middle of a record often reads as a huge length: refuse it here, so
  // that reading it does not swallow the records behind it.
  if (BodySize(head) > r.Remaining()) return Fail(ErrBeyondInput(head, r.Remaining()));
  return {};
}

Status ReadBody(ByteReader& r, const RecordHead& head, std::vector<std::uint8_t>& message) {
  // The message is sized to MessageLen and cut down to the bytes actually read if the input ends
  // early.
  message.assign(head.MessageLen, 0);
  size_t got = 0;
  if (auto st = r.ReadFull(message, &got); !st) {
    message.resize(got);
    return st;
  }
  // ReadHeadFields sets only these two values. Any other value is refused only after the message
  // bytes have been consumed.
  if (head.CrcType != kCrcRegular && head.CrcType != kCrcEnhanced) {
    return Failf("%w: CRC type ='%x'", ErrCrcType(), head.CrcType);
  }
  const std::span<const std::uint8_t> hb(head.HeadBytes.data(), static_cast<size_t>(head.HeadLen));
  // n excludes the sync byte; the same n chose the checksum size in BodySize.
  const std::uint64_t n = hb.size() + message.size();
  const ChecksumKind kind = ChecksumKindFor(n, head.CrcType);
  std::array<std::uint8_t, 16> stored{};
  // want views the first 1, 2, 4 or 16 bytes of a zeroed 16-byte buffer.
  const std::span<std::uint8_t> want(stored.data(), static_cast<size_t>(ChecksumSize(kind)));
  if (auto st = r.ReadFull(want); !st) {
    if (logger::g_debug) logger::Debugf("error: %v\n", st.error());
    return st;
  }
  switch (kind) {
    // XOR is associative, so XOR of the head bytes ^ XOR of the message equals the XOR of all the
    // covered bytes.
    case ChecksumKind::Xor8: return CompareChecksum(kind, Xor8(hb) ^ Xor8(message), want);
    // The CRC over the head bytes is continued over the message, as one run over both.
    case ChecksumKind::Crc16: return CompareChecksum(kind, Crc16(message, Crc16(hb)), want);
    case ChecksumKind::Crc32:
      // The running CRC-32 covers head then message; Crc32Finish then feeds in the covered count n
      // and complements the value.
      return CompareChecksum(kind, Crc32Finish(Crc32Update(message, Crc32Update(hb, 0)), n), want);
    case ChecksumKind::Md5: return CompareMd5(Md5(hb, message), want);
  }
  return {};
}

}  // namespace kavro::binex
