#include "binex/checksum.h"

#include <md5.h>

#include <cstdlib>
#include <cstring>

namespace kavro::binex {

namespace {

// Tables of the two most-significant-bit-first polynomials, built once at compile time: entry
// [j][b] is the register after byte b and j zero bytes fed into a zero register. Level 0 is the
// byte-wise table; with all eight, eight bytes cost eight independent look-ups instead of a chain
// of eight (slicing by 8), which the scan of damaged input, summing every byte it passes, needs.
constexpr std::array<std::array<std::uint16_t, 256>, 8> makeCrc16Slices() {
  std::array<std::array<std::uint16_t, 256>, 8> t{};
  for (unsigned i = 0; i < 256; ++i) {
    std::uint16_t c = static_cast<std::uint16_t>(i << 8);
    for (int k = 0; k < 8; ++k) c = static_cast<std::uint16_t>((c & 0x8000) ? (c << 1) ^ 0x1021 : c << 1);
    t[0][i] = c;
  }
  for (size_t j = 1; j < 8; ++j) {
    for (size_t i = 0; i < 256; ++i) {
      t[j][i] = static_cast<std::uint16_t>((t[j - 1][i] << 8) ^ t[0][t[j - 1][i] >> 8]);
    }
  }
  return t;
}

constexpr std::array<std::array<std::uint32_t, 256>, 8> makeCrc32Slices() {
  std::array<std::array<std::uint32_t, 256>, 8> t{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i << 24;
    for (int k = 0; k < 8; ++k) c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
    t[0][i] = c;
  }
  for (size_t j = 1; j < 8; ++j) {
    for (size_t i = 0; i < 256; ++i) t[j][i] = (t[j - 1][i] << 8) ^ t[0][t[j - 1][i] >> 24];
  }
  return t;
}

constexpr auto kCrc16Slices = makeCrc16Slices();
constexpr auto kCrc32Slices = makeCrc32Slices();
constexpr const auto& kCrc16Table = kCrc16Slices[0];
constexpr const auto& kCrc32Table = kCrc32Slices[0];

// Eight bytes into a CRC-16 register: its two bytes meet the first two.
inline std::uint16_t crc16Eight(std::uint16_t c, const std::uint8_t* q) {
  const auto& t = kCrc16Slices;
  const unsigned d = c ^ ((unsigned{q[0]} << 8) | q[1]);
  return static_cast<std::uint16_t>(t[7][d >> 8] ^ t[6][d & 0xFF] ^ t[5][q[2]] ^ t[4][q[3]] ^ t[3][q[4]] ^
                                    t[2][q[5]] ^ t[1][q[6]] ^ t[0][q[7]]);
}

// Eight bytes into a CRC-32 register: its four bytes meet the first four.
inline std::uint32_t crc32Eight(std::uint32_t c, const std::uint8_t* q) {
  const auto& t = kCrc32Slices;
  c ^= (std::uint32_t{q[0]} << 24) | (std::uint32_t{q[1]} << 16) | (std::uint32_t{q[2]} << 8) | q[3];
  return t[7][c >> 24] ^ t[6][(c >> 16) & 0xFF] ^ t[5][(c >> 8) & 0xFF] ^ t[4][c & 0xFF] ^ t[3][q[4]] ^ t[2][q[5]] ^
         t[1][q[6]] ^ t[0][q[7]];
}

inline std::uint16_t crc16Byte(std::uint16_t c, std::uint8_t b) {
  return static_cast<std::uint16_t>((c << 8) ^ kCrc16Table[((c >> 8) ^ b) & 0xFF]);
}

inline std::uint32_t crc32Byte(std::uint32_t c, std::uint8_t b) { return (c << 8) ^ kCrc32Table[((c >> 24) ^ b) & 0xFF]; }

// The XOR of eight bytes folded into one.
inline std::uint8_t xorEight(const std::uint8_t* q) {
  std::uint64_t w;
  std::memcpy(&w, q, 8);
  w ^= w >> 32;
  w ^= w >> 16;
  w ^= w >> 8;
  return static_cast<std::uint8_t>(w);
}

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
  const std::uint8_t* q = bytes.data();
  size_t n = bytes.size();
  std::uint8_t x = 0;
  for (; n >= 8; q += 8, n -= 8) x ^= xorEight(q);
  for (; n > 0; ++q, --n) x ^= *q;
  return x;
}

std::uint16_t Crc16(std::span<const std::uint8_t> bytes, std::uint16_t crc) {
  const std::uint8_t* q = bytes.data();
  size_t n = bytes.size();
  for (; n >= 8; q += 8, n -= 8) crc = crc16Eight(crc, q);
  for (; n > 0; ++q, --n) crc = crc16Byte(crc, *q);
  return crc;
}

std::uint32_t Crc32Update(std::span<const std::uint8_t> bytes, std::uint32_t crc) {
  const std::uint8_t* q = bytes.data();
  size_t n = bytes.size();
  if (n >= 64) {
    // 64 bytes as four chains of 16 that do not wait on each other: the register is linear in the
    // bytes and in the value it starts from, so a chain's value moved over the zero bytes that
    // stand for the bytes after it (levels 4 and 5 of the shift tables: 16 and 32 bytes) and
    // joined with the values of those bytes from zero makes the whole.
    const auto& shifts = crc32Shifts();
    for (; n >= 64; q += 64, n -= 64) {
      std::uint32_t a = crc, b = 0, c = 0, d = 0;
      for (size_t i = 0; i < 16; i += 8) {
        a = crc32Eight(a, q + i);
        b = crc32Eight(b, q + 16 + i);
        c = crc32Eight(c, q + 32 + i);
        d = crc32Eight(d, q + 48 + i);
      }
      crc = shifts.apply(5, shifts.apply(4, a) ^ b) ^ shifts.apply(4, c) ^ d;
    }
  }
  for (; n >= 8; q += 8, n -= 8) crc = crc32Eight(crc, q);
  for (; n > 0; ++q, --n) crc = crc32Byte(crc, *q);
  return crc;
}

std::uint32_t Crc32Finish(std::uint32_t crc, std::uint64_t length) {
  for (; length != 0; length >>= 8) crc = crc32Byte(crc, static_cast<std::uint8_t>(length & 0xFF));
  return ~crc;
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
