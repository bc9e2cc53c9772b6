/*
 * Turns text into numbers and splits text into pieces; each parse failure is a Format error that
 * quotes the whole input. The float and integer parsers strip the sign themselves, check and
 * remove underscores, then hand the bare digits to std::from_chars, which must consume all of
 * them. Integers are read as unsigned 64-bit values and range-checked against int64 afterwards.
 * The splitters and digit readers return views into the caller's text or advance it, so that text
 * must outlive their results. ParseFixedDecimal declines with false rather than failing, for
 * anything outside its plain form.
 */
#include "common/number_parse.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace kavro {
namespace {

// The kind of number a parser reads, as its messages name it.
enum class NumberKind : uint8_t { Real, Whole };

Error syntaxErr(NumberKind kind, std::string_view s) {
  return Error(Sprintf("%s: %s", kind == NumberKind::Real ? "not a number" : "not a whole number", QuoteText(s)),
               ErrCode::Format);
}
Error rangeErr(std::string_view s) { return Error(Sprintf("number out of range: %s", QuoteText(s)), ErrCode::Format); }

// Drops a leading '+' or '-'; true for '-'.
bool takeSign(std::string_view& s) {
  // Only one sign is taken: for +-5 the body left is -5, which both callers then reject.
  if (s.empty() || (s[0] != '+' && s[0] != '-')) return false;
  const bool neg = s[0] == '-';
  s.remove_prefix(1);
  return neg;
}

// '_' may stand only between digits, and only in a number with a base prefix.
bool underscoreOK(std::string_view s) {
  // saw is the state: ^ at the start, 0 after a digit or a base prefix, _ after an underscore, !
  // after any other character. An underscore needs a digit or prefix before it and a digit after
  // it: 0x_1F and 1_000 pass here, while _1, 1__0, 1_ and 1_e5 do not.
  char saw = '^';
  size_t i = 0;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  bool hex = false;
  if (s.size() >= 2 && s[0] == '0') {
    char c = static_cast<char>(std::tolower(static_cast<unsigned char>(s[1])));
    if (c == 'b' || c == 'o' || c == 'x') {
      hex = c == 'x';
      i = 2;
      saw = '0';
    }
  }
  for (; i < s.size(); ++i) {
    char c = s[i];
    // Letters a to f count as digits only after 0x, so in 1_f the f after an underscore fails the
    // check.
    if ((c >= '0' && c <= '9') || (hex && std::isxdigit(static_cast<unsigned char>(c)))) {
      saw = '0';
      continue;
    }
    if (c == '_') {
      if (saw != '0') return false;
      saw = '_';
      continue;
    }
    if (saw == '_') return false;
    saw = '!';
  }
  return saw != '_';
}

}  // namespace

Result<double> ParseFloat(std::string_view s) {
  constexpr NumberKind kind = NumberKind::Real;
  if (s.empty()) return Fail(syntaxErr(kind, s));
  std::string_view body = s;
  const bool neg = takeSign(body);
  // Infinity is accepted in any letter case with either sign, e.g. -INF, before any underscore
  // check.
  if (EqualFoldASCII(body, "inf") || EqualFoldASCII(body, "infinity")) {
    return neg ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  }
  // The length test on the whole input means only an unsigned nan is accepted; +nan and -nan go on
  // and fail the first-character test below.
  if (EqualFoldASCII(body, "nan") && s.size() == 3) return std::numeric_limits<double>::quiet_NaN();
  std::string clean;
  bool hasUnderscore = body.find('_') != std::string_view::npos;
  if (hasUnderscore) {
    // The check runs on the full input, so the sign and any base prefix are seen in place.
    if (!underscoreOK(s)) return Fail(syntaxErr(kind, s));
    for (char c : body)
      if (c != '_') clean += c;
    body = clean;
  }
  if (body.empty()) return Fail(syntaxErr(kind, s));
  bool hex = body.size() > 2 && body[0] == '0' && (body[1] == 'x' || body[1] == 'X');
  // With underscores, the stripped body must be hexadecimal or start with 0 and have more after
  // it: 0x1_0p0 gives 16 and 0_1.5 gives 1.5, while 1_000.5 is refused.
  if (hasUnderscore && !hex && !(body.size() > 1 && body[0] == '0')) return Fail(syntaxErr(kind, s));
  // from_chars accepts neither a sign nor "0x"; everything must be consumed.
  double v = 0;
  std::from_chars_result r;
  if (hex) {
    std::string_view h = body.substr(2);
    // from_chars would take a minus here, so a sign right after the prefix is refused, e.g.
    // 0x-1p0.
    if (h.empty() || h[0] == '-' || h[0] == '+') return Fail(syntaxErr(kind, s));
    // A hexadecimal float must carry its 'p' exponent.
    if (h.find_first_of("pP") == std::string_view::npos) return Fail(syntaxErr(kind, s));
    r = std::from_chars(h.data(), h.data() + h.size(), v, std::chars_format::hex);
    if (r.ptr != h.data() + h.size()) return Fail(syntaxErr(kind, s));
  } else {
    char c0 = body[0];
    // Only a digit or a dot may start the body; this refuses a second sign, which from_chars would
    // read as a minus, and leading blanks.
    if (!((c0 >= '0' && c0 <= '9') || c0 == '.')) return Fail(syntaxErr(kind, s));
    r = std::from_chars(body.data(), body.data() + body.size(), v, std::chars_format::general);
    // An out-of-range result passes this check so that the exponent test below can choose between
    // zero and a range error.
    if (r.ptr != body.data() + body.size() && r.ec != std::errc::result_out_of_range) return Fail(syntaxErr(kind, s));
  }
  if (r.ec == std::errc::result_out_of_range) {
    // Overflow gives ±Inf and an error; underflow gives the nearest value (0) and no error.
    // from_chars reports both as out of range: tell them apart by the exponent's sign.
    bool underflow = false;
    // Hexadecimal bodies look for p because e is a hex digit. Example: 1e-400 gives 0, -1e-400
    // gives -0.0, and 1e400 gives a range error.
    auto e = body.find_first_of(hex ? "pP" : "eE");
    if (e != std::string_view::npos && e + 1 < body.size() && body[e + 1] == '-') underflow = true;
    if (underflow) return neg ? -0.0 : 0.0;
    return Fail(rangeErr(s));
  }
  if (r.ec != std::errc()) return Fail(syntaxErr(kind, s));
  // from_chars never saw the sign, so it is applied here; -0 gives -0.0.
  return neg ? -v : v;
}

