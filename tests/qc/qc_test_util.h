#pragma once
// Helpers of the quality-check, combination and clock-jump tests: data sets built in code and
// real files of the shared data folder.

#include <cmath>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/types.h"
#include "rinex/obs/obs_merge.h"
#include "support/testdata.h"

namespace kavro::qctest {

/// A satellite "G05" with the given values (no flags); NaN for a blank value.
inline rinex::SatObs Sat(std::string_view prn, const std::vector<double>& values) {
  const common::SatSys sys = common::SatSys::Of(prn);
  const int num = (prn[1] - '0') * 10 + (prn[2] - '0');
  rinex::SatObs s(common::MakePRN(sys, num), sys);
  for (double v : values) s.AddVal(v, 0, 0);
  return s;
}

/// An epoch at t holding sats.
inline rinex::ObsData Epoch(Time t, std::vector<rinex::SatObs> sats) {
  rinex::ObsData e;
  e.TT = t;
  e.Satobss = std::move(sats);
  e.NumSat = static_cast<int>(e.Satobss.size());
  return e;
}

/// Codes from their three-letter texts.
inline std::vector<common::ObsCode> Codes(std::initializer_list<std::string_view> texts) {
  std::vector<common::ObsCode> out;
  for (auto t : texts) out.push_back(common::MakeObsCode(t));
  return out;
}

/// Code lists per system.
inline common::ObsTypes TypesOf(const std::map<common::SatSys, std::vector<common::ObsCode>>& lists) {
  common::ObsTypes t;
  for (const auto& [sys, codes] : lists) t[sys] = codes;
  return t;
}

/// A data set of version 3.04 with the given code lists.
inline rinex::ObsD DataSet(const std::map<common::SatSys, std::vector<common::ObsCode>>& lists) {
  rinex::ObsD obs;
  obs.HeaderData.Version = "3.04";
  obs.HeaderData.ObsTypes = TypesOf(lists);
  return obs;
}

/// 2020-06-25 hh:mm:ss plus ns nanoseconds, GPS time.
inline Time At(int hh, int mm, int ss, int64_t ns = 0) { return Time::Date(2020, 6, 25, hh, mm, ss, ns); }

/// A file of the shared data folder read whole (merged alone); an error when absent.
inline Result<rinex::ObsD> ReadData(const std::string& rel) {
  const auto p = testing::DataFile(rel);
  if (p.empty() || !std::filesystem::exists(p)) return Fail(Error("absent"));
  return rinex::MergeObsFiles({p.string()}, "");
}

/// One satellite line of WriteRinex3: the satellite and its values in the header's code order
/// (NaN: blank).
struct SatLine {
  std::string prn;
  std::vector<double> values;
};

/// Writes a RINEX 3.04 GPS observation file with the codes C1C L1C C2W L2W, the given position
/// and header interval (0: no INTERVAL record) and one epoch per time.
inline void WriteRinex3(const std::filesystem::path& path, const std::vector<Time>& times,
                        const std::vector<std::vector<SatLine>>& epochs, double x, double y, double z,
                        double interval = 0) {
  std::string out;
  auto line = [&out](std::string body, std::string_view label) {
    body.resize(60, ' ');
    out += body;
    out += label;
    out += '\n';
  };
  line("     3.04           OBSERVATION DATA    G", "RINEX VERSION / TYPE");
  line("TEST", "MARKER NAME");
  line(Sprintf("%14.4f%14.4f%14.4f", x, y, z), "APPROX POSITION XYZ");
  line("G    4 C1C L1C C2W L2W", "SYS / # / OBS TYPES");
  if (interval > 0) line(Sprintf("%10.4f", interval), "INTERVAL");
  const Civil c0 = times.front().ToCivil();
  line(Sprintf("  %04d    %02d    %02d    %02d    %02d   %10.7f     GPS", c0.year, c0.month, c0.day, c0.hour, c0.min,
               c0.sec + c0.nsec / 1e9),
       "TIME OF FIRST OBS");
  line("", "END OF HEADER");
  for (size_t e = 0; e < times.size(); ++e) {
    const Civil c = times[e].ToCivil();
    out += Sprintf("> %04d %02d %02d %02d %02d%11.7f  0%3d\n", c.year, c.month, c.day, c.hour, c.min,
                   c.sec + c.nsec / 1e9, epochs[e].size());
    for (const SatLine& s : epochs[e]) {
      out += s.prn;
      for (double v : s.values) out += std::isnan(v) ? std::string(16, ' ') : Sprintf("%14.3f  ", v);
      out += '\n';
    }
  }
  testing::WriteFileText(path, out);
}

/// A RINEX 3.04 GPS navigation file with one healthy record per (satellite, Toc = Toe): a
/// plausible near-circular orbit of a GPS satellite (not any real one's), enough for finite
/// positions and elevations near the record's epoch.
inline std::string GpsNavText(const std::vector<std::pair<std::string, Time>>& records) {
  std::string out;
  out += "     3.04           N: GNSS NAV DATA    G: GPS              RINEX VERSION / TYPE\n";
  out += "                                                            END OF HEADER\n";
  auto d = [](double v) { return Sprintf("%19.12E", v); };
  const Time gpsStart = Time::Date(1980, 1, 6, 0, 0, 0, 0);
  for (const auto& [sat, toc] : records) {
    const Civil c = toc.ToCivil();
    const int64_t secs = toc.Sub(gpsStart) / kSecond;
    const double week = static_cast<double>(secs / 604800), sow = static_cast<double>(secs % 604800);
    out += Sprintf("%s %04d %02d %02d %02d %02d %02d", sat, c.year, c.month, c.day, c.hour, c.min, c.sec) + d(1e-5) +
           d(0) + d(0) + "\n";
    out += "    " + d(10) + d(0) + d(4.5e-9) + d(0.5) + "\n";   // IODE Crs Delta n M0
    out += "    " + d(0) + d(0.01) + d(0) + d(5153.7) + "\n";   // Cuc e Cus sqrt(A)
    out += "    " + d(sow) + d(0) + d(1.0) + d(0) + "\n";       // Toe Cic OMEGA0 Cis
    out += "    " + d(0.96) + d(0) + d(0.3) + d(-8e-9) + "\n";  // i0 Crc omega OMEGA DOT
    out += "    " + d(0) + d(1) + d(week) + d(0) + "\n";        // IDOT codes week L2P
    out += "    " + d(2) + d(0) + d(0) + d(10) + "\n";          // accuracy health TGD IODC
    out += "    " + d(sow) + d(4) + "\n";                       // transmission time, fit
  }
  return out;
}

}  // namespace kavro::qctest
