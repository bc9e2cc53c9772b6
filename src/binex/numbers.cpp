/*
 * Turns BINEX number encodings into values read from a ByteReader: ubnxi and mGFZI integers of
 * variable length, signed bit fields cut from a group of bytes, and fixed-width integers and
 * floats. The fixed-width readers share readBytes, which takes exactly N bytes, and assemble,
 * which orders them by the record's byte order. ReadI32, ReadF32 and ReadF64 reinterpret the
 * assembled bits, so each fails exactly when its byte read fails.
 */
#include "binex/numbers.h"

#include <bit>
#include <cstring>

#include "common/log.h"

namespace kavro::binex {

namespace {

// The lowest value each mGFZI length can carry, by the number of bytes after the first.
constexpr std::array<std::int64_t, 8> kMgfziOffset = {0,         14,          4109,           1052684,
                                                      269488139, 68988964874, 17661175009289, 4521260802379784};

// Fails with the reader's own error when fewer than N bytes remain, so callers see the EOF or
// unexpected-EOF that ReadFull reports.
template <size_t N>
Result<std::array<std::uint8_t, N>> readBytes(ByteReader& r) {
  std::array<std::uint8_t, N> b{};
  if (auto st = r.ReadFull(b); !st) return Fail(st.error());
  return b;
}

// Big-endian takes the bytes as they stand and little-endian takes them reversed: bytes {0x12,
// 0x34} give 0x1234 big-endian and 0x3412 little-endian.
template <class U, size_t N>
U assemble(const std::array<std::uint8_t, N>& b, ByteOrder order) {
  U v = 0;
  for (size_t i = 0; i < N; ++i) {
    const size_t k = order == ByteOrder::BigEndian ? i : N - 1 - i;
    v = static_cast<U>((v << 8) | b[k]);
  }
  return v;
}

}  // namespace

Status ReadUbnxi(ByteReader& r, Ubnxi& out) {
  // Reset first, so a failure never leaves a value from an earlier call.
  out = Ubnxi{};
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) {
    auto b = r.ReadByte();
    if (!b) {
      // N counts the byte whose read failed, so N is one more than the bytes actually stored.
      out.N = i + 1;
      out.Value = 0;
      return Fail(b.error());
    }
    out.Bytes[static_cast<size_t>(i)] = *b;
    out.N = i + 1;
    // The fourth byte has no continuation bit; all eight of its bits are value, giving at most
    // 7+7+7+8 = 29 bits.
    if (i == 3) {
      v = (v << 8) | *b;
      break;
    }
    // Example: bytes 0x81 0x05 give (1 << 7) | 5 = 133, and the clear top bit of 0x05 stops the
    // loop.
    v = (v << 7) | (*b & 0x7Fu);
    if ((*b & 0x80) == 0) break;
  }
  out.Value = v;
  if (logger::g_debug) {
    logger::Debugf("ubnxi - bytes:%v\n", std::vector<std::uint8_t>(out.Bytes.begin(), out.Bytes.end()));
    logger::Debugf("ubnxi - ui, ubnxi:0x%x, %d\n", out.Value, static_cast<std::int64_t>(out.Value));
  }
  return {};
}

const Error& ErrNoValidData() {
  static const Error e("no valid data", ErrCode::InvalidObs);
  return e;
}

const Error& ErrReservedValue() {
  static const Error e("reserved value", ErrCode::InvalidObs);
  return e;
}

Result<std::int64_t> ReadmGFZI(ByteReader& r) {
  auto first = r.ReadByte();
  if (!first) return Fail(first.error());
  const std::uint8_t b = *first;
  const bool negative = (b & 0x80) != 0;
  // Bit 7 is the sign, bits 4-6 the count of bytes that follow, bits 0-3 the high part of the
  // magnitude. Example: 0x85 gives k = 0 and m = 5, so the result is -5.
  const int k = (b >> 4) & 0x07;
  std::int64_t m = b & 0x0F;
  for (int i = 0; i < k; ++i) {
    auto next = r.ReadByte();
    if (!next) return Failf("failed to decode mGFZI bytes, err=%w", next.error());
    m = (m << 8) | *next;
  }
  // A negative zero is a marker, not a value: alone (0x80) it means no valid data; with extra
  // bytes it is reserved.
  if (negative && m == 0) return Fail(k == 0 ? ErrNoValidData() : ErrReservedValue());
  if (k == 1 && m <= 1) return Fail(ErrReservedValue());
  // Each length starts where the one below ends, so no value has two encodings: with one extra
  // byte, m = 0x200 gives 512 + 14 = 526.
  const std::int64_t v = m + kMgfziOffset[static_cast<size_t>(k)];
  return negative ? -v : v;
}

