// The warnings of an RTCM 3 file whose every frame fails its CRC: the first few frames are
// named, the rest counted.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "rtcm3/rtcm3_test_util.h"
#include "rtcm3/stream_facts.h"
#include "support/log_capture.h"
#include "utils/byte_source.h"

namespace kavro::rtcm3 {
namespace {

using testing::Frame;
using testing::LogCapture;
using testing::WarningLimit;

TEST(RtcmFileWarningsTest, EveryCrcWrong) {
  constexpr int kFrames = 7;
  constexpr uint32_t kLimit = 3;
  std::string data;
  std::vector<std::string> want;
  for (int i = 0; i < kFrames; ++i) {
    // A payload whose frame holds no second preamble byte, so that each broken frame is one
    // block: the reader looks for the next frame from the byte after the preamble.
    std::vector<uint8_t> f;
    for (uint8_t k = 0;; ++k) {
      f = Frame({0x3E, 0xD0, static_cast<uint8_t>(i), k});
      if (std::count(f.begin(), f.end(), 0xD3) == 1 && (f.back() ^ 1) != 0xD3) break;
    }
    const size_t n = f.size();
    want.push_back(
        fmt::format("CRC error: block# '{}', crc(data)=[{:02x}, {:02x}, {:02x}], crc=[{:02x}, {:02x}, {:02x}]\n", i,
                    f[n - 3], f[n - 2], f[n - 1], f[n - 3], f[n - 2], f[n - 1] ^ 1));
    f.back() ^= 1;
    data.append(f.begin(), f.end());
  }
  const std::string first = want.front().substr(0, want.front().size() - 1);
  want.resize(kLimit);
  want.push_back(fmt::format("broken.rtcm3: frames dropped for a CRC that does not match: {}\n", kFrames));
  want.push_back(
      fmt::format("and {} more warnings like '{}' in 'broken.rtcm3' (suppressed)\n", kFrames - kLimit, first));

  LogCapture log;
  WarningLimit limit(kLimit);
  utils::MemorySource src(data);
  RunFacts facts;
  ReadFacts(src, "broken.rtcm3", facts);
  EXPECT_EQ(facts.Files.at(0).Stats.CrcErrors, static_cast<uint64_t>(kFrames));
  EXPECT_EQ(log.Messages(), want) << log.All();
}

}  // namespace
}  // namespace kavro::rtcm3
