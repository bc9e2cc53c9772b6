#pragma once
// The first of a dorvan run's two passes over its inputs: what each message states about time,
// kept in a few bytes, so that the run's dates can be settled before anything is converted and
// the second pass can convert while it reads (run_inputs.h).
//
// Kept per message that makes an epoch: where its frame lies and the time tag it sends, packed
// to about a byte where the stream is steady (epoch_store.h). Kept per
// distinct ephemeris (the copies a caster sends again and again are one record, counted): where
// its first copy lies, the satellite and what it states of its clock time. Kept per 1013: its
// date. Never the observations' values or a decoded record: memory grows with the number of
// epochs and distinct records, not with the bytes read.
//
// A field whose value lies outside the range the message's format gives it leaves its message
// out, with a warning that names the file, the offset and the value.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/gtime.h"
#include "rtcm3/epoch_store.h"
#include "rtcm3/frame_reader.h"
#include "rtcm3/msm7.h"
#include "rtcm3/obs_convert.h"
#include "utils/byte_source.h"

namespace kavro::rtcm3 {

/// What kind of observation message the message number is, for those this tool does not convert
/// ("MSM4", "legacy observations"); empty for the others.
std::string_view ObservationKind(int type);

/// A valid 1013: its date (UTC) and where it lies.
struct DateMsg {
  Time Date;
  uint64_t Offset = 0;
  uint32_t Seq = 0;
  uint16_t File = 0;
};

/// 128 bits of a payload's bytes: copies of one message have the same key.
struct PayloadKey {
  uint64_t A = 0, B = 0;
  bool operator==(const PayloadKey&) const = default;
};
PayloadKey KeyOf(std::span<const uint8_t> payload);
/// The EphRecord::Body of a Keplerian message of this type, 0 for other types.
uint64_t BodyOf(int type, std::span<const uint8_t> payload);
struct PayloadKeyHash {
  size_t operator()(const PayloadKey& k) const { return static_cast<size_t>(k.A); }
};

/// One distinct ephemeris message (its copies counted) and what it states of its clock time.
struct EphRecord {
  PayloadKey Key;
  uint64_t Offset = 0;  ///< of the first copy's frame
  uint32_t FirstSeq = 0, LastSeq = 0;
  uint32_t Count = 0;  ///< copies kept
  uint16_t File = 0;   ///< of the first copy
  uint16_t Len = 0;    ///< payload bytes
  uint16_t Type = 0;   ///< 1019, 1020, 1042, 1044, 1045 or 1046
  uint8_t Num = 0;     ///< satellite number (GLONASS: slot)
  /// Keplerian: the week as sent (GPS and QZSS 10 bits); GLONASS: Nt, 0 when no day is stated.
  int32_t Week = 0;
  /// Keplerian: clock time, s of its week; GLONASS: tb (15-minute index of the Moscow day).
  int32_t Sow = 0;
  uint8_t N4 = 0;         ///< GLONASS: the four-year interval, 0 when not marked available
  uint16_t Tk = 0;        ///< GLONASS: tk as sent (hours, minutes, 30 s flag): when it was sent
  int8_t Channel = -100;  ///< GLONASS: frequency channel, -100 when not given
  /// The next record of the same bytes sent again long after this one's last copy, or after
  /// newer sets of its satellite (a message alike to the byte sent for another time), none:
  /// UINT32_MAX.
  uint32_t Next = UINT32_MAX;
  uint32_t Newer = 0;  ///< records first read before this one's last copy
  uint32_t SatSets = 0;  ///< sets of its satellite (message number) first read up to its last copy
  /// Keplerian: the payload with its week field cleared, hashed (never 0): the same set sent on
  /// both sides of the week's edge names two weeks in records of one body. 0: not known.
  uint64_t Body = 0;

  bool Glonass() const { return Type == 1020; }
  /// A GLONASS record that states no day (Nt): each copy is dated on its own.
  bool DayLess() const { return Type == 1020 && Week == 0; }
  common::SatSys Sys() const;
};

/// A copy of a GLONASS record that states no day, in run order.
struct DayLessCopy {
  uint32_t Seq = 0;
  uint32_t Record = 0;
  uint16_t File = 0;
};

/// What the first pass learnt of one input.
struct InputFacts {
  std::string Path;
  uint32_t FirstSeq = 0;  ///< the place of its first message among all messages of the run
  uint64_t Bytes = 0;     ///< read in the first pass; the second reads no further
  FrameStats Stats;
  std::map<int, int64_t> NotConverted;  ///< message numbers decoded by nobody, with their counts
  uint64_t EphCopies = 0;               ///< ephemeris messages kept
};

/// What the first pass learnt of all inputs of a run, in run order.
struct RunFacts {
  std::vector<InputFacts> Files;
  EpochList Epochs;  ///< MSM7 messages that make an epoch
  std::vector<DateMsg> Dates;    ///< valid 1013 messages
  std::vector<EphRecord> Records;
  std::vector<DayLessCopy> DayLess;
  MsmScan Scan;             ///< codes and channels of the MSM7 messages, in reading order
  GloChannels NavChannels;  ///< GLONASS channel per slot, the last 1020 of the slot holding
  /// The record of the first ephemeris message read; none without one.
  std::optional<uint32_t> FirstRecord;
  uint32_t Messages = 0;  ///< frames that passed their CRC check, all files

  /// Ephemeris messages kept, copies counted.
  uint64_t EphCopies() const;
  /// The record a payload (an ephemeris message kept in the first pass) belongs to: of the
  /// records of its bytes, the last first read at or before message seq.
  std::optional<uint32_t> RecordOf(std::span<const uint8_t> payload, uint32_t seq = UINT32_MAX) const;

  std::unordered_map<PayloadKey, uint32_t, PayloadKeyHash> Index;  ///< first record of each key
  /// Sets first read of each satellite of the six ephemeris messages (256 slots a message, in
  /// the order 1019, 1020, 1042, 1044, 1045, 1046), over every file read so far: a record's
  /// copies may lie in two files. Counted at every copy, so a slot, not a lookup.
  std::vector<uint32_t> SetsOfSatellite = std::vector<uint32_t>(6 * 256);
  /// The ephemeris messages left out, with the reason each copy is warned about.
  std::unordered_map<PayloadKey, std::string, PayloadKeyHash> LeftOut;
};

/// Reads one input, the next of the run, into facts; name is used in messages. A read error
/// ends the input with a warning ("failed to read RTCM file: ..."); what was read before it is
/// kept.
void ReadFacts(utils::ByteSource& src, const std::string& name, RunFacts& facts);

/// The same for the file at path. Errors: it cannot be opened or is not a regular file; nothing
/// of it enters facts then.
Status ReadFactsOfFile(const std::string& path, RunFacts& facts);

}  // namespace kavro::rtcm3
