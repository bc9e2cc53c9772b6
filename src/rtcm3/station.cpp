#include "rtcm3/station.h"

namespace kavro::rtcm3 {

StationARP Decode1005(utils::BitReader& br) {
  StationARP a;
  a.StationID = br.ReadBits64(12);
  br.ReadBits64(6);  // ITRF realisation year
  br.ReadBits64(4);  // GPS, GLONASS, Galileo and reference-station indicators
  a.X = static_cast<double>(br.ReadBiti(38)) * 0.0001;
  br.ReadBits64(2);  // single-receiver oscillator indicator, reserved
  a.Y = static_cast<double>(br.ReadBiti(38)) * 0.0001;
  br.ReadBits64(2);  // quarter-cycle indicator
  a.Z = static_cast<double>(br.ReadBiti(38)) * 0.0001;
  return a;
}

StationARP Decode1006(utils::BitReader& br) {
  StationARP a = Decode1005(br);
  a.Height = static_cast<double>(br.ReadBits64(16)) * 0.0001;
  return a;
}

std::optional<Time> Decode1013(utils::BitReader& br) {
  br.ReadBits64(12);  // reference station
  const uint64_t mjd = br.ReadBits64(16);
  const uint64_t sod = br.ReadBits64(17);
  br.ReadBits64(5);  // number of message announcements
  br.ReadBits64(8);  // leap seconds
  if (mjd == 0) return std::nullopt;
  return Time::Date(1858, 11, 17 + static_cast<int64_t>(mjd), 0, 0, static_cast<int64_t>(sod), 0);
}

}  // namespace kavro::rtcm3
