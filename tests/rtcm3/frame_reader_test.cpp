/*
 * Tests FrameReader, which pulls RTCM 3 frames out of a byte stream. It skips bytes until a
 * preamble, checks each frame's CRC, drops rejected frames while counting them as CRC errors, and
 * warns about a frame cut off by the end of input. Every table case is read twice: once from a
 * memory source and once from a source that hands over one byte per read, and both reads must give
 * the same payloads. The helpers call Next() until it returns false and collect each frame's
 * payload, block number and offset. A LogCapture checks the exact messages the reader logs.
 */
#include "rtcm3/frame_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/log.h"
#include "rtcm3/crc24q.h"
#include "rtcm3/rtcm3_test_util.h"
#include "support/log_capture.h"
#include "support/trickle_source.h"
#include "utils/byte_source.h"

namespace kavro::rtcm3 {
namespace {

using testing::AsText;
using testing::Frame;
using testing::LogCapture;

// Joins byte vectors in the order given; used to build inputs from frames and filler bytes.
std::vector<uint8_t> cat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// One byte per read: frames must not depend on how the input arrives.
using testing::TrickleSource;

// What readAll gathers, one entry per returned frame in each vector, so index i of all three
// refers to the same frame.
struct Seen {
  std::vector<std::vector<uint8_t>> payloads;
  std::vector<int64_t> blocks;
  std::vector<uint64_t> offsets;
};

// Copies the payload bytes out on each successful Next(), together with that frame's block number
// and input offset, and stops at the first false.
Seen readAll(FrameReader& fr) {
  Seen s;
  while (fr.Next()) {
    s.payloads.emplace_back(fr.Payload().begin(), fr.Payload().end());
    s.blocks.push_back(fr.Block());
    s.offsets.push_back(fr.Offset());
  }
  return s;
}

// Reads a whole byte vector; the reader is named "in.rtcm3", which is the prefix of its warnings.
Seen readAll(const std::vector<uint8_t>& bytes) {
  utils::MemorySource src(AsText(bytes));
  FrameReader fr(src, "in.rtcm3");
  return readAll(fr);
}

// CalculateCRC over a payload must equal CRC24Q over the frame start it implies: preamble 0xD3,
// two length bytes (00 02 for this two-byte payload), then the payload.
TEST(CRC24QTest, EmptyFrame) {
  EXPECT_EQ(CalculateCRC({}), 0x47EA4Bu);
  const std::vector<uint8_t> payload = {0x3E, 0xD0};
  EXPECT_EQ(CalculateCRC(payload), CRC24Q(std::vector<uint8_t>{0xD3, 0x00, 0x02, 0x3E, 0xD0}));
}

TEST(FrameReaderTest, Frames) {
  const std::vector<uint8_t> a = {0x3E, 0xD0, 0x01}, b(1023, 0x5A);
  std::vector<uint8_t> bad = Frame({0x3E, 0xD0, 0x02});
  // Flipping the low bit of the last CRC byte breaks the check but leaves the announced length
  // intact, so the next frame starts where expected.
  bad.back() ^= 1;
  // A 0xD3 in other data whose announced length covers the next real frame.
  const std::vector<uint8_t> falsePreamble = {'$', 'G', 'P', 0xD3, 0x00, 0x10};
  struct Case {
    const char* name;
    std::vector<uint8_t> in;
    std::vector<std::vector<uint8_t>> want;
    std::vector<int64_t> blocks;
    size_t crcErrors;
  };
  // Block numbers count rejected candidates too. A frame after one dropped candidate is block 1. A
  // false preamble costs one CRC error and one block, and the search resumes one byte later. A
  // false preamble whose announced length runs past the end of the input is not counted, and the
  // real frame inside it is still found.
  const Case cases[] = {
      {"empty payload", {0xD3, 0x00, 0x00, 0x47, 0xEA, 0x4B}, {{}}, {0}, 0},
      {"bytes before and between frames", cat({{'x', 'y'}, Frame(a), {0x00}, Frame(b)}), {a, b}, {0, 1}, 0},
      {"CRC mismatch: dropped, the next one read", cat({bad, Frame(a)}), {a}, {1}, 1},
      {"reserved bits set", cat({Frame(a, 1), Frame(a)}), {a}, {1}, 1},
      {"a false preamble costs one byte", cat({falsePreamble, Frame(a), Frame(b)}), {a, b}, {1, 2}, 1},
      {"false preamble reaching past the end", cat({Frame(a), {0xD3, 0x03, 0xFF}, Frame(a)}), {a, a}, {0, 1}, 0},
      {"nothing but other data", {'a', 'b', 'c'}, {}, {}, 0},
      {"empty input", {}, {}, {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    utils::MemorySource src(AsText(c.in));
    FrameReader fr(src, "in.rtcm3");
    const Seen s = readAll(fr);
    EXPECT_EQ(s.payloads, c.want);
    EXPECT_EQ(s.blocks, c.blocks);
    // Filler bytes and bad frames are not errors: Err() stays null for every case.
    EXPECT_EQ(fr.Err(), nullptr);
    EXPECT_EQ(fr.Stats().CrcErrors, c.crcErrors);
    // Each CRC error is logged once, so the log count must match the stats counter.
    EXPECT_EQ(log.Count("CRC error: block# "), c.crcErrors) << log.All();

    // The same frames whatever the read sizes.
    TrickleSource slow(AsText(c.in));
    FrameReader fr2(slow, "in.rtcm3");
    EXPECT_EQ(readAll(fr2).payloads, c.want);
  }
}

TEST(FrameReaderTest, CrcErrorMessage) {
  // Empty-payload frame whose last CRC byte is one too high.
  std::vector<uint8_t> bad = {0xD3, 0x00, 0x00, 0x47, 0xEA, 0x4C};
  LogCapture log;
  readAll(bad);
  ASSERT_EQ(log.Messages().size(), 1u) << log.All();
  // The message gives the block number, then the CRC computed from the data, then the one in the
  // frame, each as lowercase hex bytes.
  EXPECT_EQ(log.Messages()[0], "CRC error: block# '0', crc(data)=[47, ea, 4b], crc=[47, ea, 4c]\n");
}

TEST(FrameReaderTest, FrameCutByTheEnd) {
  const std::vector<uint8_t> a = {0x3E, 0xD0, 0x01};
  std::vector<uint8_t> cut = Frame(a);
  // Frame(a) is 3 header, 3 payload and 3 CRC bytes. The cut copy starts at offset 9 and holds 8
  // of its 9 bytes.
  cut.resize(cut.size() - 1);  // one byte into the CRC
  const std::vector<uint8_t> in = cat({Frame(a), cut});
  LogCapture log;
  const Seen s = readAll(in);
  EXPECT_EQ(s.payloads, std::vector<std::vector<uint8_t>>{a});
  // Only the complete frame comes back, at offset 0; the cut one yields a single warning.
  EXPECT_EQ(s.offsets, std::vector<uint64_t>{0});
  ASSERT_EQ(log.Warnings().size(), 1u) << log.All();
  EXPECT_EQ(log.Messages()[0],
            "in.rtcm3: input ends inside a frame at offset 9 (8 of 9 bytes); the frame is dropped\n");

  // Cut inside the header.
  log.Clear();
  // Two bytes after the full frame stop before the third header byte, which gives the header
  // variant of the warning.
  readAll(cat({Frame(a), {0xD3, 0x00}}));
  EXPECT_EQ(log.Messages(),
            std::vector<std::string>{"in.rtcm3: input ends inside a frame header at offset 9; the frame is dropped\n"});
}

TEST(FrameReaderTest, ReadErrorStopsWithTheFramesBefore) {
  const std::vector<uint8_t> a = {0x3E, 0xD0, 0x01};
  // The source hands over one whole frame and then fails with this error.
  utils::MemorySource src(AsText(Frame(a)), Error("read in.rtcm3: input/output error", ErrCode::Io));
  FrameReader fr(src, "in.rtcm3");
  ASSERT_TRUE(fr.Next());
  // After the error, Next() returns false and Err() carries the source's error unchanged.
  EXPECT_FALSE(fr.Next());
  ASSERT_NE(fr.Err(), nullptr);
  EXPECT_EQ(fr.Err()->What(), "read in.rtcm3: input/output error");
}

TEST(FrameReaderTest, SkippedBytesNamedWhenVerbose) {
  LogCapture log;
  // g_verbose is a global; it is reset right after the read so later tests are not affected.
  logger::g_verbose = true;
  readAll(cat({{0x05, 0xFF}, Frame({0x3E, 0xD0})}));
  logger::g_verbose = false;
  // Each skipped byte is named in binary without leading zeros: 0x05 gives '101' and 0xFF gives
  // '11111111'.
  EXPECT_EQ(log.Messages(),
            (std::vector<std::string>{"not preamble byte: '101'\n", "not preamble byte: '11111111'\n"}));
}

}  // namespace
}  // namespace kavro::rtcm3
