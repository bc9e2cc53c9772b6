// Corrections of the smartLoc drive through Berlin (2016-06-06) with the day's broadcast
// ephemerides and CAS maps, each input edited in one way that real files show or that a wrong
// setting causes: what is read, what is corrected and what is said about it.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/freq.h"
#include "ionex/ion_correct.h"
#include "ionex/ionex_reader.h"
#include "rinex/nav/ephemeris.h"
#include "rinex/nav/nav_reader.h"
#include "rinex/obs/obs_reader.h"
#include "support/log_capture.h"
#include "support/testdata.h"

namespace kavro::ionex {
namespace {

namespace fs = std::filesystem;
using testing::LogCapture;

// The drive's receiver (the header has no position).
constexpr double kRcv[3] = {3785145.5, 899980.2, 5037257.7};

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> out;
  size_t from = 0;
  while (from < text.size()) {
    size_t nl = text.find('\n', from);
    if (nl == std::string::npos) nl = text.size();
    out.push_back(text.substr(from, nl - from));
    from = nl + 1;
  }
  return out;
}
std::string joinLines(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}
bool hasLabel(const std::string& line, std::string_view label) {
  return line.size() > 60 && std::string_view(line).substr(60).starts_with(label);
}

class BerlinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const auto& p : {obsPath_, gpsPath_, gloPath_, inxPath_}) KAVRO_REQUIRE_DATA(p);
    auto obs = rinex::ReadObsFile(obsPath_.string());
    ASSERT_TRUE(obs) << obs.error().What();
    obs_ = std::move(*obs);
    nav_ = rinex::ReadNavFilesParallel({gpsPath_.string(), gloPath_.string()});
    ASSERT_FALSE(nav_.Data.empty());
    auto maps = ReadIonexFile(inxPath_.string());
    ASSERT_TRUE(maps) << maps.error().What();
    maps_ = std::move(*maps);
  }

  static IonCorrOpt Opt(bool rotation = false) {
    IonCorrOpt o;
    o.PosX = kRcv[0];
    o.PosY = kRcv[1];
    o.PosZ = kRcv[2];
    o.Corr1st = o.Corr2nd = o.Corr3rd = true;
    o.Rotation = rotation;
    return o;
  }
  rinex::ObsD Correct(const rinex::Ephemeris& nav, const IonexData& maps, const IonCorrOpt& opt,
                      IonCorrResult* res = nullptr) {
    rinex::ObsD obs = obs_;
    auto r = CorrectIon(obs, nav, maps, opt);
    EXPECT_TRUE(r) << r.error().What();
    if (r && res) *res = *r;
    return obs;
  }
  // The IONEX file with its lines edited, read back.
  Result<IonexData> EditedMaps(const std::function<void(std::vector<std::string>&)>& edit) {
    auto lines = splitLines(testing::ReadFileText(inxPath_));
    edit(lines);
    const fs::path p = dir_ / "casg1580.16i";
    testing::WriteFileText(p, joinLines(lines));
    return ReadIonexFile(p.string());
  }

  const fs::path obsPath_ = testing::DataFile("obs-rinex2/Berlin_Potsdamer_Platz.obs");
  const fs::path gpsPath_ = testing::DataFile("nav-rinex2/brdc1580.16n");
  const fs::path gloPath_ = testing::DataFile("nav-rinex2/brdc1580.16g");
  const fs::path inxPath_ = testing::DataFile("ionex/casg1580.16i");
  testing::TempDir dir_;
  rinex::ObsD obs_;
  rinex::Ephemeris nav_;
  IonexData maps_;
};

