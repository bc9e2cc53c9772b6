// Every input kept under tests/testdata/crinex (fuzz seeds and inputs that once crashed the
// fuzz target) decodes to its end, framed as the fuzz target frames it.

#include <gtest/gtest.h>

#include <filesystem>

#include "../../fuzz/crinex_frames.h"
#include "crinex/scanner.h"
#include "support/testdata.h"

namespace kavro::crinex {
namespace {

TEST(CrinexRegressionTest, KeptInputsDecodeToTheEnd) {
  const auto dir = testing::FixtureFile("crinex");
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with("crinex-")) continue;
    SCOPED_TRACE(name);
    ++files;
    const std::string raw = testing::ReadFileText(entry.path());
    ASSERT_FALSE(raw.empty());
    const std::string text = fuzzframes::Frame(static_cast<unsigned char>(raw[0]) % 3) + raw.substr(1);
    utils::MemorySource src(text);
    auto sc = NewScanner(src);
    if (!sc) continue;
    size_t epochs = 0;
    while ((*sc)->ScanEpoch()) {
      ++epochs;
      EXPECT_EQ((*sc)->Data().size(), (*sc)->SatList().size());
    }
    if (name.ends_with(".crx") || name.ends_with("-body")) {
      EXPECT_GT(epochs, 0u);
      EXPECT_EQ((*sc)->Err(), nullptr);
    }
  }
  EXPECT_GE(files, 4u);
}

}  // namespace
}  // namespace kavro::crinex
