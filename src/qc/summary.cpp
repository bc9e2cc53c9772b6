// The quality-check summary: files, station, time span, counts against the expected numbers,
// observations per satellite and code, the slip-detection settings, and per satellite and
// system the multipath spreads with the slip and value counts.

#include <cmath>

#include "common/log.h"
#include "common/time_text.h"
#include "qc/quality_check.h"
#include "utils/output_target.h"

namespace kavro::qc {
namespace {

// Every section heading of the summary is framed by this rule, and the sections are also separated
// by it.
constexpr std::string_view kRule = "# ------------------------------------------\n";

// Pads the label to 25 columns so these lines align with the lines that call Sprintf("%-25s: ...")
// directly.
void labelled(std::string& out, std::string_view label, std::string_view value) {
  out += Sprintf("%-25s: %s\n", label, value);
}

// The heading printed above each system's table of observation counts; a letter not listed here
// falls to the default heading.
std::string_view systemTitle(common::SatSys s) {
  switch (s.Char()) {
    case 'G': return "# GPS";
    case 'R': return "# GLONASS";
    case 'E': return "# Galileo";
    case 'J': return "# QZSS";
    case 'C': return "# Beidou";
    case 'S': return "# SBAS";
    case 'I': return "# NavIC/IRNSS";
    default: return "# unknown space viecle";
  }
}

// A spread as the report shows it: "----" when it is 0 or not defined.
std::string spread(double v) { return (v == 0 || std::isnan(v)) ? "----" : Sprintf("%8.4f", v); }

// The pairs array alternates slips and values, giving six "slips / values" columns in the order
// MP1, MP2, MP5, GF, MW, IOD(L1). Each spread goes through spread(), so a 0 or NaN prints as
// "----".
std::string reportRow(std::string_view name, double s1, double s2, double s5, const int64_t (&pairs)[12]) {
  return Sprintf("%5s, %8s, %8s, %8s, %5d / %5d, %5d / %5d, %5d / %5d, %5d / %5d, %5d / %5d, %5d / %5d\n", name,
                 spread(s1), spread(s2), spread(s5), pairs[0], pairs[1], pairs[2], pairs[3], pairs[4], pairs[5],
                 pairs[6], pairs[7], pairs[8], pairs[9], pairs[10], pairs[11]);
}

// The systems of the satellites, in order of first appearance.
std::vector<common::SatSys> systemsOf(const std::vector<common::PRN>& prns) {
  // The linear search keeps first-appearance order, and that order decides the order of every
  // per-system section of the summary.
  std::vector<common::SatSys> out;
  for (const auto& p : prns) {
    if (std::find(out.begin(), out.end(), p.Sys) == out.end()) out.push_back(p.Sys);
  }
  return out;
}

}  // namespace

// Pools the per-satellite deviations by weighting each variance by its value count: sqrt(Σ n·sd² /
// Σ n). For example, 0.2 m over 100 values and 0.4 m over 300 values give sqrt((4 + 48) / 400) ≈
// 0.361 m.
std::array<std::map<common::SatSys, double>, 3> QualityData::calcMeanStdMP() const {
  struct Sum {
    double s[3] = {0, 0, 0};
    double n[3] = {0, 0, 0};
    bool mp1 = false;
  };
  std::map<common::SatSys, Sum> sums;
  for (const auto& [prn, si] : CycleSlips) {
    Sum& sum = sums[prn.Sys];
    const double sd[3] = {si.StdMP1, si.StdMP2, si.StdMP5};
    const int num[3] = {si.NumMP1, si.NumMP2, si.NumMP5};
    for (int k = 0; k < 3; ++k) {
      // A NaN deviation adds to neither the sum nor the count.
      if (std::isnan(sd[k])) continue;
      sum.s[k] += num[k] * sd[k] * sd[k];
      sum.n[k] += num[k];
      if (k == 0) sum.mp1 = true;
    }
  }
  std::array<std::map<common::SatSys, double>, 3> out;
  for (const auto& [sys, sum] : sums) {
    // A system whose MP1 deviations are all NaN is left out of all three maps. When it has MP1 but
    // no MP2 values, n[1] is 0, so 0/0 yields NaN, which the report prints as "----".
    if (!sum.mp1) continue;
    for (int k = 0; k < 3; ++k) out[k][sys] = std::sqrt(sum.s[k] / sum.n[k]);
  }
  return out;
}

// Slips come from CycleSlips and value counts from the satellite's Qclog entry. A satellite
// without a Qclog entry adds its slips but no values.
std::map<common::SatSys, sysSlipCounts> QualityData::countSlips() const {
  std::map<common::SatSys, sysSlipCounts> out;
  for (const auto& [prn, si] : CycleSlips) {
    sysSlipCounts& c = out[prn.Sys];
    c.ns1 += si.NumSlipMP1;
    c.ns2 += si.NumSlipMP2;
    c.ns5 += si.NumSlipMP5;
    c.nsgf += si.NumSlipGF;
    c.nsmw += si.NumSlipMW;
    c.nsiod1 += si.NumSlipIOD1;
    if (auto it = Qclog.find(prn); it != Qclog.end()) {
      const QcLog& l = it->second;
      c.nd1 += l.NumMP1;
      c.nd2 += l.NumMP2;
      c.nd5 += l.NumMP5;
      c.ndgf += l.NumGF;
      c.ndmw += l.NumMW;
      c.ndiod1 += l.NumIOD1;
    }
  }
  return out;
}

// With no counts, max stays 0 and "0" gives 1 digit; a largest count of 12345 gives 5.
int QualityData::maxObsCountDigits() const {
  int max = 0;
  for (const auto& [prn, counts] : ObsCounts) {
    for (const auto& [code, n] : counts) max = std::max(max, n);
  }
  return static_cast<int>(std::to_string(max).size());
}

// The whole text is built in memory and written in a single call before Commit. A failure to open
// the target therefore returns before anything is written.
Status QualityData::OutputSummary(const std::string& path) const {
  auto target = utils::OutputTarget::Open(path);
  if (!target) return Fail(target.error());
  std::string out;
  out += kRule;
  out += "# Quality Check Summary by Kavro software\n";
  out += kRule;
  out += Sprintf("%-25s: %s UTC\n", "# Executed at", common::DateTimeText(Time::Now(), '/'));
  out += kRule;
  // Only the first file carries the label; each further file follows on a "#" line.
  for (size_t i = 0; i < ObsFiles.size(); ++i) labelled(out, i == 0 ? "# QC of RINEX file" : "#", ObsFiles[i]);
  for (size_t i = 0; i < NavFiles.size(); ++i) labelled(out, i == 0 ? "# input RnxNav files" : "#", NavFiles[i]);
  out += kRule;
  labelled(out, "# Marker", Marker);
  labelled(out, "# Receiver", Receiver);
  labelled(out, "# Antenna", Antenna);
  labelled(out, "# Time of Start", common::DateTimeMsText(TimeBegin, '/'));
  labelled(out, "# Time of End", common::DateTimeMsText(TimeEnd, '/'));
  out += Sprintf("%-25s: %14.4f, %14.4f, %14.4f\n", "# Approx XYZ", X, Y, Z);
  out += Sprintf("%-25s: %.4f seconds\n", "# Observation Interval", Interval);

  const std::vector<common::SatSys> systems = systemsOf(PRNList);
  out += Sprintf("%-25s: ", "# Satellite systems");
  for (const auto& s : systems) out += s.Str();
  out += '\n';
  for (const auto& s : systems) {
    out += Sprintf("%-25s: ", "#");
    for (const auto& p : PRNList)
      if (p.Sys == s) out += p.String();
    out += '\n';
  }
  out += Sprintf("%-25s: %3d\n", "# Total satellites", TotalSat);

  // A failed estimate does not stop the summary: it logs a warning, and the expected-epochs and
  // rate fields are left blank.
  auto expected = estimateExpectedEpochs(timeObsCountBegin, timeObsCountEnd, Interval);
  if (!expected) logger::Warnf("failed to calculate number of expected epochs: err=%v\n", expected.error());
  out += Sprintf("%-25s: %d\n", "# Number of obs epochs", NumEpoch);
  out += Sprintf("%-25s: %d\n", "# Number of obs data", NumObs);
  if (expected) {
    out += Sprintf("%-25s: %d\n", "# N Expected epochs", *expected);
    // The rate is epochs seen over epochs expected: 2880 of 2881 gives 99.97.
    out += Sprintf("%-25s: %.2f\n", "# Observation rate (%)",
                   static_cast<double>(NumEpoch) / static_cast<double>(*expected) * 100);
  } else {
    out += Sprintf("%-25s: \n", "# N Expected epochs");
    out += Sprintf("%-25s: \n", "# Observation rate (%)");
  }
  // The mask truncated to whole degrees, as the labels show it (the settings keep it in range).
  const double m = qcOpt.ElmaskNumObsCount;
  // A double outside int's range cannot be cast with defined behaviour, so only a finite value
  // below 1e6 in magnitude is truncated; anything else prints as 0.
  const int mask = std::isfinite(m) && std::abs(m) < 1e6 ? static_cast<int>(m) : 0;
  out += Sprintf("# N obs data     (>%2ddeg): %d\n", mask, NumObsElmask);
  out += Sprintf("%-25s: %d\n", "# N possible obs (> 0deg)", NumPossibleObs0);
  out += Sprintf("# N possible obs (>%2ddeg): %d\n", mask, NumPossibleObsElmask);

  out += kRule;
  out += "# Number of obs epochs for each SV:\n";
  out += kRule;
  const int digits = maxObsCountDigits();
  // The column width is at least 5, otherwise one more than the largest count's digit count: a
  // largest count of 123456 gives width 7, which keeps neighbouring columns apart.
  const int w = digits > 4 ? digits + 1 : 5;
  for (const auto& s : systems) {
    out += systemTitle(s);
    out += '\n';
    out += "%    ";
    // A system without codes in the header prints an empty code line and satellite rows without
    // counts.
    static const std::vector<common::ObsCode> kNone;
    auto codesIt = ObsTypes.find(s);
    const auto& codes = codesIt == ObsTypes.end() ? kNone : codesIt->second;
    for (const auto& c : codes) out += Sprintf("%*s", w, c.Str);
    out += '\n';
    for (const auto& p : PRNList) {
      if (p.Sys != s) continue;
      out += Sprintf("%3s  ", p.String());
      auto countsIt = ObsCounts.find(p);
      for (const auto& c : codes) {
        // A satellite missing from ObsCounts, or a code it has no count for, prints 0.
        int n = 0;
        if (countsIt != ObsCounts.end()) {
          if (auto it = countsIt->second.find(c); it != countsIt->second.end()) n = it->second;
        }
        out += Sprintf("%*d", w, n);
      }
      out += '\n';
    }
    out += kRule;
  }

  out += "# Cycle slip detection settings:\n";
  out += kRule;
  out += Sprintf("# Elmask (slip count ): %.1f\n", qcOpt.ElmaskSlipCount);
  out += Sprintf("# Elmask (slip detect): %.1f\n", qcOpt.ElmaskSlipDetect);
  // Each detector's ToString() result is indexed as detection type, reference type and threshold,
  // in that order.
  const std::pair<std::string_view, const SlipDetectionOpt*> detectors[] = {
      {"MP", &qcOpt.SlipDetOptMP}, {"GF", &qcOpt.SlipDetOptGF}, {"MW", &qcOpt.SlipDetOptMW}};
  for (const auto& [name, d] : detectors) {
    const auto texts = d->ToString();
    out += Sprintf("# %s detection type   : %s\n", name, texts[0]);
    out += Sprintf("# %s reference type   : %s\n", name, texts[1]);
    out += Sprintf("# %s threshold        : %s\n", name, texts[2]);
  }

  out += kRule;
  out += "# Quality Report:\n";
  out += kRule;
  out += "# For each satellite\n";
  out += "% PRN, STD(MP1), STD(MP2), STD(MP5), # of slips/nobs (MP1, MP2, MP5, GF, MW, IOD(L1))\n";
  // A satellite without a qc log entry reads the counts of a default-constructed QcLog.
  static const QcLog kNoLog;
  for (const auto& p : PRNList) {
    auto it = CycleSlips.find(p);
    // A satellite of PRNList without a slip record gets no row.
    if (it == CycleSlips.end()) continue;
    const SlipInfo& s = it->second;
    auto logIt = Qclog.find(p);
    const QcLog& l = logIt == Qclog.end() ? kNoLog : logIt->second;
    if (logger::g_verbose) {
      logger::Infof("PRN, std1, std2, std5= {%s %d %s} %v %v %v\n", p.Sys, p.Num, p.Str, s.StdMP1, s.StdMP2, s.StdMP5);
    }
    const int64_t pairs[12] = {s.NumSlipMP1, l.NumMP1, s.NumSlipMP2, l.NumMP2, s.NumSlipMP5,  l.NumMP5,
                               s.NumSlipGF,  l.NumGF,  s.NumSlipMW,  l.NumMW,  s.NumSlipIOD1, l.NumIOD1};
    out += reportRow(p.String(), s.StdMP1, s.StdMP2, s.StdMP5, pairs);
  }
  out += kRule;
  out += "# Summary of each satellite system\n";
  out += "% SYS, STD(MP1), STD(MP2), STD(MP5), # of slips/nobs (MP1, MP2, MP5, GF, MW, IOD(L1))\n";
  const auto stds = calcMeanStdMP();
  const auto counts = countSlips();
  for (const auto& s : systems) {
    // A system missing from a deviation map reads 0, which spread() prints as "----".
    auto sd = [&](int k) {
      auto it = stds[k].find(s);
      return it == stds[k].end() ? 0.0 : it->second;
    };
    // A system without slip counts prints zeros throughout.
    sysSlipCounts c;
    if (auto it = counts.find(s); it != counts.end()) c = it->second;
    const int64_t pairs[12] = {c.ns1,  c.nd1,  c.ns2,  c.nd2,  c.ns5,    c.nd5,
                               c.nsgf, c.ndgf, c.nsmw, c.ndmw, c.nsiod1, c.ndiod1};
    out += reportRow(s.Str(), sd(0), sd(1), sd(2), pairs);
  }
  (*target)->Write(out);
  // The Commit result is the method's result; per the header, a failed write leaves nothing under
  // the name.
  return (*target)->Commit();
}

}  // namespace kavro::qc
