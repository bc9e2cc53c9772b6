// Merging observation files: back-to-back files in any order, overlapping files merged epoch by
// epoch, code-list union with re-laid values, mixed versions and time systems.

#include "rinex/obs/obs_merge.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/message_format.h"
#include "logger/logger.h"
#include "obs_test_util.h"
#include "rinex/obs/obs_convert.h"
#include "rinex/obs/obs_edit.h"
#include "rinex/obs/obs_reader.h"
#include "rinex/obs/obs_writer.h"
#include "support/log_capture.h"
#include "support/testdata.h"
#include "utils/gnss_parse.h"

namespace kavro::rinex {
namespace {

using common::SatSys;

using testing::LogCapture;
using testutil::Sat;

std::string Data(const std::string& rel) { return testing::DataFile(rel).string(); }

ObsData Epoch(int sec, std::vector<SatObs> sats) {
  return testutil::Epoch(Time::Date(2024, 1, 1, 0, 0, sec, 0), std::move(sats));
}

OutOptRinexObs AllEpochs() {
  OutOptRinexObs o;
  o.Etime = Time::Date(2100, 1, 1, 0, 0, 0, 0);
  return o;
}

// Epochs [b, e) of d written to path, with extra clipping options.
void WritePart(const ObsD& d, size_t b, size_t e, const std::string& path, OutOptRinexObs opt = AllEpochs()) {
  ObsD part = d;
  part.Data.assign(d.Data.begin() + static_cast<long>(b), d.Data.begin() + static_cast<long>(e));
  ASSERT_TRUE(part.Output(path, opt).has_value());
}

void ExpectStrictlyIncreasing(const ObsD& d) {
  for (size_t i = 1; i < d.Data.size(); ++i) ASSERT_TRUE(d.Data[i - 1].TT < d.Data[i].TT) << i;
}

TEST(DeepMerge, OneEpochPerTimeFillingGaps) {
  std::vector<ObsData> in;
  in.push_back(Epoch(30, {Sat("G01", {1, NAN})}));
  in.push_back(Epoch(0, {Sat("G01", {1, 2})}));
  in.push_back(Epoch(30, {Sat("G01", {9, 3}), Sat("R01", {4, 5})}));
  auto out = deepMerge(std::move(in));
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[1].NumSat, 2);
  const auto& g = out[1].Satobss[0];
  EXPECT_EQ(g.Data()[0], 1);  // the earlier epoch's value stays
  EXPECT_EQ(g.Data()[1], 3);  // its gap is filled
  EXPECT_TRUE(deepMerge({}).empty());
}

// An epoch time given twice in one file: the epochs are merged as overlapping files are
// (satellites united, the first value kept, gaps filled), with a warning naming file and epoch;
// the writer would otherwise keep the first and lose whatever only the second holds. Out-of-order
// epochs of one file are put in order, also when other files follow it.
TEST(MergeObsData, RepeatedEpochInOneFile) {
  auto file = [](const char* name, std::vector<ObsData> eps) {
    ObsD d;
    d.FileName = name;
    d.HeaderData.Version = "3.04";
    d.HeaderData.ObsTypes[SatSys('G')] = {*utils::StrToObsCode("C1C"), *utils::StrToObsCode("L1C")};
    d.HeaderData.ObsTypes[SatSys('R')] = d.HeaderData.ObsTypes[SatSys('G')];
    d.OutSysTime = SatSys('G');
    d.Data = std::move(eps);
    return d;
  };
  struct Case {
    const char* name;
    std::vector<ObsD> files;
    std::vector<std::string> epochs;  // "sec: PRN values ..." per merged epoch
    std::vector<std::string> warnings;
  };
  auto rep = [&] {
    return file("a.rnx", {Epoch(0, {Sat("G01", {1, NAN})}), Epoch(30, {Sat("G01", {2, NAN})}),
                          Epoch(30, {Sat("G01", {9, 3}), Sat("R01", {4, 5})}), Epoch(60, {Sat("G01", {6, 7})})});
  };
  const std::string warn =
      "a.rnx: epoch 2024-01-01 00:00:30 is given more than once; merged into one epoch (satellites united, the "
      "first value kept)";
  const Case cases[] = {
      {"one file", {rep()}, {"0: G01 1 -", "30: G01 2 3 R01 4 5", "60: G01 6 7"}, {warn}},
      {"followed by another file",
       {rep(), file("b.rnx", {Epoch(90, {Sat("G01", {8, 8})})})},
       {"0: G01 1 -", "30: G01 2 3 R01 4 5", "60: G01 6 7", "90: G01 8 8"},
       {warn}},
      {"out of order, among other files",
       {file("c.rnx",
             {Epoch(0, {Sat("G01", {1, 1})}), Epoch(60, {Sat("G01", {3, 3})}), Epoch(30, {Sat("G01", {2, 2})})}),
        file("b.rnx", {Epoch(90, {Sat("G01", {8, 8})})})},
       {"0: G01 1 1", "30: G01 2 2", "60: G01 3 3", "90: G01 8 8"},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    auto r = mergeObsData(c.files, "");
    ASSERT_TRUE(r.has_value()) << r.error().What();
    std::vector<std::string> epochs;
    for (const auto& e : r->Data) {
      std::string t = std::to_string(e.TT.Sub(Time::Date(2024, 1, 1, 0, 0, 0, 0)) / kSecond) + ":";
      for (const auto& sat : e.Satobss) {
        t += " " + sat.PRN().String();
        for (double v : sat.Data()) t += std::isnan(v) ? std::string(" -") : " " + std::to_string(static_cast<int>(v));
      }
      epochs.push_back(t);
      EXPECT_EQ(e.NumSat, static_cast<int>(e.Satobss.size()));
    }
    EXPECT_EQ(epochs, c.epochs);
    std::vector<std::string> warnings;
    for (auto m : log.Messages()) {
      if (!m.empty() && m.back() == '\n') m.pop_back();
      warnings.push_back(m);
    }
    EXPECT_EQ(warnings, c.warnings);
  }
}

TEST(MergeObsFilesRealFiles, RepeatedEpochIsMergedWithAWarning) {
  const std::string path = Data("edge-cases/duplicate_epochs.25o");
  KAVRO_REQUIRE_DATA(path);
  LogCapture log;
  auto r = MergeObsFiles({path}, "");
  ASSERT_TRUE(r.has_value()) << r.error().What();
  ASSERT_EQ(r->Data.size(), 1u);
  EXPECT_EQ(r->Data[0].Satobss.size(), 35u);
  EXPECT_EQ(log.Count(path + ": epoch 2025-01-01 00:00:00 is given more than once; merged into one epoch"), 1u)
      << log.All();
}

// The station records of later files against the kept (first) header: a value shifted by blanks
// in its field is the same value, an antenna record that could not be read compares by its text,
// and each file that differs is named.
TEST(WarnStationDifferences, RecordsComparedAsWritten) {
  auto header = [] {
    RinexObsHeader h;
    h.Marker.Name = "ARL1";
    h.Receiver = {"1", "ITT MSN SAASM", "3.2.11"};
    h.Antenna.Number = "1";
    h.Antenna.Type = "ITT 3750323-1";
    h.Marker.SetPosition({-740289.918, -5457071.734, 3207245.542});
    return h;
  };
  struct Case {
    const char* name;
    std::function<void(RinexObsHeader&)> second, third;  // changes to the later files
    std::vector<std::string> want;
  };
  auto same = [](RinexObsHeader&) {};
  const Case cases[] = {
      {"identical", same, same, {}},
      {"name padded to its field",
       [](RinexObsHeader& h) { h.Marker.Name = Sprintf("%-60s", "ARL1"); },
       [](RinexObsHeader& h) { h.Marker.Name = " ARL1"; },
       {}},
      {"antenna number missing in the third file", same, [](RinexObsHeader& h) { h.Antenna.Number = ""; },
       {"c.15o: header record 'ANT # / TYPE' differs from 'a.15o', whose header the merged file keeps: '"
        "                    ITT 3750323-1' here, '1                   ITT 3750323-1' there\n"}},
      {"antenna height unreadable in one file",
       [](RinexObsHeader& h) {
         h.Antenna.DH = h.Antenna.DE = h.Antenna.DN = NAN;
         h.Antenna.OrgStrdhen = Sprintf("%-60s", "  1.2  x  y");
       },
       same,
       {"b.15o: header record 'ANTENNA: DELTA H/E/N' differs from 'a.15o', whose header the merged file keeps: '"
        "  1.2  x  y' here, '        0.0000        0.0000        0.0000' there\n"}},
      {"position below the fourth decimal", [](RinexObsHeader& h) { h.Marker.X += 4e-5; }, same, {}},
      {"position and receiver in both later files",
       [](RinexObsHeader& h) { h.Marker.Z += 0.1; },
       [](RinexObsHeader& h) {
         h.Receiver.Version = "3.2.12";
         h.Marker.Z += 0.1;
       },
       {"b.15o: header record 'APPROX POSITION XYZ' differs from 'a.15o', whose header the merged file keeps: '"
        "  -740289.9180 -5457071.7340  3207245.6420' here, '  -740289.9180 -5457071.7340  3207245.5420' there\n",
        "c.15o: header record 'REC # / TYPE / VERS' differs from 'a.15o', whose header the merged file keeps: '"
        "1                   ITT MSN SAASM       3.2.12' here, '1                   ITT MSN SAASM       3.2.11' "
        "there\n",
        "c.15o: header record 'APPROX POSITION XYZ' differs from 'a.15o', whose header the merged file keeps: '"
        "  -740289.9180 -5457071.7340  3207245.6420' here, '  -740289.9180 -5457071.7340  3207245.5420' there\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ObsD a, b, cc;
    a.FileName = "a.15o";
    b.FileName = "b.15o";
    cc.FileName = "c.15o";
    a.HeaderData = b.HeaderData = cc.HeaderData = header();
    c.second(b.HeaderData);
    c.third(cc.HeaderData);
    LogCapture log;
    detail::WarnStationDifferences({&a, &b, &cc});
    EXPECT_EQ(log.Messages(), c.want);
    EXPECT_EQ(log.Warnings().size(), c.want.size());
  }
}

TEST(MergeObsFiles, NothingReadable) {
  LogCapture log;
  auto r = MergeObsFiles({"/nonexistent/a.21o"}, "");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().What(), "no data found");
  EXPECT_EQ(log.Count("failed to read rinex obs file: file='/nonexistent/a.21o'"), 1u);
}

TEST(MergeObsFilesRealFiles, ConsecutiveFilesInAnyOrder) {
  struct Case {
    const char* name;
    std::string a, b;
    size_t epochs;
  } cases[] = {
      {"rinex 2 hourly", "obs-rinex2/arlm200a.15o", "obs-rinex2/arlm200b.15o", 240},
      {"rinex 2.11 mixed hourly", "obs-rinex2/MOZR01CAL_R_20250010000_01H_15S_AA.rnx",
       "obs-rinex2/MOZR01CAL_R_20250010100_01H_15S_AA.rnx", 480},
      {"rinex 3 quarter-hourly", "obs-rinex3/ROSR01TUW_R_20250010000_15M_05S_AA.rnx",
       "obs-rinex3/ROSR01TUW_R_20250010015_15M_05S_AA.rnx", 360},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string a = Data(c.a), b = Data(c.b);
    KAVRO_REQUIRE_DATA(a);
    KAVRO_REQUIRE_DATA(b);
    auto first = ReadObsFile(a);
    ASSERT_TRUE(first.has_value());
    for (const auto& order : {std::vector<std::string>{a, b}, std::vector<std::string>{b, a}}) {
      auto m = MergeObsFiles(order, "");
      ASSERT_TRUE(m.has_value()) << m.error().What();
      EXPECT_EQ(m->Data.size(), c.epochs);
      ExpectStrictlyIncreasing(*m);
      EXPECT_EQ(m->FileName, a);  // header of the earlier file
      EXPECT_EQ(m->Data.front().TT, first->Data.front().TT);
    }
  }
}

// Two files cut from one day with a shared stretch merge into one epoch per time with every
// satellite and value of the original, whatever the argument order.
TEST(MergeObsFilesRealFiles, OverlappingFilesCutFromOneDay) {
  std::string src = Data("obs-rinex3/ROSR01TUW_R_20250010000_15M_05S_AA.rnx");
  KAVRO_REQUIRE_DATA(src);
  auto orig = ReadObsFile(src);
  ASSERT_TRUE(orig.has_value());
  testing::TempDir dir;
  const std::string a = (dir / "a.rnx").string(), b = (dir / "b.rnx").string();
  WritePart(*orig, 0, 120, a);
  WritePart(*orig, 60, 180, b);
  for (const auto& order : {std::vector<std::string>{a, b}, std::vector<std::string>{b, a}}) {
    auto m = MergeObsFiles(order, "");
    ASSERT_TRUE(m.has_value());
    ASSERT_EQ(m->Data.size(), orig->Data.size());
    ExpectStrictlyIncreasing(*m);
    for (size_t i = 0; i < m->Data.size(); ++i) {
      const auto& got = m->Data[i];
      const auto& want = orig->Data[i];
      ASSERT_EQ(got.TT, want.TT);
      ASSERT_EQ(got.Satobss.size(), want.Satobss.size()) << i;
      for (size_t k = 0; k < got.Satobss.size(); ++k) {
        auto gd = got.Satobss[k].Data();
        auto wd = want.Satobss[k].Data();
        ASSERT_EQ(gd.size(), wd.size());
        for (size_t j = 0; j < gd.size(); ++j) {
          if (std::isnan(wd[j])) {
            EXPECT_TRUE(std::isnan(gd[j]));
          } else {
            EXPECT_EQ(gd[j], wd[j]);
          }
        }
      }
    }
  }
}

// The same epochs read from RINEX 2 and RINEX 3 files carry equal times, so the overlap merges
// into one epoch per time.
TEST(MergeObsFilesRealFiles, OverlapAcrossVersions) {
  std::string src = Data("obs-rinex3/ROSR01TUW_R_20250010000_15M_05S_AA.rnx");
  KAVRO_REQUIRE_DATA(src);
  auto orig = ReadObsFile(src);
  ASSERT_TRUE(orig.has_value());
  testing::TempDir dir;
  const std::string a = (dir / "a.rnx").string(), b = (dir / "b.11o").string();
  WritePart(*orig, 0, 120, a);
  ObsD v2 = *orig;
  ASSERT_TRUE(ConvObsDVersion(v2, "2.11").has_value());
  WritePart(v2, 60, 180, b);
  for (const auto& order : {std::vector<std::string>{a, b}, std::vector<std::string>{b, a}}) {
    auto m = MergeObsFiles(order, "");
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->Data.size(), 180u);
    ExpectStrictlyIncreasing(*m);
  }
}

// A Compact RINEX file and its plain twin hold the same epochs: one epoch per time.
TEST(MergeObsFilesRealFiles, CompactRinexTwinMergesIntoOneEpochPerTime) {
  std::string plain = Data("obs-rinex2/AJAC3550.21O"), crx = Data("crinex1/AJAC3550.21D");
  KAVRO_REQUIRE_DATA(plain);
  KAVRO_REQUIRE_DATA(crx);
  auto m = MergeObsFiles({crx, plain}, "");
  ASSERT_TRUE(m.has_value()) << m.error().What();
  EXPECT_EQ(m->Data.size(), 2u);
  ExpectStrictlyIncreasing(*m);
}

// The second file carries only part of the codes: the merged header has the union and the
// second file's values sit at their codes' positions in it.
TEST(MergeObsFilesRealFiles, CodeListUnionRelaysValues) {
  std::string src = Data("obs-rinex3/ROSR01TUW_R_20250010000_15M_05S_AA.rnx");
  KAVRO_REQUIRE_DATA(src);
  auto orig = ReadObsFile(src);
  ASSERT_TRUE(orig.has_value());
  testing::TempDir dir;
  const std::string a = (dir / "a.rnx").string(), b = (dir / "b.rnx").string();
  WritePart(*orig, 0, 90, a);
  OutOptRinexObs masked = AllEpochs();
  masked.ObsTypes = *ReadObstype("G:C2W,L1C&E:C5Q");
  WritePart(*orig, 90, 180, b, masked);
  auto m = MergeObsFiles({b, a}, "");
  ASSERT_TRUE(m.has_value());
  // Systems touched by the union come out in code order; the set of codes is the original's.
  const auto& codes = m->HeaderData.ObsTypes.at(SatSys('G'));
  const auto& origCodes = orig->HeaderData.ObsTypes.at(SatSys('G'));
  ASSERT_EQ(codes.size(), origCodes.size());
  for (size_t k = 1; k < codes.size(); ++k) EXPECT_LE(codes[k - 1].Order(), codes[k].Order());
  ASSERT_EQ(m->Data.size(), 180u);
  for (size_t i = 90; i < 180; ++i) {
    for (const auto& s : m->Data[i].Satobss) {
      if (s.Satsys() != SatSys('G')) continue;
      auto [found, o] = orig->Data[i].GetSatObs(s.PRN());
      ASSERT_TRUE(found);
      ASSERT_EQ(s.size(), codes.size());
      for (size_t k = 0; k < codes.size(); ++k) {
        const bool kept = codes[k].Str.View() == "C2W" || codes[k].Str.View() == "L1C";
        size_t ok = std::find(origCodes.begin(), origCodes.end(), codes[k]) - origCodes.begin();
        ASSERT_LT(ok, origCodes.size());
        if (kept && !std::isnan(o.Data()[ok])) {
          EXPECT_EQ(s.Data()[k], o.Data()[ok]);
        } else {
          EXPECT_TRUE(std::isnan(s.Data()[k]));
        }
      }
    }
  }
}

TEST(MergeObsFilesRealFiles, MixedVersionsFollowTheFirstFile) {
  std::string v2 = Data("obs-rinex2/MOZR01CAL_R_20250010000_01H_15S_AA.rnx");
  std::string v3 = Data("obs-rinex3/ROSR01TUW_R_20250010000_15M_05S_AA.rnx");
  KAVRO_REQUIRE_DATA(v2);
  KAVRO_REQUIRE_DATA(v3);
  {
    LogCapture log;
    auto m = MergeObsFiles({v2, v3}, "");
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->HeaderData.Version, "2.11");
    for (const auto& e : m->Data)
      for (const auto& s : e.Satobss) ASSERT_EQ(s.size(), m->HeaderData.ObsTypes.at(s.Satsys()).size());
    // Both start at midnight: the first listed lends its header and records the conversion.
    const auto& c = m->HeaderData.Comments;
    auto at = std::find(c.begin(), c.end(), "convert RINEX version: " + v3);
    ASSERT_NE(at, c.end());
    ASSERT_GE(c.end() - at, 4);
    EXPECT_EQ(at[1], "converted version: '3.04' -> '2.11'");
    EXPECT_EQ(at[2], "obsCodes were converted as follows:");
    EXPECT_EQ(at[3], "        GPS   GLO   SBS");
    EXPECT_EQ(log.Count("conversion of sys=C from RINEX3 to ver='2.11' is not supported."), 1u);
  }
  {
    auto m = MergeObsFiles({v3, v2}, "");
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->HeaderData.Version, "3.04");
  }
  {
    auto m = MergeObsFiles({v2, v3}, "3.06");  // not supported: counts as no request
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->HeaderData.Version, "2.11");
  }
}

