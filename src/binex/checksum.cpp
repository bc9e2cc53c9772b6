#include "binex/checksum.h"

#include <md5.h>

#include <cstdlib>

namespace kavro::binex {

namespace {

// Byte-wise tables of the two most-significant-bit-first polynomials, built once at compile time.
constexpr std::array<std::uint16_t, 256> makeCrc16Table() {
  std::array<std::uint16_t, 256> t{};
  for (unsigned i = 0; i < 256; ++i) {
    std::uint16_t c = static_cast<std::uint16_t>(i << 8);
    for (int k = 0; k < 8; ++k) c = static_cast<std::uint16_t>((c & 0x8000) ? (c << 1) ^ 0x1021 : c << 1);
    t[i] = c;
  }
  return t;
}

constexpr std::array<std::uint32_t, 256> makeCrc32Table() {
  std::array<std::uint32_t, 256> t{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i << 24;
    for (int k = 0; k < 8; ++k) c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
    t[i] = c;
  }
  return t;
}

constexpr auto kCrc16Table = makeCrc16Table();
constexpr auto kCrc32Table = makeCrc32Table();

// A CRC register is the remainder of the bytes so far times x^W modulo the polynomial, so n zero
// bytes multiply it by x^(8n). That product is linear in the register: level k of these tables
// multiplies by x^(8 * 2^k), one table of 256 entries per byte of the register, and a shift by
// n applies the levels of the bits set in n.
constexpr int kShiftLevels = 21;

template <class T, int Bytes>
struct ShiftTables {
  std::array<std::array<std::array<T, 256>, Bytes>, kShiftLevels> t{};

  T apply(int level, T v) const {
    T out = 0;
    for (int j = 0; j < Bytes; ++j) out ^= t[static_cast<size_t>(level)][static_cast<size_t>(j)][(v >> (8 * j)) & 0xFF];
    return out;
  }

  // step: the register times x^8 (one zero byte).
  template <class Step>
  explicit ShiftTables(Step step) {
    for (int j = 0; j < Bytes; ++j) {
      for (unsigned b = 0; b < 256; ++b) t[0][static_cast<size_t>(j)][b] = step(static_cast<T>(T(b) << (8 * j)));
    }
    for (int k = 1; k < kShiftLevels; ++k) {
      for (int j = 0; j < Bytes; ++j) {
        for (unsigned b = 0; b < 256; ++b) {
          t[static_cast<size_t>(k)][static_cast<size_t>(j)][b] =
              apply(k - 1, apply(k - 1, static_cast<T>(T(b) << (8 * j))));
        }
      }
    }
  }

  T shift(T v, std::uint64_t n) const {
    for (int k = 0; n != 0 && v != 0; ++k, n >>= 1) {
      if (n & 1) v = apply(k, v);
    }
    return v;
  }
};

const ShiftTables<std::uint16_t, 2>& crc16Shifts() {
  static const ShiftTables<std::uint16_t, 2> t(
      [](std::uint16_t c) { return static_cast<std::uint16_t>((c << 8) ^ kCrc16Table[(c >> 8) & 0xFF]); });
  return t;
}

const ShiftTables<std::uint32_t, 4>& crc32Shifts() {
  static const ShiftTables<std::uint32_t, 4> t([](std::uint32_t c) { return (c << 8) ^ kCrc32Table[c >> 24]; });
  return t;
}

}  // namespace

std::uint8_t Xor8(std::span<const std::uint8_t> bytes) {
  std::uint8_t x = 0;
  for (std::uint8_t b : bytes) x ^= b;
  return x;
}

std::uint16_t Crc16(std::span<const std::uint8_t> bytes, std::uint16_t crc) {
  for (std::uint8_t b : bytes) crc = static_cast<std::uint16_t>((crc << 8) ^ kCrc16Table[((crc >> 8) ^ b) & 0xFF]);
  return crc;
}

std::uint32_t Crc32Update(std::span<const std::uint8_t> bytes, std::uint32_t crc) {
  for (std::uint8_t b : bytes) crc = (crc << 8) ^ kCrc32Table[((crc >> 24) ^ b) & 0xFF];
  return crc;
}

std::uint32_t Crc32Finish(std::uint32_t crc, std::uint64_t length) {
  for (; length != 0; length >>= 8) crc = (crc << 8) ^ kCrc32Table[((crc >> 24) ^ (length & 0xFF)) & 0xFF];
  return ~crc;
}

void RunningSums::Feed(std::span<const std::uint8_t> bytes, std::uint32_t* out32, std::uint16_t* out16,
                       std::uint8_t* out8) {
  std::uint32_t c32 = Crc32;
  std::uint16_t c16 = Crc16;
  std::uint8_t x = Xor8;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const std::uint8_t b = bytes[i];
    c32 = (c32 << 8) ^ kCrc32Table[((c32 >> 24) ^ b) & 0xFF];
    c16 = static_cast<std::uint16_t>((c16 << 8) ^ kCrc16Table[((c16 >> 8) ^ b) & 0xFF]);
    x ^= b;
    out32[i] = c32;
    out16[i] = c16;
    out8[i] = x;
  }
  Crc32 = c32;
  Crc16 = c16;
  Xor8 = x;
}

std::uint16_t Crc16Shift(std::uint16_t crc, std::uint64_t n) {
  if (n > kMaxCrcShift) std::abort();  // callers shift by a record length below 2^20
  return crc16Shifts().shift(crc, n);
}

std::uint32_t Crc32Shift(std::uint32_t crc, std::uint64_t n) {
  if (n > kMaxCrcShift) std::abort();  // callers shift by a record length below 2^20
  return crc32Shifts().shift(crc, n);
}

std::uint32_t CksumCrc32(std::span<const std::uint8_t> bytes) {
  return Crc32Finish(Crc32Update(bytes, 0), bytes.size());
}

std::array<std::uint8_t, 16> Md5(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  MD5_CTX ctx;
  MD5Init(&ctx);
  MD5Update(&ctx, a.data(), a.size());
  MD5Update(&ctx, b.data(), b.size());
  std::array<std::uint8_t, 16> d{};
  MD5Final(d.data(), &ctx);
  return d;
}

}  // namespace kavro::binex
