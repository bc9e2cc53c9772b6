// libFuzzer target for the decoder of 0x00 site-metadata records. The first input byte picks the
// byte order; the rest is the message.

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
  auto d = Read0x00({data + 1, size - 1}, orderOf(data[0]));
  if (d) (void)kavro::Sprintf("0x00: %#+v\n", *d);
  return 0;
}
