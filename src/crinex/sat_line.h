#pragma once
// Byte-level pieces of the satellite-line decoder. A satellite line is cut at its blanks,
// taken from a bit mask of 64 bytes at a time, so that where the next field starts never
// waits for the digits of the current one; plain decimal fields are read eight digits at a
// time. Both work on a copy of the line followed by kLinePad zero bytes: every load stays
// inside the buffer, and the padding holds no blank and no digit.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kavro::crinex::detail {

/// Zero bytes needed after a line.
constexpr size_t kLinePad = 64;

/// Eight bytes as they lie in memory, the first in the lowest byte.
inline uint64_t Load8(const char* p) {
  uint64_t x;
  std::memcpy(&x, p, 8);
  if constexpr (std::endian::native == std::endian::big) x = __builtin_bswap64(x);
  return x;
}

/// Bit i set when byte i of the 64 at p is a blank; eight bytes at a time, any CPU.
inline uint64_t BlankMask64Portable(const char* p) {
  uint64_t m = 0;
  for (int i = 0; i < 8; ++i) {
    const uint64_t t = Load8(p + 8 * i) ^ 0x2020202020202020ULL;  // blanks become zero bytes
    const uint64_t z = ~(((t & 0x7F7F7F7F7F7F7F7FULL) + 0x7F7F7F7F7F7F7F7FULL) | t) & 0x8080808080808080ULL;
    m |= (((z >> 7) * 0x0102040810204080ULL) >> 56) << (8 * i);  // gathers the top bits
  }
  return m;
}

/// Bit i set when byte i of the 64 at p is a blank.
#if defined(__SSE2__)
inline uint64_t BlankMask64(const char* p) {
  const __m128i sp = _mm_set1_epi8(' ');
  uint64_t m = 0;
  for (int i = 0; i < 4; ++i) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
    m |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, sp)))) << (16 * i);
  }
  return m;
}
#else
inline uint64_t BlankMask64(const char* p) { return BlankMask64Portable(p); }
#endif

/// The blanks of the padded line [b, e) in order, then e for good.
class LineBlanks {
 public:
  LineBlanks(const char* b, const char* e) : base_(b), e_(e), mask_(BlankMask64(b)) {}
  const char* Next() {
    while (mask_ == 0) {
      base_ += 64;
      if (base_ >= e_) {
        base_ = e_;
        return e_;
      }
      mask_ = BlankMask64(base_);
    }
    const char* t = base_ + std::countr_zero(mask_);
    mask_ &= mask_ - 1;
    return t;
  }

 private:
  const char* base_;
  const char* e_;
  uint64_t mask_;
};

/// The top bit of each byte that is not an ASCII digit. A carry out of a non-digit byte can
/// mark the bytes after it falsely: only the first (lowest) marked byte is meaningful.
inline uint64_t NonDigitBytes(uint64_t x) {
  const uint64_t t = x ^ 0x3030303030303030ULL;
  return (t | (t + 0x7676767676767676ULL)) & 0x8080808080808080ULL;
}

/// The value of eight digit bytes, the first (most significant) in the lowest byte; zero
/// bytes count as leading zeros.
inline uint64_t EightDigits(uint64_t x) {
  x = ((x & 0x0F0F0F0F0F0F0F0FULL) * 2561) >> 8;
  x = ((x & 0x00FF00FF00FF00FFULL) * 6553601) >> 16;
  return ((x & 0x0000FFFF0000FFFFULL) * 42949672960001ULL) >> 32;
}

constexpr uint64_t kPow10[9] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};

/// Reads the non-empty field [s, t) of a padded line, t being a blank or the end of the line,
/// when it is a plain decimal: an optional sign and 1 to 18 digits, which cannot overflow.
/// The value comes as two's complement bits. False for anything else, which the caller
/// hands to the exact (and slower) field decoder.
inline bool PlainDecimal(const char* s, const char* t, uint64_t& out) {
  // Signs come in no pattern a branch could learn.
  const char c = *s;
  const bool neg = c == '-';
  s += static_cast<int>(neg) | static_cast<int>(c == '+');
  const auto nd = static_cast<size_t>(t - s);
  uint64_t v;
  if (nd - 1 < 8) {
    // Most fields: differences of a few digits. Arc starts, longer, are rare.
    const uint64_t x1 = Load8(s);
    const auto n1 = static_cast<unsigned>(std::countr_zero(NonDigitBytes(x1))) / 8;
    if (n1 != nd) return false;
    v = EightDigits(x1 << ((64 - 8 * n1) & 63));
  } else if (nd - 1 < 16) {
    // The byte at t is a blank or padding: the digits run to t exactly when the count of
    // leading digits (capped at 16) is nd.
    const uint64_t x1 = Load8(s);
    const uint64_t x2 = Load8(s + 8);
    const auto n1 = static_cast<unsigned>(std::countr_zero(NonDigitBytes(x1))) / 8;  // 8: all digits
    const auto n2 = static_cast<unsigned>(std::countr_zero(NonDigitBytes(x2))) / 8;
    const bool wide = n1 == 8;
    if ((wide ? 8 + n2 : n1) != nd) return false;
    const uint64_t hi = EightDigits(x1 << ((64 - 8 * n1) & 63));
    const uint64_t lo = EightDigits(x2 << ((64 - 8 * n2) & 63)) & (0 - static_cast<uint64_t>(wide && n2 != 0));
    v = wide ? hi * kPow10[n2] + lo : hi;
  } else {
    if (nd == 0 || nd > 18) return false;
    v = 0;
    for (; s < t; ++s) {
      const unsigned d = static_cast<unsigned char>(*s) - '0';
      if (d > 9) return false;
      v = v * 10 + d;
    }
  }
  out = (v ^ (0 - static_cast<uint64_t>(neg))) + static_cast<uint64_t>(neg);
  return true;
}

}  // namespace kavro::crinex::detail
