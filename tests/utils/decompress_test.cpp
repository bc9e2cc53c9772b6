#include "utils/decompress.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "support/testdata.h"
#include "support/trickle_source.h"
#include "utils/byte_source.h"

namespace kavro::utils {
namespace {

using testing::TrickleSource;

std::string decodeAll(ByteSource& in, std::string_view kind) {
  auto src = NewSourceForKind(in, kind);
  if (!src) return "error: " + src.error().What();
  std::string out;
  char buf[4096];
  for (;;) {
    auto r = (*src)->Read(buf, sizeof buf);
    if (!r) return out + "error: " + r.error().What();
    if (*r == 0) return out;
    out.append(buf, *r);
  }
}

// The text of tests/testdata/utils/lines.txt.Z (made with compress 4.2.4, codes of 9 and 10 bits).
std::string linesText() {
  std::string t;
  for (int i = 1; i <= 160; ++i)
    t += fmt::format("G{:02d} {:9d}.{:03d} L1C C1C S1C {}\n", i % 32, i * 7919 % 100000, i * 37 % 1000, i * i % 977);
  return t;
}

// The .Z decoder once took its header from whatever the first read delivered: a magic number
// split over two reads was "Bad magic number".
TEST(DecompressTest, ZDecodesAlikeWhateverTheSourceHandsOutPerRead) {
  const std::string z = testing::ReadFileText(testing::FixtureFile("utils/lines.txt.Z"));
  const std::string want = linesText();
  for (size_t step : {size_t{1}, size_t{2}, size_t{7}, size_t{100}, size_t{1} << 20}) {
    SCOPED_TRACE(step);
    TrickleSource in(std::string(z), step);
    EXPECT_EQ(decodeAll(in, ".Z"), want);
  }
}

}  // namespace
}  // namespace kavro::utils
