// libFuzzer target for the RTCM 3 ephemeris decoders (1019, 1020, 1042, 1044, 1045, 1046): the
// decoded message's satellite, clock time and navigation record, written as RINEX 2, 3 and 4.
// Besides crashes and sanitizer reports it checks that a GPS or QZSS clock time lies within half
// a 1024-week era (and a week) of the reference date, its 10-bit week being resolved near it,
// and that the record text of version 3.04 is whole lines.
//
// Input: [message selector][8 bytes: reference date, seconds from 1980][payload], the payload
// starting with its 12-bit message number as on the wire (the decoders skip it).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>

#include "common/gnss_time.h"
#include "rtcm3/ephemeris.h"
#include "quiet_logs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kavro::fuzz::QuietLogs();
  using namespace kavro;
  if (size < 9) return 0;
  uint64_t refSec = 0;
  for (int k = 1; k <= 8; ++k) refSec = refSec << 8 | data[k];
  // Any date from 1980 to about 2150.
  const Time ref = common::GpsOrigin().Add(kSecond * static_cast<int64_t>(refSec % (uint64_t{170} * 365 * 86400)));
  utils::BitReader br(std::span<const uint8_t>(data + 9, size - 9));
  br.ReadBits64(12);
  std::shared_ptr<rtcm3::RTCMEphemeris> m;
  switch (data[0] % 6) {
    case 0: m = std::make_shared<rtcm3::msg1019>(rtcm3::Decode1019(br)); break;
    case 1: m = std::make_shared<rtcm3::msg1020>(rtcm3::Decode1020(br)); break;
    case 2: m = std::make_shared<rtcm3::msg1042>(rtcm3::Decode1042(br)); break;
    case 3: m = std::make_shared<rtcm3::msg1044>(rtcm3::Decode1044(br)); break;
    case 4: m = std::make_shared<rtcm3::msg1045>(rtcm3::Decode1045(br)); break;
    default: m = std::make_shared<rtcm3::msg1046>(rtcm3::Decode1046(br)); break;
  }
  m->AprDate = ref;
  const Time toc = m->GetToc();
  if (m->MsgType() == 1019 || m->MsgType() == 1044) {
    const double d = toc.Sub(ref).Seconds();
    constexpr double kLimit = 513.0 * 604800;
    if (ref > Time::Date(1990, 1, 1, 0, 0, 0, 0) && (d > kLimit || d < -kLimit)) std::abort();
  }
  (void)m->GetPRN().String();
  const auto rec = m->ToEphData();
  if (rec->GetToc() != toc) std::abort();
  const std::string v3 = rec->ToString("3.04");
  if (v3.empty() || v3.back() != '\n') std::abort();
  (void)rec->ToString("2.11");
  (void)rec->ToString("4.00");
  return 0;
}
