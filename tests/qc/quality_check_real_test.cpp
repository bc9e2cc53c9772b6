// The quality check on real files: controlled edits of a real data set, counts against the
// file's own text, elevations against RTKLIB, and the bad inputs a data centre meets.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <set>
#include <sstream>

#include "common/freq.h"
#include "common/number_parse.h"
#include "common/text.h"
#include "qc/qc_test_util.h"
#include "qc/quality_check.h"
#include "rinex/obs/obs_writer.h"
#include "support/log_capture.h"

namespace kavro::qc {
namespace {

constexpr double kC = common::kSpeedOfLight;
const char* kObs = "obs-rinex2/arlm200a.15o";
const char* kNav = "nav-rinex2/arlm200a.15n";

class RealFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetQcTimeResolution();
    obsPath_ = testing::DataFile(kObs);
    navPath_ = testing::DataFile(kNav);
    KAVRO_REQUIRE_DATA(obsPath_);
    KAVRO_REQUIRE_DATA(navPath_);
  }
  void TearDown() override { ResetQcTimeResolution(); }

  // The file as read, edited, written back to a scratch file.
  std::string Edited(void (*edit)(rinex::ObsD&, size_t), size_t k) {
    auto obs = rinex::MergeObsFiles({obsPath_.string()}, "");
    EXPECT_TRUE(obs) << obs.error().What();
    edit(*obs, k);
    const auto path = (dir_ / Sprintf("edited%d.15o", n_++)).string();
    EXPECT_TRUE(obs->Output(path, rinex::OutOptRinexObs{}));
    return path;
  }
  Result<QualityData> Check(const std::string& obs, QcOption opt = QcOption()) {
    return QualityCheck({obs}, {navPath_.string()}, opt);
  }

  std::filesystem::path obsPath_, navPath_;
  testing::TempDir dir_;
  int n_ = 0;
};

// The satellite edited below: observed at every epoch around the edit.
constexpr int kSat = 5;

void forEachValue(rinex::ObsD& obs, size_t from, bool oneSat,
                  void (*f)(const common::ObsCode&, double&, const common::PRN&)) {
  for (size_t e = from; e < obs.Data.size(); ++e) {
    for (auto& so : obs.Data[e].Satobss) {
      if (oneSat && so.Num() != kSat) continue;
      const auto& codes = obs.HeaderData.ObsTypes.at(so.Satsys());
      auto v = so.Data();
      for (size_t i = 0; i < codes.size() && i < v.size(); ++i)
        if (!std::isnan(v[i]) && v[i] != 0) f(codes[i], v[i], so.PRN());
    }
  }
}

// Ten cycles on L1 of one satellite from epoch k on.
void cycleSlip(rinex::ObsD& obs, size_t k) {
  forEachValue(obs, k, true, [](const common::ObsCode& c, double& v, const common::PRN&) {
    if (c.Str.View() == "L1") v += 10;
  });
}

// A receiver clock jump of 1 ms that shows in the codes only.
void rangeJump(rinex::ObsD& obs, size_t k) {
  forEachValue(obs, k, false, [](const common::ObsCode& c, double& v, const common::PRN&) {
    if (c.Type.View() == "C") v += kC * 0.001;
  });
}

// A receiver clock jump of 1 ms that moves the time tags with the codes and phases.
void timeTagJump(rinex::ObsD& obs, size_t k) {
  for (size_t e = k; e < obs.Data.size(); ++e) obs.Data[e].TT = obs.Data[e].TT.Add(kMillisecond);
  forEachValue(obs, k, false, [](const common::ObsCode& c, double& v, const common::PRN& prn) {
    if (c.Type.View() == "C") v += kC * 0.001;
    if (c.Type.View() == "L") v += kC * 0.001 / common::GetWavelen(prn, c, {});
  });
}

// Slip epochs of one series of one satellite.
std::set<Time> slipTimes(const QualityData& q, const std::vector<CycleSlip> SlipInfo::*series) {
  std::set<Time> out;
  for (const auto& s : q.CycleSlips.at(common::MakePRN(common::kSysGPS, kSat)).*series) out.insert(s.Toc);
  return out;
}

