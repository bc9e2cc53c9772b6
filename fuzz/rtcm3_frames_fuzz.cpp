// libFuzzer target for the RTCM 3 frame layer. Besides crashes and sanitizer reports it checks
// that the frames found do not depend on how the input arrives (whole, or a few bytes per read),
// that every frame's CRC matches and its length is what its header says, and that the counts
// add up: every byte is in a frame or skipped.
//
// The first byte of the input sets the read size of the second pass; the rest is the stream.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "rtcm3/crc24q.h"
#include "rtcm3/frame_reader.h"
#include "utils/byte_source.h"
#include "quiet_logs.h"

namespace {

class StepSource : public kavro::utils::ByteSource {
 public:
  StepSource(std::string s, size_t step) : s_(std::move(s)), step_(step) {}
  kavro::Result<size_t> Read(char* buf, size_t n) override {
    const size_t k = std::min({n, step_, s_.size() - pos_});
    std::copy(s_.data() + pos_, s_.data() + pos_ + k, buf);
    pos_ += k;
    return k;
  }

 private:
  std::string s_;
  size_t step_, pos_ = 0;
};

struct Seen {
  std::vector<std::string> payloads;
  std::vector<int64_t> blocks;
  kavro::rtcm3::FrameStats stats;
};

Seen readAll(kavro::utils::ByteSource& src) {
  Seen s;
  kavro::rtcm3::FrameReader fr(src, "fuzz");
  while (fr.Next()) {
    const auto p = fr.Payload();
    if (p.size() > 1023) std::abort();
    s.payloads.emplace_back(p.begin(), p.end());
    s.blocks.push_back(fr.Block());
  }
  if (fr.Err()) std::abort();  // memory sources do not fail
  s.stats = fr.Stats();
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  kavro::fuzz::QuietLogs();
  const std::string stream(reinterpret_cast<const char*>(data) + 1, size - 1);
  kavro::utils::MemorySource whole(stream);
  const Seen a = readAll(whole);
  StepSource steps(stream, 1 + data[0] % 64);
  const Seen b = readAll(steps);
  if (a.payloads != b.payloads || a.blocks != b.blocks || a.stats.CrcErrors != b.stats.CrcErrors) std::abort();

  uint64_t inFrames = 0;
  for (const auto& p : a.payloads) {
    const std::vector<uint8_t> v(p.begin(), p.end());
    inFrames += v.size() + 6;
    // The frame as it must stand in the stream (its reserved bits are not part of the check).
    const uint32_t crc = kavro::rtcm3::CalculateCRC(v);
    std::string tail = p;
    tail += {static_cast<char>(crc >> 16), static_cast<char>(crc >> 8), static_cast<char>(crc)};
    bool found = false;
    for (size_t at = stream.find(tail, 3); at != std::string::npos && !found; at = stream.find(tail, at + 1)) {
      const auto* h = reinterpret_cast<const uint8_t*>(stream.data() + at - 3);
      found = h[0] == 0xD3 && (h[1] & 3) == (v.size() >> 8) && h[2] == (v.size() & 0xFF);
    }
    if (!found) std::abort();
  }
  if (a.stats.Frames != a.payloads.size() || a.stats.Bytes != stream.size() ||
      inFrames + a.stats.SkippedBytes != stream.size())
    std::abort();
  return 0;
}
