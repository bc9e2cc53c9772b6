// The elevation mask's lookup on records far from the epoch: a record beyond its usual validity
// counts as no record (the satellite leaves the mask), and one warning says how far it lies.

#include "rinex/nav/far_records.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "common/message_format.h"
#include "rinex/obs/obs_edit.h"
#include "support/log_capture.h"
#include "utils/gnss_parse.h"

namespace kavro::rinex {
namespace {

const Time kT0 = Time::Date(2010, 3, 5, 0, 0, 0, 0);

// A healthy GPS record of a plausible orbit with reference epoch toe.
std::shared_ptr<NavData> gpsRecord(const std::string& sat, Time toe) {
  auto n = std::make_shared<NavData>();
  n->Prn = *utils::Str2PRN(sat);
  n->Satsys = n->Prn.Sys;
  n->Toc = toe;
  n->Toe = toe;
  n->NavDataType_ = EphType(n->Satsys, "LNAV");
  n->SqrtA = 5153.7;
  n->E = 0.01;
  n->I0 = 0.96;
  n->M0 = 1;  // off the axes: a receiver position with a coordinate of 0 counts as unknown
  n->OMEGA = 0.7;
  n->Toesec = static_cast<double>(toe.InternalSec() % 86400);
  return n;
}

// Three epochs 30 s apart from kT0, each with G07, from a receiver on the ground under where
// `under` puts G07 at kT0: seen by any record, G07 stands near the zenith.
ObsD observations(const NavData& under) {
  ObsD d;
  d.HeaderData.Version = "3.04";
  const SatPos p = under.SatXYZ(kT0);
  const double k = 6371e3 / std::hypot(p.X, p.Y, p.Z);
  d.HeaderData.Marker.SetPosition({p.X * k, p.Y * k, p.Z * k});
  d.HeaderData.ObsTypes[common::kSysGPS] = {*utils::StrToObsCode("C1C")};
  for (int i = 0; i < 3; ++i) {
    ObsData e;
    e.TT = kT0.Add(kSecond * (30 * i));
    const auto prn = *utils::Str2PRN("G07");
    SatObs s(prn, prn.Sys);
    s.AddVal(21000000.0, 0, 0);
    e.Satobss.push_back(std::move(s));
    e.NumSat = 1;
    d.Data.push_back(std::move(e));
  }
  return d;
}

TEST(ElevationMaskLookupTest, RecordsBeyondTheirUsualValidityCountAsNone) {
  struct Case {
    const char* name;
    std::string sat;  // of the one record
    Duration toe;     // its reference epoch after kT0
    bool kept;        // G07 passes a mask of 10 degrees
    std::string far;  // the distance the warning gives; "" for no such warning
  };
  const Case cases[] = {
      {"record at the epoch", "G07", Duration(0), true, ""},
      {"record 2 h before", "G07", kHour * -2, true, ""},
      {"record a second less than 4 h ahead", "G07", kHour * 4 - kSecond, true, ""},
      // Of the last epoch as well: every epoch is out of reach.
      {"record 4 h ahead", "G07", kHour * 4 + kMinute, false, "4h1m0s (0.2 days)"},
      {"record 20 h ahead", "G07", kHour * 20, false, "20h0m0s (0.8 days)"},
      {"record six years ahead", "G07", kHour * 24 * 2191, false, "52584h0m0s (2191.0 days)"},
      // The path the far records now share: no record of the satellite at all, no word of distance.
      {"no record of the satellite", "G08", Duration(0), false, ""},
      {"record 5 h before: too old either way", "G07", kHour * -5, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto rec = gpsRecord(c.sat, kT0.Add(c.toe));
    Ephemeris eph;
    eph.Data = {rec};
    eph.SetFCN();
    eph.SetPRNList();
    eph.SetSatIndex();
    ObsD d = observations(*gpsRecord("G07", kT0.Add(c.toe)));

    ClipSelection sel;
    sel.Elmask = "10";
    sel.AzEl = ElevationMaskLookup(eph);
    testing::LogCapture log;
    const std::string none = ClipObss(d, sel);
    if (c.kept) {
      EXPECT_EQ(none, "");
      EXPECT_EQ(d.Data.size(), 3u);
      EXPECT_TRUE(log.Warnings().empty()) << log.All();
      continue;
    }
    EXPECT_EQ(none, "no data left after the elevation mask");
    // Each epoch's lookup fails as for a satellite without a record, and is said as such.
    EXPECT_EQ(log.Count("failed to get azel: err="), 3u) << log.All();
    const std::string farText = Sprintf(
        "the navigation records of G07 lie %s after the observation at 2010-03-05 00:00:00: elevations come "
        "only from records within their usual validity",
        c.far);
    EXPECT_EQ(log.Count("the navigation records of"), c.far.empty() ? 0u : 1u) << log.All();
    if (!c.far.empty()) {
      EXPECT_TRUE(log.Contains(farText)) << log.All();
    }
  }
}

// One warning for a run, whoever asks: the mask and the CSV columns share it.
TEST(FarRecordWarningTest, SaysOnce) {
  FarRecordWarning w;
  const auto prn = *utils::Str2PRN("G07");
  testing::LogCapture log;
  EXPECT_FALSE(w.Said());
  w.Say({prn, kT0, kHour * 5});
  w.Say({prn, kT0.Add(kHour), kHour * 4});
  EXPECT_TRUE(w.Said());
  ASSERT_EQ(log.Warnings().size(), 1u) << log.All();
  EXPECT_TRUE(
      log.Contains("the navigation records of G07 lie 5h0m0s (0.2 days) after the observation at "
                   "2010-03-05 00:00:00"))
      << log.All();
}

}  // namespace
}  // namespace kavro::rinex
