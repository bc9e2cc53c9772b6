#include "rinex/obs/obs_parallel_scan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "common/log.h"
#include "rinex/obs/obs_epoch_reader.h"
#include "support/log_capture.h"
#include "support/testdata.h"
#include "support/trickle_source.h"

namespace kavro::rinex::detail {
namespace {

constexpr const char* kName = "piece.rnx";

std::string header() {
  return testing::HeaderLine("     3.04           OBSERVATION DATA    M", "RINEX VERSION / TYPE") +
         testing::HeaderLine("G    3 C1C L1C S1C", "SYS / # / OBS TYPES") +
         testing::HeaderLine("E    2 C1X L1X", "SYS / # / OBS TYPES") +
         testing::HeaderLine("  2020     6    25     0     0    0.0000000     GPS", "TIME OF FIRST OBS") +
         testing::HeaderLine("", "END OF HEADER");
}

// Record k of a clean body: a GPS and a Galileo satellite, a clock offset on every third.
std::string record(int k) {
  std::string s = Sprintf("> 2020 06 25 %02d %02d %010.7f  0  2", k / 60 % 24, k % 60, 0.0);
  if (k % 3 == 0) s += Sprintf("      %15.12f", 1e-4 * k);
  s += "\n";
  s += Sprintf("G%02d%14.3f  %14.3f 7%14.3f  \n", k % 32 + 1, 2e7 + k, 1e8 + k, 40.0 + k % 10);
  s += Sprintf("E%02d%14.3f  %14.3f  \n", k % 36 + 1, 2.2e7 + k, 1.2e8 + k);
  return s;
}

std::string body(int from, int to) {
  std::string s;
  for (int k = from; k < to; ++k) s += record(k);
  return s;
}

// Everything of an epoch that a reader decides, as one text line.
std::string dump(const ObsData& e) {
  std::string s =
      Sprintf("%s clk=%v pico='%s' n=%d:", e.TT.String(), e.ClkOffset, std::string(e.PicoSec.View()), e.NumSat);
  for (const SatObs& sat : e.Satobss) {
    s += " " + sat.PRN().String();
    for (size_t k = 0; k < sat.size(); ++k) {
      const double v = sat.Data()[k];
      s += std::isnan(v) ? std::string(" nan") : Sprintf(" %.3f", v);
      s += Sprintf("/%d/%d", static_cast<int>(sat.LLI(k)), static_cast<int>(sat.SS(k)));
    }
  }
  return s;
}

struct Reading {
  std::vector<std::string> epochs;
  std::vector<std::string> messages;
};

// The messages, without the time stamps that some carry inside (two readings may fall into
// different seconds).
std::vector<std::string> messages(const testing::LogCapture& log) {
  static const std::regex stamp(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d )");
  std::vector<std::string> out;
  for (const std::string& m : log.Messages()) out.push_back(std::regex_replace(m, stamp, ""));
  return out;
}

// The text read by one scanner, as the file has always been read.
Reading serial(const std::string& text, std::optional<Error> endErr) {
  Reading r;
  testing::LogCapture log;
  utils::MemorySource src(text, endErr);
  RinexObsScanner sc(src);
  sc.SetName(kName);
  std::vector<ObsData> eps;
  while (sc.ScanEpochs(eps, 5) == 5) {}
  for (const auto& e : eps) r.epochs.push_back(dump(e));
  r.messages = messages(log);
  return r;
}

// The text read in pieces of pieceBytes, in calls of the sizes given in turn; from a file when
// path is given, else from a source handing out step bytes per read.
Reading pieces(const std::string& text, std::optional<Error> endErr, const std::string* path, size_t pieceBytes,
               const std::vector<size_t>& calls) {
  Reading r;
  testing::LogCapture log;
  std::unique_ptr<utils::FileSource> file;
  std::unique_ptr<utils::ByteSource> mem;
  if (path) {
    file = std::move(*utils::FileSource::Open(*path));
  } else {
    mem = std::make_unique<testing::TrickleSource>(text, 700, endErr);
  }
  utils::ByteSource& src = file ? static_cast<utils::ByteSource&>(*file) : *mem;
  RinexObsScanner sc(src);
  sc.SetName(kName);
  ParallelObsScan ps(sc, src, file.get(), pieceBytes);
  std::vector<ObsData> eps;
  for (size_t i = 0;; ++i) {
    const size_t max = calls[i % calls.size()];
    if (ps.Next(eps, max) < max) break;
  }
  for (const auto& e : eps) r.epochs.push_back(dump(e));
  r.messages = messages(log);
  return r;
}

TEST(ParallelObsScanTest, GivesTheEpochsAndMessagesOfOneScanner) {
  struct Case {
    const char* name;
    std::string body;
    std::optional<Error> endErr = std::nullopt;  // stream only: the source fails after the text
  };
  const std::string clean = body(0, 40);
  const Case cases[] = {
      {"clean", clean},
      {"empty body", ""},
      {"one record", record(0)},
      {"event with special records", body(0, 10) + "> 2020 06 25 00 10  0.0000000  4  2\n" +
                                         testing::HeaderLine("event", "COMMENT") +
                                         testing::HeaderLine("second", "COMMENT") + body(11, 30)},
      {"special record starting with '>'", body(0, 10) + "> 2020 06 25 00 10  0.0000000  4  2\n" +
                                               testing::HeaderLine(">looks like a record", "COMMENT") +
                                               testing::HeaderLine("second", "COMMENT") + body(11, 30)},
      {"unreadable value", body(0, 17) + "> 2020 06 25 00 17  0.0000000  0  1\nG05   12x45.000  \n" + body(18, 40)},
      {"bad flag", body(0, 25) + "> 2020 06 25 00 25  0.0000000  0  1\nG05  1234.000 x\n" + body(26, 40)},
      {"count too large", body(0, 12) + "> 2020 06 25 00 12  0.0000000  0  5\nG05  1234.000  \n" + body(13, 40)},
      {"lines of no record", body(0, 8) + "stray line\n\nanother\n" + body(8, 40)},
      {"bad epoch line", body(0, 20) + "> 2020 13 25 00 20  0.0000000  0  1\nG05  1234.000  \n" + body(21, 40)},
      {"record of no satellites", body(0, 5) + "> 2020 06 25 00 05  0.0000000  0  0\n" + body(6, 40)},
      {"cut in the last record", body(0, 30) + "> 2020 06 25 00 30  0.0000000  0  2\nG05  1234.000  \n"},
      {"no line end at the end", clean.substr(0, clean.size() - 1)},
      {"line ends CR LF",
       [&] {
         std::string s;
         for (char c : clean) s += c == '\n' ? std::string("\r\n") : std::string(1, c);
         return s;
       }()},
      {"read failure in the body", clean, Error("unexpected EOF")},
  };
  const size_t sizes[] = {1, 90, 333, 1000, 1 << 20};
  for (const Case& c : cases) {
    const std::string text = header() + c.body;
    const Reading want = serial(text, c.endErr);
    testing::TempDir dir;
    const std::string path = (dir.Path() / kName).string();
    testing::WriteFileText(path, text);
    for (size_t size : sizes) {
      for (bool fromFile : {true, false}) {
        if (fromFile && c.endErr) continue;
        SCOPED_TRACE(Sprintf("%s, pieces of %d bytes, %s", c.name, size, fromFile ? "file" : "stream"));
        const Reading got = pieces(text, c.endErr, fromFile ? &path : nullptr, size, {3, 1, 7, 64});
        EXPECT_EQ(got.epochs, want.epochs);
        EXPECT_EQ(got.messages, want.messages);
      }
    }
  }
}

// A whole-file reading (ReadAll) after the first epochs were taken goes on from there, however
// the file is read ahead: in pieces, on a thread of its own, or through the Compact RINEX decoder.
TEST(ParallelObsScanTest, ReadAllAfterTheFirstEpochsGivesTheRest) {
  const char* files[] = {
      "obs-rinex3/ROSR01TUW_R_20250010000_15M_05S_AA.rnx",     // plain, several pieces
      "obs-rinex3/ACOR00ESP_R_20213550000_01D_30S_MO.rnx",     // plain, less than a piece
      "obs-rinex3/CEDA00USA_R_20182100000_23H_15S_MO.rnx.gz",  // pieces of a stream
      "obs-rinex2/aopr0010.17o",                               // a thread of its own
      "crinex3/ACOR00ESP_R_20213550000_01D_30S_MO.crx",        // Compact RINEX
  };
  for (const char* rel : files) {
    const std::string path = testing::DataFile(rel).string();
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "no test data: " << path;
    auto whole = ObsEpochReader::Open(path);
    ASSERT_TRUE(whole) << rel;
    std::vector<std::string> want;
    for (const auto& e : (*whole)->ReadAll().Data) want.push_back(dump(e));
    for (size_t first : {size_t{1}, size_t{3}, size_t{64}}) {
      SCOPED_TRACE(Sprintf("%s, first call of %d", rel, first));
      auto r = ObsEpochReader::Open(path);
      ASSERT_TRUE(r);
      std::vector<ObsData> eps;
      (*r)->Next(eps, first);
      std::vector<std::string> got;
      for (const auto& e : eps) got.push_back(dump(e));
      for (const auto& e : (*r)->ReadAll().Data) got.push_back(dump(e));
      EXPECT_EQ(got, want);
    }
  }
}

}  // namespace
}  // namespace kavro::rinex::detail
