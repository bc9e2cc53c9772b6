// The elevation mask's lookup on records far from the epoch: a record 2 days or more ahead or
// behind counts as no record (the satellite leaves the mask), and one warning of the run says how
// many satellite records left for want of a record, and how far the nearest record lies.

#include "rinex/nav/far_records.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/message_format.h"
#include "rinex/obs/obs_edit.h"
#include "support/gps_record.h"
#include "support/log_capture.h"
#include "utils/gnss_parse.h"

namespace kavro::rinex {
namespace {

const Time kT0 = Time::Date(2010, 3, 5, 0, 0, 0, 0);

// Three epochs 30 s apart from kT0, each with G07 and G08, from a receiver on the ground under
// where `under` puts G07 at kT0: seen by any record, G07 stands near the zenith.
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
    for (const char* sat : {"G07", "G08"}) {
      const auto prn = *utils::Str2PRN(sat);
      SatObs s(prn, prn.Sys);
      s.AddVal(21000000.0, 0, 0);
      e.Satobss.push_back(std::move(s));
    }
    e.NumSat = 2;
    d.Data.push_back(std::move(e));
  }
  return d;
}

// G08's record gives the mask elevations to work with, whatever G07's gives: at the epoch, or
// an hour after G07's where G07's lies behind the epochs (a file of an earlier day, whose
// satellites' last records lie an hour or two apart).
TEST(ElevationMaskLookupTest, RecordsTwoDaysOrMoreAwayCountAsNone) {
  struct Case {
    const char* name;
    std::string sat;  // of the one record besides G08's
    Duration toe;     // its reference epoch after kT0
    bool kept;        // G07 passes a mask of 10 degrees
    std::string said;  // what the one warning says of G07's records when it leaves
    std::optional<Duration> g08 = std::nullopt;  // G08's record after kT0; nullopt: toe + 1 h behind, else 0
  };
  const Case cases[] = {
      {"record at the epoch", "G07", Duration(0), true, ""},
      {"record 2 h before", "G07", kHour * -2, true, ""},
      {"record a second less than 4 h ahead", "G07", kHour * 4 - kSecond, true, ""},
      {"record 4 h ahead", "G07", kHour * 4 + kMinute, true, ""},
      {"record 10 h ahead", "G07", kHour * 10, true, ""},
      {"record 20 h ahead", "G07", kHour * 20, true, ""},
      {"record a second less than 2 days ahead", "G07", kHour * 48 - kSecond, true, ""},
      // The nearest record of the epochs left out: the last one's.
      {"record 2 days ahead", "G07", kHour * 48 + kMinute, false, "nearest record 48h0m0s (2.0 days) after"},
      {"record six years ahead", "G07", kHour * 24 * 2191, false, "nearest record 52583h59m0s (2191.0 days) after"},
      {"no record of the satellite", "G09", Duration(0), false, "no usable record"},
      // Behind the epochs as far as ahead of them: the previous day's file serves.
      {"record 5 h before", "G07", kHour * -5, true, ""},
      {"record a day before", "G07", kHour * -24, true, ""},
      // Of the last epoch, a minute after the first.
      {"record a second less than 2 days before the last epoch", "G07", -(kHour * 48 - kSecond * 61), true, ""},
      {"record 2 days before", "G07", -(kHour * 48), false, "nearest record 48h0m0s (2.0 days) before"},
      // G07 stopped while G08 went on, within 4 h of the epochs and 4 h or more after G07's last
      // record, and G07 stood overhead at G08's record: beyond its 4 h G07's records serve no
      // longer.
      {"record 3 h 59 min before the last epoch, G08's at the epoch", "G07", -(kHour * 4) + kSecond * 61, true, "",
       Duration(0)},
      {"record 5 h before, G08's at the epoch", "G07", kHour * -5, false, "nearest record 5h0m0s (0.2 days) before",
       Duration(0)},
      {"record a day before, G08's at the epoch", "G07", kHour * -24, false, "nearest record 24h0m0s (1.0 days) before",
       Duration(0)},
      // G08's last record less than 4 h after G07's, or 4 h or more before the epochs: both
      // stopped alike, as the satellites of a file of an earlier day do.
      {"record 5 h before, G08's 3 h before", "G07", kHour * -5, true, "", kHour * -3},
      {"record a day before, G08's 4 h before", "G07", kHour * -24, true, "", kHour * -4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Duration g08 = c.g08 ? *c.g08 : c.toe < Duration(0) ? c.toe + kHour : Duration(0);
    const Ephemeris eph =
        testing::IndexedEphemeris({testing::GpsRecord(c.sat, kT0.Add(c.toe)), testing::GpsRecord("G08", kT0.Add(g08))});
    ObsD d = observations(*testing::GpsRecord("G07", kT0.Add(c.toe)));

    ClipSelection sel;
    sel.Elmask = "10";
    UseForElevationMask(sel, eph);
    testing::LogCapture log;
    ClipObss(d, sel);
    size_t withG07 = 0;
    for (const ObsData& e : d.Data) {
      for (const SatObs& s : e.Satobss) withG07 += s.PRN().String() == "G07";
    }
    EXPECT_EQ(log.Count("the elevation mask left out"), c.kept ? 0u : 1u) << log.All();
    if (c.kept) {
      EXPECT_EQ(withG07, 3u);
      EXPECT_EQ(log.Count("failed to get azel"), 0u) << log.All();
      continue;
    }
    EXPECT_EQ(withG07, 0u);
    // Each epoch's lookup fails as for a satellite without a record, and is said as such.
    EXPECT_EQ(log.Count("failed to get azel: err="), 3u) << log.All();
    EXPECT_TRUE(log.Contains("[warning] the elevation mask left out 3 satellite records for want of a navigation "
                             "record (G: 3, " +
                             c.said + ")\n"))
        << log.All();
  }
}

// Navigation data that give no elevation for any satellite of the observations are as good as
// none: the mask is not applied (every observation stays) and one warning says so, with how far
// the records lie, instead of a warning per satellite and epoch. Data that give an elevation for
// one satellite apply the mask.
TEST(ElevationMaskLookupTest, NoElevationForAnySatelliteLeavesTheMaskUnapplied) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, Duration>> records;  // satellite, reference epoch after kT0
    Duration under;  // the receiver stands under G07 as a record of this epoch puts it at kT0
    size_t kept;     // satellite observations left of 6 by a mask of 10 degrees
    std::string said;  // the warning of a mask not applied after its head; "" for none
  };
  const std::string obs = "observations 2010-03-05 00:00:00 to 2010-03-05 00:01:00";
  const Case cases[] = {
      {"records at the epochs", {{"G07", Duration(0)}, {"G08", Duration(0)}}, Duration(0), 6, ""},
      {"records 10 h ahead", {{"G07", kHour * 10}, {"G08", kHour * 10}}, kHour * 10, 6, ""},
      {"records six years ahead",
       {{"G07", kHour * 24 * 2191}, {"G08", kHour * 24 * 2191}},
       Duration(0),
       6,
       "the navigation data lie 52583h59m0s (2191.0 days) after the observations and give no elevation for any of "
       "their satellites (records 2016-03-04 00:00:00 to 2016-03-04 00:00:00, " +
           obs + ")"},
      {"records 2 days before",
       {{"G07", kHour * -48}, {"G08", kHour * -49}},
       Duration(0),
       6,
       "the navigation data lie 48h0m0s (2.0 days) before the observations and give no elevation for any of their "
       "satellites (records 2010-03-02 23:00:00 to 2010-03-03 00:00:00, " +
           obs + ")"},
      // The distance is that of the nearest record of the satellites, on whichever side.
      {"records 3 days before and after",
       {{"G07", kHour * -72}, {"G08", kHour * 73}},
       Duration(0),
       6,
       "the navigation data lie 72h0m0s (3.0 days) before the observations and give no elevation for any of their "
       "satellites (records 2010-03-02 00:00:00 to 2010-03-08 01:00:00, " +
           obs + ")"},
      {"records of other satellites only",
       {{"G09", Duration(0)}, {"G10", kHour}},
       Duration(0),
       6,
       "the navigation data give no elevation for any satellite of the observations (records 2010-03-05 00:00:00 to "
       "2010-03-05 01:00:00, " +
           obs + ")"},
      {"no broadcast record", {}, Duration(0), 6,
       "the navigation data hold no broadcast orbit for the observations (2010-03-05 00:00:00 to 2010-03-05 "
       "00:01:00)"},
      // One satellite with an elevation: the mask applies, and the other leaves it.
      {"G08's record at the epochs", {{"G07", kHour * 24 * 2191}, {"G08", Duration(0)}}, Duration(0), 3, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<EphPtr> records;
    for (const auto& [sat, toe] : c.records) records.push_back(testing::GpsRecord(sat, kT0.Add(toe)));
    const Ephemeris eph = testing::IndexedEphemeris(records);
    ObsD d = observations(*testing::GpsRecord("G07", kT0.Add(c.under)));

    ClipSelection sel;
    sel.Elmask = "10";
    UseForElevationMask(sel, eph);
    testing::LogCapture log;
    const std::string none = ClipObss(d, sel);
    EXPECT_EQ(none, "");
    size_t kept = 0;
    for (const ObsData& e : d.Data) kept += e.Satobss.size();
    EXPECT_EQ(kept, c.kept);
    EXPECT_EQ(log.Count("elevation mask not applied"), c.said.empty() ? 0u : 1u) << log.All();
    if (c.said.empty()) continue;
    EXPECT_TRUE(log.Contains("[warning] elevation mask not applied: " + c.said)) << log.All();
    EXPECT_EQ(log.Warnings().size(), 1u) << log.All();
  }
}

