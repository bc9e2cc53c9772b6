// genconf: the template and the code-mapping dump as the configuration file changes it.

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "run_kavro.h"
#include "support/testdata.h"

namespace kavro::testing {
namespace {

// Fixture for the genconf runs: each run sets HOME to home_, so a .kavro.yml written there is the
// configuration the binary picks up.
class GenconfTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The tests run the built binary, so without its path they are skipped rather than failed.
    if (KavroBinary().empty()) GTEST_SKIP() << "KAVRO_BIN not set";
  }
  // Runs genconf --show-obscodemap, checks that it exits 0 and that its output ends with the
  // '2.12' line, then returns the output split into lines without their newlines.
  std::vector<std::string> Dump() {
    RunResult r = RunKavro({"genconf", "--show-obscodemap"}, {{"HOME", home_.Path().string()}});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out.ends_with("'2.12'\n"));
    std::vector<std::string> lines;
    std::istringstream in(r.out);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }
  // The value of a code in the block of a system and version of the dump, "" when absent.
  static std::string Code(const std::vector<std::string>& lines, const std::string& sys, const std::string& ver,
                          const std::string& key) {
    // Stopping at size - 1 keeps lines[i + 1] in range; a block starts with its version line
    // followed by its satsys line.
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
      if (lines[i] != "- version: " + ver || lines[i + 1] != "  satsys: " + sys) continue;
      // Starting at i + 3 skips the version, satsys and one more line of the block; the codes end
      // at the first line not indented four spaces.
      for (size_t j = i + 3; j < lines.size() && lines[j].starts_with("    "); ++j) {
        // The prefix is four blanks, the key and ": ", so "    C1: C1C" with key "C1" gives
        // substr(8), which is "C1C".
        if (lines[j].starts_with("    " + key + ": ")) return lines[j].substr(key.size() + 6);
      }
    }
    return "";
  }
  TempDir home_;
};

TEST_F(GenconfTest, DumpOfTheBuiltInTables) {
  auto lines = Dump();
  // The built-in tables give a dump of 220 lines; the test below expects the same count with the
  // file present.
  ASSERT_EQ(lines.size(), 220u);
  EXPECT_EQ(lines[22], "ObscodeMapping:");
  EXPECT_EQ(lines[23], "- version: 2.11");
  EXPECT_EQ(Code(lines, "GPS", "2.11", "C1"), "C1C");
  EXPECT_EQ(lines.back(), "# obscode mapping table not available for sys='IRN' and ver='2.12'");
}

TEST_F(GenconfTest, ConfiguredMappingChangesTheDump) {
  // Each entry's trailing comment says which block of the dump it is expected to change, if any.
  WriteFileText(home_ / ".kavro.yml",
                "ObscodeMapping:\n"
                "  - version: \"2.11\"\n    satsys: G\n    obscode:\n      C1: C1P\n"      // swap with P1
                "  - version: 2.12\n    satsys: GPS\n    obscode:\n      P2: C2W\n"        // 2.12 only
                "  - version: 2.10\n    satsys: GPS\n    obscode:\n      L2: L2W\n"        // reaches "2.1": ignored
                "  - version: \"2.10\"\n    satsys: GLO\n    obscode:\n      C1: C1P\n"    // quoted: applies
                "  - version: 2\n    satsys: E\n    obscode:\n      C1: C1C\n"             // "2" reaches 2.11
                "  - version: \"2.00\"\n    satsys: GPS\n    obscode:\n      L1: L1W\n");  // not a table version
  auto lines = Dump();
  ASSERT_EQ(lines.size(), 220u);
  EXPECT_EQ(Code(lines, "GPS", "2.11", "C1"), "C1P");
  EXPECT_EQ(Code(lines, "GPS", "2.11", "P1"), "C1C");
  EXPECT_EQ(Code(lines, "GPS", "2.12", "P2"), "C2W");
  // The 2.12 entry for P2 leaves the 2.11 block at its built-in C2P.
  EXPECT_EQ(Code(lines, "GPS", "2.11", "P2"), "C2P");
  // Unquoted 2.10 reads as the number 2.1, so the GPS L2 entry is ignored and L2P stays.
  EXPECT_EQ(Code(lines, "GPS", "2.11", "L2"), "L2P");
  EXPECT_EQ(Code(lines, "GPS", "2.11", "L1"), "L1C");
  EXPECT_EQ(Code(lines, "GLO", "2.11", "C1"), "C1P");
  EXPECT_EQ(Code(lines, "GLO", "2.11", "P1"), "C1C");
  EXPECT_EQ(Code(lines, "GAL", "2.11", "C1"), "C1C");
  // The "2" entry reaches GAL 2.11 but not 2.12, which keeps C1X.
  EXPECT_EQ(Code(lines, "GAL", "2.12", "C1"), "C1X");
}

TEST_F(GenconfTest, UndecodableMappingIsSkippedWithAWarning) {
  WriteFileText(home_ / ".kavro.yml",
                "ObscodeMapping:\n  - version: \"2.11\"\n    satsys: G\n    obscode: [C1, C1P]\n");
  RunResult r = RunKavro({"genconf", "--show-obscodemap"}, {{"HOME", home_.Path().string()}});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(StripLogPrefixes(r.err), "[warning] " + (home_ / ".kavro.yml").string() +
                                         ":1: ObscodeMapping[0].obscode: not a map; the whole ObscodeMapping list is "
                                         "ignored\n");
  // With the list dropped, the built-in GPS 2.11 codes are dumped unchanged.
  EXPECT_NE(r.out.find("    C1: C1C\n    P1: C1P\n"), std::string::npos);
}

TEST_F(GenconfTest, Template) {
  RunResult r = RunKavro({"genconf"}, {{"HOME", home_.Path().string()}});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(r.out.starts_with("#"));
  for (const char* line : {"commonOpt:\n", "    inclSat: GJERICS\n", "    sort: Yes\n", "    crxcmd: CRX2RNX\n",
                           "    #stime: 2021-03-21 14:00:00\n", "#obsheader:\n", "qc:\n", "#ObscodeMapping:\n",
                           "kavro genconf --show-obscodemap"}) {
    EXPECT_NE(r.out.find(line), std::string::npos) << line;
  }
  RunResult help = RunKavro({"genconf", "--help"}, {{"HOME", home_.Path().string()}});
  EXPECT_NE(help.out.find(">> kavro genconf --show-obscodemap > kavro_obscodemap.yml"), std::string::npos);
  EXPECT_NE(help.out.find("show default obscode mapping"), std::string::npos);
}

}  // namespace
}  // namespace kavro::testing
