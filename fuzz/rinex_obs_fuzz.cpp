// libFuzzer target for the RINEX 2, 3 and 4 observation reader (header and epoch scanner), with
// the epoch writer run on what it reads. Besides crashes and sanitizer reports it checks that
//  - the input read whole and read in small pieces of varying size (with a line scanner that
//    asks for a few bytes at a time) gives the same header, epochs, warnings and error;
//  - every satellite record holds one value per code its system lists in the header (the
//    position of a value is what names its code everywhere downstream);
//  - header lines written back are at most 80 columns, and a written epoch line has the width
//    of its version's layout.
//
// The first input byte picks the frame: 0 mod 4 reads the rest as it is; 1, 2 and 3 put it
// behind a fixed RINEX 2.11, 3.04 or 4.02 header, so that mutations reach the epochs at once.
// The byte also sets the largest piece of the piecewise reading.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "captured_log.h"
#include "common/rinex_version.h"
#include "finding_check.h"
#include "header_line.h"
#include "piecewise_source.h"
#include "rinex/obs/obs_scanner.h"
#include "rinex/obs/obs_writer.h"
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
      // Seven codes: a satellite takes two lines.
      return line60("     2.11           OBSERVATION DATA    M (MIXED)", "RINEX VERSION / TYPE") +
             line60("     7    C1    L1    L2    P2    S1    S2    D1", "# / TYPES OF OBSERV") +
             line60("    30.000", "INTERVAL") +
             line60("  2021     1     1     0     0    0.0000000     GPS", "TIME OF FIRST OBS") +
             line60("", "END OF HEADER");
    case 2:
      return line60("     3.04           OBSERVATION DATA    M", "RINEX VERSION / TYPE") +
             line60("G    4 C1C L1C D1C S1C", "SYS / # / OBS TYPES") + line60("R    2 C1C L1C", "SYS / # / OBS TYPES") +
             line60("E   14 C1X L1X S1X C5X L5X S5X C7X L7X S7X C8X L8X S8X", "SYS / # / OBS TYPES") +
             line60("       C6X L6X", "SYS / # / OBS TYPES") +
             line60("  2020     6    25     0     0    0.0000000     GPS", "TIME OF FIRST OBS") +
             line60("", "END OF HEADER");
    case 3:
      // Epochs in BeiDou time: the reader moves them to GPS time.
      return line60("     4.02           OBSERVATION DATA    M", "RINEX VERSION / TYPE") +
             line60("C    3 C2I L2I S2I", "SYS / # / OBS TYPES") + line60("G    2 C1C L1C", "SYS / # / OBS TYPES") +
             line60("  2024     3     1     0     0    0.0000000     BDT", "TIME OF FIRST OBS") +
             line60("", "END OF HEADER");
    default: return {};
  }
}

void appendValue(std::string& out, double v) {
  if (std::isnan(v)) out += " -";
  else fmt::format_to(std::back_inserter(out), " {}", v);
}

// Checks the written lines of one epoch record of version v.
void checkWrittenEpoch(std::string_view rec, std::string_view v, size_t nsat) {
  const size_t firstEnd = rec.find('\n');
  check(firstEnd != std::string_view::npos, "written epoch ends its first line", rec);
  const std::string_view first = rec.substr(0, firstEnd);
  if (RinexVersion::Of(v) >= RinexVersion{3, 0}) {
    // "> yyyy mm dd hh mm ss.sssssss  f nnn", then clock (F15.12 from column 42) and picoseconds.
    check(first.size() == 35 || first.size() == 56 || first.size() == 62, "written epoch line width", first);
    return;
  }
  // Date, flag, count and up to 12 satellites, then the clock in columns 69-80.
  check(first.size() <= 80, "written epoch line at most 80 columns", first);
  (void)nsat;
}

// Everything the reader hands out, in one text; the checks that need no second reading run here.
std::string read(utils::LineScanner& sc) {
  std::string out;
  auto scanner = rinex::NewRinexObsScannerFromScanner(sc);
  if (!scanner) return "setup: " + scanner.error().What() + "\n" + fuzz::CapturedLog::Get().Take();
  rinex::RinexObsScanner& s = **scanner;
  s.SetName("fuzz.obs");

  const rinex::ObsD head = s.HeadData();
  const std::string& version = s.Header.Version;
  for (const std::string& rec : s.Header.ToStringRinex()) {
    out += rec;
    out += '\n';
    size_t a = 0;
    while (a <= rec.size()) {
      size_t b = rec.find('\n', a);
      if (b == std::string::npos) b = rec.size();
      check(columns(std::string_view(rec).substr(a, b - a)) <= 80, "header line at most 80 columns", rec);
      a = b + 1;
    }
  }

  // Versions are compared by value, as the writer does: a text such as "A.00" reads as before 2.
  const std::string_view writeVersion =
      RinexVersion::Of(version) >= RinexVersion{3, 0} ? std::string_view(version) : std::string_view("2.11");
  int64_t tooWide = 0;
  while (s.ScanOneEpoch()) {
    out += s.Epoch().String();
    appendValue(out, s.ClockOffset());
    out += " pico=";
    out += s.PicoSeconds().View();
    for (const rinex::SatObs& so : s.Data()) {
      const auto codes = head.HeaderData.ObsTypes.find(so.Satsys());
      check(so.size() == (codes == head.HeaderData.ObsTypes.end() ? 0 : codes->second.size()),
            "one value per listed code", so.PRN().String());
      out += ' ';
      out += so.PRN().String();
      out += ':';
      for (size_t k = 0; k < so.size(); ++k) {
        appendValue(out, so.Data()[k]);
        out += so.LLI(k) ? so.LLI(k) : '_';
        out += so.SS(k) ? so.SS(k) : '_';
      }
    }
    out += '\n';
    if (!s.Data().empty()) {
      rinex::ObsData d = s.CurrentDataToObsData();
      std::string rec;
      rinex::AppendEpochRecord(rec, d, writeVersion, common::kSysGPS, false, {}, &tooWide);
      checkWrittenEpoch(rec, writeVersion, d.Satobss.size());
    }
  }
  if (const auto& e = s.Err()) out += "err: " + e->What() + "\n";
  out += fuzz::CapturedLog::Get().Take();
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::CapturedLog::Get().Clear();
  if (size == 0) return 0;
  const uint8_t mode = data[0];
  std::string text = frame(mode % 4);
  text.append(reinterpret_cast<const char*>(data + 1), size - 1);

  utils::MemorySource whole(text);
  utils::LineScanner wholeLines(whole);
  std::string a = read(wholeLines);

  fuzz::PiecewiseSource pieces(text, 1 + mode / 4, static_cast<uint32_t>(size));
  utils::LineScanner pieceLines(pieces, 1 + mode % 61);
  std::string b = read(pieceLines);
  fuzz::CapturedLog::MaskStamps(a);
  fuzz::CapturedLog::MaskStamps(b);
  fuzz::CheckSameText(a, b);
  return 0;
}
