#pragma once
// The four checksums of BINEX records: 8-bit XOR, CRC-16 (XMODEM parameters), the CRC-32 of the
// POSIX cksum utility and the MD5 digest.

#include <array>
#include <cstdint>
#include <span>

namespace kavro::binex {

/// Exclusive-or of all bytes.
std::uint8_t Xor8(std::span<const std::uint8_t> bytes);

/// CRC-16 with polynomial 0x1021, initial value 0, most significant bit first, no reflection
/// and no final exclusive-or. Continue a running value by passing it as crc.
std::uint16_t Crc16(std::span<const std::uint8_t> bytes, std::uint16_t crc = 0);

/// CRC-32 as the POSIX cksum utility computes it: polynomial 0x04C11DB7, initial value 0, most
/// significant bit first over the bytes, then over their count (least significant byte first,
/// while the remaining count is non-zero), complemented.
std::uint32_t CksumCrc32(std::span<const std::uint8_t> bytes);

/// The cksum CRC before the length is fed in and before the complement; continue a running
/// value by passing it as crc.
std::uint32_t Crc32Update(std::span<const std::uint8_t> bytes, std::uint32_t crc);
/// Feeds the byte count into a running value and complements it, as cksum ends.
std::uint32_t Crc32Finish(std::uint32_t crc, std::uint64_t length);

/// Longest run of zero bytes Crc16Shift and Crc32Shift take: 2^21 - 1.
inline constexpr std::uint64_t kMaxCrcShift = (std::uint64_t{1} << 21) - 1;

/// The running CRC-16 value crc as it stands after n more zero bytes, in about 2 log2(n) table
/// look-ups (n <= kMaxCrcShift). With it the CRC of the bytes between two positions of a stream
/// follows from the running values at the two positions: Crc16(b) == Crc16(a + b) ^
/// Crc16Shift(Crc16(a), b.size()).
std::uint16_t Crc16Shift(std::uint16_t crc, std::uint64_t n);
/// The same for the cksum CRC before its length is fed in (Crc32Update).
std::uint32_t Crc32Shift(std::uint32_t crc, std::uint64_t n);

/// The RFC 1321 MD5 digest of a followed by b.
std::array<std::uint8_t, 16> Md5(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b = {});

}  // namespace kavro::binex
