/*
 * Runs navigation header text through ParseNavHeader and checks three things: the fields it fills,
 * the status it returns, and the messages it logs. The parse helper wraps the text in an in-memory
 * line scanner and sends every logger message into a vector while the parse runs. The reading
 * tests use this to check fields and warning counts, and to check the errors for a blank line or a
 * missing end label. The writing test builds a header by hand and searches the lines from
 * ToStringRinex for records whose presence depends on the version.
 */
#include "rinex/nav/nav_header.h"

#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/testdata.h"

#include "logger/logger.h"
#include "utils/byte_source.h"

namespace kavro::rinex {
namespace {

using testing::HeaderLine;

// The outcome of one parse: the header as filled so far, the status, and each logged message in
// the order it came.
struct Parsed {
  RinexNavHeader h;
  Status st;
  std::vector<std::string> log;
};

Parsed parse(const std::string& text) {
  Parsed p;
  std::mutex mu;
  // The sink captures the locals p and mu by reference. It is cleared at the end so that no later
  // message writes into them after they are gone.
  logger::SetSink([&](std::string_view l) {
    std::lock_guard<std::mutex> g(mu);
    p.log.emplace_back(l);
  });
  utils::MemorySource src(text);
  utils::LineScanner sc(src);
  p.st = ParseNavHeader(sc, p.h);
  logger::SetSink(nullptr);
  return p;
}

TEST(NavHeaderRead, VersionTypeAndSystem) {
  struct Case {
    const char* name;
    std::string first;
    std::string version, fileType;
    char sys;
    int warnings;
  };
  // The last column is the number of logged messages. A version 1 file is read as version 2 with
  // one warning, and the QZSS header gives two.
  const Case cases[] = {
      {"v2 GLONASS", "     2.11           G: GLONASS NAV DATA", "2.11", "N", 'R', 0},
      {"v2 GPS", "     2.10           N: GPS NAV DATA", "2.10", "N", 'G', 0},
      {"v2 SBAS", "     2.11           H: GEO NAV MSG DATA", "2.11", "N", 'S', 0},
      {"v1 read as v2", "     1              N: GPS NAV DATA", "2", "N", 'G', 1},
      {"v3 blank system is GPS", "     3.04           N: GNSS NAV DATA", "3.04", "N", 'G', 0},
      {"v3 mixed", "     3.04           N: GNSS NAV DATA    M: MIXED", "3.04", "N", 'M', 0},
      {"JAXA QZSS", "     2.12           J: QZSS NAV DATA", "2.12", "N", 'J', 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = parse(HeaderLine(c.first, "RINEX VERSION / TYPE") + HeaderLine("", "END OF HEADER"));
    ASSERT_TRUE(p.st);
    EXPECT_EQ(p.h.Version, c.version);
    EXPECT_EQ(p.h.FileType, c.fileType);
    EXPECT_EQ(p.h.SatSys.Char(), c.sys);
    // Only the number of messages is checked, not their text.
    EXPECT_EQ(static_cast<int>(p.log.size()), c.warnings);
  }
}

TEST(NavHeaderRead, EndsAndOddLines) {
  // A blank line where a label should be ends the parse with ErrNavHeaderNoLabel. The version read
  // from the line before stays in the header.
  auto blank = parse(HeaderLine("     3.04           N: GNSS NAV DATA", "RINEX VERSION / TYPE") + "\n");
  ASSERT_FALSE(blank.st);
  EXPECT_TRUE(Is(blank.st.error(), ErrNavHeaderNoLabel()));
  EXPECT_EQ(blank.h.Version, "3.04");

  auto noEnd = parse(HeaderLine("     3.04           N: GNSS NAV DATA", "RINEX VERSION / TYPE"));
  ASSERT_FALSE(noEnd.st);
  EXPECT_NE(noEnd.st.error().What().find("error in header: not found 'END OF HEADER'"), std::string::npos);

  // Short lines and blank labels are kept as raw lines only; lower case is another label.
  auto odd = parse("short line\n" + HeaderLine("x", "") + HeaderLine("c", "comment") + HeaderLine("", "END OF HEADER"));
  ASSERT_TRUE(odd.st);
  // The four raw lines are the short line, the blank-label line, the comment line and the end
  // line.
  EXPECT_EQ(odd.h.HeaderStrings.size(), 4u);
  EXPECT_EQ(odd.h.OrgHeaderLabels, (std::vector<std::string>{"comment", "END OF HEADER"}));
  EXPECT_EQ(odd.h.Unknowns.count("comment"), 1u);
  EXPECT_TRUE(odd.h.Comments.empty());
}

TEST(NavHeaderWrite, VersionDependentRecords) {
  RinexNavHeader h;
  h.Version = "3.05";
  h.FileType = "N";
  h.SatSys = common::kSysGPS;
  h.MergedFile = 3;
  h.License = {"lic", "lic"};
  h.DOI = "   ";
  auto join = [](const std::vector<std::string>& v) {
    std::string s;
    for (const auto& l : v) s += l + "\n";
    return s;
  };
  EXPECT_EQ(join(h.ToStringRinex()).find("MERGED FILE"), std::string::npos);
  h.Version = "4.00";
  const std::string v4 = join(h.ToStringRinex());
  // The merge count is right-aligned in 9 columns, then blanks fill out to column 60, where the
  // label begins: 9 + 51 = 60.
  EXPECT_NE(v4.find("        3" + std::string(51, ' ') + "MERGED FILE"), std::string::npos) << v4;
  // A DOI made only of blanks writes no DOI record. Each of the two equal license entries still
  // gets its own line.
  EXPECT_EQ(v4.find("DOI"), std::string::npos);
  size_t n = 0;
  for (size_t p = v4.find("LICENSE OF USE"); p != std::string::npos; p = v4.find("LICENSE OF USE", p + 1)) ++n;
  EXPECT_EQ(n, 2u);
  EXPECT_EQ(v4.find("LEAP SECONDS"), std::string::npos);

  struct Opt {
    std::string Agency, RecNum, RecType, RecVer, DOI;
    std::vector<std::string> License, StaInfo;
  };
  // Modify is passed a local struct, so it reads these members by name. An agency sets RunBy, a
  // DOI of only blanks leaves the old DOI alone, and the empty fields change nothing.
  h.Modify(Opt{"AGENCY", "", "", "", "  ", {}, {}});
  EXPECT_EQ(h.RunBy, "AGENCY");
  EXPECT_EQ(h.DOI, "   ");
  EXPECT_NE(h.PrintHeader("PGM / RUN BY / DATE").find("AGENCY"), std::string::npos);
}

}  // namespace
}  // namespace kavro::rinex
