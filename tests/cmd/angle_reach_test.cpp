// How far from the epoch a broadcast record serves, for every user of satellite angles at once:
// the elevation masks (merge, viewer, qc, rnxcsv), the CSV azimuth and elevation columns, the
// quality check's elevation map and combinations, and, with a tighter reach, the approximate
// position. A daily navigation file holds, for most satellites, no record before the morning:
// a record of the same, the next or the previous day gives the direction to a few thousandths of
// a degree, one of another month or year gives nothing. (The ionospheric correction has its own
// table.)

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "csv/csv_lines.h"
#include "pos/sngpos.h"
#include "qc/cycle_slip.h"
#include "qc/quality_check.h"
#include "rinex/nav/eph_types.h"
#include "rinex/nav/far_records.h"
#include "rinex/obs/missing_angles.h"
#include "support/geo_record.h"
#include "support/gps_record.h"
#include "support/log_capture.h"
#include "utils/gnss_parse.h"

namespace kavro {
namespace {

const Time kT0 = Time::Date(2021, 1, 1, 0, 0, 0, 0);
constexpr double kRx = 4027881.8478, kRy = 306998.7629, kRz = 4919498.6107;  // a station in Europe
const double kPi = std::acos(-1.0);
const double kLon = std::atan2(kRy, kRx);  // the station's longitude

common::PRN prn(const char* s) { return *utils::Str2PRN(s); }

// Whether each user of angles (the elevation mask, the CSV columns, the quality check's map and
// its combinations) gets one for sat at kT0 from the station, as `angles` says.
void expectAnglesInEveryUser(const rinex::Ephemeris& eph, const common::PRN& sat, bool angles) {
  double az = 0, el = 0;
  EXPECT_EQ(static_cast<bool>(rinex::ElevationMaskLookup(eph)(sat, kT0, kRx, kRy, kRz, az, el)), angles)
      << "elevation mask";
  EXPECT_EQ(csv::calcAzEl(eph, sat, kT0, kRx, kRy, kRz).has_value(), angles) << "CSV columns";
  const qc::ElMap map = qc::calcElevations(eph, {sat}, kT0, kT0, 30, kRx, kRy, kRz);
  EXPECT_EQ(map.El.size() == 1 && std::isfinite(map.El[0]), angles) << "quality check map";
  EXPECT_EQ(qc::SatelliteAnglesOf(eph).AzEl(sat, kT0, kRx, kRy, kRz).has_value(), angles)
      << "quality check combinations";
}

// The quality check's warning of the one grid time (of system letter sys) without an elevation,
// the nearest record as `said`.
std::string oneGridTimeWithout(const char* sys, const std::string& said) {
  const std::string text =
      "[warning] no elevation for 1 satellite-epoch of the grid of possible observations for want of a navigation "
      "record (";
  return text + sys + ": 1, " + said + ")\n";
}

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
    // G06's record starts the navigation data at the epoch, as a daily file does, or lies with
    // the others where they lie behind it (a file of an earlier day, every satellite stopping
    // alike).
    std::vector<std::shared_ptr<rinex::NavData>> ranged;
    const char* sats[] = {"G01", "G02", "G03", "G04", "G05"};
    for (int i = 0; i < 5; ++i) {
      auto r = testing::GpsRecord(sats[i], kT0.Add(c.toe));
      r->M0 = 0.3 + 1.2 * i;
      r->OMEGA = 0.7 + 1.1 * i;
      ranged.push_back(r);
    }
    std::vector<rinex::EphPtr> records(ranged.begin(), ranged.end());
    records.push_back(testing::GpsRecord("G06", kT0.Add(std::min(c.toe, Duration(0)))));
    const rinex::Ephemeris eph = testing::IndexedEphemeris(records);
    const common::PRN g01 = prn("G01");
    testing::LogCapture log;

    expectAnglesInEveryUser(eph, g01, c.angles);

    // The approximate position goes into the header: it takes no record 4 h or more away.
    const rinex::ObsD obs = observations(ranged);
    const auto p = pos::AprPos(obs.Data, eph, obs.HeaderData.ObsTypes);
    EXPECT_EQ(p.has_value(), c.position) << "approximate position";
    if (p) {
      EXPECT_LT(std::hypot(p->X - kRx, p->Y - kRy, p->Z - kRz), 2000.0);
    }

    EXPECT_EQ(log.Count("for want of a navigation record"), c.far.empty() ? 0u : 1u) << log.All();
    if (!c.far.empty()) {
      EXPECT_TRUE(log.Contains(oneGridTimeWithout("G", "nearest record " + c.far))) << log.All();
    }
  }
}