static Result<int64_t> parseIntImpl(NumberKind kind, std::string_view s, int base) {
  if (s.empty()) return Fail(syntaxErr(kind, s));
  std::string_view body = s;
  const bool neg = takeSign(body);
  std::string clean;
  // Base 0 reads a prefix: 0x is 16, 0o is 8, 0b is 2, and a bare leading 0 means octal, so 017
  // gives 15 and 0 or -0 alone returns 0 at once. Underscores are checked and removed only in this
  // mode; with an explicit base an underscore stops from_chars and gives a syntax error.
  if (base == 0) {
    base = 10;
    if (body.size() >= 1 && body[0] == '0') {
      // clang-format off
      if (body.size() >= 2 && (body[1] == 'x' || body[1] == 'X')) { base = 16; body.remove_prefix(2); }
      else if (body.size() >= 2 && (body[1] == 'o' || body[1] == 'O')) { base = 8; body.remove_prefix(2); }
      else if (body.size() >= 2 && (body[1] == 'b' || body[1] == 'B')) { base = 2; body.remove_prefix(2); }
      else { base = 8; body.remove_prefix(1); if (body.empty()) return 0; }
      // clang-format on
    }
    if (body.find('_') != std::string_view::npos) {
      if (!underscoreOK(s)) return Fail(syntaxErr(kind, s));
      for (char c : body)
        if (c != '_') clean += c;
      body = clean;
    }
  }
  // Reached by a lone sign or a bare prefix such as 0x.
  if (body.empty()) return Fail(syntaxErr(kind, s));
  uint64_t u = 0;
  // Reading unsigned lets the magnitude 2^63 of the most negative value fit. from_chars takes no
  // sign for an unsigned type, so a second sign fails here.
  auto r = std::from_chars(body.data(), body.data() + body.size(), u, base);
  // If every character is a digit of the base and the value overflowed, the error is a range
  // error; anything else, such as 12a in base 10, is a syntax error.
  if (r.ptr != body.data() + body.size()) {
    // A digit run too long for 64 bits is a range error, anything else syntax.
    bool allDigits = true;
    for (char c : body) {
      int d = std::isdigit(static_cast<unsigned char>(c))   ? c - '0'
              : std::isalpha(static_cast<unsigned char>(c)) ? std::tolower(static_cast<unsigned char>(c)) - 'a' + 10
                                                            : 99;
      if (d >= base) allDigits = false;
    }
    if (allDigits && r.ec == std::errc::result_out_of_range) return Fail(rangeErr(s));
    return Fail(syntaxErr(kind, s));
  }
  if (r.ec == std::errc::result_out_of_range) return Fail(rangeErr(s));
  // Positive values stop at 2^63-1 and negative ones at 2^63: for -9223372036854775808, u is 2^63,
  // and 0 - u wraps to the same bit pattern, which converts to the int64 minimum.
  constexpr uint64_t cutoff = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  if (!neg && u > cutoff) return Fail(rangeErr(s));
  if (neg && u > cutoff + 1) return Fail(rangeErr(s));
  if (neg) return static_cast<int64_t>(0 - u);
  return static_cast<int64_t>(u);
}

