/*
 * Test helpers that read files through the decompressing input layer, decode a whole Compact RINEX
 * text, and rebuild the same rendering from a plain RINEX twin so both can be compared line by
 * line. DecodeText drives the scanner through the header and then each epoch. PlainDataLines first
 * walks the plain header for observation counts and then its epochs. Both sides pass each epoch
 * through epochLine, so time, satellite list and clock text take one shared form, and FormatFixed
 * gives both the expander's number layout. Warnings are copied out of the scanner after each step
 * and then reset, so none is collected twice.
 */
#include "crinex_test_util.h"

#include <cmath>
#include <sstream>

#include <fmt/format.h>

#include "common/gtime.h"
#include "utils/compressed_reader.h"
#include "utils/tar_reader.h"

namespace kavro::crinex::testutil {

namespace {

// Trailing blanks and carriage returns are dropped so that padded and unpadded lines compare
// equal; an empty string stays empty.
std::string rtrim(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\r')) s.pop_back();
  return s;
}

// A final line without '\n' is still kept, and a trailing '\n' adds no empty line, because
// std::getline stops at end of input.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string l;
  while (std::getline(in, l)) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    out.push_back(l);
  }
  return out;
}

// An empty string is returned when pos lies past the end; substr shortens the field on short
// lines.
std::string field(const std::string& s, size_t pos, size_t n) { return pos >= s.size() ? "" : s.substr(pos, n); }

// Every blank is removed, not only the outer ones, so " 1 2" reads as 12; an all-blank field reads
// as 0, and other text makes std::stoll throw.
int64_t toInt(const std::string& s) {
  std::string t;
  for (char c : s) {
    if (c != ' ') t += c;
  }
  return t.empty() ? 0 : std::stoll(t);
}

// "ss.sssssss" → seconds and nanoseconds.
void seconds(const std::string& s, int64_t& sec, int64_t& ns) {
  // Example: "30.1234567" gives sec 30, and the fraction "1234567" padded to "123456700" gives ns
  // 123456700. Without a dot, ns is 0; resize also cuts digits past nanoseconds.
  const auto dot = s.find('.');
  sec = toInt(s.substr(0, dot));
  ns = 0;
  if (dot != std::string::npos) {
    std::string f = s.substr(dot + 1);
    while (!f.empty() && f.back() == ' ') f.pop_back();
    f.resize(9, '0');
    ns = toInt(f);
  }
}

// The normalised epoch line both sides render: time, satellites and clock text.
std::string epochLine(const Time& t, const std::vector<std::string>& sats, const std::string& clock) {
  // The satellite ids are joined with no separator, e.g. "> <time> |G01R02| clk=", so each id must
  // already be three characters wide.
  std::string s = "> " + t.String() + " |";
  for (const auto& id : sats) s += id;
  s += "| clk=" + clock;
  return s;
}

// Only spaces are stripped; an all-blank string gives "".
std::string trimBoth(const std::string& s) {
  size_t b = s.find_first_not_of(' ');
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

}  // namespace

namespace {

// Reads in 64 KiB chunks until a failed or zero-byte read; a read error just ends the loop with
// what was gathered.
std::string drain(utils::ByteSource& src) {
  std::string out;
  char buf[1 << 16];
  for (;;) {
    auto r = src.Read(buf, sizeof buf);
    if (!r || *r == 0) break;
    out.append(buf, *r);
  }
  return out;
}

}  // namespace

// A failure to open or to start the decompressor returns "", the same as an empty file.
std::string ReadAll(const std::filesystem::path& p) {
  auto file = utils::FileSource::Open(p.string());
  if (!file) return {};
  auto reader = utils::NewCompressedFileReader(**file);
  if (!reader) return {};
  return drain(**reader);
}

// Only entries with typeflag '0' (regular files) are kept; the first failing Next() ends the walk.
std::vector<std::pair<std::string, std::string>> TarMembers(const std::filesystem::path& p) {
  std::vector<std::pair<std::string, std::string>> out;
  auto file = utils::FileSource::Open(p.string());
  if (!file) return out;
  auto tar = utils::NewTarFileReader(**file);
  if (!tar) return out;
  for (;;) {
    auto h = (*tar)->Next();
    if (!h) break;
    if (h->Typeflag == '0') out.emplace_back(h->Name, drain((*tar)->Member()));
  }
  return out;
}

