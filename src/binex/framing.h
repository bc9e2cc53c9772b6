#pragma once
// The record layer of BINEX (forward-readable records only): a sync byte, the record ID and the
// message length as ubnxi integers, the message, and a checksum over the head bytes and the
// message whose kind depends on the sync byte and on the number of bytes it covers.
//
//   sync byte   byte order      checksum kind
//   0xC2        little-endian   regular
//   0xE2        big-endian      regular
//   0xC8        little-endian   enhanced
//   0xE8        big-endian      enhanced

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "binex/byte_reader.h"
#include "common/error.h"

namespace kavro::binex {

inline constexpr std::uint8_t kCrcRegular = 0;
inline constexpr std::uint8_t kCrcEnhanced = 1;

/// The head of one record as read.
struct RecordHead {
  ByteOrder Order = ByteOrder::LittleEndian;  ///< byte order of the message fields
  std::uint8_t CrcType = kCrcRegular;         ///< kCrcRegular or kCrcEnhanced
  std::uint32_t RecordID = 0;
  int HeadLen = 0;                          ///< bytes of record ID and message length, 2 to 8
  std::uint32_t MessageLen = 0;             ///< bytes of the message
  std::array<std::uint8_t, 8> HeadBytes{};  ///< the ID bytes then the length bytes, as read
};

enum class ChecksumKind : std::uint8_t { Xor8, Crc16, Crc32, Md5 };

/// The checksum of a record whose head and message hold n bytes together.
/// Regular: XOR below 128, CRC-16 below 4096, CRC-32 below 2^20, MD5 from there.
/// Enhanced: CRC-16 below 128, CRC-32 below 2^20, MD5 from there.
ChecksumKind ChecksumKindFor(std::uint64_t n, std::uint8_t crcType);
/// Bytes of a checksum kind: 1, 2, 4 or 16.
int ChecksumSize(ChecksumKind kind);

/// "not BINEX header": the byte read is no sync byte.
const Error& ErrNotBinexHeader();
/// "checksum/CRC failed": every checksum mismatch wraps it.
const Error& ErrChecksum();
/// "not supported CRC type".
const Error& ErrCrcType();

/// Reads the sync byte, the record ID and the message length into head (filled as far as it
/// was read, also on error), with the debug lines of a head read whole. Errors: the reader's
/// (end of input included) and "not BINEX header"; the record is not checked against the input.
Status ReadHeadFields(ByteReader& r, RecordHead& head);

/// Bytes after the head: the message and its checksum.
std::uint64_t BodySize(const RecordHead& head);

/// "message length %d and checksum exceed the %d bytes left": a record longer than the input
/// that is left after its head (left bytes).
Error ErrBeyondInput(const RecordHead& head, std::uint64_t left);

/// Compares a computed XOR, CRC-16 or CRC-32 value with the stored checksum bytes (a big-endian
/// number), with the debug line; the mismatch error wraps ErrChecksum().
Status CompareChecksum(ChecksumKind kind, std::uint32_t calc, std::span<const std::uint8_t> stored);
/// Whether a computed XOR, CRC-16 or CRC-32 value equals the stored checksum bytes: the test of
/// CompareChecksum without its message or debug line.
bool ChecksumMatches(std::uint32_t calc, std::span<const std::uint8_t> stored);
/// The same for an MD5 digest.
Status CompareMd5(const std::array<std::uint8_t, 16>& calc, std::span<const std::uint8_t> stored);

/// Reads the sync byte, the record ID and the message length into head (filled as far as it
/// was read, also on error). Errors: the reader's (end of input included), "not BINEX header",
/// and "message length %d and checksum exceed the %d bytes left" when the record cannot fit in
/// the rest of the input.
Status ReadHeader(ByteReader& r, RecordHead& head);

/// Reads the message and its checksum and checks it. message holds the bytes read, also when the
/// checksum fails or the input ends early. An empty message still has its checksum read.
Status ReadBody(ByteReader& r, const RecordHead& head, std::vector<std::uint8_t>& message);

}  // namespace kavro::binex