const std::pair<const char*, std::vector<CycleSlip> SlipInfo::*> kSeries[] = {{"MP1", &SlipInfo::MP1},
                                                                              {"MP2", &SlipInfo::MP2},
                                                                              {"GF", &SlipInfo::GF},
                                                                              {"MW", &SlipInfo::MW},
                                                                              {"IOD1", &SlipInfo::IOD1}};

TEST_F(RealFileTest, InjectedCycleSlipFlaggedAtItsEpoch) {
  const size_t k = 70;
  auto base = Check(Edited([](rinex::ObsD&, size_t) {}, 0));
  auto slipped = Check(Edited(cycleSlip, k));
  ASSERT_TRUE(base && slipped);
  const Time tk = Time::Date(2015, 7, 19, 0, 35, 0, 0);  // epoch 70
  for (const auto& [name, series] : kSeries) {
    SCOPED_TRACE(name);
    const std::set<Time> before = slipTimes(*base, series), after = slipTimes(*slipped, series);
    EXPECT_FALSE(before.contains(tk));
    std::set<Time> added;
    for (const Time& t : after)
      if (!before.contains(t)) added.insert(t);
    EXPECT_EQ(added, std::set<Time>{tk});
  }
}

TEST_F(RealFileTest, ReceiverClockJumpIsNoSlip) {
  const size_t k = 60;
  auto base = Check(Edited([](rinex::ObsD&, size_t) {}, 0));
  ASSERT_TRUE(base);
  const Time tk = Time::Date(2015, 7, 19, 0, 30, 0, 0);
  for (bool timeTag : {false, true}) {
    SCOPED_TRACE(timeTag ? "time-tag jump" : "range jump");
    auto q = Check(Edited(timeTag ? timeTagJump : rangeJump, k));
    ASSERT_TRUE(q) << q.error().What();
    for (const auto& [prn, si] : base->CycleSlips) {
      for (const auto& [name, series] : kSeries) {
        SCOPED_TRACE(Sprintf("%s %s", prn.String(), name));
        const auto& a = si.*series;
        const auto& b = q->CycleSlips.at(prn).*series;
        ASSERT_EQ(a.size(), b.size());
        for (size_t i = 0; i < a.size(); ++i) {
          // The smoothed times: a range jump moves the time tags back 1 ms from the jump on.
          const Duration shift = !timeTag && !a[i].Toc.Before(tk) ? -kMillisecond : Duration(0);
          EXPECT_EQ(b[i].Toc, a[i].Toc.Add(shift));
          EXPECT_NEAR(b[i].Offset, a[i].Offset, 1e-6);
        }
      }
    }
    // Counts come from the data as read.
    EXPECT_EQ(q->NumObs, base->NumObs);
    EXPECT_EQ(q->ObsCounts, base->ObsCounts);
    EXPECT_EQ(q->TimeEnd, timeTag ? base->TimeEnd.Add(kMillisecond) : base->TimeEnd);
    const QcLog& log = q->Qclog.at(common::MakePRN(common::kSysGPS, kSat));
    EXPECT_EQ(log.MP1.Toc.back(), timeTag ? base->TimeEnd : base->TimeEnd.Add(-kMillisecond));
  }
}

// ---- counts and elevations against sources outside the tool ----

