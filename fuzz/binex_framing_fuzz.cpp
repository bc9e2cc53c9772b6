// libFuzzer target for the BINEX record layer and record loop. Besides crashes and sanitizer
// reports it checks that the framing always moves on (no record is read twice from the same
// place) and that the loop gives the same records whether it reads the input whole or through
// a small buffer that has to go back after a false sync byte.
//
// The first input byte picks the buffer size (1 to 64 bytes); the rest is the stream.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "binex/file_reader.h"
#include "binex/framing.h"
#include "finding_check.h"
#include "quiet_logs.h"

namespace {

using kavro::fuzz::check;

using namespace kavro::binex;

class MemoryFile : public RandomAccessSource {
 public:
  explicit MemoryFile(std::span<const std::uint8_t> b) : b_(b) {}
  kavro::Result<size_t> ReadAt(std::uint8_t* buf, size_t n, std::uint64_t off) override {
    if (off >= b_.size()) return size_t{0};
    const size_t k = std::min<size_t>(n, b_.size() - off);
    std::memcpy(buf, b_.data() + off, k);
    return k;
  }
  std::uint64_t Size() const override { return b_.size(); }

 private:
  std::span<const std::uint8_t> b_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  kavro::fuzz::QuietLogs();
  if (size == 0) return 0;
  const size_t buffer = 1 + data[0] % 64;
  const std::span<const std::uint8_t> in(data + 1, size - 1);

  // The record layer alone, resuming after the sync byte of every failure as the loop does
  // (records of up to 4 KiB: longer candidates at every byte would make each run quadratic).
  SpanReader r(in);
  std::vector<std::uint8_t> msg;
  for (std::uint64_t start = 0; start < in.size();) {
    r.Seek(start);
    RecordHead head;
    if (ReadHeader(r, head) && head.MessageLen <= 4096 && ReadBody(r, head, msg)) {
      check(r.Offset() > start);
      check(msg.size() == head.MessageLen);
      start = r.Offset();
    } else {
      ++start;
    }
  }

  const kavro::Time now = kavro::Time::Date(2024, 1, 1, 0, 0, 0, 0);
  SpanReader whole(in);
  const BinexContents a = ReadBinexStream(whole, "fuzz", now);
  MemoryFile f(in);
  BufferedReader buffered(f, buffer);
  const BinexContents b = ReadBinexStream(buffered, "fuzz", now);
  check(a.Epochs.size() == b.Epochs.size());
  check(a.Ephemerides.size() == b.Ephemerides.size());
  check(a.Ancillary.size() == b.Ancillary.size());
  check(a.Site.size() == b.Site.size());
  for (size_t i = 0; i < a.Ephemerides.size(); ++i) {
    check(kavro::Sprintf("%#v", a.Ephemerides[i]) == kavro::Sprintf("%#v", b.Ephemerides[i]));
    // GLONASS records are dated by the records around them: alike when the records are.
    check(a.Ephemerides[i].ClockTime() == b.Ephemerides[i].ClockTime());
  }
  for (size_t i = 0; i < a.Epochs.size(); ++i) {
    const auto x = a.Epochs.Message(i), y = b.Epochs.Message(i);
    check(std::equal(x.begin(), x.end(), y.begin(), y.end()) && a.Epochs.Order(i) == b.Epochs.Order(i));
  }
  return 0;
}