// Per value of two data sets of the drive: equal (both NaN counts), for each value in order.
template <class F>
void forEachValue(const rinex::ObsD& a, const rinex::ObsD& b, F f) {
  ASSERT_EQ(a.Data.size(), b.Data.size());
  for (size_t e = 0; e < a.Data.size(); ++e) {
    ASSERT_EQ(a.Data[e].Satobss.size(), b.Data[e].Satobss.size());
    for (size_t s = 0; s < a.Data[e].Satobss.size(); ++s) {
      const auto& x = a.Data[e].Satobss[s];
      const auto& y = b.Data[e].Satobss[s];
      for (size_t k = 0; k < x.size(); ++k) f(e, x.PRN(), k, x.Data()[k], y.Data()[k]);
    }
  }
}
bool same(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// A blank, decimal or "nan" EXPONENT would be read as 0 and make every correction ten times too
// large (G12 C1 at the first epoch: -21.50 m in place of -2.15 m): the file is refused, naming
// file and line.
TEST_F(BerlinTest, UnreadableExponentRefusesTheMaps) {
  struct Case {
    const char* field;  // columns 1-6
    const char* quoted;
  };
  for (const Case c : {Case{"      ", ""}, Case{"  -1.0", "  -1.0"}, Case{"   nan", "   nan"}}) {
    SCOPED_TRACE(c.field);
    size_t lineNo = 0;
    auto maps = EditedMaps([&](std::vector<std::string>& lines) {
      for (size_t i = 0; i < lines.size() && lineNo == 0; ++i) {
        if (hasLabel(lines[i], "EXPONENT")) {
          lines[i].replace(0, 6, c.field);
          lineNo = i + 1;
        }
      }
    });
    ASSERT_FALSE(maps);
    EXPECT_NE(
        maps.error().What().find(Sprintf(
            "casg1580.16i:%d: EXPONENT makes no sense: the exponent must be an integer (I6): '%s'", lineNo, c.quoted)),
        std::string::npos)
        << maps.error().What();
  }
}

// One -9999 cell under the drive's pierce points (read as a number, it moved C1 corrections by up
// to 73 m): the cell has no TEC, the rays through it are left as read with one warning for the
// map, every other value is corrected as with the whole map.
TEST_F(BerlinTest, NegativeTecCellIsNoTec) {
  // The 11:00 map, row 52.5 N, the value of 15 E (the 40th: line 3, field 8 of the row).
  size_t cellLine = 0;
  LogCapture log;
  auto maps = EditedMaps([&](std::vector<std::string>& lines) {
    bool inMap = false;
    for (size_t i = 0; i < lines.size(); ++i) {
      if (hasLabel(lines[i], "EPOCH OF CURRENT MAP")) inMap = lines[i].starts_with("  2016     6     6    11     0");
      if (inMap && hasLabel(lines[i], "LAT/LON1/LON2/DLON/H") && lines[i].starts_with("    52.5")) {
        cellLine = i + 3;
        lines[cellLine].replace(7 * 5, 5, "-9999");
        break;
      }
    }
  });
  ASSERT_NE(cellLine, 0u);
  ASSERT_TRUE(maps) << maps.error().What();
  ASSERT_EQ(log.Warnings().size(), 1u) << log.All();
  EXPECT_TRUE(
      log.Contains(Sprintf("TEC map of 2016-06-06 11:00:00 holds 1 negative values (the first '-9999' at "
                           "line %d): no TEC there",
                           cellLine + 1)))
      << log.All();

  IonCorrResult whole, holed;
  const rinex::ObsD ref = Correct(nav_, maps_, Opt(), &whole);
  const rinex::ObsD got = Correct(nav_, *maps, Opt(), &holed);
  size_t left = 0, corrected = 0;
  forEachValue(got, ref, [&](size_t e, const common::PRN& prn, size_t k, double g, double r) {
    if (same(g, r)) {
      ++corrected;
      return;
    }
    // Not as with the whole map: then exactly as read.
    for (const auto& s : obs_.Data[e].Satobss) {
      if (s.PRN() == prn) {
        EXPECT_TRUE(same(g, s.Data()[k])) << prn.String() << " " << obs_.Data[e].TT.String();
        break;
      }
    }
    ++left;
  });
  EXPECT_GT(left, 0u);
  EXPECT_GT(corrected, 0u);
  EXPECT_EQ(holed.NoTec - whole.NoTec, whole.Corrected - holed.Corrected);
  EXPECT_GT(holed.NoTec, whole.NoTec);
}

// A position on the other side of the earth puts every satellite below the horizon (down to
// -87 degrees): nothing is corrected, and one warning says how many values were left.
TEST_F(BerlinTest, ReceiverOnTheFarSideCorrectsNothing) {
  IonCorrOpt opt = Opt();
  opt.PosX = -kRcv[0];
  opt.PosY = -kRcv[1];
  opt.PosZ = -kRcv[2];
  LogCapture log;
  IonCorrResult res;
  const rinex::ObsD got = Correct(nav_, maps_, opt, &res);
  forEachValue(got, obs_, [](size_t, const common::PRN&, size_t, double g, double in) { EXPECT_TRUE(same(g, in)); });
  EXPECT_EQ(res.Corrected, 0u);
  EXPECT_EQ(res.NoTec, 0u);
  EXPECT_GT(res.BelowHorizon, 20000u);
  EXPECT_LT(res.LowestElevation, -80);
  EXPECT_EQ(log.Count("satellite epochs more than 5 degrees below the horizon (down to -87.1 degrees)"), 1u)
      << log.All();
}

// A three-dimensional file (the CAS maps with a second layer at 550 km of other values): one
// message, no warning per row, and the corrections of the first layer.
TEST_F(BerlinTest, ThreeDimensionalMapsGiveTheFirstLayer) {
  size_t dimensionLine = 0;
  LogCapture log;
  auto maps = EditedMaps([&](std::vector<std::string>& lines) {
    std::vector<std::string> out, layer;
    bool inTec = false;
    for (size_t i = 0; i < lines.size(); ++i) {
      std::string l = lines[i];
      if (hasLabel(l, "MAP DIMENSION")) {
        l.replace(0, 6, "     3");
        dimensionLine = i + 1;
      }
      if (hasLabel(l, "HGT1 / HGT2 / DHGT")) l.replace(0, 20, "   450.0 550.0 100.0");
      if (hasLabel(l, "START OF TEC MAP")) inTec = true;
      // Each row (its record and five value lines) again at 550 km, every value 40 TECU.
      if (inTec && hasLabel(l, "LAT/LON1/LON2/DLON/H")) {
        layer.push_back(l);
        layer.back().replace(26, 6, " 550.0");
        for (size_t j = i + 1; j <= i + 5; ++j) {
          std::string v = lines[j];
          for (size_t c = 0; c + 5 <= v.size(); c += 5) v.replace(c, 5, "  400");
          layer.push_back(v);
        }
      }
      if (hasLabel(l, "END OF TEC MAP")) {
        out.insert(out.end(), layer.begin(), layer.end());
        layer.clear();
        inTec = false;
      }
      out.push_back(l);
    }
    lines = out;
  });
  ASSERT_TRUE(maps) << maps.error().What();
  const auto w = log.Warnings();
  ASSERT_EQ(w.size(), 1u) << log.All();
  EXPECT_NE(w[0].find(Sprintf("casg1580.16i:%d: Three dimensional TEC maps are not supported: only the layer at HGT1 "
                              "= 450.0 km is read",
                              dimensionLine)),
            std::string::npos)
      << w[0];
  EXPECT_EQ(maps->Maps, maps_.Maps);
  EXPECT_EQ(maps->Epochs, maps_.Epochs);
  const rinex::ObsD ref = Correct(nav_, maps_, Opt());
  const rinex::ObsD got = Correct(nav_, *maps, Opt());
  forEachValue(got, ref, [](size_t, const common::PRN&, size_t, double g, double r) { ASSERT_TRUE(same(g, r)); });
}

// A navigation file whose GLONASS channel numbers are left blank for one satellite (R02,
// channel -4): the channel is unknown, not 0 (1602 MHz in place of 1599.75 MHz), so that
// satellite's band 1 values are left as read with the warning that names it; the others are
// corrected as before.
TEST_F(BerlinTest, BlankGlonassChannelIsUnknown) {
  auto lines = splitLines(testing::ReadFileText(gloPath_));
  size_t blanked = 0;
  bool body = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!body) {
      body = hasLabel(lines[i], "END OF HEADER");
      continue;
    }
    // RINEX 2: a record is four lines, the channel the fourth value of its third line.
    if (lines[i].starts_with(" 2 ")) {
      std::string& l = lines[i + 2];
      ASSERT_EQ(l.substr(60, 19), "-0.400000000000D+01");
      l.replace(60, 19, std::string(19, ' '));
      if (++blanked % 2 == 0) l.resize(60);  // receivers drop trailing blanks
    }
    i += 3;
  }
  ASSERT_GT(blanked, 10u);
  const fs::path glo = dir_ / "brdc1580.16g";
  testing::WriteFileText(glo, joinLines(lines));
  const rinex::Ephemeris nav = rinex::ReadNavFilesParallel({gpsPath_.string(), glo.string()});
  const common::PRN r02 = common::MakePRN(common::kSysGLO, 2);
  EXPECT_FALSE(nav.GloFreqNumber.contains(r02));
  EXPECT_EQ(nav.GloFreqNumber.size(), nav_.GloFreqNumber.size() - 1);
  for (const auto& d : nav.Data) {
    if (d->GetPRN().Num == 2 && d->GetPRN().Sys == common::kSysGLO) {
      EXPECT_TRUE(std::isnan(d->getFCN()));
    }
  }

  const rinex::ObsD ref = Correct(nav_, maps_, Opt());
  LogCapture log;
  IonCorrResult res;
  const rinex::ObsD got = Correct(nav, maps_, Opt(), &res);
  EXPECT_EQ(log.Count("no GLONASS frequency number for R02 in the observation header or the navigation data: its "
                      "band 1 and 2 observations are not corrected"),
            1u)
      << log.All();
  size_t r02Values = 0;
  forEachValue(got, ref, [&](size_t e, const common::PRN& prn, size_t k, double g, double r) {
    if (prn.Sys == common::kSysGLO && prn.Num == 2 && k < 2) {
      r02Values += !std::isnan(g);
      for (const auto& s : obs_.Data[e].Satobss) {
        if (s.PRN() == prn) {
          EXPECT_TRUE(same(g, s.Data()[k]));
        }
      }
      return;
    }
    EXPECT_TRUE(same(g, r));
  });
  EXPECT_GT(r02Values, 1000u);
  EXPECT_EQ(res.NoFrequency, r02Values);
}

