// Real Compact RINEX files decode to the RINEX text of their plain twins, and every other
// Compact RINEX file of the shared data decodes without a fault.

#include <gtest/gtest.h>

#include "crinex_test_util.h"
#include "support/testdata.h"

namespace kavro::crinex {
namespace {

using testutil::DecodeText;
using testutil::PlainDataLines;
using testutil::PlainHeader;
using testutil::ReadAll;

// For each pair the decoded header must equal the twin's header and every decoded data line must
// equal the twin's matching line; any error or warning fails the case.
TEST(CrinexTwinTest, DecodesToThePlainTwin) {
  KAVRO_REQUIRE_DATA(testing::DataDir());
  struct Case {
    const char* crx;
    const char* rnx;
  };
  // The exact pairs of the shared data (npaz and zegv differ from their twins in trailing
  // blanks only; lines are compared right-trimmed throughout).
  const Case cases[] = {
      {"crinex3/ACOR00ESP_R_20213550000_01D_30S_MO.crx", "obs-rinex3/ACOR00ESP_R_20213550000_01D_30S_MO.rnx"},
      {"crinex3/DUTH0630.22D", "obs-rinex3/DUTH0630.22O"},
      {"crinex3/VLNS0010.22D", "obs-rinex3/VLNS0010.22O"},
      {"crinex3/flrs0010.12d", "obs-rinex3/flrs0010.12o"},
      {"crinex3/pdel0010.21d", "obs-rinex3/pdel0010.21o"},
      {"crinex1/AJAC3550.21D", "obs-rinex2/AJAC3550.21O"},
      {"crinex1/delf0010.21d", "obs-rinex2/delf0010.21o"},
      {"crinex1/wsra0010.21d", "obs-rinex2/wsra0010.21o"},
      {"crinex1/KOSG0010.95D", "obs-rinex2/KOSG0010.95O"},
      {"crinex1/aopr0010.17d", "obs-rinex2/aopr0010.17o"},
      {"crinex1/npaz3550.21d", "obs-rinex2/npaz3550.21o"},
      {"crinex1/zegv0010.21d", "obs-rinex2/zegv0010.21o"},
      {"compressed/sample.crx", "compressed/sample.rnx"},
      // The same data in every wrapper the input layer opens.
      {"archives/delf0010.21d.gz", "obs-rinex2/delf0010.21o"},
      {"compressed/sample.crx.Z", "compressed/sample.rnx"},
      {"compressed/sample.crx.gz", "compressed/sample.rnx"},
      {"compressed/sample.crx.bz2", "compressed/sample.rnx"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.crx);
    const auto crxPath = testing::DataFile(c.crx), rnxPath = testing::DataFile(c.rnx);
    KAVRO_REQUIRE_DATA(crxPath);
    KAVRO_REQUIRE_DATA(rnxPath);
    const std::string rnx = ReadAll(rnxPath);
    const auto d = DecodeText(ReadAll(crxPath));
    // The streamed message is only built on failure, when err holds a value, so What is never
    // called on an empty optional.
    EXPECT_FALSE(d.err.has_value()) << d.err->What();
    for (const auto& w : d.warnings) ADD_FAILURE() << "unexpected warning: pos:" << w.Pos << ", msg:" << w.Msg;
    // Version "1.0" files are compared with RINEX 2 data lines, others with the RINEX 3 layout.
    const bool rinex2 = d.version == "1.0";
    EXPECT_EQ(d.header, PlainHeader(rnx));
    const auto want = PlainDataLines(rnx, rinex2);
    // ASSERT stops the case on a count mismatch, so the indexing below stays in range.
    ASSERT_EQ(d.lines.size(), want.size());
    size_t bad = 0;
    // At most five differing lines are reported per file to keep output short.
    for (size_t i = 0; i < want.size() && bad < 5; ++i) {
      if (d.lines[i] != want[i]) {
        ++bad;
        ADD_FAILURE() << "line " << i << "\n got: '" << d.lines[i] << "'\nwant: '" << want[i] << "'";
      }
    }
  }
}

// A bzip2 file and both members of a tar.gz archive must each decode with no error or warning, to
// at least one epoch, and give the same header and data lines as their bare files.
TEST(CrinexTwinTest, WrappedFilesDecodeLikeTheBareOnes) {
  KAVRO_REQUIRE_DATA(testing::DataDir());
  struct Case {
    const char* name;
    std::string wrappedText;
    const char* bare;
  };
  std::vector<Case> cases = {
      {"bzip2", ReadAll(testing::DataFile("crinex3/P43300USA_R_20190012056_17M_15S_MO.crx.bz2")),
       "crinex3/P43300USA_R_20190012056_17M_15S_MO.crx"},
  };
  const auto tar = testing::DataFile("archives/crx-mixed.tar.gz");
  KAVRO_REQUIRE_DATA(tar);
  const auto members = testutil::TarMembers(tar);
  // The archive must hold exactly two members; each name maps to its bare file.
  ASSERT_EQ(members.size(), 2u);
  for (const auto& [name, text] : members) {
    cases.push_back({"tar.gz member", text,
                     name == "BME100HUN_R_20213550000_01D_30S_MO.crx"
                         ? "crinex3/BME100HUN_R_20213550000_01D_30S_MO.crx"
                         : "crinex3/DOUR00BEL_R_20200130000_01D_30S_MO.crx"});
    // Any other name would fall to the DOUR file above, so it is flagged here.
    EXPECT_TRUE(name == "BME100HUN_R_20213550000_01D_30S_MO.crx" || name == "DOUR00BEL_R_20200130000_01D_30S_MO.crx")
        << name;
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.bare);
    ASSERT_FALSE(c.wrappedText.empty());
    const auto got = DecodeText(c.wrappedText);
    const auto want = DecodeText(ReadAll(testing::DataFile(c.bare)));
    EXPECT_FALSE(got.err.has_value());
    EXPECT_TRUE(got.warnings.empty());
    EXPECT_GT(got.epochs, 0u);
    EXPECT_EQ(got.header, want.header);
    EXPECT_EQ(got.lines, want.lines);
  }
}

}  // namespace
}  // namespace kavro::crinex