// Example: v = -123, decimals 3, width 6: scale 1000, a = 123, ip 0, fp 123 gives "-.123", padded
// to " -.123". The unsigned negation also covers INT64_MIN, and text longer than width is not cut.
std::string FormatFixed(int64_t v, int decimals, int width) {
  int64_t scale = 1;
  for (int i = 0; i < decimals; ++i) scale *= 10;
  const bool neg = v < 0;
  const uint64_t a = neg ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  const uint64_t ip = a / static_cast<uint64_t>(scale), fp = a % static_cast<uint64_t>(scale);
  std::string s = neg ? "-" : "";
  if (ip != 0) s += std::to_string(ip);
  s += fmt::format(".{:0{}}", fp, decimals);
  return fmt::format("{:>{}}", s, width);
}

// When the scanner cannot be created, only err is set. Header warnings are kept even when
// ParseHeader fails.
Decoded DecodeText(const std::string& crx, bool render) {
  Decoded d;
  utils::MemorySource src(crx);
  auto sc = NewScanner(src);
  if (!sc) {
    d.err = sc.error();
    return d;
  }
  Scanner& s = **sc;
  d.version = s.Version();
  auto st = s.ParseHeader();
  for (const auto& w : s.Warnings) d.warnings.push_back(w);
  s.Warnings.Reset();
  if (!st) {
    d.err = st.error();
    return d;
  }
  d.header = s.Header();
  // Version "1.0" selects the RINEX 2 layout: no satellite id on data lines, five values per line,
  // and a clock with 9 decimals instead of 12.
  const bool v1 = s.Version() == "1.0";
  while (s.ScanEpoch()) {
    ++d.epochs;
    // Without render, only the epoch count and the warnings are recorded.
    if (!render) {
      size_t n = 0;
      for (const auto& so : s.Data()) n += so.ObsData.size();
      (void)n;
      for (const auto& w : s.Warnings) d.warnings.push_back(w);
      s.Warnings.Reset();
      continue;
    }
    std::vector<std::string> sats(s.SatList().begin(), s.SatList().end());
    const double clk = s.ClockOffset();
    std::string clock;
    // A NaN clock leaves the clock text empty. Example for 1.0: 0.000123456 × 1e9 rounds to
    // 123456, which formats as ".000123456" right-aligned in 15 and then trimmed.
    if (!std::isnan(clk)) clock = trimBoth(FormatFixed(std::llround(clk * (v1 ? 1e9 : 1e12)), v1 ? 9 : 12, 15));
    d.lines.push_back(epochLine(s.Epoch(), sats, clock));
    for (const auto& so : s.Data()) {
      std::string line = v1 ? "" : so.SatId;
      for (size_t i = 0; i < so.ObsData.size(); ++i) {
        // In 1.0, values 0 to 4 go on the first line and values 5 to 9 on the next, and so on.
        if (v1 && i > 0 && i % 5 == 0) {
          d.lines.push_back(rtrim(line));
          line.clear();
        }
        const auto& o = so.ObsData[i];
        // Each value takes 16 columns: 14 for the number with three decimals, then LLI and SS.
        // Example: 25194628.789 becomes 25194628789, rendered as "25194628.789". A missing value
        // is 14 blanks.
        line += std::isnan(o.Data) ? std::string(14, ' ') : FormatFixed(std::llround(o.Data * 1000), 3, 14);
        line += o.LLI;
        line += o.SS;
      }
      // In 1.0 a satellite without values produces no line; in 3.x it always produces a line
      // holding at least its id.
      if (!v1 || !so.ObsData.empty()) d.lines.push_back(rtrim(line));
    }
    for (const auto& w : s.Warnings) d.warnings.push_back(w);
    s.Warnings.Reset();
  }
  // This picks up the warnings raised by the final ScanEpoch call that ended the loop.
  for (const auto& w : s.Warnings) d.warnings.push_back(w);
  if (s.Err()) d.err = *s.Err();
  return d;
}

// The label starts at column 60. Without an END OF HEADER line, the whole text is returned.
std::string PlainHeader(const std::string& rnx) {
  std::string h;
  for (const auto& l : splitLines(rnx)) {
    h += l + "\n";
    if (l.size() > 60 && l.substr(60).starts_with("END OF HEADER")) break;
  }
  return h;
}

