// The merge command writes a single file to an output file while reading it, and through the
// ordinary read-all-then-write path otherwise (standard output). Both must give the same bytes,
// the same messages and the same exit status, including where the first path hands over to the
// second (epochs out of order, another version, no epochs).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "merge_test_util.h"
#include "support/testdata.h"

namespace kavro::testing {
namespace {

namespace fs = std::filesystem;
using namespace merge;
using MergeStreamTest = MergeTest;

// Messages without the times they were written at: errors carry a time stamp of their own
// inside the text, and two runs need not fall into the same second.
std::string said(const RunResult& r) {
  static const std::regex stamp(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d )");
  return std::regex_replace(StripLogPrefixes(r.err), stamp, "");
}

std::string replaceAll(std::string s, const std::string& from, const std::string& to) {
  for (size_t p = 0; (p = s.find(from, p)) != std::string::npos; p += to.size()) s.replace(p, from.size(), to);
  return s;
}

TEST_F(MergeStreamTest, WritingWhileReadingGivesTheOrdinaryOutput) {
  struct Case {
    const char* name;
    const char* file;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"Compact RINEX 3", "crinex3/ACOR00ESP_R_20213550000_01D_30S_MO.crx", {}},
      {"Compact RINEX 3, bzip2, sorted", "crinex3/P43300USA_R_20190012056_17M_15S_MO.crx.bz2", {"--sort"}},
      {"Compact RINEX 3, gzip, 1 s", "crinex3/GRAS00FRA_R_20223151700_15M_01S_MO.crx.gz", {}},
      {"Compact RINEX 1", "crinex1/KOSG0010.95D", {}},
      {"Compact RINEX 1, .Z, GLONASS excluded", "crinex1/tlse0440.16d.Z", {"--exclSat", "R"}},
      {"RINEX 2, time window", "obs-rinex2/delf0010.21o", {"-s", "2021/01/01 00:10:00", "-e", "2021/01/01 00:20:00"}},
      {"RINEX 2, satellites", "obs-rinex2/07590920.05o", {"--exclPRN", "G05,G07"}},
      {"RINEX 2, a requested time scale the version lacks", "obs-rinex2/delf0010.21o", {"--outsystime", "C"}},
      {"RINEX 3, GPS only, GLONASS time", "obs-rinex3/flrs0010.12o", {"--inclSat", "G", "--outsystime", "R"}},
      // The header loses a system the first header text had: it is written anew.
      {"RINEX 3, one satellite", "obs-rinex3/flrs0010.12o", {"--inclPRN", "R02"}},
      // Observation counts per satellite make the header longer than the first text.
      {"RINEX 3, new header records", "compressed/sample.rnx.Z", {"--h.add-new-record"}},
      {"RINEX 3, same output version", "obs-rinex3/flrs0010.12o", {"--outver", "3.02"}},
      {"RINEX 3 to 3.04", "obs-rinex3/flrs0010.12o", {"--outver", "3.04"}},
      {"RINEX 3 to 2.11", "compressed/sample.crx.gz", {"--outver", "2.11"}},
      {"RINEX 4 Compact", "obs-rinex4/KMS300DNK_R_20221591000_01H_30S_MO.crx", {}},
      {"epochs out of order", "edge-cases/reversed_epochs.25o", {}},
      {"repeated epochs", "edge-cases/duplicate_epochs.25o", {}},
      {"event records", "edge-cases/event_epoch.25o", {}},
      {"bad times", "edge-cases/junk_time_obs3.10o", {}},
      {"epoch cut off", "edge-cases/truncated_mid_epoch.25o", {}},
      {"Compact RINEX cut off", "edge-cases/truncateA_U_20190320000_15M_30S_MO.crx", {}},
      {"Compact RINEX cut off, B", "edge-cases/truncateB_U_20190320000_15M_30S_MO.crx", {}},
      {"no epochs", "edge-cases/emptyFile_U_20190320000_15M_30S_MO.crx", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto in = DataFile(c.file);
    KAVRO_REQUIRE_DATA(in);
    std::vector<std::string> args = {"merge"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back(in.string());
    const RunResult ordinary = Run(args);

    const fs::path dir = work_.Path() / "out";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path out = dir / "merged.rnx";
    args.insert(args.end(), {"-o", out.string()});
    const RunResult streamed = Run(args);

    EXPECT_EQ(streamed.status, ordinary.status) << StripLogPrefixes(streamed.err);
    EXPECT_EQ(replaceAll(said(streamed), out.string(), "/dev/stdout"), said(ordinary));
    const std::string text = fs::exists(out) ? ReadFileText(out) : std::string();
    EXPECT_EQ(WithoutRunComments(text), WithoutRunComments(ordinary.out));
    // Nothing else is left in the folder: no temporary file of a handed-over or failed run.
    size_t entries = 0;
    for (const auto& e : fs::directory_iterator(dir)) entries += e.path() != out;
    EXPECT_EQ(entries, 0u);
    if (ordinary.status == 0) {
      EXPECT_FALSE(DataLines(ordinary.out).empty());
    }
  }
}

// Epochs out of order after a damaged record: the file is read again the ordinary way, and the
// warning about the damage is given once, as the ordinary path alone gives it.
TEST_F(MergeStreamTest, HandOverAfterWarningsSaysThemOnce) {
  const auto src = DataFile("obs-rinex3/flrs0010.12o");
  KAVRO_REQUIRE_DATA(src);
  const std::vector<std::string> lines = Lines(ReadFileText(src));
  std::string head;
  std::vector<std::string> epochs;
  bool body = false;
  for (const auto& l : lines) {
    if (!body) {
      head += l + "\n";
      body = Label(l).starts_with("END OF HEADER");
      continue;
    }
    if (l.starts_with(">")) epochs.emplace_back();
    if (!epochs.empty()) epochs.back() += l + "\n";
  }
  ASSERT_GT(epochs.size(), 10u);
  // A satellite line no reader accepts in the second epoch, and the fourth epoch moved to the
  // end.
  const size_t nl = epochs[1].find('\n');
  epochs[1].insert(nl + 1, "X?? this is no satellite line\n");
  std::string text = head;
  for (size_t i = 0; i < epochs.size(); ++i) {
    if (i != 3) text += epochs[i];
  }
  text += epochs[3];
  const fs::path in = work_.Path() / "damaged_unordered.12o";
  {
    std::ofstream o(in, std::ios::binary);
    o << text;
  }
  const RunResult ordinary = Run({"merge", in.string()});
  const fs::path out = work_.Path() / "merged.rnx";
  const RunResult streamed = Run({"merge", in.string(), "-o", out.string()});
  ASSERT_EQ(ordinary.status, 0) << ordinary.err;
  ASSERT_EQ(streamed.status, 0) << streamed.err;
  const std::string messages = said(streamed);
  EXPECT_EQ(messages, said(ordinary));
  const std::string warning = "skipped invalid data at '2021-01-01 00:00:30'";
  EXPECT_NE(messages.find(warning), std::string::npos) << messages;
  EXPECT_EQ(messages.find(warning), messages.rfind(warning)) << messages;
  EXPECT_EQ(WithoutRunComments(ReadFileText(out)), WithoutRunComments(ordinary.out));
  EXPECT_EQ(CountEpochs3(ordinary.out), epochs.size());
}

}  // namespace
}  // namespace kavro::testing
