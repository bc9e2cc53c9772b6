// Every input kept under tests/testdata/crinex (fuzz seeds and inputs that once crashed the
// fuzz target) decodes to its end, framed as the fuzz target frames it.

#include <gtest/gtest.h>

#include <filesystem>

#include "crinex/scanner.h"
#include "support/testdata.h"

namespace kavro::crinex {
namespace {

std::string line60(std::string body, const char* label) {
  body.resize(60, ' ');
  return body + label + "\n";
}

// The fuzz target's frames (fuzz/crinex_fuzz.cpp): keep the two in step.
std::string frame(int kind) {
  if (kind == 0) return {};
  if (kind == 1) {
    return line60("3.0                 COMPACT RINEX FORMAT", "CRINEX VERS   / TYPE") +
           line60("RNX2CRX ver.4.0.7", "CRINEX PROG / DATE") +
           line60("     3.04           OBSERVATION DATA    M", "RINEX VERSION / TYPE") +
           line60("G    4 C1C L1C D1C S1C", "SYS / # / OBS TYPES") + line60("R    2 C1C L1C", "SYS / # / OBS TYPES") +
           line60("", "END OF HEADER");
  }
  return line60("1.0                 COMPACT RINEX FORMAT", "CRINEX VERS   / TYPE") +
         line60("RNX2CRX ver.4.0.7", "CRINEX PROG / DATE") +
         line60("     2.11           OBSERVATION DATA    M", "RINEX VERSION / TYPE") +
         line60("     3    C1    L1    S1", "# / TYPES OF OBSERV") + line60("", "END OF HEADER");
}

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
    const std::string text = frame(static_cast<unsigned char>(raw[0]) % 3) + raw.substr(1);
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
