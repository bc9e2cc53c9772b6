// The inputs of the BINEX fuzz targets kept in tests/testdata/binex (seeds, and any input that
// once crashed a decoder) go through the decoders they were made for, as the targets feed them.

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "binex/file_reader.h"
#include "binex/nav_records.h"
#include "binex/obs_record.h"
#include "binex/site_records.h"
#include "support/log_capture.h"
#include "support/testdata.h"

namespace kavro::binex {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The low bit of an input's first byte picks the byte order, its higher bits pick the nav
// sub-record, and the bytes after it are the payload.
ByteOrder orderOf(std::uint8_t b) { return (b & 1) ? ByteOrder::BigEndian : ByteOrder::LittleEndian; }

TEST(FuzzInputsTest, DecodeWithoutFault) {
  const auto dir = testing::FixtureFile("binex");
  int seen = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with("binex_")) continue;
    SCOPED_TRACE(name);
    const std::string text = testing::ReadFileText(entry.path());
    // The read of in[0] just below needs at least one byte.
    ASSERT_FALSE(text.empty());
    const Bytes in(text.begin(), text.end());
    const ByteOrder order = orderOf(in[0]);
    const std::span<const std::uint8_t> rest(in.data() + 1, in.size() - 1);
    // Keeps the decoders' log output captured while this input runs.
    testing::LogCapture quiet;
    if (name.starts_with("binex_framing-")) {
      SpanReader r(rest);
      // Decoding uses a fixed reference time, and a framing input must yield at least one epoch,
      // ephemeris, ancillary record or site record.
      const BinexContents c = ReadBinexStream(r, name, Time::Date(2024, 1, 1, 0, 0, 0, 0));
      EXPECT_FALSE(c.Epochs.empty() && c.Ephemerides.empty() && c.Ancillary.empty() && c.Site.empty());
    } else if (name.starts_with("binex_obs-")) {
      // Observation payloads get a leading 0x05 byte before Read0x7f, matching how the target
      // builds them.
      Bytes msg = {0x05};
      msg.insert(msg.end(), rest.begin(), rest.end());
      EXPECT_TRUE(Read0x7f(msg, order));
    } else if (name.starts_with("binex_ancillary-")) {
      EXPECT_TRUE(Read0x7e00(rest, order));
    } else if (name.starts_with("binex_site-")) {
      EXPECT_TRUE(Read0x00(rest, order));
    } else if (name.starts_with("binex_nav-")) {
      static constexpr std::uint8_t kSub[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x14, 0x07};
      // Bits 1 to 3 index kSub; e.g. a first byte of 0x0D gives (0x0D >> 1) % 8 = 6, so sub-record
      // 0x14, with big-endian order from the low bit. The decode must succeed and return a record.
      Bytes msg = {kSub[(in[0] >> 1) % 8]};
      msg.insert(msg.end(), rest.begin(), rest.end());
      auto e = Read0x01(msg, order);
      EXPECT_TRUE(e && *e);
    } else {
      ADD_FAILURE() << "no decoder for this input";
    }
    ++seen;
  }
  // A floor on the files found, so a missing or emptied data directory fails instead of passing
  // with nothing checked.
  EXPECT_GE(seen, 13);
}

}  // namespace
}  // namespace kavro::binex
