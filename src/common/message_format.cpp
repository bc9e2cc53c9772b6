/*
 * Formats printf-style messages. VSprintf scans the format, reads the flags, width, precision and
 * verb of each directive, and hands each argument to formatOne. formatOne picks an
 * AppendFormatted* writer by the argument's kind, or writes a "%!" marker naming the verb and type
 * when they do not fit. Numbers pass through padNumber so zero padding lands after the sign, and
 * each writer ends in PadToWidth, which counts width in UTF-8 characters. Faults in the format
 * itself become inline markers rather than failures.
 */
#include "common/message_format.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/escape.h"

namespace kavro {
namespace {

// Shortest round-trip digits and decimal exponent of |v| (v finite, non-zero):
// v = 0.d1d2d3... × 10^dp.
void shortestDigits(double v, std::string& digits, int& dp) {
  char buf[64];
  // to_chars with no precision gives the shortest form that reads back to the same double. 0.00123
  // gives "1.23e-03", so digits becomes "123" and dp -2.
  auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific);
  std::string_view s(buf, static_cast<size_t>(r.ptr - buf));
  auto e = s.find('e');
  std::string_view mant = s.substr(0, e);
  int exp = 0;
  // from_chars rejects a leading '+', so it is skipped after the 'e'.
  std::from_chars(s.data() + e + 1 + (s[e + 1] == '+' ? 1 : 0), s.data() + s.size(), exp);
  digits.clear();
  for (char c : mant)
    if (c != '.') digits += c;
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  dp = exp + 1;
}

void appendExp(std::string& out, int exp) {
  out += exp < 0 ? "e-" : "e+";
  int a = exp < 0 ? -exp : exp;
  if (a < 10) out += '0';
  out += std::to_string(a);
}

// %v of a double: the shortest digits that read back to the same double, in %e form when
// the decimal exponent is below -4 or at least 6, else in %f form.
std::string shortestG(double v) {
  if (v == 0) return std::signbit(v) ? "-0" : "0";
  std::string digits;
  int dp;
  shortestDigits(v, digits, dp);
  std::string out;
  if (v < 0) out += '-';
  int exp = dp - 1;
  // 1234567 has exp 6 and prints "1.234567e+06"; 0.00123 has exp -3 and takes the plain form
  // below.
  if (exp < -4 || exp >= 6) {
    out += digits[0];
    if (digits.size() > 1) {
      out += '.';
      out.append(digits, 1);
    }
    appendExp(out, exp);
    return out;
  }
  // Leading zeros go after the point: 0.00123 (dp -2) is "0." plus two zeros plus "123". When dp
  // reaches past the digits, zeros are appended, so 100 is "1" plus "00".
  if (dp <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-dp), '0');
    out += digits;
  } else if (static_cast<size_t>(dp) >= digits.size()) {
    out += digits;
    out.append(static_cast<size_t>(dp) - digits.size(), '0');
  } else {
    out.append(digits, 0, static_cast<size_t>(dp));
    out += '.';
    out.append(digits, static_cast<size_t>(dp));
  }
  return out;
}

std::string cFormat(char verb, int prec, double v, bool sharp) {
  char fmtbuf[16];
  char* p = fmtbuf;
  *p++ = '%';
  if (sharp) *p++ = '#';
  *p++ = '.';
  *p++ = '*';
  *p++ = verb;
  *p = 0;
  char buf[512];
  int n = std::snprintf(buf, sizeof buf, fmtbuf, prec, v);
  if (n < 0) return {};
  if (static_cast<size_t>(n) < sizeof buf) return std::string(buf, static_cast<size_t>(n));
  // Output longer than the stack buffer, such as %f of a very large value, is formatted a second
  // time into a string of the length snprintf reported.
  std::string big(static_cast<size_t>(n) + 1, '\0');
  std::snprintf(big.data(), big.size(), fmtbuf, prec, v);
  big.resize(static_cast<size_t>(n));
  return big;
}

void padNumber(std::string& out, std::string body, const FormatSpec& spec) {
  // body carries its sign; zero padding goes between sign and digits.
  if (spec.width > 0 && spec.zero && !spec.minus && static_cast<int>(body.size()) < spec.width) {
    size_t signLen = (!body.empty() && (body[0] == '-' || body[0] == '+' || body[0] == ' ')) ? 1 : 0;
    body.insert(signLen, static_cast<size_t>(spec.width) - body.size(), '0');
  }
  PadToWidth(out, body, spec);
}