// Whether the navigation data give an angle at all is judged on what the selections ahead of the
// mask keep: data that serve the first day give a time window on the third day nothing, and the
// mask is not applied there, as for the same epochs cut to a file of their own first.
TEST(ElevationMaskLookupTest, NoElevationForWhatTheSelectionsKeepLeavesTheMaskUnapplied) {
  const Time day3 = kT0.Add(kHour * 72);
  struct Case {
    const char* name;
    ClipSelection sel;
    size_t kept;       // satellite observations left of 12
    std::string said;  // the warning of the mask, after its head
  };
  ClipSelection all, thirdDay, firstDay, galileo, e05;
  thirdDay.Stime = day3;
  firstDay.Etime = kT0.Add(kSecond * 30);
  galileo.InclSat = {common::kSysGAL};
  e05.InclPRN = {*utils::Str2PRN("E05")};
  const std::string records = "records 2010-03-05 00:00:00 to 2010-03-05 00:00:00";
  const std::string noGalileo = "the navigation data give no elevation for any satellite of the observations (" +
                                records + ", observations 2010-03-05 00:00:00 to 2010-03-08 00:00:30)";
  const Case cases[] = {
      {"every epoch: the first day's give angles", all, 4,
       "the elevation mask left out 8 satellite records for want of a navigation record (G: 4, nearest record "
       "72h0m0s (3.0 days) before; E: 4, no usable record)"},
      {"a window on the first day", firstDay, 4,
       "the elevation mask left out 2 satellite records for want of a navigation record (E: 2, no usable record)"},
      {"a window on the third day", thirdDay, 6,
       "elevation mask not applied: the navigation data lie 72h0m0s (3.0 days) before the observations and give no "
       "elevation for any of their satellites (" +
           records + ", observations 2010-03-08 00:00:00 to 2010-03-08 00:00:30)"},
      {"Galileo alone", galileo, 4, "elevation mask not applied: " + noGalileo},
      {"E05 alone", e05, 4, "elevation mask not applied: " + noGalileo},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto g07 = testing::GpsRecord("G07", kT0);
    const Ephemeris eph = testing::IndexedEphemeris({g07, testing::GpsRecord("G08", kT0)});
    // Two epochs on the first day and two on the third, each with G07, G08 (near the zenith,
    // from the same orbit) and E05, of which there is no record.
    ObsD d = observations(*g07);
    d.Data.pop_back();
    d.HeaderData.ObsTypes[common::kSysGAL] = d.HeaderData.ObsTypes[common::kSysGPS];
    for (int i = 0; i < 2; ++i) {
      ObsData e = d.Data[static_cast<size_t>(i)];
      e.TT = day3.Add(kSecond * (30 * i));
      d.Data.push_back(std::move(e));
    }
    for (ObsData& e : d.Data) {
      const auto e05prn = *utils::Str2PRN("E05");
      SatObs s(e05prn, e05prn.Sys);
      s.AddVal(21000000.0, 0, 0);
      e.Satobss.push_back(std::move(s));
      e.NumSat = 3;
    }

    ClipSelection sel = c.sel;
    sel.Elmask = "10";
    UseForElevationMask(sel, eph);
    testing::LogCapture log;
    EXPECT_EQ(ClipObss(d, sel), "");
    size_t kept = 0;
    for (const ObsData& e : d.Data) kept += e.Satobss.size();
    EXPECT_EQ(kept, c.kept);
    EXPECT_TRUE(log.Contains("[warning] " + c.said + "\n")) << log.All();
    EXPECT_EQ(log.Count("elevation mask not applied") + log.Count("the elevation mask left out"), 1u) << log.All();
  }
}

// One warning for a run, whoever asks.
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
                   "2010-03-05 00:00:00: elevations come only from records less than 2 days away\n"))
      << log.All();
}

}  // namespace
}  // namespace kavro::rinex