// Values per satellite and code counted from the file's text: a field is observed when its
// 14 columns are neither blank nor 0.000. RINEX 2: five 16-column fields a line; RINEX 3: one
// line per satellite.
std::map<std::string, std::map<std::string, int>> countText(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::string line;
  char major = 0;
  std::map<char, std::vector<std::string>> codes;
  std::vector<std::string> codes2;
  std::map<std::string, std::map<std::string, int>> out;
  auto label = [&line] { return TrimSpace(Field(line, 60, 20)); };
  auto count = [&out](const std::string& sat, const std::string& code, std::string_view field) {
    auto& n = out[sat][code];
    const std::string_view f = TrimSpace(field.substr(0, std::min<size_t>(14, field.size())));
    if (f.empty()) return;
    auto v = ParseFloat(f);
    ASSERT_TRUE(v) << sat << " " << code << " '" << f << "'";
    n += *v != 0;
  };
  char lastSys = 0;
  while (std::getline(in, line)) {
    if (label() == "RINEX VERSION / TYPE") major = TrimSpace(Field(line, 0, 9))[0];
    if (label() == "SYS / # / OBS TYPES") {
      if (line[0] != ' ') lastSys = line[0];
      for (size_t p = 7; p + 3 <= 58; p += 4)
        if (!TrimSpace(Field(line, p, 3)).empty()) codes[lastSys].emplace_back(Field(line, p, 3));
    }
    if (label() == "# / TYPES OF OBSERV") {
      for (size_t p = 10; p + 2 <= 60; p += 6)
        if (!TrimSpace(Field(line, p, 2)).empty()) codes2.emplace_back(Field(line, p, 2));
    }
    if (label() == "END OF HEADER") break;
  }
  if (major == '3') {
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '>') continue;
      const std::string sat(Field(line, 0, 3));
      const auto& list = codes[sat[0]];
      for (size_t i = 0; i < list.size(); ++i) count(sat, list[i], Field(line, 3 + 16 * i, 16));
    }
    return out;
  }
  // RINEX 2: an epoch line lists the satellites (12 a line), then their observation lines.
  while (std::getline(in, line)) {
    const int nsat = static_cast<int>(*Atoi(TrimSpace(Field(line, 29, 3))));
    if (Field(line, 28, 1) > "1") {  // an event: nsat special lines follow
      for (int i = 0; i < nsat; ++i) std::getline(in, line);
      continue;
    }
    std::vector<std::string> sats;
    while (true) {
      for (size_t p = 32; p + 3 <= 68 && static_cast<int>(sats.size()) < nsat; p += 3) {
        std::string s(Field(line, p, 3));
        if (s[0] == ' ') s[0] = 'G';
        if (s[1] == ' ') s[1] = '0';
        sats.push_back(s);
      }
      if (static_cast<int>(sats.size()) >= nsat) break;
      std::getline(in, line);
    }
    for (const auto& sat : sats) {
      for (size_t i = 0; i < codes2.size(); i += 5) {
        std::getline(in, line);
        for (size_t j = i; j < codes2.size() && j < i + 5; ++j) count(sat, codes2[j], Field(line, 16 * (j - i), 16));
      }
    }
  }
  return out;
}

