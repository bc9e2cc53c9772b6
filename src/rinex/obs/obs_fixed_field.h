#pragma once
// Reading one observation value of a RINEX observation record: a "%14.3f"-style field.

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace kavro::rinex::detail {

/// Blanks, an optional sign, digits, an optional point and digits, blanks: the value, correctly
/// rounded, in out. False for anything else (a blank field, a 'D' exponent, more than 15
/// digits), which the caller hands to the full parser.
///
/// With at most 15 digits the integer mantissa and the power of ten are exact doubles, so one
/// division gives the correctly rounded value that a full decimal parser gives. Kept apart from
/// common's ParseFixedDecimal: inlined into the value loop it reads files markedly faster, and
/// it takes the trailing blanks of a field as well.
inline bool ParseFixedField(std::string_view f, double& out) {
  static constexpr double kPow10[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                      1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  // The field as writers lay it out, "  -1234567.891": fourteen columns, the point in the
  // eleventh, three decimals. Its columns are classified eight at a time in two overlapping
  // words and its digits converted without a loop; anything else takes the loop below, which
  // gives the same results.
  if (f.size() == 14) {
    uint64_t a, b;
    std::memcpy(&a, f.data(), 8);      // columns 1-8
    std::memcpy(&b, f.data() + 6, 8);  // columns 7-14
    // A missing value, a fifth of the fields of a real file.
    if (a == 0x2020202020202020ULL && b == 0x2020202020202020ULL) return false;
    if constexpr (std::endian::native == std::endian::big) {
      a = __builtin_bswap64(a);
      b = __builtin_bswap64(b);
    }
    constexpr uint64_t kOnes = 0x0101010101010101ULL;
    constexpr uint64_t kHigh = 0x8080808080808080ULL;
    constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
    // Per byte, the top bit set when the byte is a digit, or a blank.
    auto digitBits = [&](uint64_t x) {
      const uint64_t t = x ^ (0x30 * kOnes);
      return ~(((t & kLow7) + 0x76 * kOnes) | t) & kHigh;
    };
    auto blankBits = [&](uint64_t x) {
      const uint64_t t = x ^ (0x20 * kOnes);
      return ~(((t & kLow7) + kLow7) | t) & kHigh;
    };
    auto gather = [](uint64_t m) { return static_cast<unsigned>((((m >> 7) * 0x0102040810204080ULL) >> 56) & 0xFF); };
    // The integer part, columns 1-10: the first two, then the eight from column 3.
    const uint64_t lo = (a >> 16) | (((b >> 16) & 0xFFFF) << 48);
    const uint64_t hi = a & 0xFFFF;
    const unsigned digits = (gather(digitBits(hi)) & 3) | gather(digitBits(lo)) << 2;
    const unsigned blanks = (gather(blankBits(hi)) & 3) | gather(blankBits(lo)) << 2;
    const uint64_t fr = (b >> 40) & 0xFFFFFF;  // columns 12-14
    // The integer digits run without a gap up to the point (none at all is fine too), and
    // the three decimals are digits.
    const unsigned start = digits ? static_cast<unsigned>(__builtin_ctz(digits)) : 10;
    if (f[10] == '.' && (digitBits(fr) & 0x808080) == 0x808080 && digits + (1u << start) == 1u << 10) {
      // Before the digits: blanks, and a sign next to them.
      const unsigned lead = (1u << start) - 1;
      bool neg = false;
      bool ok = blanks == lead;
      if (!ok && start > 0 && blanks == lead >> 1) {
        const char s = f[start - 1];
        ok = s == '-' || s == '+';
        neg = s == '-';
      }
      if (ok) {
        // The columns before the digits read as zeros.
        const uint64_t zl = start > 2 ? ~uint64_t{0} >> (64 - 8 * (start - 2)) : 0;
        const uint64_t zh = start >= 2 ? 0xFFFF : start == 1 ? 0xFF : 0;
        uint64_t w = ((lo & ~zl) | (0x30 * kOnes & zl)) - 0x30 * kOnes;
        w = w * 10 + (w >> 8);
        w = (((w & 0x000000FF000000FFULL) * 0x000F424000000064ULL) +
             (((w >> 16) & 0x000000FF000000FFULL) * 0x0000271000000001ULL)) >>
            32;
        const uint64_t h = ((hi & ~zh) | (0x3030 & zh)) - 0x3030;
        const uint64_t ip = ((h & 0xFF) * 10 + (h >> 8)) * 100000000ULL + (w & 0xFFFFFFFF);
        const uint64_t d = fr - 0x303030;
        const uint64_t frac = (d & 0xFF) * 100 + ((d >> 8) & 0xFF) * 10 + (d >> 16);
        const double v = static_cast<double>(ip * 1000 + frac) / 1e3;
        out = neg ? -v : v;
        return true;
      }
    }
  }
  const char* p = f.data();
  const char* e = p + f.size();
  while (p < e && *p == ' ') ++p;
  while (e > p && e[-1] == ' ') --e;
  if (p == e) return false;
  bool neg = false;
  if (*p == '-' || *p == '+') {
    neg = *p == '-';
    ++p;
  }
  int64_t mant = 0;
  int nd = 0, frac = 0;
  bool dot = false;
  for (; p < e; ++p) {
    unsigned d = static_cast<unsigned>(*p - '0');
    if (d < 10) {
      mant = mant * 10 + d;
      ++nd;
      if (dot) ++frac;
    } else if (*p == '.' && !dot) {
      dot = true;
    } else {
      return false;
    }
  }
  if (nd == 0 || nd > 15) return false;
  double v = static_cast<double>(mant) / kPow10[frac];
  out = neg ? -v : v;
  return true;
}

}  // namespace kavro::rinex::detail
