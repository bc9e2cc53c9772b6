// The elevation mask with real navigation data: every satellite left after clipping is at or
// above the mask, and satellites below it are gone.

#include <gtest/gtest.h>

#include "logger/logger.h"
#include "rinex/nav/ephemeris.h"
#include "rinex/nav/far_records.h"
#include "rinex/nav/nav_reader.h"
#include "rinex/obs/obs_edit.h"
#include "rinex/obs/obs_reader.h"
#include "rinex/obs/obs_writer.h"
#include "support/log_capture.h"
#include "support/testdata.h"
#include "utils/gnss_parse.h"

namespace kavro::rinex {
namespace {

TEST(ElevationMaskWithNavigation, SatellitesBelowTheMaskLeave) {
  auto obsPath = testing::DataFile("crinex3/NYA100NOR_S_20241240000_01D_30S_MO.crx.gz");
  auto navPath = testing::DataFile("nav-rinex3/NYA100NOR_S_20241240000_01D_GN.rnx.gz");
  KAVRO_REQUIRE_DATA(obsPath);
  KAVRO_REQUIRE_DATA(navPath);
  auto d = ReadObsFile(obsPath.string());
  ASSERT_TRUE(d.has_value()) << d.error().What();
  d->Data.resize(240);  // the first two hours
  auto eph = std::make_shared<Ephemeris>();
  ASSERT_TRUE(ReadNavFile(navPath.string(), *eph).has_value());
  ASSERT_GT(eph->Len(), 0u);

  OutOptRinexObs opt;
  opt.InclSat = {common::kSysGPS};
  opt.ElmaskVal = "20";
  opt.ElmaskAzEl = [eph](const common::PRN& prn, Time t, double x, double y, double z, double& az, double& el) {
    return eph->AzEl(prn, t, x, y, z, az, el);
  };
  ObsD clipped = *d;
  logger::SetSink([](std::string_view) {});
  ClipObss(clipped, opt);
  logger::SetSink(nullptr);

  const auto& h = d->HeaderData.Marker;
  size_t kept = 0, before = 0;
  for (const auto& e : d->Data)
    for (const auto& s : e.Satobss) before += s.Satsys() == common::kSysGPS;
  for (const auto& e : clipped.Data) {
    for (const auto& s : e.Satobss) {
      double az = 0, el = 0;
      ASSERT_TRUE(eph->AzEl(s.PRN(), e.TT, h.X, h.Y, h.Z, az, el).has_value());
      EXPECT_GE(el, 20.0) << s.PRN().String();
      ++kept;
    }
  }
  EXPECT_GT(kept, 0u);
  EXPECT_LT(kept, before);
}

}  // namespace
}  // namespace kavro::rinex

namespace kavro::rinex {
namespace {

// SBAS satellites under an elevation mask: their records are all marked unhealthy (63), and an
// unhealthy record gives no position, so they have no elevation, as rnxcsv and qc say. Beside a
// GPS satellite whose records give one (G08, 22 degrees), the mask leaves them out with the one
// warning of what no record reached; alone, the mask finds no elevation at all and is not
// applied, as for navigation data of another day.
TEST(ElevationMaskWithNavigation, UnhealthySbasSatellitesHaveNoElevation) {
  auto navPath = testing::DataFile("nav-rinex3/ESBC00DNK_R_20201770000_01D_MN.rnx.gz");
  KAVRO_REQUIRE_DATA(navPath);
  auto eph = std::make_shared<Ephemeris>();
  ASSERT_TRUE(ReadNavFile(navPath.string(), *eph).has_value());
  struct Case {
    const char* name;
    std::vector<const char*> sats;
    size_t kept;  // of each epoch
    std::string said;
  };
  const Case cases[] = {
      {"beside G08",
       {"S23", "G08", "S26", "S36"},
       1,
       "[warning] the elevation mask left out 9 satellite records for want of a navigation record (S: 9, no usable "
       "record)\n"},
      {"alone",
       {"S23", "S26", "S36"},
       3,
       "[warning] elevation mask not applied: the navigation data give no elevation for any satellite of the "
       "observations (records 2020-06-24 19:50:00 to 2020-06-26 00:00:00, observations 2020-06-25 12:00:00 to "
       "2020-06-25 12:01:00)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ObsD d;
    d.HeaderData.Version = "3.05";
    d.HeaderData.Marker.X = 3582105.2910;  // ESBC00DNK
    d.HeaderData.Marker.Y = 532589.7313;
    d.HeaderData.Marker.Z = 5232754.8054;
    d.HeaderData.ObsTypes[common::kSysSBS] = {*utils::StrToObsCode("C1C")};
    d.HeaderData.ObsTypes[common::kSysGPS] = {*utils::StrToObsCode("C1C")};
    for (int k = 0; k < 3; ++k) {
      ObsData e;
      e.TT = Time::Date(2020, 6, 25, 12, 0, 30 * k, 0);
      for (const char* sat : c.sats) {
        const auto p = *utils::Str2PRN(sat);
        SatObs s(p, p.Sys);
        s.AddVal(38000000.0, 0, 0);
        e.Satobss.push_back(std::move(s));
      }
      e.NumSat = static_cast<int>(c.sats.size());
      d.Data.push_back(std::move(e));
    }
    OutOptRinexObs opt;
    opt.ElmaskVal = "10";
    UseForElevationMask(opt, *eph);
    testing::LogCapture log;
    EXPECT_EQ(ClipObss(d, opt), "");
    ASSERT_EQ(d.Data.size(), 3u);
    for (const auto& e : d.Data) EXPECT_EQ(e.Satobss.size(), c.kept);
    EXPECT_EQ(log.Count(c.said), 1u) << log.All();
  }
}

}  // namespace
}  // namespace kavro::rinex
