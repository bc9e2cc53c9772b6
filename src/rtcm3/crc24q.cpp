#include "rtcm3/crc24q.h"

#include <array>

namespace kavro::rtcm3 {

namespace {

// The register is kept in the top 24 bits of 32, so that eight bytes can be folded in at
// once ("slicing by 8"): table k holds the effect of a byte followed by k zero bytes.
constexpr uint32_t kPoly = 0x864CFBu << 8;

using Tables = std::array<std::array<uint32_t, 256>, 8>;

constexpr Tables makeTables() {
  Tables t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i << 24;
    for (int k = 0; k < 8; ++k) c = (c & 0x80000000u) ? ((c << 1) ^ kPoly) : (c << 1);
    t[0][i] = c;
  }
  for (size_t k = 1; k < 8; ++k) {
    for (uint32_t i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] << 8) ^ t[0][t[k - 1][i] >> 24];
  }
  return t;
}

constexpr Tables kT = makeTables();

uint32_t be32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

}  // namespace

uint32_t CRC24Q(std::span<const uint8_t> data, uint32_t crc) {
  uint32_t c = (crc & 0xFFFFFF) << 8;
  const uint8_t* p = data.data();
  size_t n = data.size();
  for (; n >= 8; n -= 8, p += 8) {
    const uint32_t a = c ^ be32(p);
    c = kT[7][a >> 24] ^ kT[6][(a >> 16) & 0xFF] ^ kT[5][(a >> 8) & 0xFF] ^ kT[4][a & 0xFF] ^ kT[3][p[4]] ^
        kT[2][p[5]] ^ kT[1][p[6]] ^ kT[0][p[7]];
  }
  for (; n > 0; --n, ++p) c = (c << 8) ^ kT[0][(c >> 24) ^ *p];
  return c >> 8;
}

uint32_t CalculateCRC(std::span<const uint8_t> payload) {
  const size_t n = payload.size();
  const uint8_t head[3] = {0xD3, static_cast<uint8_t>((n >> 8) & 3), static_cast<uint8_t>(n & 0xFF)};
  return CRC24Q(payload, CRC24Q(head));
}

}  // namespace kavro::rtcm3
