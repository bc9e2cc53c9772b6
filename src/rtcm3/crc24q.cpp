#include "rtcm3/crc24q.h"

#include <array>

namespace kavro::rtcm3 {

namespace {

constexpr uint32_t kPoly = 0x864CFB;

constexpr std::array<uint32_t, 256> makeTable() {
  std::array<uint32_t, 256> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i << 16;
    for (int k = 0; k < 8; ++k) c = (c & 0x800000) ? ((c << 1) ^ kPoly) : (c << 1);
    t[i] = c & 0xFFFFFF;
  }
  return t;
}

constexpr std::array<uint32_t, 256> kTable = makeTable();

}  // namespace

uint32_t CRC24Q(std::span<const uint8_t> data, uint32_t crc) {
  for (uint8_t b : data) crc = ((crc << 8) & 0xFFFFFF) ^ kTable[((crc >> 16) ^ b) & 0xFF];
  return crc & 0xFFFFFF;
}

uint32_t CalculateCRC(std::span<const uint8_t> payload) {
  const size_t n = payload.size();
  const uint8_t head[3] = {0xD3, static_cast<uint8_t>((n >> 8) & 3), static_cast<uint8_t>(n & 0xFF)};
  return CRC24Q(payload, CRC24Q(head));
}

}  // namespace kavro::rtcm3