const char* typeName(const FormatArg& a) {
  switch (a.kind) {
    case FormatArg::Kind::Int: return a.isChar ? "uint8" : "int";
    case FormatArg::Kind::Uint: return "uint";
    case FormatArg::Kind::Float: return "float64";
    case FormatArg::Kind::Str: return "string";
    case FormatArg::Kind::Bool: return "bool";
    case FormatArg::Kind::Custom: return a.typeName[0] ? a.typeName : "value";
    case FormatArg::Kind::Nil: return "<nil>";
  }
  return "?";
}

void badVerb(std::string& out, const FormatArg& a, const FormatSpec& spec) {
  out += "%!";
  out += spec.verb;
  out += '(';
  if (a.kind == FormatArg::Kind::Nil) {
    out += "<nil>";
  } else {
    out += typeName(a);
    out += '=';
    FormatSpec v;
    // The value inside the marker is formatted with a default FormatSpec rather than the rejected
    // verb.
    message_format_detail::formatOne(out, a, v);
  }
  out += ')';
}

void appendRune(std::string& out, uint32_t r) {
  // Values beyond U+10FFFF and UTF-16 surrogates become U+FFFD before encoding.
  if (r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) r = 0xFFFD;
  // Encodes as 1 to 4 UTF-8 bytes chosen by range: U+00E9 becomes C3 A9.
  if (r < 0x80) {
    out += static_cast<char>(r);
  } else if (r < 0x800) {
    out += static_cast<char>(0xC0 | (r >> 6));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else if (r < 0x10000) {
    out += static_cast<char>(0xE0 | (r >> 12));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (r >> 18));
    out += static_cast<char>(0x80 | ((r >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  }
}

void quoteRune(std::string& out, uint32_t r, char quote) {
  static const char* hex = "0123456789abcdef";
  switch (r) {
    case '\a': out += "\\a"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    case '\v': out += "\\v"; return;
    case '\\': out += "\\\\"; return;
    default: break;
  }
  // Only the given quote character is escaped, so ' inside a "-quoted text stays as it is.
  if (r == static_cast<uint32_t>(quote)) {
    out += '\\';
    out += quote;
    return;
  }
  // Printable ASCII, and everything from U+00A0 except the soft hyphen U+00AD, is written as it
  // is.
  if ((r >= 0x20 && r < 0x7F) || (r >= 0xA0 && r != 0xAD)) {
    appendRune(out, r);
    return;
  }
  // What is left are the ASCII controls, U+0080..U+009F and U+00AD: all below U+0100.
  out += r < 0x80 ? "\\x" : "\\u00";
  out += hex[r >> 4];
  out += hex[r & 15];
}

}  // namespace

// Requires i < s.size(). Returns the sequence length with its code point in r, or 0 when the byte
// does not start a valid sequence. That covers a stray continuation byte, a lead above 0xF4, a
// sequence cut off by the end, an overlong form, a surrogate, or a value above U+10FFFF.
size_t DecodeRune(std::string_view s, size_t i, uint32_t& r) {
  auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) {
    r = c;
    return 1;
  }
  size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
  if (n == 0 || c > 0xF4 || i + n > s.size()) return 0;
  // The lead byte keeps 7 - n payload bits: mask 0x1F for two bytes, 0x0F for three, 0x07 for
  // four.
  r = c & (0x7F >> n);
  for (size_t k = 1; k < n; ++k) {
    auto d = static_cast<unsigned char>(s[i + k]);
    if ((d & 0xC0) != 0x80) return 0;
    r = (r << 6) | (d & 0x3F);
  }
  if ((n == 2 && r < 0x80) || (n == 3 && r < 0x800) || (n == 4 && r < 0x10000) || r > 0x10FFFF ||
      (r >= 0xD800 && r <= 0xDFFF))
    return 0;
  return n;
}

std::string QuoteText(std::string_view s) {
  static const char* hex = "0123456789abcdef";
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) {
    uint32_t r;
    size_t n = DecodeRune(s, i, r);
    // Undecodable bytes are escaped one at a time as \xNN, and decoding retries at the next byte.
    if (n == 0) {
      auto c = static_cast<unsigned char>(s[i]);
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
      ++i;
      continue;
    }
    quoteRune(out, r, '"');
    i += n;
  }
  out += '"';
  return out;
}

