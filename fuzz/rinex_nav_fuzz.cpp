// libFuzzer target for the RINEX 2, 3 and 4 navigation reader (header, record loops, every
// record layout), with what the commands do next to the records it reads: the index, the
// duplicate removal and sort, the orbit at each record's own epoch, and the record writers of
// versions 2, 3 and 4. Besides crashes and sanitizer reports it checks that
//  - the input read whole and read in small pieces of varying size (with a line scanner that
//    asks for a few bytes at a time) gives the same header, records, warnings and error;
//  - every written record line is at most 80 columns (a value too wide for its field must
//    not shift the line).
//
// The first input byte picks the frame: 0 mod 5 reads the rest as it is; 1 to 4 put it behind
// a fixed header (2.11 GPS, 2.11 GLONASS, 3.05 mixed, 4.02 mixed), so that mutations reach
// the records at once. The byte also sets the largest piece of the piecewise reading.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "captured_log.h"
#include "finding_check.h"
#include "header_line.h"
#include "piecewise_source.h"
#include "rinex/nav/ephemeris.h"
#include "rinex/nav/nav_reader.h"
#include "same_text.h"
#include "utils/byte_source.h"
#include "utils/line_scanner.h"

namespace {

using kavro::fuzz::check;
using kavro::fuzz::columns;

using namespace kavro;

using kavro::fuzz::line60;

std::string frame(int kind) {
  switch (kind) {
    case 1:
      return line60("     2.11           N: GPS NAV DATA", "RINEX VERSION / TYPE") +
             line60("    0.1676D-07  0.2235D-07 -0.1192D-06 -0.1192D-06", "ION ALPHA") +
             line60("    0.1208D+06  0.1310D+06 -0.1310D+06 -0.1966D+06", "ION BETA") +
             line60("    0.133179128170D-06 0.107469588780D-12   552960     1025", "DELTA-UTC: A0,A1,T,W") +
             line60("    18", "LEAP SECONDS") + line60("", "END OF HEADER");
    case 2:
      return line60("     2.11           G: GLONASS NAV DATA", "RINEX VERSION / TYPE") +
             line60("    18", "LEAP SECONDS") + line60("", "END OF HEADER");
    case 3:
      return line60("     3.05           N: GNSS NAV DATA    M: MIXED", "RINEX VERSION / TYPE") +
             line60("GPUT  0.2793967723E-08 0.000000000E+00 147456 1395   G10  2", "TIME SYSTEM CORR") +
             line60("    18    18  2185     7", "LEAP SECONDS") + line60("", "END OF HEADER");
    case 4:
      return line60("     4.02           NAVIGATION DATA     M", "RINEX VERSION / TYPE") +
             line60("    18    18  2185     7", "LEAP SECONDS") + line60("", "END OF HEADER");
    default: return {};
  }
}

void checkLines(std::string_view text) {
  size_t a = 0;
  while (a < text.size()) {
    size_t b = text.find('\n', a);
    if (b == std::string_view::npos) b = text.size();
    check(columns(text.substr(a, b - a)) <= 80, "written line at most 80 columns", text.substr(a, b - a));
    a = b + 1;
  }
}

// Everything the reader hands out, in one text.
std::string read(utils::LineScanner& sc, rinex::Ephemeris& eph) {
  std::string out;
  const Status st = rinex::parseNavFile(sc, eph, "fuzz.nav");
  for (const std::string& h : eph.Header) {
    out += h;
    out += '\n';
  }
  for (const auto& r : eph.Data) {
    out += r->GetPRN().String() + " " + r->GetToc().String() + "\n";
    out += r->ToString(eph.HeaderData.Version);
  }
  for (const auto& r : eph.STO) out += rinex::ToString(r);
  for (const auto& r : eph.EOP) out += rinex::ToString(r);
  for (const auto& r : eph.ION) out += rinex::ToString(r);
  if (!st) out += "err: " + st.error().What() + "\n";
  out += fuzz::CapturedLog::Get().Take();
  return out;
}

// What the commands do with the records after reading them.
void use(rinex::Ephemeris& eph) {
  eph.SetFCN();
  eph.SetPRNList();
  eph.SetSatIndex();
  for (const auto& r : eph.Data) {
    (void)r->SatXYZ(r->GetToe());
    (void)eph.XYZ(r->GetPRN(), r->GetToc());
    for (const char* v : {"2.11", "3.05", "4.02"}) checkLines(r->ToString(v));
  }
  for (const auto& r : eph.STO) checkLines(rinex::ToString(r));
  for (const auto& r : eph.EOP) checkLines(rinex::ToString(r));
  for (const auto& r : eph.ION) checkLines(rinex::ToString(r));
  eph.DeleteDuplNav();
  eph.Sort();
  (void)eph.CheckSatSys();
  (void)eph.TimeWindow();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::CapturedLog::Get().Clear();
  if (size == 0) return 0;
  const uint8_t mode = data[0];
  std::string text = frame(mode % 5);
  text.append(reinterpret_cast<const char*>(data + 1), size - 1);

  utils::MemorySource whole(text);
  utils::LineScanner wholeLines(whole);
  rinex::Ephemeris a;
  std::string ta = read(wholeLines, a);

  fuzz::PiecewiseSource pieces(text, 1 + mode / 5, static_cast<uint32_t>(size));
  utils::LineScanner pieceLines(pieces, 1 + mode % 61);
  rinex::Ephemeris b;
  std::string tb = read(pieceLines, b);
  fuzz::CapturedLog::MaskStamps(ta);
  fuzz::CapturedLog::MaskStamps(tb);
  fuzz::CheckSameText(ta, tb);

  use(a);
  fuzz::CapturedLog::Get().Clear();
  return 0;
}