TEST(ObservationCountTest, EqualToTheFileText) {
  struct Case {
    const char* obs;
    const char* nav;
  };
  const Case cases[] = {
      {"obs-rinex3/ROSR01TUW_R_20250010000_15M_05S_AA.rnx", "nav-rinex3/rref001a00.25p"},
      {"obs-rinex2/07590920.05o", "nav-rinex2/07590920.05n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.obs);
    const auto obs = testing::DataFile(c.obs), nav = testing::DataFile(c.nav);
    if (obs.empty() || !std::filesystem::exists(obs)) {
      std::cout << "skipped, real data not found: " << c.obs << "\n";
      continue;
    }
    ResetQcTimeResolution();
    auto q = QualityCheck({obs.string()}, {nav.string()}, QcOption());
    ASSERT_TRUE(q) << q.error().What();
    const auto want = countText(obs);
    size_t checked = 0;
    for (const auto& [prn, counts] : q->ObsCounts) {
      for (const auto& [code, n] : counts) {
        auto it = want.find(prn.String());
        ASSERT_NE(it, want.end()) << prn.String();
        auto jt = it->second.find(code.Str.String());
        EXPECT_EQ(n, jt == it->second.end() ? 0 : jt->second) << prn.String() << " " << code.Str.String();
        ++checked;
      }
    }
    EXPECT_EQ(q->ObsCounts.size(), want.size());
    EXPECT_GT(checked, 40u);
  }
}

TEST(ElevationConsistencyTest, AgreesWithRtklib) {
  // RTKLIB's azimuths and elevations (0.1 degree) of its single-point solutions of the pairs.
  std::ifstream csv(testing::FixtureFile("rinex/nav_rtklib_azel.csv"));
  ASSERT_TRUE(csv) << "fixture rinex/nav_rtklib_azel.csv";
  std::string line;
  std::getline(csv, line);
  std::map<std::pair<std::string, std::string>, std::vector<std::vector<std::string>>> rows;
  while (std::getline(csv, line)) {
    std::vector<std::string> f;
    std::stringstream ss(line);
    for (std::string x; std::getline(ss, x, ',');) f.push_back(x);
    rows[{f[0], f[1]}].push_back(f);
  }
  size_t compared = 0;
  for (const auto& [pair, list] : rows) {
    if (pair.first.find("30400920") != std::string::npos || pair.first.find("0015") != std::string::npos) continue;
    SCOPED_TRACE(pair.first);
    const auto obs = testing::DataFile(pair.first), nav = testing::DataFile(pair.second);
    KAVRO_REQUIRE_DATA(obs);
    KAVRO_REQUIRE_DATA(nav);
    ResetQcTimeResolution();
    auto q = QualityCheck({obs.string()}, {nav.string()}, QcOption());
    ASSERT_TRUE(q) << q.error().What();
    for (const auto& f : list) {
      const Time t = Time::Date(1980, 1, 6, 0, 0, 0, 0)
                         .Add(kHour * (24 * 7 * std::stoll(f[2])))
                         .Add(DurationFromSeconds(std::stod(f[3])));
      const common::PRN prn = common::MakePRN(common::SatSys::Of(f[4]), std::stoi(f[4].substr(1)));
      auto it = q->Qclog.find(prn);
      if (it == q->Qclog.end()) continue;
      const QcLog& l = it->second;
      for (size_t i = 0; i < l.MP1.Toc.size(); ++i) {
        // Times of the check are rounded to the millisecond by a receiver's time tag.
        if (l.MP1.Toc[i].Round(kSecond) != t) continue;
        EXPECT_NEAR(l.El[i], std::stod(f[6]), 0.15) << f[4] << " " << t.String();
        EXPECT_NEAR(std::remainder(l.Az[i] - std::stod(f[5]), 360.0), 0, 0.15) << f[4] << " " << t.String();
        ++compared;
      }
    }
  }
  std::cout << compared << " azimuths and elevations compared with RTKLIB\n";
  EXPECT_GT(compared, 50u);
}

// ---- bad input ----

TEST_F(RealFileTest, NavigationUnusable) {
  const std::string bad = (dir_ / "damaged.15n").string();
  // clang-format off
  testing::WriteFileText(bad, "     2.10           NAVIGATION                              RINEX VERSION / TYPE\n"
                              "                                                            END OF HEADER\n"
                              " 5 15  7 19  0  0  0.0 garbage\n");
  struct Case { const char* name; std::vector<std::string> nav; const char* said; };
  // clang-format on
  const Case cases[] = {
      {"no navigation file", {}, "no broadcast orbits were read from the navigation files"},
      {"a damaged one", {bad}, "no broadcast orbits were read from the navigation files"},
      {"an earlier year's",
       {testing::DataFile("nav-rinex2/07590920.05n").string()},
       "do not cover the observations: the check goes on without elevations"},
      {"a later year's",
       {testing::DataFile("nav-rinex3/ESBC00DNK_R_20201770000_01D_MN.rnx.gz").string()},
       "do not cover the observations: the check goes on without elevations"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::LogCapture log;
    for (const auto& n : c.nav) KAVRO_REQUIRE_DATA(std::filesystem::path(n));
    auto q = QualityCheck({obsPath_.string()}, c.nav, QcOption());
    ASSERT_TRUE(q) << q.error().What();
    EXPECT_EQ(log.Count("without elevations"), 1u) << log.All();
    EXPECT_TRUE(log.Contains(c.said)) << log.All();
    // Observations wholly before or after the records keep no grid: no cut is named (its time
    // would lie beyond the other end of the data), and no grid time is counted without elevation.
    EXPECT_EQ(log.Count("valid eph"), 0u) << log.All();
    EXPECT_EQ(log.Count("of the grid of possible observations"), 0u) << log.All();
    EXPECT_EQ(q->NumPossibleObs0, 0);
    EXPECT_GT(q->NumEpoch, 100);
    for (const auto& [prn, l] : q->Qclog)
      for (double el : l.El) ASSERT_TRUE(std::isnan(el));
  }
}

TEST_F(RealFileTest, PositionFallback) {
  struct Case {
    const char* name;
    void (*edit)(rinex::ObsD&, size_t);
    bool force;
    bool missingLine;
    bool updated;
  };
  const Case cases[] = {
      {"one coordinate 0 counts as missing", [](rinex::ObsD& o, size_t) { o.HeaderData.Marker.Z = 0; }, false, true,
       true},
      {"full position, forced", [](rinex::ObsD&, size_t) {}, true, false, true},
      {"full position kept", [](rinex::ObsD&, size_t) {}, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QcOption opt;
    opt.CalcAprPos = c.force;
    testing::LogCapture log;
    auto q = Check(Edited(c.edit, 0), opt);
    ASSERT_TRUE(q) << q.error().What();
    EXPECT_EQ(log.Contains("no approx position available: x, y, z="), c.missingLine) << log.All();
    EXPECT_EQ(log.Contains("updated the approx position: x, y, z="), c.updated) << log.All();
    // The station lies some tens of metres from any estimate.
    EXPECT_NEAR(q->X, -740289.918, c.updated ? 100 : 1e-3);
    EXPECT_NEAR(q->Z, 3207245.542, c.updated ? 100 : 1e-3);
  }
}

TEST_F(RealFileTest, ElevationMaskWithoutPosition) {
  // No position in the header and none to estimate (no navigation data): the selection's
  // elevation mask is not applied, and the check goes on and says so.
  QcOption opt;
  opt.CommonOpt.ElmaskVal = "10";
  testing::LogCapture log;
  auto q = QualityCheck({Edited([](rinex::ObsD& o, size_t) { o.HeaderData.Marker = {}; }, 0)}, {}, opt);
  ASSERT_TRUE(q) << q.error().What();
  EXPECT_TRUE(log.Contains("[warning] failed to update approx position: ")) << log.All();
  EXPECT_TRUE(log.Contains("[warning] elevation mask not applied: ")) << log.All();
  EXPECT_EQ(q->NumEpoch, 120);
}

TEST_F(RealFileTest, NoEpochLeftAfterTheSelection) {
  QcOption opt;
  opt.CommonOpt.Stime = Time::Date(2016, 1, 1, 0, 0, 0, 0);
  testing::LogCapture log;
  auto q = Check(obsPath_.string(), opt);
  ASSERT_TRUE(q) << q.error().What();
  EXPECT_EQ(q->NothingLeft, "no data left after the time window");
  EXPECT_EQ(q->NumEpoch, 0);
  EXPECT_EQ(q->NumObs, 0);
  EXPECT_EQ(q->NumPossibleObs0, 0);
  EXPECT_TRUE(q->TimeBegin.IsZero());
  // The check stops at the selection: no grid from the zero time, no warning about it.
  EXPECT_TRUE(log.Warnings().empty()) << log.All();
}

TEST(OtherYearsNavigationTest, ObservationsOf2005Against2020Records) {
  // Station 0759 (2005) against a navigation file of 2020: no record is within reach of any
  // epoch, so there is no elevation anywhere, as the warning says (G01 used to show -31 degrees
  // from a 2020 record).
  const auto obs = testing::DataFile("obs-rinex2/07590920.05o");
  const auto nav = testing::DataFile("nav-rinex3/ESBC00DNK_R_20201770000_01D_MN.rnx.gz");
  KAVRO_REQUIRE_DATA(obs);
  KAVRO_REQUIRE_DATA(nav);
  ResetQcTimeResolution();
  testing::LogCapture log;
  auto q = QualityCheck({obs.string()}, {nav.string()}, QcOption());
  ASSERT_TRUE(q) << q.error().What();
  EXPECT_TRUE(log.Contains("do not cover the observations: the check goes on without elevations")) << log.All();
  EXPECT_EQ(q->NumPossibleObs0, 0);
  EXPECT_EQ(q->NumObsElmask, 0);
  const auto g01 = q->Qclog.find(common::MakePRN(common::kSysGPS, 1));
  ASSERT_NE(g01, q->Qclog.end());
  EXPECT_FALSE(g01->second.El.empty());
  size_t entries = 0;
  for (const auto& [prn, l] : q->Qclog) {
    for (size_t i = 0; i < l.El.size(); ++i, ++entries) {
      ASSERT_TRUE(std::isnan(l.El[i]) && std::isnan(l.Az[i])) << prn.String() << " " << l.El[i];
    }
  }
  EXPECT_GT(entries, 500u);
}

}  // namespace
}  // namespace kavro::qc