void PadToWidth(std::string& out, std::string_view body, const FormatSpec& spec) {
  // Width counts characters (UTF-8 sequences), not bytes.
  size_t runes = 0;
  // Continuation bytes (10xxxxxx) are not counted: "µs" is three bytes but two characters.
  for (unsigned char c : body)
    if ((c & 0xC0) != 0x80) ++runes;
  size_t pad = spec.width > 0 && runes < static_cast<size_t>(spec.width) ? spec.width - runes : 0;
  if (!spec.minus) out.append(pad, ' ');
  out += body;
  if (spec.minus) out.append(pad, ' ');
}

void AppendFormattedInt(std::string& out, int64_t v, const FormatSpec& spec) {
  std::string body;
  // The magnitude is taken in unsigned arithmetic so the smallest int64 does not overflow; the
  // sign is put back on the body below.
  auto u = v < 0 ? static_cast<uint64_t>(0) - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  switch (spec.verb) {
    // clang-format off
    case 'c': appendRune(body, static_cast<uint32_t>(v)); PadToWidth(out, body, spec); return;
    case 'q': body += '\''; quoteRune(body, static_cast<uint32_t>(v), '\''); body += '\''; PadToWidth(out, body, spec); return;
    // clang-format on
    default: break;
  }
  char buf[80];
  std::to_chars_result r{};
  switch (spec.verb) {
    case 'x': r = std::to_chars(buf, buf + sizeof buf, u, 16); break;
    case 'X': {
      r = std::to_chars(buf, buf + sizeof buf, u, 16);
      for (char* p = buf; p < r.ptr; ++p) *p = static_cast<char>(std::toupper(*p));
      break;
    }
    case 'o': r = std::to_chars(buf, buf + sizeof buf, u, 8); break;
    case 'b': r = std::to_chars(buf, buf + sizeof buf, u, 2); break;
    default: r = std::to_chars(buf, buf + sizeof buf, u, 10); break;
  }
  std::string digits(buf, r.ptr);
  // An explicit precision is a minimum digit count: 7 with "%.3d" is "007". It also turns zero
  // padding off below.
  if (spec.prec >= 0 && static_cast<int>(digits.size()) < spec.prec)
    digits.insert(0, static_cast<size_t>(spec.prec) - digits.size(), '0');
  // The prefix goes on before the sign, giving "-0xff" for -255 with "%#x".
  if (spec.sharp && (spec.verb == 'x' || spec.verb == 'X')) digits.insert(0, spec.verb == 'x' ? "0x" : "0X");
  if (v < 0) body = "-" + digits;
  else if (spec.plus) body = "+" + digits;
  else if (spec.space) body = " " + digits;
  else body = digits;
  FormatSpec s = spec;
  if (spec.prec >= 0) s.zero = false;
  padNumber(out, body, s);
}

void AppendFormattedUint(std::string& out, uint64_t v, const FormatSpec& spec) {
  // Values that fit in int64 take the signed path. Larger ones are written here in base 16 for x/X
  // and base 10 otherwise, with the plus flag dropped.
  if (v <= static_cast<uint64_t>(INT64_MAX)) {
    AppendFormattedInt(out, static_cast<int64_t>(v), spec);
    return;
  }
  FormatSpec s = spec;
  s.plus = false;
  char buf[80];
  auto r = std::to_chars(buf, buf + sizeof buf, v, spec.verb == 'x' || spec.verb == 'X' ? 16 : 10);
  padNumber(out, std::string(buf, r.ptr), s);
}

