#include "binex/checksum.h"

#include <md5.h>

namespace kavro::binex {

namespace {

// Byte-wise tables of the two most-significant-bit-first polynomials, built once at compile time.
constexpr std::array<std::uint16_t, 256> makeCrc16Table() {
  std::array<std::uint16_t, 256> t{};
  for (unsigned i = 0; i < 256; ++i) {
    std::uint16_t c = static_cast<std::uint16_t>(i << 8);
    for (int k = 0; k < 8; ++k) c = static_cast<std::uint16_t>((c & 0x8000) ? (c << 1) ^ 0x1021 : c << 1);
    t[i] = c;
  }
  return t;
}

constexpr std::array<std::uint32_t, 256> makeCrc32Table() {
  std::array<std::uint32_t, 256> t{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i << 24;
    for (int k = 0; k < 8; ++k) c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
    t[i] = c;
  }
  return t;
}

constexpr auto kCrc16Table = makeCrc16Table();
constexpr auto kCrc32Table = makeCrc32Table();

}  // namespace

std::uint8_t Xor8(std::span<const std::uint8_t> bytes) {
  std::uint8_t x = 0;
  for (std::uint8_t b : bytes) x ^= b;
  return x;
}

std::uint16_t Crc16(std::span<const std::uint8_t> bytes, std::uint16_t crc) {
  for (std::uint8_t b : bytes) crc = static_cast<std::uint16_t>((crc << 8) ^ kCrc16Table[((crc >> 8) ^ b) & 0xFF]);
  return crc;
}

std::uint32_t Crc32Update(std::span<const std::uint8_t> bytes, std::uint32_t crc) {
  for (std::uint8_t b : bytes) crc = (crc << 8) ^ kCrc32Table[((crc >> 24) ^ b) & 0xFF];
  return crc;
}

std::uint32_t Crc32Finish(std::uint32_t crc, std::uint64_t length) {
  for (; length != 0; length >>= 8) crc = (crc << 8) ^ kCrc32Table[((crc >> 24) ^ (length & 0xFF)) & 0xFF];
  return ~crc;
}

std::uint32_t CksumCrc32(std::span<const std::uint8_t> bytes) {
  return Crc32Finish(Crc32Update(bytes, 0), bytes.size());
}

std::array<std::uint8_t, 16> Md5(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  MD5_CTX ctx;
  MD5Init(&ctx);
  MD5Update(&ctx, a.data(), a.size());
  MD5Update(&ctx, b.data(), b.size());
  std::array<std::uint8_t, 16> d{};
  MD5Final(d.data(), &ctx);
  return d;
}

}  // namespace kavro::binex
