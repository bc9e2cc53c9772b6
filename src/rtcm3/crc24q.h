#pragma once
// CRC-24Q, the check of every RTCM 3 transport frame: generator 0x864CFB, initial value 0, bits
// most significant first, no reflection, no final complement.

#include <cstdint>
#include <span>

namespace kavro::rtcm3 {

/// CRC-24Q of data continued from crc (0 to start), in the low 24 bits.
uint32_t CRC24Q(std::span<const uint8_t> data, uint32_t crc = 0);

/// The CRC a frame must carry for this payload: over the preamble 0xD3, the 10-bit length with
/// the six reserved bits as zeros, and the payload. A frame whose reserved bits are set fails
/// the comparison.
uint32_t CalculateCRC(std::span<const uint8_t> payload);

}  // namespace kavro::rtcm3