// The CAS maps rewritten from 0 to 355 degrees east (the same values, the first column moved to
// the middle): every ray gets the TEC of the map written from -180 to 180, west of 0 and between
// 355 and 360 included, with and without the rotation of the maps.
TEST_F(BerlinTest, MapsFromZeroTo355Wrap) {
  auto maps = EditedMaps([](std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (size_t i = 0; i < lines.size(); ++i) {
      std::string l = lines[i];
      if (hasLabel(l, "LON1 / LON2 / DLON")) l.replace(0, 20, "     0.0 355.0   5.0");
      if (!hasLabel(l, "LAT/LON1/LON2/DLON/H")) {
        out.push_back(l);
        continue;
      }
      // 73 values from -180 to 180, 16 to a line, become 72 from 0 to 355.
      l.replace(8, 12, "   0.0 355.0");
      out.push_back(l);
      std::vector<std::string> vals;
      for (size_t j = 1; j <= 5; ++j)
        for (size_t c = 0; c + 5 <= lines[i + j].size(); c += 5) vals.push_back(lines[i + j].substr(c, 5));
      EXPECT_EQ(vals.size(), 73u);
      std::vector<std::string> turned(vals.begin() + 36, vals.begin() + 72);
      turned.insert(turned.end(), vals.begin(), vals.begin() + 36);
      for (size_t k = 0; k < turned.size(); k += 16) {
        std::string v;
        for (size_t m = k; m < std::min(k + 16, turned.size()); ++m) v += turned[m];
        out.push_back(v);
      }
      i += 5;
    }
    lines = out;
  });
  ASSERT_TRUE(maps) << maps.error().What();
  ASSERT_EQ(maps->Lons.size(), 73u);
  EXPECT_EQ(maps->Lons.back(), 360);
  for (bool rotation : {false, true}) {
    SCOPED_TRACE(rotation);
    IonCorrResult want, res;
    const rinex::ObsD ref = Correct(nav_, maps_, Opt(rotation), &want);
    const rinex::ObsD got = Correct(nav_, *maps, Opt(rotation), &res);
    EXPECT_EQ(res.Corrected, want.Corrected);
    EXPECT_EQ(res.NoTec, want.NoTec);
    forEachValue(got, ref, [](size_t, const common::PRN&, size_t, double g, double r) {
      if (std::isnan(r)) {
        ASSERT_TRUE(std::isnan(g));
      } else {
        ASSERT_NEAR(g, r, 1e-6);
      }
    });
  }
}

}  // namespace
}  // namespace kavro::ionex
