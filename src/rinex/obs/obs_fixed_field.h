#pragma once
// Reading one observation value of a RINEX observation record: a "%14.3f"-style field.

#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
  static constexpr double kPow10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
#if defined(__SSE2__)
  // The field as writers lay it out, "  -1234567.891": fourteen columns, the point in the
  // eleventh, three decimals. Its columns are classified at once and its digits converted
  // eight at a time; anything else takes the loop below, which gives the same results.
  if (f.size() == 14 && f[10] == '.') {
    alignas(16) char b[16];
    std::memcpy(b, f.data(), 14);
    b[14] = b[15] = 0;
    const __m128i x = _mm_load_si128(reinterpret_cast<const __m128i*>(b));
    const __m128i isDigit =
        _mm_and_si128(_mm_cmpgt_epi8(x, _mm_set1_epi8('0' - 1)), _mm_cmplt_epi8(x, _mm_set1_epi8('9' + 1)));
    const auto digits = static_cast<unsigned>(_mm_movemask_epi8(isDigit));
    const auto blanks = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, _mm_set1_epi8(' '))));
    constexpr unsigned kInt = 0x3FF;       // columns 1-10: the integer part, right-aligned
    constexpr unsigned kFrac = 0x7u << 11; // columns 12-14: the decimals
    const unsigned intDigits = digits & kInt;
    // The integer digits run without a gap up to the point (none at all is fine too).
    const unsigned start = intDigits ? static_cast<unsigned>(__builtin_ctz(intDigits)) : 10;
    if ((digits & kFrac) == kFrac && intDigits + (1u << start) == 1u << 10) {
      // Before the digits: blanks, and a sign next to them.
      const unsigned lead = (1u << start) - 1;
      bool neg = false;
      bool ok = (blanks & kInt) == lead;
      if (!ok && start > 0 && (blanks & kInt) == lead >> 1) {
        const char s = b[start - 1];
        ok = s == '-' || s == '+';
        neg = s == '-';
      }
      if (ok) {
        // Leading columns read as zeros; then columns 1-2 and 3-10 as numbers.
        for (unsigned i = 0; i < start; ++i) b[i] = '0';
        uint64_t w;
        std::memcpy(&w, b + 2, 8);
        w -= 0x3030303030303030ULL;
        w = w * 10 + (w >> 8);
        w = (((w & 0x000000FF000000FFULL) * 0x000F424000000064ULL) +
             (((w >> 16) & 0x000000FF000000FFULL) * 0x0000271000000001ULL)) >>
            32;
        const auto hi = static_cast<uint64_t>((b[0] - '0') * 10 + (b[1] - '0'));
        const uint64_t ip = hi * 100000000ULL + w;
        const auto frac = static_cast<uint64_t>((b[11] - '0') * 100 + (b[12] - '0') * 10 + (b[13] - '0'));
        const double v = static_cast<double>(ip * 1000 + frac) / 1e3;
        out = neg ? -v : v;
        return true;
      }
    }
  }
#endif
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
