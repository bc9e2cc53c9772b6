// libFuzzer target for the escaping of outside text in messages: EscapeInput, EscapeOutsideText
// and EscapeMessageText, and outside text put into messages by MessageSprintf (with the verbs,
// widths and precisions messages use), Errorf and Wrap. Besides crashes and sanitizer reports it
// checks that
//  - what a terminal gets is safe: no control byte (C0, DEL, C1), no broken UTF-8, and a line
//    end only where a message may hold one;
//  - escaped outside text reads back to the very bytes given (\\ and \xNN are its only escapes);
//  - escaping escaped message text changes nothing, and escaping from a mark leaves what
//    precedes it alone;
//  - an argument of a message is escaped as the text the verb makes of it.
//
// The first input byte picks the conversion of MessageSprintf from a table; the rest is the
// outside text.

#include <cstdint>
#include <string>
#include <string_view>

#include "common/error.h"
#include "common/escape.h"
#include "common/message_format.h"
#include "finding_check.h"

namespace {

using kavro::fuzz::check;

// No byte a terminal acts on, valid UTF-8, no C1 control; '\n' only when lineEnds.
bool terminalSafe(std::string_view s, bool lineEnds) {
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      if ((c < 0x20 && !(lineEnds && c == '\n')) || c == 0x7f) return false;
      ++i;
      continue;
    }
    uint32_t r = 0;
    const size_t n = kavro::DecodeRune(s, i, r);
    if (n == 0 || r < 0xA0) return false;
    i += n;
  }
  return true;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The bytes escaped text stands for; false when it holds a backslash that is no escape.
bool unescape(std::string_view s, std::string& out) {
  out.clear();
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\') {
      out += s[i];
      continue;
    }
    if (i + 1 < s.size() && s[i + 1] == '\\') {
      out += '\\';
      ++i;
    } else if (i + 3 < s.size() && s[i + 1] == 'x' && hexDigit(s[i + 2]) >= 0 && hexDigit(s[i + 3]) >= 0) {
      out += static_cast<char>(hexDigit(s[i + 2]) * 16 + hexDigit(s[i + 3]));
      i += 3;
    } else {
      return false;
    }
  }
  return true;
}

// The conversions messages put outside text through.
constexpr std::string_view kVerbs[] = {"%s", "%v", "%12s", "%-12s", "%.3s", "%-8.2s", "%x", "%X", "%q", "%5q"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kavro;
  if (size == 0) return 0;
  const std::string_view verb = kVerbs[data[0] % std::size(kVerbs)];
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string back;

  const std::string input = EscapeInput(text);
  for (const char c : input) check(c >= 0x20 && c < 0x7f, "EscapeInput left a byte outside printable ASCII", input);
  check(unescape(input, back) && back == text, "EscapeInput does not read back", input);

  std::string outside = text;
  EscapeOutsideText(outside);
  check(terminalSafe(outside, false), "EscapeOutsideText left unsafe text", outside);
  check(unescape(outside, back) && back == text, "EscapeOutsideText does not read back", outside);
  std::string marked = "a\x01\\\n" + text;
  EscapeOutsideText(marked, 4);
  check(marked == "a\x01\\\n" + outside, "EscapeOutsideText changed text before its mark", marked);

  std::string message = text;
  EscapeMessageText(message);
  check(terminalSafe(message, true), "EscapeMessageText left unsafe text", message);
  std::string again = message;
  EscapeMessageText(again);
  check(again == message, "EscapeMessageText changed escaped text", again);

  // MessageSprintf: the format's own text as written, the argument escaped as the verb made it
  // (%q quotes by itself).
  const std::string format = "<" + std::string(verb) + ">";
  const std::string plain = Sprintf(format, text), shown = MessageSprintf(format, text);
  check(terminalSafe(shown, false), "a message argument left unsafe text", shown);
  if (verb.back() == 'q') {
    check(shown == plain, "a quoted message argument was escaped twice", shown);
  } else {
    std::string want = plain.substr(1, plain.size() - 2);
    EscapeOutsideText(want);
    check(shown == "<" + want + ">", "a message argument escaped otherwise than its text", shown);
  }
  check(MessageSprintf("%s", SafeText{input}) == input, "SafeText was escaped again", input);

  // Errors: an argument escaped once, the error's own text kept when it is passed on.
  const Error inner(text);
  check(terminalSafe(inner.What(), true), "an error's text is unsafe", inner.What());
  const Error outer = Errorf("open %s: %w", text, inner);
  check(outer.What() == "open " + outside + ": " + inner.What(), "Errorf escaped otherwise", outer.What());
  const Error wrapped = Wrap(inner, text);
  check(wrapped.What() == outside + ": " + inner.What(), "Wrap escaped otherwise", wrapped.What());
  return 0;
}