void AppendFormattedFloat(std::string& out, double v, const FormatSpec& spec) {
  std::string body;
  // NaN and the infinities are padded only with spaces, never zeros.
  if (std::isnan(v)) {
    body = "NaN";
    FormatSpec s = spec;
    s.zero = false;
    PadToWidth(out, body, s);
    return;
  }
  if (std::isinf(v)) {
    body = v > 0 ? "+Inf" : "-Inf";
    FormatSpec s = spec;
    s.zero = false;
    PadToWidth(out, body, s);
    return;
  }
  switch (spec.verb) {
    case 'f':
    case 'F': body = cFormat('f', spec.prec < 0 ? 6 : spec.prec, v, spec.sharp); break;
    case 'e':
    case 'E': body = cFormat(spec.verb, spec.prec < 0 ? 6 : spec.prec, v, spec.sharp); break;
    case 'g':
    case 'G':
    case 'v':
    default:
      // With no precision, %g and %v take the shortest round-trip form. An explicit precision 0 is
      // raised to 1, since %g counts significant digits.
      if (spec.prec < 0) {
        body = shortestG(v);
        if (spec.verb == 'G') {
          for (auto& c : body)
            if (c == 'e') c = 'E';
        }
      } else {
        body = cFormat(spec.verb == 'G' ? 'G' : 'g', spec.prec == 0 ? 1 : spec.prec, v, spec.sharp);
      }
      break;
  }
  // The plus and space flags add a sign only where the body has no '-'.
  if (spec.plus && body[0] != '-') body.insert(0, 1, '+');
  else if (spec.space && body[0] != '-') body.insert(0, 1, ' ');
  padNumber(out, body, spec);
}

void AppendFormattedString(std::string& out, std::string_view v, const FormatSpec& spec) {
  switch (spec.verb) {
    // %q cuts to prec bytes before quoting and pads the quoted text as a whole.
    case 'q': PadToWidth(out, QuoteText(spec.prec >= 0 ? v.substr(0, static_cast<size_t>(spec.prec)) : v), spec); return;
    case 'x':
    case 'X': {
      static const char* lo = "0123456789abcdef";
      static const char* hi = "0123456789ABCDEF";
      const char* h = spec.verb == 'x' ? lo : hi;
      std::string body;
      // Two hex digits per byte, so "A" becomes "41".
      for (unsigned char c : v) {
        body += h[c >> 4];
        body += h[c & 15];
      }
      PadToWidth(out, body, spec);
      return;
    }
    default: {
      if (spec.prec >= 0) {
        // Precision truncates to that many runes.
        size_t i = 0;
        int runes = 0;
        // Each step takes one lead byte and its continuation bytes, so a multibyte character is
        // never split: "µs" with precision 1 keeps "µ".
        while (i < v.size() && runes < spec.prec) {
          ++i;
          while (i < v.size() && (static_cast<unsigned char>(v[i]) & 0xC0) == 0x80) ++i;
          ++runes;
        }
        PadToWidth(out, v.substr(0, i), spec);
      } else {
        PadToWidth(out, v, spec);
      }
    }
  }
}

void AppendFormattedBool(std::string& out, bool v, const FormatSpec& spec) { PadToWidth(out, v ? "true" : "false", spec); }

namespace message_format_detail {

void formatOne(std::string& out, const FormatArg& a, const FormatSpec& spec) {
  // %w is formatted like %v. Markers for rejected verbs still show the verb as written, because
  // badVerb receives the original spec.
  char verb = spec.verb == 'w' ? 'v' : spec.verb;
  FormatSpec s = spec;
  s.verb = verb;
  switch (a.kind) {
    case FormatArg::Kind::Int:
      if (verb == 's') return badVerb(out, a, spec);
      if (verb == 'e' || verb == 'f' || verb == 'g') return badVerb(out, a, spec);
      return AppendFormattedInt(out, a.i, s);
    case FormatArg::Kind::Uint:
      if (verb == 's' || verb == 'e' || verb == 'f' || verb == 'g') return badVerb(out, a, spec);
      return AppendFormattedUint(out, a.u, s);
    case FormatArg::Kind::Float:
      if (verb == 'd' || verb == 's' || verb == 'q' || verb == 'c' || verb == 'x') return badVerb(out, a, spec);
      return AppendFormattedFloat(out, a.f, s);
    case FormatArg::Kind::Str:
      if (verb == 'd' || verb == 'f' || verb == 'e' || verb == 'g' || verb == 'c') return badVerb(out, a, spec);
      return AppendFormattedString(out, a.s, s);
    case FormatArg::Kind::Bool:
      if (verb != 'v' && verb != 't') return badVerb(out, a, spec);
      return AppendFormattedBool(out, a.b, s);
    case FormatArg::Kind::Custom: return a.fn(out, a.p, s);
    case FormatArg::Kind::Nil:
      // A nil error under %s shows as "%!s(<nil>)". Other nils show "<nil>" under %v and %s, and a
      // marker under any other verb.
      if (verb == 'v' || verb == 's') {
        PadToWidth(out, a.isError && verb == 's' ? "%!s(<nil>)" : "<nil>", s);
        return;
      }
      out += "%!";
      out += verb;
      out += "(<nil>)";
      return;
  }
}

}  // namespace message_format_detail

