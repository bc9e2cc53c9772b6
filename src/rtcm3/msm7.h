#pragma once
// RTCM 3 Multiple Signal Messages of kind 7 (1077 GPS, 1087 GLONASS, 1097 Galileo, 1117 QZSS,
// 1127 BeiDou): full pseudoranges, phase ranges, phase-range rates and CNR in extended
// resolution. Every field is kept as the integer of the wire; units are applied when the
// messages become RINEX observations (obs_convert.h).

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "common/types.h"
#include "utils/bit_reader.h"

namespace kavro::rtcm3 {

/// Most cells (satellites × signals) a message may announce.
inline constexpr int kMaxCells = 64;

/// The message header with its masks.
struct msm7Header {
  common::SatSys Sys;               ///< system given by the caller
  uint64_t ReferenceStationID = 0;  ///< 12 bits
  /// Epoch time, ms from the start of the week in the system's time scale. GLONASS: day × 86,400,000
  /// + time of day − 10,800,000, i.e. UTC (no leap seconds); negative in the first three hours
  /// of a GLONASS Sunday.
  int64_t Tow = 0;
  int GloDay = -1;     ///< GLONASS day of week as sent (0 Sunday .. 6; 7 = not given); -1 otherwise
  int64_t GloTod = 0;  ///< GLONASS time of day as sent, ms of GLONASS time (UTC + 3 h)
  int MsgBit = 0;      ///< 1: more messages of this epoch follow
  uint64_t IODS = 0;
  uint64_t ClockSteering = 0;
  uint64_t ExternalClock = 0;
  int Smoothing = 0;
  int SmoothingInterval = 0;
  std::vector<uint8_t> Satellites;  ///< satellite numbers (1-based mask positions), ascending
  std::vector<uint8_t> Signals;     ///< signal identifiers (1-based mask positions), ascending
  /// One entry (0 or 1) per cell, satellite-major: satellite i, signal j is i × NumSig + j.
  /// Empty when the masks announce more than kMaxCells cells.
  std::vector<uint8_t> CellMask;
  int NumSat = 0;
  int NumSig = 0;
  int NumCell = 0;  ///< cells present (ones in CellMask)

  /// The debug dump, one "name: value" line per field between start and end lines.
  std::string String() const;
  /// True when the masks announce more cells than a message may carry.
  bool TooManyCells() const { return NumSat * NumSig > kMaxCells; }
};

/// One satellite's data.
struct SatDataMSM7 {
  uint8_t NumIntegerMsec = 0;  ///< whole ms of the rough range; 255 = invalid
  uint8_t ExtInfo = 0;         ///< extended information; GLONASS: frequency channel + 7
  uint16_t RoughRange = 0;     ///< rough range modulo 1 ms, 2^-10 ms
  int32_t RoughPhaseRate = 0;  ///< m/s; −8192 = invalid
};

/// One cell's data.
struct SignalDataMSM7 {
  int32_t Range = 0;         ///< fine pseudorange, 2^-29 ms; −2^19 = invalid
  int32_t Phase = 0;         ///< fine phase range, 2^-31 ms; −2^23 = invalid
  uint16_t LockTime = 0;     ///< extended lock-time indicator
  uint8_t HalfCycleAmb = 0;  ///< 1: half-cycle ambiguity
  uint16_t CNR = 0;          ///< 2^-4 dB-Hz; 0 = not given
  int32_t PhaseRate = 0;     ///< fine phase-range rate, 0.0001 m/s; −16384 = invalid
};

/// One decoded message.
struct MSM7Data {
  msm7Header Header;
  std::vector<SatDataMSM7> SatData;        ///< in the order of Header.Satellites
  std::vector<SignalDataMSM7> SignalData;  ///< one per present cell, in cell order
};

/// Decodes a message body; br stands just after the 12-bit message number. A message shorter
/// than its masks announce reads zeros for the missing fields. Never fails.
MSM7Data DecodeMSM7(utils::BitReader br, common::SatSys sys);
/// The same into out, whose lists keep their storage (a decoder run over many messages).
void DecodeMSM7Into(utils::BitReader& br, common::SatSys sys, MSM7Data& out);

/// MSM7 messages kept as they arrived: their payloads, a few hundred bytes each where the
/// decoded form takes several times that, decoded when they are used.
class MSM7List {
 public:
  /// Appends one message, copying its payload (message number included).
  void Add(common::SatSys sys, std::span<const uint8_t> payload);
  /// Appends all of other's messages.
  void Append(MSM7List&& other);
  size_t size() const { return msgs_.size(); }
  bool empty() const { return msgs_.empty(); }
  /// The system of message i.
  common::SatSys System(size_t i) const { return common::SatSys(msgs_[i].sys); }
  /// Decodes message i into out (reusing out's storage).
  void Decode(size_t i, MSM7Data& out) const;
  /// The header of message i alone (reusing out's storage).
  void DecodeHeader(size_t i, msm7Header& out) const;
  /// Message i decoded.
  MSM7Data operator[](size_t i) const;

 private:
  struct Msg {
    const uint8_t* p;
    uint32_t n;
    char sys;
  };
  std::vector<Msg> msgs_;
  std::vector<std::shared_ptr<uint8_t[]>> blocks_;  ///< the copies, in blocks that never move
  uint8_t* room_ = nullptr;                         ///< free space at the end of the last copy block
  size_t roomLeft_ = 0;
};
/// The header and its three masks, read through br.
msm7Header DecodeMSM7Header(utils::BitReader& br, common::SatSys sys);
/// n satellites' data, stored field by field on the wire.
std::vector<SatDataMSM7> DecodeMSM7SatData(utils::BitReader& br, int n);
/// n cells' data, stored field by field on the wire.
std::vector<SignalDataMSM7> DecodeMSM7SigData(utils::BitReader& br, int n);

}  // namespace kavro::rtcm3
