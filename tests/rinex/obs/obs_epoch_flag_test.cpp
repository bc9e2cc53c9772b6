// Epoch flags on the way through: an epoch marked by a power failure (flag 1) keeps its mark
// whatever kind of file it is read from and whichever version it is written in; event records
// (flags 2 to 6) carry no observations and are not passed on, and each file says once how many
// of its own it had.

#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "common/config.h"
#include "rinex/obs/obs_convert.h"
#include "rinex/obs/obs_epoch_reader.h"
#include "rinex/obs/obs_reader.h"
#include "rinex/obs/obs_writer.h"
#include "support/log_capture.h"
#include "support/testdata.h"

namespace kavro::rinex {
namespace {

using testing::HeaderLine;
using testing::LogCapture;
using testing::TempDir;

// Observation field: the value right-aligned in 14 columns and two blank flags.
std::string fld(std::string_view v) { return std::string(14 - v.size(), ' ') + std::string(v) + "  "; }

std::string header3() {
  return HeaderLine("     3.04           OBSERVATION DATA    G", "RINEX VERSION / TYPE") +
         HeaderLine("  4127445.8715  1206915.1282  4695541.0781", "APPROX POSITION XYZ") +
         HeaderLine("G    2 C1C L1C", "SYS / # / OBS TYPES") +
         HeaderLine("  2025     1     1     0     0    0.0000000     GPS", "TIME OF FIRST OBS") +
         HeaderLine("", "END OF HEADER");
}
std::string header2() {
  return HeaderLine("     2.11           OBSERVATION DATA    G (GPS)", "RINEX VERSION / TYPE") +
         HeaderLine("  4127445.8715  1206915.1282  4695541.0781", "APPROX POSITION XYZ") +
         HeaderLine("     2    C1    L1", "# / TYPES OF OBSERV") +
         HeaderLine("  2025     1     1     0     0    0.0000000     GPS", "TIME OF FIRST OBS") +
         HeaderLine("", "END OF HEADER");
}
std::string compactLines(std::string_view ver) {
  std::string first(ver);
  first.resize(20, ' ');
  return HeaderLine(first + "COMPACT RINEX FORMAT", "CRINEX VERS   / TYPE") +
         HeaderLine("RNX2CRX ver.4.0.7                       01-Jan-25 00:00", "CRINEX PROG / DATE");
}
const std::string kMarker = HeaderLine("NEW", "MARKER NAME");

// Epochs at 0, 30, 90 and 150 s; 30 and 150 follow a power failure. Between them event records:
// header records, a new site without time tag, cycle slips, an external event.
std::string rinex3() {
  auto sat = [](std::string_view c1, std::string_view l1) { return "G01" + fld(c1) + fld(l1) + "\n"; };
  return header3() + "> 2025 01 01 00 00  0.0000000  0  1\n" + sat("20000000.123", "100000000.123") +
         "> 2025 01 01 00 00 30.0000000  1  1\n" + sat("20000030.123", "100000030.123") +
         "> 2025 01 01 00 01  0.0000000  4  1\n" + kMarker + ">" + std::string(30, ' ') + "3  0\n" +
         "> 2025 01 01 00 01 30.0000000  0  1\n" + sat("20000090.123", "100000090.123") +
         "> 2025 01 01 00 02  0.0000000  6  1\n" + sat("1.000", "2.000") + "> 2025 01 01 00 02 30.0000000  1  1\n" +
         sat("20000150.123", "100000150.123");
}
std::string rinex2() {
  auto sat = [](std::string_view c1, std::string_view l1) { return fld(c1) + fld(l1) + "\n"; };
  return header2() + " 25  1  1  0  0  0.0000000  0  1G01\n" + sat("20000000.123", "100000000.123") +
         " 25  1  1  0  0 30.0000000  1  1G01\n" + sat("20000030.123", "100000030.123") +
         " 25  1  1  0  1  0.0000000  4  1\n" + kMarker + std::string(28, ' ') + "3  1\n" +
         HeaderLine("NEWER", "MARKER NAME") + " 25  1  1  0  1 30.0000000  0  1G01\n" +
         sat("20000090.123", "100000090.123") + " 25  1  1  0  1 45.0000000  5  0\n" +
         " 25  1  1  0  2  0.0000000  6  1G01\n" + sat("1.000", "2.000") + " 25  1  1  0  2 30.0000000  1  1G01\n" +
         sat("20000150.123", "100000150.123");
}
// The same epochs in Compact RINEX (no clock lines), the flag of a power failure also in
// differenced records.
std::string compact3() {
  std::string d30(32, ' '), d150(32, ' ');
  d30[19] = '3';
  d30[20] = '0';
  d30[31] = '1';
  d150[17] = '2';
  d150[31] = '1';
  return compactLines("3.0") + header3() + "> 2025 01 01 00 00  0.0000000  0  1      G01\n\n" +
         "3&20000000123 3&100000000123\n" + d30 + "\n\n30000 30000\n" + "> 2025 01 01 00 01  0.0000000  4  1\n" +
         kMarker + "> 2025 01 01 00 01 30.0000000  0  1      G01\n\n" + "3&20000090123 3&100000090123\n" + d150 +
         "\n\n60000 60000\n";
}
std::string compact1() {
  std::string d30(29, ' '), d150(29, ' ');
  d30[16] = '3';
  d30[28] = '1';
  d150[14] = '2';
  d150[28] = '1';
  return compactLines("1.0") + header2() + "&25  1  1  0  0  0.0000000  0  1G01\n\n" +
         "3&20000000123 3&100000000123\n" + d30 + "\n\n30000 30000\n" + "&25  1  1  0  1  0.0000000  4  1\n" + kMarker +
         "&25  1  1  0  1 30.0000000  0  1G01\n\n" + "3&20000090123 3&100000090123\n" + d150 + "\n\n60000 60000\n";
}

std::vector<int> flagsOf(const std::vector<ObsData>& eps) {
  std::vector<int> out;
  for (const auto& e : eps) out.push_back(e.Flag);
  return out;
}

// The epoch flags of the epoch lines of a written file (column 32 of RINEX 3, 29 of RINEX 2).
std::vector<int> writtenFlags(const std::string& text) {
  std::vector<int> out;
  bool body = false;
  size_t at = 0;
  while (at < text.size()) {
    size_t e = text.find('\n', at);
    if (e == std::string::npos) e = text.size();
    const std::string_view l(text.data() + at, e - at);
    at = e + 1;
    if (!body) {
      body = l.find("END OF HEADER") != std::string_view::npos;
      continue;
    }
    if (l.starts_with("> ") && l.size() > 31) out.push_back(l[31] - '0');
    if (l.starts_with(" 25 ") && l.size() > 28) out.push_back(l[28] - '0');
  }
  return out;
}

TEST(ObsEpochFlagTest, PowerFailureKeptEventRecordsCounted) {
  TempDir dir;
  const std::string rnx3 = (dir / "flags3.rnx").string();
  testing::WriteFileText(rnx3, rinex3());
  // A stand-in for the decompression command: it writes the RINEX 3 text of the same epochs.
  const auto cmd = dir / "crx-stand-in";
  testing::WriteFileText(cmd, "#!/bin/sh\ncat >/dev/null\ncat '" + rnx3 + "'\n");
  ::chmod(cmd.c_str(), 0755);
  struct Case {
    const char* name;
    const char* file;
    std::string content;
    bool command;  // Compact RINEX through the decompression command
    std::string warning;
  };
  const Case cases[] = {
      {"RINEX 3", "flags3.rnx", rinex3(), false, "3 event records (epoch flags 3, 4, 6) are not passed on\n"},
      {"RINEX 2", "flags2.rnx", rinex2(), false, "4 event records (epoch flags 3, 4, 5, 6) are not passed on\n"},
      {"Compact RINEX 3.0", "flags3.crx", compact3(), false, "1 event record (epoch flag 4) is not passed on\n"},
      {"Compact RINEX 1.0", "flags1.crx", compact1(), false, "1 event record (epoch flag 4) is not passed on\n"},
      {"Compact RINEX through the command", "flags3c.crx", compact3(), true,
       "3 event records (epoch flags 3, 4, 6) are not passed on\n"},
  };
  const std::vector<int> wantFlags = {0, 1, 0, 1};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = (dir / c.file).string();
    testing::WriteFileText(path, c.content);
    const std::string savedCmd = common::g_hatanakaDecompCmd;
    const bool savedUse = common::g_useHatanakaDecompCmd;
    if (c.command) {
      common::g_hatanakaDecompCmd = cmd.string();
      common::g_useHatanakaDecompCmd = true;
    }
    Result<ObsD> obs = Fail(Error("not read"));
    std::vector<ObsData> batches;
    {
      LogCapture log;
      obs = ReadObsFile(path);
      EXPECT_EQ(log.Messages(), std::vector<std::string>{path + ": " + c.warning}) << log.All();
    }
    {
      // Read as a merge reads: a few epochs at a time. The count still comes once, at the end.
      LogCapture log;
      auto r = ObsEpochReader::Open(path);
      ASSERT_TRUE(r.has_value()) << r.error().What();
      while ((*r)->Next(batches, 1) == 1) {}
      EXPECT_EQ(log.Messages(), std::vector<std::string>{path + ": " + c.warning}) << log.All();
    }
    common::g_hatanakaDecompCmd = savedCmd;
    common::g_useHatanakaDecompCmd = savedUse;
    ASSERT_TRUE(obs.has_value()) << obs.error().What();
    EXPECT_EQ(flagsOf(obs->Data), wantFlags);
    EXPECT_EQ(flagsOf(batches), wantFlags);
    ASSERT_EQ(obs->Data.size(), 4u);
    EXPECT_EQ(obs->Data[3].TT, Time::Date(2025, 1, 1, 0, 2, 30, 0));

    for (const std::string version : {"3.04", "2.11"}) {
      SCOPED_TRACE(version);
      ObsD copy = *obs;
      if (copy.HeaderData.Version != version) {
        ASSERT_TRUE(ConvObsDVersion(copy, version).has_value());
      }
      const std::string out = (dir / "out.rnx").string();
      ASSERT_TRUE(copy.Output(out, OutOptRinexObs{}).has_value());
      EXPECT_EQ(writtenFlags(testing::ReadFileText(out)), wantFlags);
    }
  }
}

// A file read in pieces on several threads: the event records of every piece are counted once.
TEST(ObsEpochFlagTest, EventRecordsOfAFileReadInPieces) {
  TempDir dir;
  const std::string path = (dir / "long.rnx").string();
  std::string text = header3();
  // About 2 MB: well beyond the first piece.
  constexpr int kEpochs = 24000;
  int flagged = 0;
  for (int i = 0; i < kEpochs; ++i) {
    const int h = i / 3600, m = i / 60 % 60, s = i % 60;
    const bool failure = i % 1000 == 999;
    flagged += failure;
    text += fmt::format("> 2025 01 01 {:02d} {:02d} {:2d}.0000000  {}  1\nG01", h, m, s, failure ? 1 : 0) +
            fld("20000000.123") + fld("100000000.123") + "\n";
    if (i % 100 == 50) text += "> 2025 01 01 00 00  0.0000000  2  0\n";
  }
  testing::WriteFileText(path, text);
  LogCapture log;
  auto r = ObsEpochReader::Open(path);
  ASSERT_TRUE(r.has_value()) << r.error().What();
  std::vector<ObsData> eps;
  while ((*r)->Next(eps, 256) == 256) {}
  ASSERT_EQ(eps.size(), static_cast<size_t>(kEpochs));
  int seen = 0;
  for (size_t i = 0; i < eps.size(); ++i) {
    seen += eps[i].Flag;
    if (i % 1000 == 999) {
      EXPECT_EQ(eps[i].Flag, 1) << i;
    }
  }
  EXPECT_EQ(seen, flagged);
  EXPECT_EQ(log.Messages(), std::vector<std::string>{path + ": 240 event records (epoch flag 2) are not passed on\n"})
      << log.All();
}

}  // namespace
}  // namespace kavro::rinex
