// The elevation mask with real navigation data: every satellite left after clipping is at or
// above the mask, and satellites below it are gone.

#include <gtest/gtest.h>

#include "logger/logger.h"
#include "rinex/nav/ephemeris.h"
#include "rinex/nav/nav_reader.h"
#include "rinex/obs/obs_edit.h"
#include "rinex/obs/obs_reader.h"
#include "rinex/obs/obs_writer.h"
#include "support/testdata.h"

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
