/*
 * Checks DataBlockCuts, which returns byte offsets at which an object literal may be split. The
 * test splits the literal at those offsets and compares the pieces with the expected blocks. A
 * small minBytes forces a cut at each series or satellite entry, while a large one keeps all of a
 * satellite's series in one block.
 */
#include "viewer/generator/data_blocks.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kavro::viewer {
namespace {

// Each piece runs from the previous cut to the next one, and the text after the last cut is always
// added. With no cuts, the whole literal comes back as one block.
std::vector<std::string> blocks(std::string_view literal, size_t minBytes) {
  std::vector<std::string> out;
  size_t from = 0;
  for (size_t cut : DataBlockCuts(literal, minBytes)) {
    out.emplace_back(literal.substr(from, cut - from));
    from = cut;
  }
  out.emplace_back(literal.substr(from));
  return out;
}

// Each block after the first begins with a satellite entry, a series entry of the satellite
// before, or the closing "};" (what the page's reader relies on), and the blocks joined give the
// literal back.
TEST(DataBlockCutsTest, CutsAtEntryBoundaries) {
  // One satellite with two series: each series ends in "]," and the satellite ends in "},".
  const std::string g01 =
      "G01:{C1C:[{x:'2020-06-25T00:00:00.000',y:'NaN'},{x:'2020-06-25T00:00:00.000',y:'1.000'},],"
      "L1C:[{x:'2020-06-25T00:00:00.000',y:'NaN'},],},";
  struct Case {
    const char* name;
    std::string literal;
    size_t minBytes;
    std::vector<std::string> want;
  };
  // A literal with no object is not cut. In every case with an object, the first block ends just
  // after the opening brace and "};" is a block of its own.
  const Case cases[] = {
      {"no object", "const viewMode = 'x';", 0, {"const viewMode = 'x';"}},
      {"empty object",
       "const viewMode = 'QCView';const allData = {};",
       0,
       {"const viewMode = 'QCView';const allData = {", "};"}},
      {"series joined while the block is small",
       "const allData = {" + g01 + "};",
       1 << 20,
       {"const allData = {", g01, "};"}},
      {"series cut once the block is full",
       "const allData = {" + g01 + "};",
       10,
       {"const allData = {",
        "G01:{C1C:[{x:'2020-06-25T00:00:00.000',y:'NaN'},{x:'2020-06-25T00:00:00.000',y:'1.000'},],",
        "L1C:[{x:'2020-06-25T00:00:00.000',y:'NaN'},],},", "};"}},
      // clang-format off
      {"empty satellites stand alone", "const allSlipData = {G02:{},G01:{MP1:[{x:'a',y:'1',az:'2',el:'3'},],},E05:{},};",
       1 << 20, {"const allSlipData = {", "G02:{},", "G01:{MP1:[{x:'a',y:'1',az:'2',el:'3'},],},", "E05:{},", "};"}},
      {"empty series", "const allData = {G01:{MP1:[],MP2:[],},G02:{MP1:[],},};", 0,
       // clang-format on
       {"const allData = {", "G01:{MP1:[],", "MP2:[],},", "G02:{MP1:[],},", "};"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = blocks(c.literal, c.minBytes);
    EXPECT_EQ(got, c.want);
    std::string joined;
    for (const auto& b : got) joined += b;
    // Joining the blocks must give the literal back, so no cut drops or repeats a byte.
    EXPECT_EQ(joined, c.literal);
  }
}

}  // namespace
}  // namespace kavro::viewer
