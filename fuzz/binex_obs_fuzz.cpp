// libFuzzer target for the decoder of 0x7f-05 observation epochs and the signal tables. The first
// input byte picks the byte order; the rest follows the sub-record byte 0x05.

#include <cstdint>
#include <string_view>
#include <vector>

#include "binex/obs_record.h"
#include "binex/signals.h"
#include "quiet_logs.h"

namespace {

// Bit 0 of the first byte picks the byte order.
kavro::binex::ByteOrder orderOf(std::uint8_t b) {
  return (b & 1) ? kavro::binex::ByteOrder::BigEndian : kavro::binex::ByteOrder::LittleEndian;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  using namespace kavro::binex;
  kavro::fuzz::QuietLogs();
  if (size == 0) return 0;
  std::vector<std::uint8_t> msg = {0x05};
  msg.insert(msg.end(), data + 1, data + size);
  auto d = Read0x7f(msg, orderOf(data[0]));
  if (!d) return 0;
  for (const auto& s : d->Data) {
    for (const auto& o : s.Obss) {
      const SatParams p = GetSatParams(s.SatSysID, s.PRN, o.ObsCode, o.FcN);
      if (!IsNoSignal(p.Signal) && !(p.Freq > 0)) __builtin_trap();
    }
    (void)kavro::Sprintf("%v", s);
  }
  return 0;
}
