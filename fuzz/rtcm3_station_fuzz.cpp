// libFuzzer target for the RTCM 3 station and system-parameter decoders (1005, 1006, 1013).
// Besides crashes and sanitizer reports it checks that coordinates stay within what 38 bits of
// 0.1 mm hold and that a 1013 date is not before its epoch (MJD 0, 1858-11-17).
//
// Input: [decoder selector][payload], the payload starting with its 12-bit message number.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "rtcm3/station.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kavro;
  if (size < 1) return 0;
  utils::BitReader br(std::span<const uint8_t>(data + 1, size - 1));
  br.ReadBits64(12);
  constexpr double kMax = 13743895.3472;  // 2^37 × 0.0001 m
  switch (data[0] % 3) {
    case 0:
    case 1: {
      const rtcm3::StationARP a = data[0] % 3 ? rtcm3::Decode1006(br) : rtcm3::Decode1005(br);
      if (std::fabs(a.X) > kMax || std::fabs(a.Y) > kMax || std::fabs(a.Z) > kMax) std::abort();
      if (a.Height < 0 || a.Height > 6.5535 + 1e-9) std::abort();
      break;
    }
    default:
      if (auto t = rtcm3::Decode1013(br); t && *t < Time::Date(1858, 11, 18, 0, 0, 0, 0)) std::abort();
      break;
  }
  return 0;
}
