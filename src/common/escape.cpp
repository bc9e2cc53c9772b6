#include "common/escape.h"

#include <algorithm>
#include <cstdint>

#include "common/message_format.h"

namespace kavro {

namespace {

constexpr char kHex[] = "0123456789abcdef";

void appendHex(std::string& out, unsigned char c) {
  out += "\\x";
  out += kHex[c >> 4];
  out += kHex[c & 0xf];
}

bool printable(unsigned char c) { return c >= 0x20 && c < 0x7f; }

// outside: the text is one piece from outside, not a message (see EscapeOutsideText).
void escapeText(std::string& s, size_t from, bool outside) {
  from = std::min(from, s.size());
  // The length of the text at i that stays: a printable ASCII byte, a line end of a message, or
  // a whole UTF-8 sequence of a character that is no control; 0 for a byte to escape.
  auto kept = [&s, outside](size_t i) -> size_t {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      if (outside && c == '\\') return 0;
      return (c == '\n' && !outside) || printable(c) ? 1 : 0;
    }
    uint32_t r = 0;
    const size_t n = DecodeRune(s, i, r);
    return r >= 0xA0 ? n : 0;  // U+0080 to U+009F are the C1 controls
  };
  size_t i = from;
  // Nearly every message is plain: then nothing is copied.
  for (size_t n; i < s.size() && (n = kept(i)) > 0;) i += n;
  if (i == s.size()) return;
  std::string out(s, 0, i);
  out.reserve(s.size() + 16);
  while (i < s.size()) {
    if (const size_t n = kept(i); n > 0) {
      out.append(s, i, n);
      i += n;
    } else if (s[i] == '\\') {
      out += "\\\\";
      ++i;
    } else {
      appendHex(out, static_cast<unsigned char>(s[i++]));
    }
  }
  s = std::move(out);
}

}  // namespace

std::string EscapeInput(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\\') {
      out += "\\\\";
    } else if (printable(c)) {
      out += ch;
    } else {
      appendHex(out, c);
    }
  }
  return out;
}

void EscapeMessageText(std::string& s, size_t from) { escapeText(s, from, false); }

void EscapeOutsideText(std::string& s, size_t from) { escapeText(s, from, true); }

}  // namespace kavro
