// libFuzzer target for the decoder of 0x7e-00 ancillary site records. The first input byte picks
// the byte order; the rest is the message after the sub-record byte.

#include <cmath>
#include <cstdint>
#include <string_view>

#include "binex/site_records.h"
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
  auto d = Read0x7e00({data + 1, size - 1}, orderOf(data[0]));
  if (!d) return 0;
  for (int k = 0; k < kNum0x7eItems; ++k) {
    // An absent item keeps 0; a present one is a finite number.
    if (!d->ObsFlags[static_cast<size_t>(k)] && d->Data[static_cast<size_t>(k)] != 0) __builtin_trap();
    if (!std::isfinite(d->Data[static_cast<size_t>(k)])) __builtin_trap();
  }
  return 0;
}
