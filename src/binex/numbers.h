#pragma once
// The number encodings of BINEX messages: the unsigned ubnxi integer of one to four bytes, the
// signed mGFZI integer of one to eight bytes, signed n-bit two's-complement fields cut out of a
// group of bytes, and fixed-width integers and IEEE 754 floats in a record's byte order.

#include <array>
#include <cstdint>
#include <span>

#include "binex/byte_reader.h"
#include "common/error.h"

namespace kavro::binex {

/// One ubnxi as read: its value and its bytes.
struct Ubnxi {
  std::uint32_t Value = 0;              ///< 0 .. 2^29 - 1
  std::array<std::uint8_t, 4> Bytes{};  ///< the bytes read, in order
  int N = 0;                            ///< bytes read, 1 to 4 (on error: with the failing one)
};

/// Reads a ubnxi: up to three bytes of 7 value bits each, continued while bit 7 is set, and a
/// fourth of 8 value bits. On a read error Value is 0 and Bytes and N hold what was read.
Status ReadUbnxi(ByteReader& r, Ubnxi& out);

/// The fixed errors of mGFZI special values: the byte 0x80 ("no valid data") and the other
/// reserved encodings ("reserved value").
const Error& ErrNoValidData();
const Error& ErrReservedValue();

/// Reads an mGFZI integer. A failure of the first byte is the reader's error, a later one is
/// wrapped as "failed to decode mGFZI bytes, err=%w".
Result<std::int64_t> ReadmGFZI(ByteReader& r);

/// The signed field of nBits bits starting at bit firstBit of bytes read as one big-endian
/// number (bit 0 is the least significant bit of the last byte). Only big-endian records are
/// served: "little endian is not supported" otherwise; "too short bytes b(%d) < nbits(%d)" when
/// the field does not lie within the bytes.
Result<std::int64_t> Binex2cNb(std::span<const std::uint8_t> bytes, ByteOrder order, int firstBit, int nBits);

/// Unsigned bits firstBit .. firstBit + nBits - 1 of bytes read as one big-endian number.
std::uint64_t BitsBE(std::span<const std::uint8_t> bytes, int firstBit, int nBits);

// Fixed-width fields in a record's byte order. At the end of input: ErrEOF when the field had
// not begun, ErrUnexpectedEOF inside it.
Result<std::uint8_t> ReadU8(ByteReader& r);
Result<std::int8_t> ReadI8(ByteReader& r);
Result<std::uint16_t> ReadU16(ByteReader& r, ByteOrder order);
Result<std::uint32_t> ReadU32(ByteReader& r, ByteOrder order);
Result<std::int32_t> ReadI32(ByteReader& r, ByteOrder order);
Result<float> ReadF32(ByteReader& r, ByteOrder order);
Result<double> ReadF64(ByteReader& r, ByteOrder order);

}  // namespace kavro::binex
