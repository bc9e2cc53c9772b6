// How far from the epoch a broadcast record serves, for every user of satellite angles at once:
// the elevation masks (merge, viewer, qc, rnxcsv), the CSV azimuth and elevation columns, the
// quality check's elevation map and combinations, and, with a tighter reach, the approximate
// position. A daily navigation file holds, for most satellites, no record before the morning:
// a record of the same, the next or the previous day gives the direction to a few thousandths of
// a degree, one of another month or year gives nothing. (The ionospheric correction has its own
// table.)

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "csv/csv_lines.h"
#include "pos/sngpos.h"
#include "qc/cycle_slip.h"
#include "qc/quality_check.h"
#include "rinex/nav/far_records.h"
#include "support/gps_record.h"
#include "support/log_capture.h"
#include "utils/gnss_parse.h"

namespace kavro {
namespace {

const Time kT0 = Time::Date(2021, 1, 1, 0, 0, 0, 0);
constexpr double kRx = 4027881.8478, kRy = 306998.7629, kRz = 4919498.6107;  // a station in Europe

common::PRN prn(const char* s) { return *utils::Str2PRN(s); }

// One epoch at kT0 with a code range to each record's satellite from the station, to where the
// record puts it (the time of flight left out: the solution still lands within 2 km).
rinex::ObsD observations(const std::vector<std::shared_ptr<rinex::NavData>>& records) {
  rinex::ObsD d;
  d.HeaderData.Version = "3.04";
  d.HeaderData.ObsTypes[common::kSysGPS] = {*utils::StrToObsCode("C1C")};
  rinex::ObsData e;
  e.TT = kT0;
  for (const auto& r : records) {
    const rinex::SatPos p = r->SatXYZ(kT0);
    rinex::SatObs s(r->Prn, r->Prn.Sys);
    s.AddVal(std::hypot(p.X - kRx, p.Y - kRy, p.Z - kRz), 0, 0);
    e.Satobss.push_back(std::move(s));
  }
  e.NumSat = static_cast<int>(e.Satobss.size());
  d.Data.push_back(std::move(e));
  return d;
}

TEST(AngleReachTest, RecordsLessThanTwoDaysAwayServeEveryAngle) {
  struct Case {
    const char* name;
    Duration toe;      // the reference epoch of G01 to G05's records after the epoch
    bool angles;       // every user of angles gets one for G01
    bool position;     // the approximate position is estimated
    std::string far;   // how far the quality check's grid says the nearest record lies; "" for angles
  };
  const Case cases[] = {
      {"records at the epoch", Duration(0), true, true, ""},
      {"records 3 h before", kHour * -3, true, true, ""},
      {"records 10 h ahead", kHour * 10, true, false, ""},
      {"records a second less than 2 days ahead", kHour * 48 - kSecond, true, false, ""},
      {"records 2 days ahead", kHour * 48, false, false, "48h0m0s (2.0 days) after"},
      {"records six years ahead", kHour * 24 * 2191, false, false, "52584h0m0s (2191.0 days) after"},
      {"records 5 h before", kHour * -5, true, false, ""},
      {"records a day before", kHour * -24, true, false, ""},
      {"records a second less than 2 days before", -(kHour * 48 - kSecond), true, false, ""},
      {"records 2 days before", kHour * -48, false, false, "48h0m0s (2.0 days) before"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // G06's record at the epoch starts the navigation data there, as a daily file does: the
    // quality check maps only from 4 h before its earliest record.
    std::vector<std::shared_ptr<rinex::NavData>> ranged;
    const char* sats[] = {"G01", "G02", "G03", "G04", "G05"};
    for (int i = 0; i < 5; ++i) {
      auto r = testing::GpsRecord(sats[i], kT0.Add(c.toe));
      r->M0 = 0.3 + 1.2 * i;
      r->OMEGA = 0.7 + 1.1 * i;
      ranged.push_back(r);
    }
    std::vector<rinex::EphPtr> records(ranged.begin(), ranged.end());
    records.push_back(testing::GpsRecord("G06", kT0));
    const rinex::Ephemeris eph = testing::IndexedEphemeris(records);
    const common::PRN g01 = prn("G01");
    testing::LogCapture log;

    double az = 0, el = 0;
    const bool mask = static_cast<bool>(rinex::ElevationMaskLookup(eph)(g01, kT0, kRx, kRy, kRz, az, el));
    EXPECT_EQ(mask, c.angles) << "elevation mask";
    EXPECT_EQ(csv::calcAzEl(eph, g01, kT0, kRx, kRy, kRz).has_value(), c.angles) << "CSV columns";
    const qc::ElMap map = qc::calcElevations(eph, {g01}, kT0, kT0, 30, kRx, kRy, kRz);
    EXPECT_EQ(map.El.size() == 1 && std::isfinite(map.El[0]), c.angles) << "quality check map";
    const lc::SatelliteAngles combinations = qc::SatelliteAnglesOf(eph);
    EXPECT_EQ(combinations.AzEl(g01, kT0, kRx, kRy, kRz).has_value(), c.angles) << "quality check combinations";

    // The approximate position goes into the header: it takes no record 4 h or more away.
    const rinex::ObsD obs = observations(ranged);
    const auto p = pos::AprPos(obs.Data, eph, obs.HeaderData.ObsTypes);
    EXPECT_EQ(p.has_value(), c.position) << "approximate position";
    if (p) {
      EXPECT_LT(std::hypot(p->X - kRx, p->Y - kRy, p->Z - kRz), 2000.0);
    }

    EXPECT_EQ(log.Count("for want of a navigation record"), c.far.empty() ? 0u : 1u) << log.All();
    if (!c.far.empty()) {
      EXPECT_TRUE(log.Contains("[warning] no elevation for 1 satellite-epoch of the grid of possible observations "
                               "for want of a navigation record (G: 1, nearest record " +
                               c.far + ")\n"))
          << log.All();
    }
  }
}

}  // namespace
}  // namespace kavro