TEST(MergeObsFilesRealFiles, LaterFrequencyNumberWins) {
  std::string src = Data("obs-rinex3/ROSR01TUW_R_20250010000_15M_05S_AA.rnx");
  KAVRO_REQUIRE_DATA(src);
  auto orig = ReadObsFile(src);
  ASSERT_TRUE(orig.has_value());
  const auto r01 = *utils::Str2PRN("R01");
  const auto r02 = *utils::Str2PRN("R02");
  testing::TempDir dir;
  const std::string a = (dir / "a.rnx").string(), b = (dir / "b.rnx").string();
  ObsD first = *orig, second = *orig;
  first.HeaderData.Gfn = {};
  first.HeaderData.Gfn[r01] = 1;
  first.HeaderData.Gfn[r02] = -4;
  second.HeaderData.Gfn = {};
  second.HeaderData.Gfn[r01] = 2;
  WritePart(first, 0, 60, a);
  WritePart(second, 60, 120, b);
  auto m = MergeObsFiles({b, a}, "");
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->HeaderData.Gfn.GetFreqNum(r01), 2);
  EXPECT_EQ(m->HeaderData.Gfn.GetFreqNum(r02), -4);
}

// A file written in GLONASS or BeiDou time reads back to the same GPS instants; merged with a
// GPS-time file the result is in GPS time with one information line.
TEST(MergeObsFilesRealFiles, TimeSystems) {
  std::string src = Data("obs-rinex3/ROSR01TUW_R_20250010000_15M_05S_AA.rnx");
  KAVRO_REQUIRE_DATA(src);
  auto orig = ReadObsFile(src);
  ASSERT_TRUE(orig.has_value());
  testing::TempDir dir;
  struct Case {
    char sys;
    int64_t shift;  // seconds the written clock is behind GPS time
  } cases[] = {{'R', 18}, {'C', 14}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sys);
    const std::string a = (dir / "a.rnx").string(), b = (dir / "b.rnx").string();
    WritePart(*orig, 0, 60, a);
    OutOptRinexObs o = AllEpochs();
    o.SysTime = SatSys(c.sys);
    WritePart(*orig, 60, 120, b, o);
    auto back = ReadObsFile(b);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->OutSysTime, SatSys(c.sys));
    EXPECT_EQ(back->Data.front().TT, orig->Data[60].TT);
    EXPECT_EQ(back->HeaderData.TimeFirstObs.Time, orig->Data[60].TT.Add(Duration(-c.shift * 1'000'000'000)));
    LogCapture log;
    auto m = MergeObsFiles({b, a}, "");
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->OutSysTime, SatSys('G'));
    EXPECT_EQ(m->Data.size(), 120u);
    EXPECT_EQ(log.Count("Multiple system times are included; set the system time to \"GPS\""), 1u);
  }
}

}  // namespace
}  // namespace kavro::rinex