std::uint64_t BitsBE(std::span<const std::uint8_t> bytes, int firstBit, int nBits) {
  // Fields of the record layouts lie in at most 8 bytes: one number, one shift.
  if (bytes.size() <= 8 && nBits < 64) {
    std::uint64_t all = 0;
    for (std::uint8_t b : bytes) all = (all << 8) | b;
    // Example: bytes {0xAB, 0xCD}, firstBit 4, nBits 8: 0xABCD >> 4 = 0xABC, masked to 0xBC. nBits
    // < 64 keeps the mask shift defined.
    return (all >> firstBit) & ((std::uint64_t{1} << nBits) - 1);
  }
  std::uint64_t v = 0;
  // The slow path collects one bit at a time, from the field's top bit down, counting byte
  // positions from the last byte.
  for (int i = firstBit + nBits - 1; i >= firstBit; --i) {
    const size_t byteFromEnd = static_cast<size_t>(i / 8);
    const std::uint8_t byte = bytes[bytes.size() - 1 - byteFromEnd];
    v = (v << 1) | ((byte >> (i % 8)) & 1u);
  }
  return v;
}

Result<std::int64_t> Binex2cNb(std::span<const std::uint8_t> bytes, ByteOrder order, int firstBit, int nBits) {
  // Rejects fields that do not fit inside the bytes, and widths outside 1 to 63, before any bit is
  // read.
  if (firstBit < 0 || nBits < 1 || nBits > 63 || 8 * bytes.size() < static_cast<size_t>(firstBit + nBits)) {
    return Failf("too short bytes b(%d) < nbits(%d)", bytes.size(), nBits);
  }
  if (order != ByteOrder::BigEndian) return Fail(Error("little endian is not supported", ErrCode::Unsupported));
  const std::uint64_t u = BitsBE(bytes, firstBit, nBits);
  const std::uint64_t sign = u >> (nBits - 1);
  const std::int64_t low = static_cast<std::int64_t>(u & ((std::uint64_t{1} << (nBits - 1)) - 1));
  // Two's complement by hand: the top bit weighs -2^(nBits-1). Example: nBits 4 and u = 0b1110
  // give 6 - 8 = -2.
  return low - static_cast<std::int64_t>(sign) * (std::int64_t{1} << (nBits - 1));
}

Result<std::uint8_t> ReadU8(ByteReader& r) { return r.ReadByte(); }

Result<std::int8_t> ReadI8(ByteReader& r) {
  auto b = r.ReadByte();
  if (!b) return Fail(b.error());
  return static_cast<std::int8_t>(*b);
}

Result<std::uint16_t> ReadU16(ByteReader& r, ByteOrder order) {
  auto b = readBytes<2>(r);
  if (!b) return Fail(b.error());
  return assemble<std::uint16_t>(*b, order);
}

Result<std::uint32_t> ReadU32(ByteReader& r, ByteOrder order) {
  auto b = readBytes<4>(r);
  if (!b) return Fail(b.error());
  return assemble<std::uint32_t>(*b, order);
}

Result<std::int32_t> ReadI32(ByteReader& r, ByteOrder order) {
  auto u = ReadU32(r, order);
  if (!u) return Fail(u.error());
  return static_cast<std::int32_t>(*u);
}

Result<float> ReadF32(ByteReader& r, ByteOrder order) {
  auto u = ReadU32(r, order);
  if (!u) return Fail(u.error());
  return std::bit_cast<float>(*u);
}

Result<double> ReadF64(ByteReader& r, ByteOrder order) {
  auto b = readBytes<8>(r);
  if (!b) return Fail(b.error());
  return std::bit_cast<double>(assemble<std::uint64_t>(*b, order));
}

}  // namespace kavro::binex
