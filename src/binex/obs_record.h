#pragma once
// BINEX record 0x7f sub-record 05: one epoch of GNSS observables (ranges, carrier phases,
// Doppler, C/No, slip flags) as receivers of the Trimble NetR8 family write them.
//
// Message layout after the sub-record byte (record order: the sync byte's byte order;
// big-endian: whatever that order is):
//   4  minutes since 1980-01-06 00:00 (record order)     2  milliseconds of the minute (record order)
//   1  bits 0-5 Nsv-1, bit 6 system-time offsets follow, bit 7 clock field follows
//   3  clock (big-endian): bits 22-23 millisecond reset, bits 0-21 offset in ns (signed)
//   1  bits 4-7 number m of system-time offsets;  4 × m (big-endian): bits 8-31 offset, bits 0-3 system
// then Nsv satellite blocks: PRN byte, a byte with bits 0-3 system ID, 4-6 observable count,
// 7 health, and the observable blocks:
//   1  bits 0-4 code, bit 5 slip, bit 7 flag bytes follow;  0-4 flag bytes;  1  C/No × 0.4 dB-Hz
//   5  first block: bits 38-39 C/No refinement (signed, × 0.1 dB-Hz), bits 0-37 range in mm
//   3  later block with expanded delta: bits 22-23 refinement, bits 0-19 range offset in mm (signed)
//   2  later block otherwise: range offset in mm (signed)
//   3  phase offset: with expanded delta 24 signed bits, else bits 22-23 refinement and 22 signed
//      bits; units of 0.1 mm with reduced accuracy, else 0.02 mm
//   3  Doppler × 1/256 Hz (signed), when flagged;  1 or 2  slip count (record order), when flagged
//
// The signed fields are served for big-endian records only, so an epoch of a little-endian
// record fails with "little endian is not supported".

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "binex/byte_reader.h"
#include "common/error.h"
#include "common/gtime.h"

namespace kavro::binex {

/// One system-time offset of the epoch header (decoded, not used further).
struct SysTimeOffset {
  int SatsysID = 0;       ///< 0-15
  int SysTimeOffset = 0;  ///< signed 24-bit
};

/// The epoch header of a 0x7f-05 record.
struct Binex0x7f05Header {
  Time TimeTag;               ///< GPS time
  int Nsv = 0;                ///< satellite blocks, 1 to 64
  int SysTimeHeaderFlag = 0;  ///< 0/1: a system-time offset block follows
  int RxClkOffFlag = 0;       ///< 0/1: a receiver clock offset follows
  int MsecReset = 0;          ///< 0-3: the millisecond-reset bits of the clock field
  int RxClkOff = 0;           ///< receiver clock offset, ns
  std::vector<SysTimeOffset> SysTimeOffsets;
};

/// One observable of a satellite block. A day of 1 Hz data holds millions of these, so the
/// fields take no more room than their values need (the Doppler and the C/No terms are exact
/// in single precision).
struct Binex0x7f05Obs {
  double Prange = 0;    ///< m: the pseudorange in the first block, the offset from it in later ones
  double Phase = 0;     ///< m: carrier phase as an offset from this observable's pseudorange
  float CNo = 0;        ///< C/No, dB-Hz
  float DCNoRange = 0;  ///< dB-Hz: C/No refinement of the range field
  float DCNoPhase = 0;  ///< dB-Hz: C/No refinement of the phase field
  float Doppler = 0;    ///< Hz
  std::uint16_t SlipCount = 0;
  std::uint8_t ObsCode = 0;     ///< BINEX observation code 0-31
  std::uint8_t CycleSlip = 0;   ///< 0/1
  std::int8_t FcN = 0;          ///< GLONASS frequency channel number, -8 to 7
  std::uint8_t FcNPresent = 0;  ///< 0/1: FcN was sent in a flag byte (of this block or, inherited, the first)
  std::uint8_t DopplerPresent = 0, SlipCountPresent = 0, SlipCountBit = 0, ReducedAccuracy = 0, ExpandedDelta = 0,
               RangeSmoothed = 0, PhaseSmoothed = 0, MultipathReduction = 0;
};

/// One satellite block.
struct Binex0x7f05SatObs {
  int PRN = 0;           ///< satellite number as sent
  int SatSysID = 0;      ///< 0-15 (GetSatParams)
  int NumObsBlocks = 0;  ///< 0-7
  int SvHealth = 0;      ///< 0/1
  std::vector<Binex0x7f05Obs> Obss;
};

/// One epoch: the header and one entry per satellite block in record order. A 0x7f record of
/// another sub-record gives an empty value (zero time, no satellite).
struct Binex0x7fData {
  Binex0x7f05Header Header;
  std::vector<Binex0x7f05SatObs> Data;
};

/// 0x7f messages kept as they arrived, with their byte order, and decoded when they are used: a
/// day of 1-Hz epochs takes about its file's size so, several times that decoded.
class ObsMessages {
 public:
  ObsMessages() = default;
  /// The source is left empty (its free room goes with its blocks).
  ObsMessages(ObsMessages&& o) noexcept { *this = std::move(o); }
  ObsMessages& operator=(ObsMessages&& o) noexcept;

  /// Appends a copy of one message.
  void Add(std::span<const std::uint8_t> message, ByteOrder order);
  /// Appends all of other's messages (their storage moves, nothing is copied).
  void Append(ObsMessages&& other);
  size_t size() const { return msgs_.size(); }
  bool empty() const { return msgs_.empty(); }
  /// The bytes of message i, valid while the store lives.
  std::span<const std::uint8_t> Message(size_t i) const { return {msgs_[i].p, msgs_[i].n}; }
  ByteOrder Order(size_t i) const { return msgs_[i].order; }
  /// Message i is not needed any more: a block of copies goes once all of its messages went,
  /// so that a conversion in reading order hands the memory on as it goes. Message(i) must not be
  /// asked for again.
  void Release(size_t i);

 private:
  struct Msg {
    const std::uint8_t* p;
    std::uint32_t n;
    std::uint32_t block;  ///< index in blocks_
    ByteOrder order;
  };
  std::vector<Msg> msgs_;
  std::vector<std::unique_ptr<std::uint8_t[]>> blocks_;  ///< the copies, in blocks that never move
  std::vector<std::uint32_t> left_;                      ///< messages of each block not released
  std::uint8_t* room_ = nullptr;                         ///< free space at the end of the last block
  size_t roomLeft_ = 0;
};

/// Decodes the message of a 0x7f record. Messages shorter than two bytes and sub-records other
/// than 05 give an empty value and no error. Bytes after the last block are ignored.
Result<Binex0x7fData> Read0x7f(std::span<const std::uint8_t> message, ByteOrder order);
/// The epoch header, from the byte after the sub-record byte.
Result<Binex0x7f05Header> Read0x7f05Header(ByteReader& r, ByteOrder order);
/// One satellite block.
Result<Binex0x7f05SatObs> Read0x7f05Obs(ByteReader& r, ByteOrder order);

/// %v of a satellite block for the debug lines.
void AppendFormatted(std::string& out, const Binex0x7f05SatObs& s, const FormatSpec& spec);

}  // namespace kavro::binex