Result<int64_t> ParseInt(std::string_view s, int base) { return parseIntImpl(NumberKind::Whole, s, base); }
// Atoi uses base 10 only, so it reads no prefix and no underscore: 010 gives 10, where ParseInt
// with base 0 gives 8.
Result<int64_t> Atoi(std::string_view s) { return parseIntImpl(NumberKind::Whole, s, 10); }

bool EqualFoldASCII(std::string_view a, std::string_view b) {
  // Lengths are compared first, so texts of different size never match; each byte is then folded
  // with tolower.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

namespace {
constexpr std::string_view kSpace = " \t\n\v\f\r";
}  // namespace

std::vector<std::string_view> Fields(std::string_view s) {
  std::vector<std::string_view> out;
  // Runs of any of the six blank characters separate fields. Leading and trailing blanks give no
  // empty field, and an empty or all-blank text gives an empty vector.
  for (size_t b = s.find_first_not_of(kSpace); b != std::string_view::npos; b = s.find_first_not_of(kSpace, b)) {
    // min turns the npos of a last field that runs to the end into s.size().
    const size_t e = std::min(s.find_first_of(kSpace, b), s.size());
    out.push_back(s.substr(b, e - b));
    b = e;
  }
  return out;
}

// Every separator makes a cut, so the result has one more element than s has separators: empty s
// gives one empty view, and a,,b gives a, an empty view, b.
std::vector<std::string_view> Split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  for (;;) {
    const size_t p = s.find(sep);
    out.push_back(s.substr(0, p));
    if (p == std::string_view::npos) return out;
    s.remove_prefix(p + 1);
  }
}

// Reads at most maxDigits leading digits. With fewer than minDigits, neither s nor out changes.
// Example: 12345 with 2 and 2 gives 12 and leaves 345.
bool ReadDigits(std::string_view& s, int minDigits, int maxDigits, int& out) {
  int n = 0;
  int v = 0;
  while (n < maxDigits && n < static_cast<int>(s.size()) && s[n] >= '0' && s[n] <= '9') {
    v = v * 10 + (s[n] - '0');
    ++n;
  }
  if (n < minDigits) return false;
  s.remove_prefix(n);
  out = v;
  return true;
}

// Reads a dot or comma and its digits as nanoseconds. Only the first nine digits count; the rest
// are consumed but dropped, without rounding. Example: .5 gives 500000000 after eight
// multiplications by 10, and ,1234567891 gives 123456789.
bool ReadFraction(std::string_view& s, int64_t& ns) {
  if (s.empty() || (s[0] != '.' && s[0] != ',')) return false;
  size_t n = 1;
  int64_t v = 0;
  for (; n < s.size() && s[n] >= '0' && s[n] <= '9'; ++n)
    if (n <= 9) v = v * 10 + (s[n] - '0');
  // A dot or comma with no digit after it is not a fraction, and s stays as it was.
  if (n == 1) return false;
  for (size_t k = n - 1; k < 9; ++k) v *= 10;
  s.remove_prefix(n);
  ns = v;
  return true;
}

// Only leading spaces are skipped. A trailing blank, an exponent, a second dot or any other
// character returns false and leaves out unchanged.
bool ParseFixedDecimal(std::string_view s, double& out) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  if (i == s.size()) return false;
  bool neg = false;
  if (s[i] == '-' || s[i] == '+') {
    neg = s[i] == '-';
    ++i;
  }
  int64_t mant = 0;
  int digits = 0, fracDigits = 0;
  bool dot = false, sawDigit = false;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (c >= '0' && c <= '9') {
      // Beyond 15 digits the mantissa may pass 2^53 and stop being exact: leave it to the exact parser.
      if (digits >= 15) return false;
      sawDigit = true;
      mant = mant * 10 + (c - '0');
      // Zeros before the first nonzero digit of the integer part are not counted, so long runs of
      // leading zeros stay within the limit; zeros after the dot are counted.
      if (mant != 0 || dot) ++digits;
      if (dot) ++fracDigits;
    } else if (c == '.' && !dot) {
      dot = true;
    } else {
      return false;
    }
  }
  if (!sawDigit) return false;
  // fracDigits never exceeds digits, which stops at 15, so the index stays within the 16 entries.
  // Example: -12.50 gives mant 1250 and fracDigits 2, so 1250 / 100 is 12.5, then -12.5.
  static const double kPow10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  // mant < 2^53 and 10^fracDigits exact: one correctly rounded division.
  double v = static_cast<double>(mant) / kPow10[fracDigits];
  out = neg ? -v : v;
  return true;
}

}  // namespace kavro
