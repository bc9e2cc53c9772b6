// Real Compact RINEX files cut inside a data line: what the decoder hands out of the cut text is
// exactly the beginning of what it hands out of the whole file, and the cut line is dropped with
// a warning naming it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "crinex/scanner.h"
#include "crinex_test_util.h"
#include "support/testdata.h"

namespace kavro::crinex {
namespace {

using testutil::ReadAll;

// Every satellite of every epoch as one text (time, id, values with their flags), in order.
struct Flat {
  std::vector<std::string> sats;
  std::vector<Warning> warnings;
  int64_t cutLine = 0;
  bool failed = false;
};

Flat flatten(const std::string& text) {
  Flat f;
  utils::MemorySource src(text);
  auto sc = NewScanner(src);
  if (!sc) {
    f.failed = true;
    return f;
  }
  Scanner& s = **sc;
  while (s.ScanEpoch()) {
    for (const auto& so : s.Data()) {
      std::string item = s.Epoch().String() + " " + so.SatId;
      for (const auto& o : so.ObsData)
        item += std::isnan(o.Data) ? std::string(" -") : fmt::format(" {:.3f}{}{}", o.Data, o.LLI, o.SS);
      f.sats.push_back(std::move(item));
    }
  }
  f.warnings.assign(s.Warnings.begin(), s.Warnings.end());
  f.cutLine = s.CutLineNum();
  f.failed = s.Err() != nullptr;
  return f;
}

TEST(CrinexCutInputTest, RealFilesCutInsideADataLine) {
  KAVRO_REQUIRE_DATA(testing::DataDir());
  struct Case {
    const char* name;
    const char* file;
    size_t cutAt;          ///< bytes kept of the file as stored (a .Z file is cut compressed)
    const char* sat;       ///< the satellite whose line is cut
    const char* held;      ///< its value as the whole file holds it
    const char* madeUp;    ///< the value its cut field would read as
  };
  const Case cases[] = {
      {"3.0, cut in the last field", "crinex3/AGGO00ARG_S_20190250000_15M_01S_MO.crx", 566126, "E02", " 42.938",
       " 43.052"},
      // The .Z file itself cut short, as a transfer that broke off leaves it: its text ends in
      // the middle of a line.
      {"1.0 in .Z, cut in a pseudorange", "crinex1/tlse0440.16d.Z", 168461, "G13", " 25194628.789", " 25194628.395"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = testing::DataFile(c.file);
    KAVRO_REQUIRE_DATA(path);
    testing::TempDir dir;
    const auto cutPath = dir / path.filename().string();
    testing::WriteFileText(cutPath, testing::ReadFileText(path).substr(0, c.cutAt));
    const std::string whole = ReadAll(path), cut = ReadAll(cutPath);
    ASSERT_FALSE(cut.empty());
    ASSERT_NE(cut.back(), '\n');

    const Flat w = flatten(whole), k = flatten(cut);
    ASSERT_FALSE(w.failed);
    EXPECT_FALSE(k.failed);
    ASSERT_LT(k.sats.size(), w.sats.size());
    EXPECT_TRUE(std::equal(k.sats.begin(), k.sats.end(), w.sats.begin()));
    // The first satellite left out is the one of the cut line, with the value the file holds.
    const std::string& dropped = w.sats[k.sats.size()];
    EXPECT_NE(dropped.find(std::string(" ") + c.sat), std::string::npos) << dropped;
    EXPECT_NE(dropped.find(c.held), std::string::npos) << dropped;
    for (const auto& s : k.sats) EXPECT_EQ(s.find(c.madeUp), std::string::npos) << s;

    const int64_t lastLine = 1 + std::count(cut.begin(), cut.end(), '\n');
    EXPECT_EQ(k.cutLine, lastLine);
    ASSERT_FALSE(k.warnings.empty());
    EXPECT_EQ(k.warnings.back().Pos, lastLine);
    EXPECT_TRUE(k.warnings.back().Msg.starts_with(std::string("input ended inside the data line of satellite '") +
                                                  c.sat + "' (no line end): the line is dropped"))
        << k.warnings.back().Msg;
  }
}

}  // namespace
}  // namespace kavro::crinex
