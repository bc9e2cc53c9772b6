/*
 * Checks the fast pieces of the satellite-line decoder against slow references built in each test:
 * the 64-byte blank mask in both of its forms against a byte-by-byte loop, the LineBlanks iterator
 * against known blank places, PlainDecimal against ParseDecimal, and whole data lines against
 * field-by-field decoding with DiffRecord::Decode. Every buffer handed to the detail helpers
 * carries kLinePad zero bytes after its text. The last test feeds the lines through a
 * one-satellite Scanner and compares the rendered values and flags, the single warning and the
 * final error with the reference.
 */
#include "crinex/sat_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "crinex/records.h"
#include "crinex/scanner.h"
#include "crinex_test_util.h"

namespace kavro::crinex {
namespace {

// Reference mask: bit i is set exactly when p[i] is a blank, so blanks at 0 and 3 give 0b1001 = 9.
// It reads 64 bytes, so p must hold that many.
uint64_t naiveBlanks(const char* p) {
  uint64_t m = 0;
  for (int i = 0; i < 64; ++i) m |= static_cast<uint64_t>(p[i] == ' ') << i;
  return m;
}

TEST(SatLineTest, BlankMaskOfEveryByteAtEveryPlace) {
  // Around a blank the eight-byte path borrows and carries between bytes: every byte value
  // is tried in every place, next to blanks and next to digits.
  for (const char fill : {' ', '5', '\0', '\x80'}) {
    // 4 fills × 256 byte values × 64 places gives 65536 buffers, each one checked against both
    // mask functions.
    for (int v = 0; v < 256; ++v) {
      for (int at = 0; at < 64; ++at) {
        char buf[64];
        std::memset(buf, fill, sizeof buf);
        // Only one byte differs from the fill, so each neighbour of the tried byte is the fill
        // value.
        buf[at] = static_cast<char>(v);
        const uint64_t want = naiveBlanks(buf);
        // ASSERT stops at the first mismatch; the message names the fill, the byte and its place
        // to reproduce it.
        ASSERT_EQ(detail::BlankMask64Portable(buf), want) << "fill " << int(fill) << " byte " << v << " at " << at;
        ASSERT_EQ(detail::BlankMask64(buf), want) << "fill " << int(fill) << " byte " << v << " at " << at;
      }
    }
  }
}

// Blanks sit at the first and last byte and on both sides of the 64-byte window edges (62 to 65,
// 127 and 128), where a scan that goes window by window must carry on without losing or repeating
// one.
TEST(SatLineTest, LineBlanksAcrossWindows) {
  std::string line(200, 'x');
  const std::vector<size_t> blanks = {0, 1, 62, 63, 64, 65, 127, 128, 150, 199};
  for (size_t i : blanks) line[i] = ' ';
  // Only len bytes of the line are copied and the rest of buf stays zero, so blanks at or past len
  // must not be reported; for len 65 the expected list is {0, 1, 62, 63, 64}.
  for (const size_t len : {size_t{0}, size_t{1}, size_t{63}, size_t{64}, size_t{65}, size_t{128}, size_t{200}}) {
    SCOPED_TRACE(len);
    std::vector<char> buf(len + detail::kLinePad, '\0');
    std::memcpy(buf.data(), line.data(), len);
    const char* e = buf.data() + len;
    detail::LineBlanks lb(buf.data(), e);
    std::vector<size_t> got;
    // Next yields blank addresses in rising order and returns e once they run out; the offsets
    // from the buffer start are collected.
    for (const char* t = lb.Next(); t != e; t = lb.Next()) got.push_back(static_cast<size_t>(t - buf.data()));
    std::vector<size_t> want;
    for (size_t i : blanks) {
      if (i < len) want.push_back(i);
    }
    EXPECT_EQ(got, want);
    EXPECT_EQ(lb.Next(), e);  // the end stays the end
  }
}

TEST(SatLineTest, PlainDecimalAgreesWithParseDecimal) {
  // A plain field must give ParseDecimal's value; anything ParseDecimal refuses must be left
  // to the exact decoder. A 19-digit field in range may go either way.
  const std::string fields[] = {
      // clang-format off
      "0", "-0", "+0", "+5", "-5", "7", "12345678", "-12345678", "123456789", "-123456789",
      "1234567890123456", "-1234567890123456", "12345678901234567", "-12345678901234567",
      "123456789012345678", "-999999999999999999", "1234567890123456789", "-9223372036854775808",
      "9999999999999999999", "00000000000000000001", "-", "+", "--1", "+-1", "1-", "12a4", "1.5",
      "a", "&", "3&", "1\t2", "\x80", std::string("1\0" "2", 3),
      // clang-format on
  };
  for (const auto& f : fields) {
    SCOPED_TRACE(f);
    for (const bool lineEnd : {true, false}) {
      // The field ends the line (padding after it) or a blank and more text follow.
      std::string text = f + (lineEnd ? "" : " 987654321987654321");
      // Both layouts hand PlainDecimal the same field end; only the bytes after it differ, zero
      // padding or a blank and more digits.
      std::vector<char> buf(text.size() + detail::kLinePad, '\0');
      std::copy(text.begin(), text.end(), buf.begin());
      uint64_t got = 0;
      // PlainDecimal gets the field's end, not the text's, so with lineEnd false it must stop at
      // the field's end even though digits follow the blank.
      const bool plain = detail::PlainDecimal(buf.data(), buf.data() + f.size(), got);
      const auto want = detail::ParseDecimal(f);
      if (plain) {
        ASSERT_TRUE(want.has_value());
        // The value comes back as raw 64-bit bits, so a field such as "-5" must give the two's
        // complement bits of -5.
        EXPECT_EQ(static_cast<int64_t>(got), *want);
      } else if (want.has_value()) {
        // A refusal of a field ParseDecimal accepts is allowed only for fields longer than 18
        // bytes, such as the 19-byte "-999999999999999999" or the 20-byte "00000000000000000001".
        EXPECT_GT(f.size(), 18u) << "a plain field went to the slow path";
      }
    }
  }
}

// The satellite-line decoder against field-by-field decoding: the line cut at every single
// blank into at most n + 1 parts, each field through DiffRecord::Decode, then the flags.
struct RefField {
  // Decoder state of one field, kept across lines so arcs and differences carry from epoch to
  // epoch.
  detail::DiffRecord d;
  // LLI and SS start blank and keep their last value while the flags part leaves them untouched.
  char lli = ' ';
  char ss = ' ';
};

// Splits at each single blank: with n = 3, "1  1" gives fields "1", "" and "1". Once a field ends
// the line, later fields are only marked missing. Returns the error text of the first field Decode
// refuses, leaving later fields unchanged, or nullopt.
std::optional<std::string> refDecode(std::vector<RefField>& fs, std::string_view line) {
  const size_t n = fs.size();
  size_t pos = 0;
  bool more = true;
  for (size_t l = 0; l < n; ++l) {
    if (!more) {
      fs[l].d.missing = true;
      continue;
    }
    const size_t sp = line.find(' ', pos);
    const std::string_view field = sp == std::string_view::npos ? line.substr(pos) : line.substr(pos, sp - pos);
    if (sp == std::string_view::npos) {
      more = false;
    } else {
      pos = sp + 1;
    }
    if (auto st = fs[l].d.Decode(field); !st) return st.error().What();
  }
  // Flags are read only when a blank followed the last field; the rest of the line gives two bytes
  // per field, LLI then SS, a blank keeping the old flag, '&' clearing it, and bytes past 2n
  // ignored.
  if (more) {
    const std::string_view flags = line.substr(pos);
    for (size_t i = 0; i < std::min(flags.size(), 2 * n); ++i) {
      if (flags[i] == ' ') continue;
      // Odd places are SS and even places LLI of field i / 2: place 5 is the SS of field 2.
      char& dst = (i & 1) ? fs[i / 2].ss : fs[i / 2].lli;
      dst = flags[i] == '&' ? ' ' : flags[i];
    }
  }
  return std::nullopt;
}

using testutil::HeaderText;

TEST(SatLineTest, LinesDecodeLikeFieldByField) {
  constexpr size_t kCodes = 8;
  const std::string d18 = "123456789012345678";
  struct Case {
    const char* name;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"arcs and differences of every width",
       {"3&1000 3&-2000 3&3 3&4 3&5 3&6 3&7 3&8 1 2 3 4",
        "1 -12 123 -1234 12345678 -123456789 1234567890123456 -12345678901234567",
        d18 + " -" + d18 + " 0 -0 +0 +5 007 -00000000000000000000001"}},
      {"19 digits in range", {"3&1 3&1", "1234567890123456789 -9223372036854775808"}},
      {"19 digits out of range", {"3&1 3&1 3&1", "5 9999999999999999999 6"}},
      {"arc values of 18 and 19 digits", {"3&" + d18 + " 3&-1234567890123456789 3&99999999999999999999"}},
      {"lone minus", {"3&1 3&2 3&3", "1 - 3"}},
      {"lone plus at the line end", {"3&1 3&2", "1 +"}},
      {"arc start without value at the line end", {"3&1 3&2", "1 3&"}},
      {"arc start without value before a blank", {"3&1 3&2", "3& 1"}},
      {"arc start with a sign only", {"3&1 3&2", "3&- 1"}},
      {"arc order not a digit", {"3&1 3&2", "1 x&5"}},
      {"ampersand first", {"3&1 3&2", "&5 1"}},
      {"letters", {"3&1 3&2 3&3", "12a4 1 1"}},
      {"decimal point", {"3&1 3&2", "1.5 1"}},
      {"tab inside a field", {"3&1 3&2", "1\t2 3"}},
      {"difference before any arc", {"3&1", "1 2"}},
      {"order 0 arc takes no difference", {"0&5 3&1", "1 1"}},
      {"orders 1, 2, 9 and restarts",
       {"1&10 2&20 9&5 4&-7", "1 1 1 1", "2 -2 2 2", "3 3 3 -3", "5&1 5 5 5", "4 1&0 4 4", "1 1 1 1"}},
      {"line ends inside the fields, then after a blank, then empty",
       {"3&1 3&2 3&3 3&4 1234", "5 6", "7 8 ", "", "9 10 11 12 5678"}},
      {"empty fields in between", {"3&1  3&3   3&6", "1  1   1", " 2 2"}},
      {"flags: keep, blank, replace, overflow",
       {"3&1 3&2 3&3 3&4 3&5 3&6 3&7 3&8 1122334455667788", "1 1 1 1 1 1 1 1  &9 &  7 ",
        "1 1 1 1 1 1 1 1 123456789012345678901234567890"}},
      {"long lines across 64-byte windows",
       {"3&" + d18 + " 3&-" + d18 + " 3&" + d18 + " 3&" + d18 + " 3&1 3&2 3&3 3&4",
        "-" + d18 + " " + d18 + " -" + d18 + " " + d18 + " 1234567890123456 1 12345678 -9 0 1 2 3 4 5 6 7",
        "1 1 1 1 1 1 1 -" + d18}},
      {"blanks only", {"3&1 3&2", std::string(100, ' ')}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text;
    auto add = [&](const std::string& l) { text += l + "\n"; };
    // Eight G codes, so each data line is split into kCodes fields, matching the reference.
    add(HeaderText("3.0                 COMPACT RINEX FORMAT", "CRINEX VERS   / TYPE"));
    add(HeaderText("RNX2CRX ver.4.0.7                       01-Jan-21 00:00", "CRINEX PROG / DATE"));
    add(HeaderText("     3.04           OBSERVATION DATA    M", "RINEX VERSION / TYPE"));
    add(HeaderText("G    8 C1C L1C D1C S1C C2W L2W D2W S2W", "SYS / # / OBS TYPES"));
    add(HeaderText("", "END OF HEADER"));
    // One satellite; later epoch records repeat the first one.
    add("> 2021 01 01 00 00  0.0000000  0  1      G01");
    // The first data line follows one empty clock line; each later one follows an empty epoch
    // record, which the comment above has repeat the first, then an empty clock line, so each case
    // line is one epoch.
    for (size_t i = 0; i < c.lines.size(); ++i) {
      if (i > 0) add("");
      add("");
      add(c.lines[i]);
    }

    std::vector<std::string> want;
    std::optional<std::string> wantErr;
    std::vector<RefField> ref(kCodes);
    // A missing field renders as NaN with blank flags, whatever its stored value and flags hold.
    auto render = [](bool missing, int64_t v, char lli, char ss) {
      return missing ? fmt::format("[NaN|  ]") : fmt::format("[{}|{}{}]", v, lli, ss);
    };
    // The reference state carries from line to line as the scanner's does; at the first error it
    // stops, so want holds only the epochs before it.
    for (const auto& l : c.lines) {
      wantErr = refDecode(ref, l);
      if (wantErr) break;
      std::string e;
      for (const auto& f : ref) e += render(f.d.missing, f.d.refData, f.lli, f.ss);
      want.push_back(e);
    }

    utils::MemorySource src(text);
    auto sc = NewScanner(src);
    ASSERT_TRUE(sc.has_value());
    Scanner& s = **sc;
    std::vector<std::string> got;
    while (s.ScanEpoch()) {
      ASSERT_EQ(s.NumSats(), 1u);
      std::string e;
      s.VisitValues(0, [&](bool missing, int64_t v, char lli, char ss) { e += render(missing, v, lli, ss); });
      got.push_back(e);
    }
    EXPECT_EQ(got, want);
    std::vector<std::string> warnings;
    for (const auto& w : s.Warnings) warnings.push_back(w.Msg);
    // A refused line must give exactly one warning, the reference error text behind a fixed
    // prefix, and leave the same error in Err.
    if (wantErr) {
      EXPECT_EQ(warnings, std::vector<std::string>{"failed to scan epoch: " + *wantErr});
      ASSERT_NE(s.Err(), nullptr);
      EXPECT_EQ(s.Err()->What(), *wantErr);
    } else {
      EXPECT_EQ(warnings, std::vector<std::string>{});
      EXPECT_EQ(s.Err(), nullptr);
    }
  }
}

}  // namespace
}  // namespace kavro::crinex