// The header pass records observation counts until END OF HEADER. The data pass then renders each
// epoch as epochLine followed by its data lines, to match DecodeText.
std::vector<std::string> PlainDataLines(const std::string& rnx, bool rinex2) {
  const auto all = splitLines(rnx);
  size_t i = 0;
  int nTypes2 = 0;
  std::map<char, int> nTypes3;
  char lastSys = 0;
  for (; i < all.size(); ++i) {
    const std::string& l = all[i];
    const std::string label = field(l, 60, 20);
    if (label.starts_with("# / TYPES OF OBSERV") && trimBoth(field(l, 0, 6)) != "")
      nTypes2 = static_cast<int>(toInt(field(l, 0, 6)));
    // Continuation lines start with a blank and are skipped, so only the first line of each system
    // sets its count, read from columns 3 to 5.
    if (label.starts_with("SYS / # / OBS TYPES") && l[0] != ' ') {
      lastSys = l[0];
      nTypes3[lastSys] = static_cast<int>(toInt(field(l, 3, 3)));
    }
    // i is advanced past END OF HEADER so that the data loop starts on the first epoch.
    if (label.starts_with("END OF HEADER")) {
      ++i;
      break;
    }
  }
  std::vector<std::string> out;
  while (i < all.size()) {
    const std::string& l = all[i];
    if (rinex2) {
      const int flag = static_cast<int>(toInt(field(l, 28, 1)));
      const int n = static_cast<int>(toInt(field(l, 29, 3)));
      // Event records (flag 2 and above) are skipped: the epoch line and the n special lines that
      // follow it.
      if (flag >= 2) {
        i += 1 + static_cast<size_t>(n);
        continue;
      }
      // Two-digit years below 80 map to 20xx and the rest to 19xx: 79 gives 2079, 80 gives 1980.
      int64_t yy = toInt(field(l, 1, 2)), sec, ns;
      seconds(field(l, 15, 11), sec, ns);
      const Time t = Time::Date(yy < 80 ? 2000 + yy : 1900 + yy, toInt(field(l, 4, 2)), toInt(field(l, 7, 2)),
                                toInt(field(l, 10, 2)), toInt(field(l, 13, 2)), sec, ns);
      std::vector<std::string> sats;
      const std::string clock = trimBoth(field(l, 68, 12));
      size_t li = i;
      for (int k = 0; k < n; ++k) {
        // Twelve ids fit on each epoch line, and further ids go to continuation lines. Example: n
        // = 26 uses lines i, i+1 and i+2, read at columns 32 + 3·(k mod 12).
        if (k > 0 && k % 12 == 0) ++li;
        std::string id = field(all[li], 32 + 3 * static_cast<size_t>(k % 12), 3);
        // Ids cut short at the line end are padded to three characters, matching the width the
        // scanner hands out.
        id.resize(3, ' ');
        sats.push_back(id);
      }
      out.push_back(epochLine(t, sats, clock));
      i = li + 1;
      // Lines per satellite is ceil(nTypes2/5): 12 types give 3 lines. Copying stops early at the
      // end of the text.
      const int per = (nTypes2 + 4) / 5;
      for (int k = 0; k < n * per && i < all.size(); ++k) out.push_back(rtrim(all[i++]));
    } else {
      // Lines outside an epoch that do not start with '>' are skipped.
      if (l.empty() || l[0] != '>') {
        ++i;
        continue;
      }
      const int flag = static_cast<int>(toInt(field(l, 31, 1)));
      const int n = static_cast<int>(toInt(field(l, 32, 3)));
      if (flag >= 2) {
        i += 1 + static_cast<size_t>(n);
        continue;
      }
      int64_t sec, ns;
      seconds(field(l, 19, 11), sec, ns);
      const Time t = Time::Date(toInt(field(l, 2, 4)), toInt(field(l, 7, 2)), toInt(field(l, 10, 2)),
                                toInt(field(l, 13, 2)), toInt(field(l, 16, 2)), sec, ns);
      // The 3.x clock field spans columns 41 to 55.
      const std::string clock = trimBoth(field(l, 41, 15));
      std::vector<std::string> sats;
      std::vector<std::string> obs;
      ++i;
      // Each of the next n lines is one satellite, with its id in columns 0 to 2.
      for (int k = 0; k < n && i < all.size(); ++k, ++i) {
        sats.push_back(field(all[i], 0, 3));
        obs.push_back(rtrim(all[i]));
      }
      out.push_back(epochLine(t, sats, clock));
      out.insert(out.end(), obs.begin(), obs.end());
    }
  }
  return out;
}

}  // namespace kavro::crinex::testutil