// A satellite's records reach beyond 4 h behind the epoch only where it did not stop while its
// system went on: where records of the same system lie within 4 h of the epoch and 4 h or more
// after the satellite's last record, and the satellite stood in view meanwhile (10 degrees or more
// above the station's horizon), it stopped broadcasting while the others went on (usually taken
// out of service), and every user of angles leaves it without one. A navigation file of another
// day, one cut short for every satellite, and a satellite out of view meanwhile (of which a
// station's own file holds no record) keep the far reach. G01 is asked at kT0; the records are
// GPS records every 2 h over the spans given (E05's a Galileo satellite's), each putting its
// satellite at rest over the station's longitude (in view, about 32 degrees high) or over the far
// side of the earth.
TEST(AngleReachTest, ASatelliteThatStoppedWhileItsSystemWentOnReachesOnly4Hours) {
  struct Span {
    const char* sat;
    int from, to;  // minutes after kT0: records every 2 h back from `to`, none before `from`
    double health = 0;
    bool inView = true;
  };
  struct Case {
    const char* name;
    std::vector<Span> records;
    bool angles;       // every user of angles gets one for G01
    std::string said;  // the quality check's word on G01's nearest record, when it has no angle
  };
  const std::vector<Span> othersGoOn = {{"G02", -600, 120}, {"G03", -600, 120}, {"G04", -600, 120}};
  auto with = [](std::vector<Span> a, const std::vector<Span>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const std::string sixHoursBefore = "nearest record " + rinex::RecordDistanceText(kHour * -6);
  const Case cases[] = {
      // The same day's file: G01 stops while G02 to G04 go on.
      {"G01 stopped 6 h before, the others go on", with({{"G01", -600, -360}}, othersGoOn), false, sixHoursBefore},
      {"G01 stopped 3 h 59 min before, the others go on", with({{"G01", -600, -239}}, othersGoOn), true, ""},
      {"G01 stopped 4 h before, the others go on", with({{"G01", -600, -240}}, othersGoOn), false,
       "nearest record " + rinex::RecordDistanceText(kHour * -4)},
      {"G01 stopped 6 h before, the others 3 h later", with({{"G01", -600, -360}}, {{"G02", -600, -180}}), true, ""},
      {"G01 stopped 6 h before, the others 4 h later", with({{"G01", -600, -360}}, {{"G02", -600, -120}}), false,
       sixHoursBefore},
      {"G01 stopped 6 h before, another system goes on",
       with({{"G01", -600, -360}}, {{"G02", -600, -360}, {"E05", -600, 120}}), true, ""},
      {"G01 silent from 6 h before to 2 h after, the others go on",
       with({{"G01", -600, -360}, {"G01", 120, 240}}, othersGoOn), true, ""},
      // Out of view, a station receives no record of it: it need not have stopped.
      {"G01 out of view, its last record 6 h before, the others go on",
       with({{"G01", -600, -360, 0, false}}, othersGoOn), true, ""},
      // A file of the day before or after: the navigation data as a whole lie far from the epoch.
      {"the day before, G01's last record 2 h before the others'",
       {{"G01", -2400, -1320}, {"G02", -2400, -1200}},
       true,
       ""},
      {"the day before, G01 stopped 10 h before the others", {{"G01", -2400, -1800}, {"G02", -2400, -1200}}, true, ""},
      {"the day after", {{"G01", 1200, 2400}, {"G02", 1080, 2400}}, true, ""},
      // Health: a record that is not healthy gives no position, and tells that its satellite
      // still broadcasts.
      {"G01 unhealthy since 4 h before",
       {{"G01", -600, -360}, {"G01", -240, 120, 1}, {"G02", -600, -360}},
       false,
       sixHoursBefore},
      {"G01 unhealthy until 1 h after", with({{"G01", -540, -60, 1}, {"G01", 60, 180}}, othersGoOn), true, ""},
      {"G01 unhealthy only", with({{"G01", -600, 120, 1}}, othersGoOn), false, "no usable record"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<rinex::EphPtr> records;
    for (const Span& sp : c.records) {
      for (int m = sp.to; m >= sp.from; m -= 120) {
        const bool galileo = sp.sat[0] == 'E';
        auto r = std::const_pointer_cast<rinex::EphData>(
            testing::GeoRecord(sp.sat, galileo ? "INAV" : "LNAV", kT0.Add(kMinute * m), sp.inView ? kLon : kLon + kPi));
        static_cast<rinex::NavData&>(*r).Svhealth = sp.health;
        records.push_back(r);
      }
    }
    const rinex::Ephemeris eph = testing::IndexedEphemeris(records);
    const common::PRN g01 = prn("G01");
    testing::LogCapture log;

    expectAnglesInEveryUser(eph, g01, c.angles);
    EXPECT_EQ(log.Count("for want of a navigation record"), c.angles ? 0u : 1u) << log.All();
    if (!c.angles) {
      EXPECT_TRUE(log.Contains(oneGridTimeWithout("G", c.said))) << log.All();
    }
  }
}

// An SBAS record whose health is not 0 gives no position, for angles as for ranging: SBAS
// broadcasters mark nearly every record so (63 or 31), and a satellite with only such records has
// no angle in any user of them, as rnxcsv and qc always said.
TEST(AngleReachTest, AnUnhealthySbasRecordGivesNoAngle) {
  struct Case {
    const char* name;
    double health;
    bool angles;
  };
  const Case cases[] = {{"health 0", 0, true},
                        {"health 63", 63, false},
                        {"health 31", 31, false},
                        {"health missing", common::NaNValue(), false}};
  const common::PRN s27 = prn("S27");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = std::make_shared<rinex::SNavData>();
    r->Prn = s27;
    r->Satsys = s27.Sys;
    r->NavDataType_ = rinex::EphType(s27.Sys, "SBAS");
    r->Toc = kT0;
    r->X = 42164e3 * 0.76;
    r->Y = 42164e3 * 0.06;
    r->Z = 42164e3 * 0.64;
    r->Health = c.health;
    const rinex::Ephemeris eph = testing::IndexedEphemeris({r});
    testing::LogCapture log;
    expectAnglesInEveryUser(eph, s27, c.angles);
    EXPECT_EQ(rinex::ElevationMaskNearest(eph)(s27, kT0).has_value(), c.angles) << "the mask's nearest record";
    if (!c.angles) {
      EXPECT_TRUE(log.Contains(oneGridTimeWithout("S", "no usable record"))) << log.All();
    }
  }
}

}  // namespace
}  // namespace kavro
