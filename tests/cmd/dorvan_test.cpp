// End-to-end checks of the dorvan command: options, the a-priori date, exit statuses and the
// conversion of a real stream, by running the built binary.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "dorvan_test_util.h"
#include "merge_test_util.h"
#include "rtcm3/frame_reader.h"
#include "rtcm3/rtcm3_test_util.h"
#include "support/testdata.h"

namespace kavro::testing {
namespace {

using namespace dorvan;

std::string firstLine(const fs::path& p) {
  if (!fs::exists(p)) return "(no file)";
  const auto l = Lines(ReadFileText(p));
  return l.empty() ? "" : l[0].substr(0, 20);
}

TEST_F(DorvanTest, OutputVersions) {
  struct Case {
    const char* name;
    std::vector<std::string> opts;
    std::string firstLine;  // the first 20 columns of the observation file
    std::string errHas;     // a text of standard error ("" for none)
    int status;
  };
  const Case cases[] = {
      {"exactly 2", {"--outvero", "2"}, "     2              ", "", 0},
      {"2.11", {"--outvero", "2.11"}, "     2.11           ", "", 0},
      {"not supported", {"--outvero", "3.06"}, "(no file)", "[warning] outvero '3.060000' is not supported\n", 1},
      {"below 2: silently none",
       {"--outvero", "1.5"},
       "(no file)",
       "[error] cannot output obs data. err='not supported RINEX version '''\n",
       1},
      {"root --outver replaces the default", {"--outver", "3.04"}, "     3.04           ", "", 0},
      {"... and an explicit 4", {"--outver", "3.04", "--outvero", "4"}, "     3.04           ", "", 0},
      {"... but not another value", {"--outver", "3.04", "--outvero", "3.02"}, "     3.02           ", "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(obs());
    std::vector<std::string> args = {"dorvan", "--aprdate", "2018/07/14 23:00:00", "--outobs", obs().string()};
    args.insert(args.end(), c.opts.begin(), c.opts.end());
    args.push_back(FixtureFile("rtcm3/msm7-week-end.rtcm3").string());
    const auto r = Run(args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(firstLine(obs()), c.firstLine);
    if (!c.errHas.empty()) {
      EXPECT_NE(StripLogPrefixes(r.err).find(c.errHas), std::string::npos) << r.err;
    }
  }
}

TEST_F(DorvanTest, NavigationVersions) {
  // A version no navigation writer holds is refused before the file is made; the run then
  // fails, and leaves no observation file either.
  struct Case {
    const char* name;
    std::vector<std::string> opts;
    std::string firstLine;  // the first 20 columns of the navigation file
    std::string errHas;     // a text of standard error ("" for none)
    int status;
  };
  const std::string refused = "[error] cannot output nav data. err='not supported RINEX version '''\n";
  const Case cases[] = {
      {"3.04", {"--outvern", "3.04"}, "     3.04           ", "", 0},
      {"4.01", {"--outvern", "4.01"}, "     4.01           ", "", 0},
      {"2.11 of several systems is written as 3.04", {"--outvern", "2.11"}, "     3.04           ", "", 0},
      {"not supported",
       {"--outvern", "3.06"},
       "(no file)",
       "[warning] outvern '3.060000' is not supported\n" + refused,
       1},
      {"below 2: silently none", {"--outvern", "1.5"}, "(no file)", refused, 1},
      {"root --outver replaces the default", {"--outver", "3.03"}, "     3.03           ", "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(obs());
    fs::remove(nav());
    std::vector<std::string> args = {"dorvan", "--outnav", nav().string(), "--outobs", obs().string()};
    args.insert(args.end(), c.opts.begin(), c.opts.end());
    args.push_back(FixtureFile("rtcm3/eph-each.rtcm3").string());
    args.push_back(withDate().string());
    const auto r = Run(args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(firstLine(nav()), c.firstLine);
    EXPECT_EQ(firstLine(obs()) != "(no file)", c.status == 0);
    if (!c.errHas.empty()) {
      EXPECT_NE(StripLogPrefixes(r.err).find(c.errHas), std::string::npos) << r.err;
    }
  }
}

TEST_F(DorvanTest, APrioriDate) {
  // The stream's 1013 moves the date, unless it is fixed: from a Friday, the Saturday 23:50 of
  // the data is the next day.
  struct Case {
    const char* name;
    std::vector<std::string> opts;
    std::string firstEpoch;
  };
  const Case cases[] = {
      {"from the data", {}, "> 2018 07 14 23 50 18.0000000  0 46"},
      {"given, then moved by the data", {"--aprdate", "2018/07/20 00:00:00"}, "> 2018 07 14 23 50 18.0000000  0 46"},
      {"fixed", {"--aprdate", "2018/07/20 00:00:00", "--fixaprdate"}, "> 2018 07 21 23 50 18.0000000  0 46"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"dorvan", "--outobs", obs().string()};
    args.insert(args.end(), c.opts.begin(), c.opts.end());
    args.push_back(withDate().string());
    const auto r = Run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(firstLine(obs()), "     4.00           ");  // the default version
    const auto epochs = EpochLines3(ReadFileText(obs()));
    ASSERT_EQ(epochs.size(), 3u);
    EXPECT_EQ(epochs[0], c.firstEpoch);
  }

  const auto r = Run({"dorvan", "--aprdate", "2024-13-01", "--outobs", obs().string(), withDate().string()});
  EXPECT_EQ(r.status, 0) << r.err;
  // Left out as if not given (not the clock as a date given): the stream's own date holds.
  EXPECT_TRUE(
      r.err.starts_with("dorvan: invalid a priori date '2024-13-01'\n"
                        "cannot parse '2024-13-01' as dateTimestr\n"
                        "dorvan: --aprdate is left out: the data's own date is used, else the clock's\n"))
      << r.err;
}

TEST_F(DorvanTest, NothingProduced) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string errHas;
  };
  const std::string msmOnly = FixtureFile("rtcm3/msm7-week-end.rtcm3").string();
  const Case cases[] = {
      {"no input",
       {"dorvan", "--outobs", obs().string(), (work_ / "nosuch*.rtcm3").string()},
       "[info] no input file found.\n"},
      {"no output asked for", {"dorvan", msmOnly}, "[warning] nothing to write: give --outobs or --outnav\n"},
      {"only the root's output file", {"dorvan", "-o", (work_ / "x.rnx").string(), msmOnly},
       "[warning] nothing to write: give --outobs or --outnav\n"},
      {"no ephemeris",
       {"dorvan", "--outnav", nav().string(), msmOnly},
       "[info] no ephemeris found in the RTCM3 file '" + msmOnly + "'\n"},
      {"no observations",
       {"dorvan", "--outobs", obs().string(), FixtureFile("rtcm3/eph-each.rtcm3").string()},
       "no obs data found in the RTCM3 file '"},
      {"a directory",
       {"dorvan", "--outobs", obs().string(), work_.Path().string()},
       "failed to read RTCM file: file='" + work_.Path().string() +
           "', err='not a regular file: " + work_.Path().string() + "'\n"},
      {"output cannot be created",
       {"dorvan", "--outobs", (work_ / "no" / "dir.obs").string(), msmOnly},
       "[error] cannot output obs data. err='failed to create '"},
      {"navigation output cannot be created",
       {"dorvan", "--outnav", (work_ / "no" / "dir.nav").string(), FixtureFile("rtcm3/eph-each.rtcm3").string()},
       "[error] cannot output nav data. err='failed to create '"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = Run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(StripLogPrefixes(r.err).find(c.errHas), std::string::npos) << r.err;
  }
}

// A stream without MSM7 observations names, once, the observation messages it holds instead.
TEST_F(DorvanTest, ObservationMessagesNotConverted) {
  // A message of the given number, the rest of its body zero.
  auto msg = [](int type) {
    BitWriter w;
    w.U(12, type);
    return AsText(Frame(ZeroTo(w, 200)));
  };
  auto times = [&](int type, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += msg(type);
    return s;
  };
  struct Case {
    const char* name;
    std::string stream;
    std::vector<std::string> said;  // in this order, right after "no obs data found"
  };
  const Case cases[] = {
      {"MSM4 only", times(1074, 3) + times(1084, 3) + msg(1230),
       {"[info] 3 messages of type 1074 (MSM4) are not converted\n",
        "[info] 3 messages of type 1084 (MSM4) are not converted\n"}},
      {"MSM5 and legacy", msg(1004) + msg(1012) + times(1095, 2),
       {"[info] 1 message of type 1004 (legacy observations) is not converted\n",
        "[info] 1 message of type 1012 (legacy observations) is not converted\n",
        "[info] 2 messages of type 1095 (MSM5) are not converted\n"}},
      {"SBAS MSM7", times(1107, 2), {"[info] 2 messages of type 1107 (MSM7) are not converted\n"}},
      {"no observation message at all", msg(1230) + msg(1033), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto in = work_ / "in.rtcm3";
    WriteFileText(in, c.stream);
    const auto r = Run({"dorvan", "--outobs", obs().string(), in.string()});
    EXPECT_EQ(r.status, 1);
    std::string want = "[info] no obs data found in the RTCM3 file '" + in.string() + "'\n";
    for (const auto& l : c.said) want += l;
    EXPECT_EQ(StripLogPrefixes(r.err), want);
  }
}

// A whole real log: 19 minutes of MSM7 of five systems across the end of GPS week 2009, with
// ephemerides, no date given.
TEST_F(DorvanTest, RealStreamAcrossTheWeekEnd) {
  const auto in = DataFile("rtcm3/week-rollover-STR17.rtcm3");
  KAVRO_REQUIRE_DATA(in);
  const auto r = Run({"dorvan", "--outobs", obs().string(), "--outnav", nav().string(), in.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string o = ReadFileText(obs());
  const auto epochs = EpochLines3(o);
  ASSERT_EQ(epochs.size(), 1126u);
  EXPECT_EQ(epochs.front().substr(0, 29), "> 2018 07 14 23 50 18.0000000");
  EXPECT_EQ(epochs.back().substr(0, 29), "> 2018 07 15 00 09  3.0000000");
  for (size_t k = 1; k < epochs.size(); ++k) ASSERT_LT(epochs[k - 1], epochs[k]) << k;
  const auto gfn = merge::HeaderLines(o, "GLONASS SLOT / FRQ #");
  ASSERT_FALSE(gfn.empty());
  EXPECT_EQ(gfn[0].substr(0, 4), " 11 ");

  const std::string n = ReadFileText(nav());
  EXPECT_EQ(merge::HeaderLines(n, "LEAP SECONDS"), std::vector<std::string>{Sprintf("%6d%54s", 18, "")});
  size_t records = 0;
  for (const auto& l : merge::DataLines(n)) records += l.starts_with("> EPH ");
  EXPECT_EQ(records, 302u);
  // The GPS set for Sunday 00:00 sent late on Saturday names the old week.
  EXPECT_NE(n.find("G31 2018 07 15 00 00 00"), std::string::npos);
}


// The bytes of the first frame of message 1020 for GLONASS slot in an RTCM 3 stream.
std::string first1020(const std::string& stream, int slot) {
  const std::span<const uint8_t> in(reinterpret_cast<const uint8_t*>(stream.data()), stream.size());
  rtcm3::FrameReader fr(in, "stream");
  while (fr.Next()) {
    const auto p = fr.Payload();
    if (p.size() > 2 && ((p[0] << 4) | (p[1] >> 4)) == 1020 && (((p[1] & 0x0F) << 2) | (p[2] >> 6)) == slot) {
      return stream.substr(fr.Offset(), p.size() + 6);
    }
  }
  return "";
}

// An NTRIP capture without its HTTP header and chunk framing.
std::string unchunk(const std::string& capture) {
  std::string out;
  size_t at = capture.find("\r\n\r\n");
  if (at == std::string::npos) return out;
  at += 4;
  while (at < capture.size()) {
    const size_t eol = capture.find("\r\n", at);
    if (eol == std::string::npos) break;
    const size_t n = std::stoul(capture.substr(at, eol - at), nullptr, 16);
    if (n == 0) break;
    out += capture.substr(eol + 2, n);
    at = eol + 2 + n + 2;
  }
  return out;
}

// Real streams: every navigation record on the stream's own days, with and without a date
// given, GLONASS included, whatever four-year interval and day the 1020 messages state.
TEST_F(DorvanTest, RealStreamsNavigationOnTheirDays) {
  struct Case {
    const char* name;
    std::string input;  // a file of rtcm3/, or "R20+" / "unchunked " in front of one
    std::vector<std::string> opts;
    std::string firstDay, lastDay;  // "yyyy mm dd"
    size_t records;
  };
  const Case cases[] = {
      // The 1020 messages of R20 state N4 = 2 (2002), marked reliable.
      {"eph.rtcm", "eph.rtcm", {}, "2018 08 03", "2018 08 03", 1712},
      {"eph.rtcm, a date a week later given",
       "eph.rtcm",
       {"--aprdate", "2018/08/10 00:00:00"},
       "2018 08 03",
       "2018 08 03",
       1712},
      {"eph.rtcm, the true date given", "eph.rtcm", {"--aprdate", "2018/08/03 16:00:00"}, "2018 08 03", "2018 08 03",
       1712},
      // R14 and R19 state a day of 2007, not marked reliable.
      {"NTRIP capture", "unchunked RTCM3EPH01.dat", {}, "2019 02 06", "2019 02 06", 440},
      // Only GPS weeks and GLONASS days without a four-year interval: the GPS era up to now.
      {"GMSD7, no date given", "GMSD7_20121014.rtcm3", {}, "2012 10 13", "2012 10 14", 31},
      {"testglo, no date given", "testglo.rtcm3", {}, "2009 12 18", "2009 12 19", 38},
      {"first 1020 of R20 in front of a stream of 2018-07-18",
       "R20+missing-beidou-STR17.rtcm3",
       {},
       "2018 07 17",
       "2018 07 18",
       137},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path in;
    if (c.input.starts_with("unchunked ")) {
      const auto src = DataFile("rtcm3/" + c.input.substr(10));
      KAVRO_REQUIRE_DATA(src);
      in = work_ / "unchunked.rtcm3";
      WriteFileText(in, unchunk(ReadFileText(src)));
    } else if (c.input.starts_with("R20+")) {
      const auto eph = DataFile("rtcm3/eph.rtcm"), src = DataFile("rtcm3/" + c.input.substr(4));
      KAVRO_REQUIRE_DATA(eph);
      KAVRO_REQUIRE_DATA(src);
      in = work_ / "r20.rtcm3";
      const std::string r20 = first1020(ReadFileText(eph), 20);
      ASSERT_FALSE(r20.empty());
      WriteFileText(in, r20 + ReadFileText(src));
    } else {
      in = DataFile("rtcm3/" + c.input);
      KAVRO_REQUIRE_DATA(in);
    }
    fs::remove(nav());
    std::vector<std::string> args = {"dorvan", "--outvern", "3.04", "--outnav", nav().string()};
    args.insert(args.end(), c.opts.begin(), c.opts.end());
    args.push_back(in.string());
    const auto r = Run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const auto recs = navRecords(ReadFileText(nav()));
    EXPECT_EQ(recs.size(), c.records);
    for (const auto& [sat, toc] : recs) {
      const std::string day = toc.substr(0, 10);
      EXPECT_TRUE(day >= c.firstDay && day <= c.lastDay) << sat << " " << toc;
    }
  }
}

// One GLONASS message whose four-year interval names 2002, in front of a stream that states its
// date only later: the observations stay on the stream's day.
TEST_F(DorvanTest, GlonassDateDoesNotDateTheRun) {
  const auto eph = DataFile("rtcm3/eph.rtcm"), src = DataFile("rtcm3/missing-beidou-STR17.rtcm3");
  KAVRO_REQUIRE_DATA(eph);
  KAVRO_REQUIRE_DATA(src);
  const auto in = work_ / "r20.rtcm3";
  WriteFileText(in, first1020(ReadFileText(eph), 20) + ReadFileText(src));
  const auto r = Run({"dorvan", "--outobs", obs().string(), "--outnav", nav().string(), in.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto epochs = EpochLines3(ReadFileText(obs()));
  ASSERT_EQ(epochs.size(), 502u);
  EXPECT_EQ(epochs.front().substr(0, 29), "> 2018 07 18 03 16  9.0000000");
  const std::string n = ReadFileText(nav());
  EXPECT_EQ(merge::HeaderLines(n, "LEAP SECONDS"), std::vector<std::string>{Sprintf("%6d%54s", 18, "")});
  EXPECT_NE(StripLogPrefixes(r.err).find("[warning] GLONASS date parameters (Nt and N4) of R20 give 2002-08-03 "
                                         "15:15:00 +0000 UTC, far from the reference date.\n"),
            std::string::npos)
      << r.err;
}


// ---- the dates of streams built from frames ----

// Sets sent between Saturday 22:00 and the week's end for Sunday 00:00 name the week being sent,
// and sets sent just after the week's end for a time before it name the new week: each record's
// week is judged against the time the stream was at when it was sent.
TEST_F(DorvanDatesTest, WeekEdge) {
  const Time sat = T(2024, 3, 16, 23, 55), sun = T(2024, 3, 17), sunLater = T(2024, 3, 17, 0, 5);
  // GPS and GLONASS epochs of Saturday 23:55 (GLONASS in UTC, 18 s behind).
  Msgs satEpochs;
  for (int i = 0; i < 3; ++i) {
    satEpochs.push_back(GpsEpochAt(sat.Add(kSecond * i)));
    satEpochs.push_back(GloEpochAt(sat.Add(kSecond * (i - 18))));
  }
  const auto g05 = Gps1019At(5, sun, -1), r03 = Glo1020At(3, T(2024, 3, 16, 23, 45));
  const auto e11 = Gal1046At(11, sun, -1);
  struct Case {
    const char* name;
    Msgs msgs;
    std::vector<std::string> opts;
    std::string firstEpoch;
    Records records;
  };
  const Case cases[] = {
      {"a GPS set for Sunday first, no date given",
       Msgs{g05, r03} + satEpochs,
       {},
       epochLine(sat),
       {{"G05", tocText(sun)}, {"R03", "2024 03 16 23 45 00"}}},
      {"... the true date given",
       Msgs{g05, r03} + satEpochs,
       {"--aprdate", "2024/03/16 23:55:00"},
       epochLine(sat),
       {{"G05", tocText(sun)}, {"R03", "2024 03 16 23 45 00"}}},
      {"a Galileo set for Sunday first", Msgs{e11} + satEpochs, {}, epochLine(sat), {{"E11", tocText(sun)}}},
      {"... a 1013 of Saturday right after it",
       Msgs{e11, Msg1013At(sat)} + satEpochs,
       {},
       epochLine(sat),
       {{"E11", tocText(sun)}}},
      {"a Galileo set for Saturday sent after the week's end",
       Msgs{GpsEpochAt(sunLater), Gal1046At(11, T(2024, 3, 16, 23, 50), 1), GpsEpochAt(sunLater.Add(kSecond))},
       {},
       epochLine(sunLater),
       {{"E11", "2024 03 16 23 50 00"}}},
      {"a GPS set for Saturday sent after the week's end",
       Msgs{GpsEpochAt(sunLater), Gps1019At(7, T(2024, 3, 16, 22), 1), GpsEpochAt(sunLater.Add(kSecond))},
       {},
       epochLine(sunLater),
       {{"G07", "2024 03 16 22 00 00"}}},
      // Sent 2 h after its clock time, it dates nothing, but bounds the epochs to its two weeks.
      {"... a date 90 days off given",
       Msgs{GpsEpochAt(sunLater), Gps1019At(7, T(2024, 3, 16, 22), 1), GpsEpochAt(sunLater.Add(kSecond))},
       {"--aprdate", "2024/06/15 00:00:00"},
       epochLine(sunLater),
       {{"G07", "2024 03 16 22 00 00"}}},
      // Without epochs: the records near each other, one of them two days old.
      {"ephemerides alone",
       Msgs{Gal1046At(19, T(2024, 3, 14, 19)), g05, Gal1046At(26, T(2024, 3, 16, 23, 30)), Gps1019At(6, sun, -1),
            Gal1046At(27, T(2024, 3, 16, 23, 40))},
       {},
       "",
       {{"E19", "2024 03 14 19 00 00"},
        {"G05", tocText(sun)},
        {"E26", "2024 03 16 23 30 00"},
        {"G06", tocText(sun)},
        {"E27", "2024 03 16 23 40 00"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const StreamRun out = run({c.msgs}, c.opts);
    ASSERT_EQ(out.r.status, 0) << out.r.err;
    EXPECT_EQ(out.epochs.empty() ? "" : out.epochs.front(), c.firstEpoch);
    EXPECT_EQ(out.records, sorted(c.records));
    EXPECT_EQ(out.Err().find("more than half a week"), std::string::npos) << out.r.err;
  }
}

// A lone GPS set for Saturday 23:28 sent 37 minutes after it, on Sunday, naming the new week: sent
// in the week it names (the epochs on Sunday 2024-03-17) or its clock time in that week (the epochs
// a week on). The two weigh alike; a date given near one chooses it, and one far from both or none
// leaves the week it names. Either way the epochs stay in one of the two weeks.
TEST_F(DorvanDatesTest, GivenDateChoosesBetweenTwoWeeksWeighedAlike) {
  const Time sun = T(2024, 3, 17, 0, 5), nextSun = sun.Add(kHour * 24 * 7);
  const Msgs msgs = {GpsEpochAt(sun), Gps1019At(7, T(2024, 3, 16, 23, 28), 1), GpsEpochAt(sun.Add(kSecond))};
  struct Case {
    const char* name;
    std::vector<std::string> opts;
    Time firstEpoch;
    std::string record;
  };
  const Case cases[] = {
      {"no date given", {}, sun, "2024 03 16 23 28 00"},
      {"the day of the week it names given", {"--aprdate", "2024/03/17 00:00:00"}, sun, "2024 03 16 23 28 00"},
      {"the day a week on given", {"--aprdate", "2024/03/24 00:00:00"}, nextSun, "2024 03 23 23 28 00"},
      {"a date 90 days off given", {"--aprdate", "2024/06/15 00:00:00"}, sun, "2024 03 16 23 28 00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const StreamRun out = run({msgs}, c.opts);
    ASSERT_EQ(out.r.status, 0) << out.r.err;
    ASSERT_FALSE(out.epochs.empty());
    EXPECT_EQ(out.epochs.front(), epochLine(c.firstEpoch));
    EXPECT_EQ(out.records, (Records{{"G07", c.record}}));
  }
}

// A broadcast days old among the records of a stream moves none of its epochs, and keeps its own
// date.
TEST_F(DorvanDatesTest, StaleBroadcast) {
  const Time day = T(2024, 3, 13, 16), stale = day.Add(-kHour * 90);  // Saturday 22:00 before
  const auto g07 = Gps1019At(7, day), e05 = Gal1046At(5, stale);
  const Records records = {{"E05", "2024 03 09 22 00 00"}, {"G07", "2024 03 13 16 00 00"}};
  struct Case {
    const char* name;
    Msgs msgs;
    std::vector<std::string> opts;
  };
  const Case cases[] = {
      {"after the 1013 and a fresh record", Msgs{Msg1013At(day), g07, e05} + gpsEpochs(day, 3), {}},
      {"... the day given", Msgs{Msg1013At(day), g07, e05} + gpsEpochs(day, 3), {"--aprdate", "2024/03/13 00:00:00"}},
      {"first of all", Msgs{e05, Msg1013At(day), g07} + gpsEpochs(day, 3), {}},
      {"no 1013", Msgs{e05, g07} + gpsEpochs(day, 3), {}},
      {"no 1013, the day given", Msgs{e05, g07} + gpsEpochs(day, 3), {"--aprdate", "2024/03/13 00:00:00"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const StreamRun out = run({c.msgs}, c.opts);
    ASSERT_EQ(out.r.status, 0) << out.r.err;
    EXPECT_EQ(out.epochs, (std::vector<std::string>{epochLine(day), epochLine(day.Add(kSecond)),
                                                    epochLine(day.Add(kSecond * 2))}));
    EXPECT_EQ(out.records, records);
    EXPECT_EQ(out.Err().find("a priori date"), std::string::npos) << out.r.err;
  }
}

// A Monday and a Friday session, in one log or two files: each epoch takes the date of the
// evidence nearest it.
TEST_F(DorvanDatesTest, SessionsDaysApart) {
  const Time mon = T(2024, 3, 11, 10), fri = T(2024, 3, 15, 14);
  const Msgs monday = Msgs{Msg1013At(mon)} + gpsEpochs(mon, 2), friday = Msgs{Msg1013At(fri)} + gpsEpochs(fri, 2);
  const std::vector<std::string> want = {epochLine(mon), epochLine(mon.Add(kSecond)), epochLine(fri),
                                         epochLine(fri.Add(kSecond))};
  struct Case {
    const char* name;
    std::vector<Msgs> files;
    std::vector<std::string> opts;
  };
  const Case cases[] = {
      {"one log", {monday + friday}, {}},
      {"two files", {monday, friday}, {}},
      {"one log, the Monday given", {monday + friday}, {"--aprdate", "2024/03/11 00:00:00"}},
      {"the Friday dated by a record sent then", {monday + Msgs{Gps1019At(7, fri)} + gpsEpochs(fri, 2)}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const StreamRun out = run(c.files, c.opts);
    ASSERT_EQ(out.r.status, 0) << out.r.err;
    EXPECT_EQ(out.epochs, want);
  }
}

// The day a GLONASS record states stands unless the stream's own evidence around it puts it on
// another day; a date given as a day names that day.
TEST_F(DorvanDatesTest, GlonassDays) {
  struct Case {
    const char* name;
    std::vector<std::pair<Time, std::vector<uint8_t>>> sent;  // messages with the time they were sent
    std::vector<std::string> opts;
    Records glonass;  // the GLONASS records written
  };
  std::vector<Case> cases;
  {
    // One moment of every system, as a caster sends it; the day given.
    const Time t = T(2018, 8, 3, 16);
    cases.push_back({"ephemerides of one moment, the day given",
                     {{t, Glo1020At(3, T(2018, 8, 3, 15, 15))},
                      {t, Gps1019At(7, t)},
                      {t, Gal1046At(5, T(2018, 8, 3, 15, 10))},
                      {t, Bds1042At(6, t)},
                      {t, Glo1020At(4, T(2018, 8, 3, 15, 15))}},
                     {"--aprdate", "2018/08/03 00:00:00"},
                     {{"R03", "2018 08 03 15 15 00"}, {"R04", "2018 08 03 15 15 00"}}});
  }
  {
    // GPS sets of Saturday 00:00 sent late on Friday, GLONASS of Friday 23:15 UTC (Saturday in
    // Moscow); the Friday given.
    const Time t = T(2009, 12, 18, 23, 5);
    cases.push_back({"GPS of the next day, the day given",
                     {{t, Gps1019At(3, T(2009, 12, 19))},
                      {t, Glo1020At(8, T(2009, 12, 18, 23, 15))},
                      {t, Gps1019At(6, T(2009, 12, 19))}},
                     {"--aprdate", "2009/12/18 00:00:00"},
                     {{"R08", "2009 12 18 23 15 00"}}});
  }
  {
    // 26 hours of ephemerides: GLONASS every half hour, GPS every two hours sent an hour before
    // its clock time.
    Case c{"26 hours of ephemerides", {}, {}, {}};
    const Time start = T(2024, 3, 13, 0, 15);
    for (int k = 0; k < 52; ++k) {
      const Time toc = start.Add(kMinute * 30 * k);
      c.sent.push_back({toc, Glo1020At(3, toc)});
      c.glonass.push_back({"R03", tocText(toc)});
    }
    for (int k = 0; k <= 13; ++k) {
      const Time toc = T(2024, 3, 13).Add(kHour * 2 * k);
      c.sent.push_back({toc.Add(-kHour), Gps1019At(7, toc)});
    }
    cases.push_back(c);
  }
  {
    // A session, a pause of twelve and a half hours, a GLONASS record sent just before the
    // next session's 1013.
    const Time first = T(2024, 3, 13), next = T(2024, 3, 13, 12, 40);
    Case c{"after a long pause, just before a 1013", {{first, Msg1013At(first)}}, {}, {{"R03", "2024 03 13 12 45 00"}}};
    for (const auto& m : gpsEpochs(first, 3)) c.sent.push_back({first, m});
    c.sent.push_back({next, Glo1020At(3, T(2024, 3, 13, 12, 45))});
    c.sent.push_back({next, Msg1013At(next)});
    for (const auto& m : gpsEpochs(next, 3)) c.sent.push_back({next, m});
    cases.push_back(c);
  }
  {
    // Ephemerides alone across the end of GPS week 2009: GPS sets for Sunday sent on Saturday,
    // Galileo sets of Saturday evening, one Galileo broadcast two days old first.
    const Time t = T(2018, 7, 14, 23, 55), sun = T(2018, 7, 15);
    cases.push_back({"ephemerides alone across the week's end",
                     {{t, Gal1046At(19, T(2018, 7, 12, 19))},
                      {t, Gps1019At(31, sun, -1)},
                      {t, Gal1046At(26, T(2018, 7, 14, 23, 30))},
                      {t, Glo1020At(20, T(2018, 7, 14, 23, 45))},
                      {t, Gps1019At(32, sun, -1)},
                      {t, Gal1046At(27, T(2018, 7, 14, 23, 40))},
                      {t, Glo1020At(21, T(2018, 7, 15, 0, 15))},
                      {t, Gps1019At(1, sun, -1)}},
                     {},
                     {{"R20", "2018 07 14 23 45 00"}, {"R21", "2018 07 15 00 15 00"}}});
  }
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::stable_sort(c.sent.begin(), c.sent.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    Msgs msgs;
    for (const auto& [when, m] : c.sent) msgs.push_back(m);
    const StreamRun out = run({msgs}, c.opts);
    ASSERT_EQ(out.r.status, 0) << out.r.err;
    Records glonass;
    for (const auto& r : out.records) {
      if (r.first[0] == 'R') glonass.push_back(r);
    }
    EXPECT_EQ(glonass, sorted(c.glonass));
    // Each record keeps the day it states: nothing is said of it.
    EXPECT_EQ(out.Err().find("GLONASS date parameters"), std::string::npos) << out.r.err;
  }
}

// GLONASS observations alone, their day of week left open until the receiver learns it: the
// epochs stay continuous, the epochs whose day is known and the ephemerides' N4 and Nt
// settling the day of the others; a date given as a day, even two days off, only the week.
TEST_F(DorvanDatesTest, GlonassOnlyEpochs) {
  const Time start = T(2018, 7, 14, 23, 50), dayKnown = T(2018, 7, 14, 23, 59);
  auto stream = [&](bool learnsTheDay) {
    Msgs m;
    for (int k = 0; k < 40; ++k) {
      const Time utc = start.Add(kSecond * 30 * k);
      m.push_back(GloEpochAt(utc, learnsTheDay && utc >= dayKnown));
      if (k == 2) m.push_back(Glo1020At(20, T(2018, 7, 14, 23, 45)));
      if (k == 30) m.push_back(Glo1020At(21, T(2018, 7, 15, 0, 15)));
    }
    return m;
  };
  struct Case {
    const char* name;
    bool learnsTheDay;
    std::string aprdate;
  };
  const Case cases[] = {
      {"the day given", true, "2018/07/14 00:00:00"},
      {"two days early given", true, "2018/07/12 00:00:00"},
      {"two days late given", true, "2018/07/16 00:00:00"},
      {"the day never learnt, two days early given", false, "2018/07/12 00:00:00"},
      {"... two days late given", false, "2018/07/16 00:00:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const StreamRun out = run({stream(c.learnsTheDay)}, {"--aprdate", c.aprdate});
    ASSERT_EQ(out.r.status, 0) << out.r.err;
    ASSERT_EQ(out.epochs.size(), 40u);
    for (size_t k = 0; k < out.epochs.size(); ++k) {
      EXPECT_EQ(out.epochs[k], epochLine(start.Add(kSecond * (30 * static_cast<int64_t>(k) + 18)))) << k;
    }
    EXPECT_EQ(out.records, (Records{{"R20", "2018 07 14 23 45 00"}, {"R21", "2018 07 15 00 15 00"}}));
  }
}

// An --aprdate that cannot be read is left out, as if none were given, and said so: a stream
// that dates itself keeps its date, one that does not takes the week before the clock.
TEST_F(DorvanDatesTest, UnreadableAprioriDate) {
  // An epoch of tomorrow's weekday and time: from the clock, it lies six days back.
  const Time now = Time::Now(), tomorrow = Time::Unix(now.UnixSec() + 86400);
  const Time day = T(2018, 7, 14, 23, 50);
  const std::string refused =
      "dorvan: invalid a priori date '2024/03/13'\n"
      "cannot parse '2024/03/13' as dateTimestr\n"
      "dorvan: --aprdate is left out: the data's own date is used, else the clock's\n";
  struct Case {
    const char* name;
    Msgs msgs;
    std::string firstEpoch;
    bool fromClock;  // said that the clock dates it
  };
  const Case cases[] = {
      {"a stream that dates itself", Msgs{Msg1013At(day)} + gpsEpochs(day, 2), epochLine(day), false},
      {"a stream without a date", {GpsEpochAt(tomorrow)}, epochLine(tomorrow.Add(-kHour * 24 * 7)), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const StreamRun out = run({c.msgs}, {"--aprdate", "2024/03/13"});
    ASSERT_EQ(out.r.status, 0) << out.r.err;
    EXPECT_TRUE(out.r.err.starts_with(refused)) << out.r.err;
    ASSERT_FALSE(out.epochs.empty());
    EXPECT_EQ(out.epochs.front(), c.firstEpoch);
    EXPECT_EQ(out.Err().find("a priori date 20"), std::string::npos) << out.r.err;
    EXPECT_EQ(out.Err().find("[warning] no date in the data and no --aprdate") != std::string::npos, c.fromClock)
        << out.r.err;
  }
}

// A GLONASS record without its date takes the day nearest its reference, and the warning says
// what that reference was taken from.
TEST_F(DorvanDatesTest, GlonassWarningNamesTheReference) {
  const Time day = T(2024, 3, 13, 12);
  const auto r03 = Msg1020(3, 55);  // 13:45 Moscow, 10:45 UTC
  struct Case {
    const char* name;
    Msgs msgs;
    std::vector<std::string> opts;
    std::string assumes;
  };
  const Case cases[] = {
      {"between epochs", Msgs{Msg1013At(day), GpsEpochAt(day), r03, GpsEpochAt(day.Add(kSecond))}, {},
       "Assumes the date of the observation epochs around it. aprDate: 2024-03-13 12:00:00 +0000 UTC\n"},
      {"after a 1013", {Msg1013At(day), r03}, {},
       "Assumes the date of the 1013 message around it. aprDate: 2024-03-13 12:00:00 +0000 UTC\n"},
      {"beside a GPS record", {Gps1019At(7, day), r03}, {},
       "Assumes the current date from other recent ephemerides. aprDate: 2024-03-13 12:00:00 +0000 UTC\n"},
      {"the day given", {r03}, {"--aprdate", "2024/03/13 00:00:00"},
       "Assumes the date given by --aprdate. aprDate: 2024-03-13 00:00:00 +0000 UTC\n"},
      {"nothing but the clock", {r03}, {}, "Assumes the date of the computer's clock. aprDate: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const StreamRun out = run({c.msgs}, c.opts);
    EXPECT_NE(out.Err().find("[warning] GLONASS date parameters (Nt and N4) are not provided.\n[warning] " + c.assumes),
              std::string::npos)
        << out.r.err;
  }
}

// Observation messages of kinds not converted beside MSM7 ones that are: each kind is named
// once, for all files together, without -v.
TEST_F(DorvanDatesTest, ObservationMessagesNotConvertedBesideOthers) {
  auto msg = [](int type) {
    BitWriter w;
    w.U(12, type);
    return ZeroTo(w, 200);
  };
  const Msgs msm7 = Msgs{Msg1013At(T(2024, 3, 13, 12))} + gpsEpochs(T(2024, 3, 13, 12), 2);
  struct Case {
    const char* name;
    std::vector<Msgs> files;
    std::vector<std::string> said;  // in this order
  };
  const Case cases[] = {
      {"MSM4, legacy and SBAS MSM7",
       {msm7 + Msgs{msg(1074), msg(1074), msg(1004), msg(1107), msg(1074), msg(1107), msg(1230)}},
       {"[info] 1 message of type 1004 (legacy observations) is not converted\n",
        "[info] 3 messages of type 1074 (MSM4) are not converted\n",
        "[info] 2 messages of type 1107 (MSM7) are not converted\n"}},
      {"two files, counted together",
       {msm7 + Msgs{msg(1084), msg(1084)}, Msgs{msg(1084)}},
       {"[info] 3 messages of type 1084 (MSM4) are not converted\n"}},
      {"nothing else", {msm7 + Msgs{msg(1230)}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const StreamRun out = run(c.files, {});
    ASSERT_EQ(out.r.status, 0) << out.r.err;
    EXPECT_EQ(out.epochs.size(), 2u);
    std::vector<std::string> said;
    for (const auto& l : Lines(out.Err())) {
      if (l.find("not converted") != std::string::npos) said.push_back(l + "\n");
    }
    EXPECT_EQ(said, c.said) << out.r.err;
  }
}

}  // namespace
}  // namespace kavro::testing
