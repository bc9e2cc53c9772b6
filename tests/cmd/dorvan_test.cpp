// End-to-end checks of the dorvan command: options, the a-priori date, exit statuses and the
// conversion of a real stream, by running the built binary.

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "merge_test_util.h"
#include "rtcm3/frame_reader.h"
#include "rtcm3/rtcm3_test_util.h"
#include "support/testdata.h"

namespace kavro::testing {
namespace {

namespace fs = std::filesystem;
using merge::EpochLines3;
using merge::Lines;

class DorvanTest : public merge::MergeTest {
 protected:
  // A stream of the week-end fixture behind a 1013 naming 2018-07-14 23:50 (MJD 58313).
  fs::path withDate() {
    const auto p = work_ / "dated.rtcm3";
    if (!fs::exists(p)) {
      WriteFileText(p, AsText(Frame(Msg1013(58313, 85800))) + ReadFileText(FixtureFile("rtcm3/msm7-week-end.rtcm3")));
    }
    return p;
  }
  fs::path obs() const { return work_ / "out.obs"; }
  fs::path nav() const { return work_ / "out.nav"; }
};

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
  EXPECT_TRUE(
      r.err.starts_with("dorvan: invalid a priori date '2024-13-01'\n"
                        "cannot parse '2024-13-01' as dateTimestr\n"
                        "dorvan: aprDate is set to now '"))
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


// Satellite and clock time (UTC text "2018 08 03 15 15 00") of every record of a RINEX 3
// navigation file.
std::vector<std::pair<std::string, std::string>> navRecords(const std::string& text) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& l : merge::DataLines(text)) {
    if (l.size() >= 23 && std::isupper(static_cast<unsigned char>(l[0])) && l[3] == ' ' &&
        std::isdigit(static_cast<unsigned char>(l[4]))) {
      out.emplace_back(l.substr(0, 3), l.substr(4, 19));
    }
  }
  return out;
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

}  // namespace
}  // namespace kavro::testing
