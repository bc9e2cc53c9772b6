// libFuzzer target for the decoder of 0x01 ephemeris records. The first input byte picks the byte
// order (bit 0) and, through the rest of its bits, one of the seven sub-records, so that
// mutations reach the record layouts at once; the rest of the input follows the sub-record ID.

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "binex/nav_records.h"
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
  static constexpr std::array<std::uint8_t, 8> kSub = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x14, 0x07};
  std::vector<std::uint8_t> msg = {kSub[(data[0] >> 1) % kSub.size()]};
  msg.insert(msg.end(), data + 1, data + size);
  auto e = Read0x01(msg, orderOf(data[0]));
  if (!e || !*e) return 0;
  const kavro::common::PRN prn = (*e)->GetPRN();
  if (!prn.Sys.empty() && (prn.Num < 1 || prn.Num > 99)) __builtin_trap();
  (void)(*e)->GetSrc();
  (void)(*e)->ClockTime();
  (void)kavro::Sprintf("%#v %+v", **e, **e);
  return 0;
}