std::string VSprintf(std::string_view format, const FormatArg* args, size_t n, bool escapeArgs) {
  // The text of one argument, made safe for a terminal when asked.
  auto formatArg = [escapeArgs](std::string& out, const FormatArg& a, const FormatSpec& spec) {
    const size_t mark = out.size();
    message_format_detail::formatOne(out, a, spec);
    // Only the bytes from mark onward are escaped, so earlier output is untouched. Error
    // arguments, arguments marked safe and %q output are not escaped.
    if (escapeArgs && !a.isError && !a.isSafe && spec.verb != 'q') EscapeOutsideText(out, mark);
  };
  std::string out;
  out.reserve(format.size() + 16 * n);
  size_t argi = 0;
  size_t i = 0;
  while (i < format.size()) {
    size_t pct = format.find('%', i);
    if (pct == std::string_view::npos) {
      out.append(format.substr(i));
      break;
    }
    out.append(format.substr(i, pct - i));
    i = pct + 1;
    // A lone '%' at the end of the format becomes "%!(NOVERB)".
    if (i >= format.size()) {
      out += "%!(NOVERB)";
      break;
    }
    FormatSpec spec;
    for (; i < format.size(); ++i) {
      char c = format[i];
      // Flags may come in any order and may repeat; the first other character ends them.
      if (c == '-') spec.minus = true;
      else if (c == '+') spec.plus = true;
      else if (c == '#') spec.sharp = true;
      else if (c == ' ') spec.space = true;
      else if (c == '0') spec.zero = true;
      else break;
    }
    auto readNum = [&](int& dst) {
      // '*' takes its value from the next argument, which must be an Int, and a negative value
      // turns on left justification. A non-Int argument writes "%!(BADWIDTH)" and is still
      // consumed.
      if (i < format.size() && format[i] == '*') {
        ++i;
        if (argi < n && args[argi].kind == FormatArg::Kind::Int) {
          dst = static_cast<int>(args[argi].i);
          if (dst < 0) {
            spec.minus = true;
            dst = -dst;
          }
        } else {
          out += "%!(BADWIDTH)";
        }
        ++argi;
        return;
      }
      if (i < format.size() && format[i] >= '0' && format[i] <= '9') {
        dst = 0;
        while (i < format.size() && format[i] >= '0' && format[i] <= '9') dst = dst * 10 + (format[i++] - '0');
      }
    };
    readNum(spec.width);
    if (i < format.size() && format[i] == '.') {
      ++i;
      // A '.' with no digits means precision 0, so "%.f" prints no decimals.
      spec.prec = 0;
      readNum(spec.prec);
    }
    if (i >= format.size()) {
      out += "%!(NOVERB)";
      break;
    }
    // verbs are runes; all of ours are ASCII
    char verb = format[i++];
    // %% consumes no argument, even after flags or a width.
    if (verb == '%') {
      out += '%';
      continue;
    }
    spec.verb = verb;
    // Left justification overrides zero padding.
    if (spec.minus) spec.zero = false;
    // A directive with no argument left writes "%!d(MISSING)" (for %d), and the rest of the format
    // continues.
    if (argi >= n) {
      out += "%!";
      out += verb;
      out += "(MISSING)";
      continue;
    }
    const FormatArg& a = args[argi++];
    // %w takes only error arguments; any other kind is shown as "%!w(type=value)".
    if (verb == 'w' && !a.isError) {
      out += "%!w(";
      out += typeName(a);
      out += '=';
      FormatSpec v;
      formatArg(out, a, v);
      out += ')';
      continue;
    }
    formatArg(out, a, spec);
  }
  // Arguments left after the format is used up are listed as "%!(EXTRA type=value, ...)".
  if (argi < n) {
    out += "%!(EXTRA ";
    for (size_t k = argi; k < n; ++k) {
      if (k > argi) out += ", ";
      out += typeName(args[k]);
      out += '=';
      FormatSpec v;
      formatArg(out, args[k], v);
    }
    out += ')';
  }
  return out;
}

}  // namespace kavro
