#pragma once
// The first of two passes over BINEX inputs: what it keeps of each record, and what it settles
// once every input was read, before anything is written. The second pass reads the records
// again where they lie and writes as it reads (InputRecords), so memory holds sixteen bytes per
// record and a few tables, never the observations or the ephemerides themselves. An ephemeris
// sent again and again (a receiver or caster repeats the current set every few minutes) is one
// record, its copies counted: the copies of one input whose message bytes are the same, except
// GLONASS records, each of which is dated against the data read around it, and records dated
// outside the years kavro supports, each of which is named where it lies.
//
// Dates are taken from what the records state. A time tag is minutes since 1980-01-06, and every
// ephemeris but GLONASS states a full week count with its seconds of week, so each is a date of
// its own; only a field outside its range (FieldRanges) or a time far from everything else makes
// no date:
// - a time more than a year from every other time of the run, in a group holding fewer than a
//   quarter of the times of the largest such group, is no data either (a record stamped by a
//   clock set wrong, a false record amid damaged bytes): its record is left out, named. The
//   groups are formed from the times themselves, so it is the bulk of the data that decides,
//   not the first record read;
// - a GLONASS day number names a day within four years. It is read against the median of the
//   data times read nearest to it (the four before and the four after it, of every record kind
//   but GLONASS ephemerides, over all inputs in the order given), those more than a day after the
//   clock only where no other is near: the candidate nearest to that median is taken. Where the
//   run holds no data time at all, the clock takes its place (the latest interval that puts the
//   record at most a day after it), and the records so dated are named in a warning.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "binex/byte_reader.h"
#include "binex/framing.h"
#include "binex/obs_convert.h"
#include "common/error.h"
#include "common/gtime.h"
#include "common/types.h"

namespace kavro::binex {

/// Opens an input for the first pass: RegularFile::Open, or a stand-in.
using InputOpener = std::function<Result<std::unique_ptr<RandomAccessSource>>(const std::string& path)>;

class RunFacts;
/// The first pass over the input file at path (RunFacts::Read), a read error warned about as
/// "failed to read BINEX file: file='%s', err='%v'" with what was read before it kept. An input
/// cut short while it was read (shorter now than when it was opened) may have handed on records
/// whose bytes are gone, which the second pass could not read again: its facts are taken back
/// and it is read again as it now is, without repeating what the first reading said, so that
/// both passes read the same records. False, with that warning, when it cannot be opened.
bool ReadInput(RunFacts& facts, const std::string& path, const InputOpener& open = {});

/// What a record is, as the first pass keeps it.
enum class FactKind : std::uint8_t {
  Epoch,       ///< a 0x7f-05 observation epoch
  OtherEpoch,  ///< a 0x7f record of another sub-record: an epoch without satellites and without a time
  Ancillary,   ///< a 0x7e-00 record
  Site,        ///< a 0x00 record: a data time only (the record itself is written nowhere)
  Ephemeris,   ///< a 0x01 record
};

/// Why a record is left out once every input was read.
enum class LeftOut : std::uint8_t {
  No,
  FarFromData,       ///< its time lies more than a year from the bulk of the data
  OutsideYears,      ///< an ephemeris dated outside the years kavro supports
  GalileoDuplicate,  ///< a legacy Galileo record (0x01-04) that an upgraded one (0x01-14) repeats
};

/// One record of an input as the first pass keeps it.
struct RecordFact {
  std::uint64_t Where = 0;  ///< input number (bits 48-63) and byte offset of the sync byte (bits 0-47)
  /// Whole seconds since 1980-01-06 00:00:00 of the record's time: its time tag (GPS time), an
  /// ephemeris's clock time in its system's time scale; a GLONASS ephemeris's day number (bits
  /// 17-27) and time of day (bits 0-16) until settled, then its clock time (UTC). Times beyond
  /// the 32 bits (after 2116) hold the largest value.
  std::uint32_t Sec = 0;
  /// Epoch: milliseconds of the second. Ephemeris: the satellite number (bits 0-7) and, GLONASS,
  /// the frequency channel (bits 8-15, two's complement) or, the others, the order of its message
  /// type among navigation message types (bits 8-15).
  std::uint16_t Sub = 0;
  FactKind Kind = FactKind::Epoch;
  std::uint8_t Info = 0;  ///< ephemeris: BINEX system ID (bits 0-3); LeftOut (bits 4-5)

  std::uint32_t Input() const { return static_cast<std::uint32_t>(Where >> 48); }
  std::uint64_t Offset() const { return Where & ((std::uint64_t{1} << 48) - 1); }
  LeftOut Out() const { return static_cast<LeftOut>((Info >> 4) & 3); }
  bool Kept() const { return Out() == LeftOut::No; }
  void SetOut(LeftOut o) { Info = static_cast<std::uint8_t>((Info & 0x0F) | (static_cast<int>(o) << 4)); }
  /// Ephemeris: its satellite.
  common::PRN Sat() const;
  /// Ephemeris: its message type's order (NavMsgTypeOrder); GLONASS: that of FDMA.
  int MsgTypeOrder() const;
  /// Ephemeris of GLONASS: its frequency channel.
  int Channel() const { return static_cast<std::int8_t>(Sub >> 8); }
  /// Epoch: its time tag; an epoch without satellites: zero. Ephemeris: its clock time (GLONASS
  /// once settled).
  Time When() const;
};
static_assert(sizeof(RecordFact) == 16);

/// The inputs of a run read once, and settled.
class RunFacts {
 public:
  RunFacts();
  ~RunFacts();
  RunFacts(const RunFacts&) = delete;
  RunFacts& operator=(const RunFacts&) = delete;

  /// The first pass over one input, from the reader's position to its end, named name in
  /// messages: the facts of its records, with a warning for each record that is not converted
  /// and why. The error is the reader's, when one ended the input early (what was read before it
  /// is kept).
  std::optional<Error> Read(ByteReader& r, std::string_view name);

  /// What Read changes, taken before an input is read so that its facts can be taken back.
  struct Mark;
  Mark Checkpoint() const;
  /// Takes back every fact of the inputs read since mark was taken.
  void Undo(Mark&& mark);

  /// Settles over every input read (see the top of this file), with a warning naming each record
  /// left out (records far from the bulk of the data, ephemerides dated outside the years kavro
  /// supports) and the GLONASS ephemerides dated by the clock. now is the clock.
  void Settle(Time now);
  /// After Settle: leaves out each legacy Galileo record (0x01-04) that an upgraded one (0x01-14)
  /// of the same satellite, ephemeris time and issue of data repeats, in any input, with an
  /// information line "ignored duplicate Galileo ephemeris encoded in 0x01-04: ..." each.
  void DropGalileoDuplicates();

  size_t Inputs() const { return names_.size(); }
  const std::string& Name(size_t input) const { return names_[input]; }
  std::span<const RecordFact> Records() const { return records_; }

  /// After Settle: the records kept of a kind, in reading order, as indices into Records(); both
  /// epoch kinds for Epoch. An ephemeris sent several times is there once, where its first copy
  /// lies.
  std::vector<std::uint32_t> Kept(FactKind kind) const;
  /// The copies read of record i (an index into Records()): 1 but for an ephemeris sent again.
  std::uint32_t Copies(std::uint32_t i) const;
  /// The ephemeris copies read, kept or not, all inputs.
  std::uint64_t EphemerisCopies() const { return ephemerisCopies_; }
  /// The ephemeris record (an index into Records()) that a 0x01 record read again at where
  /// (RecordFact::Where), with head and message, is a copy of; none for a record the first pass
  /// did not keep (or that it did not read there).
  std::optional<std::uint32_t> EphemerisAt(std::uint64_t where, const RecordHead& head,
                                           std::span<const std::uint8_t> message) const;
  /// The bytes of input the first pass read: a record reaching beyond was not read.
  std::uint64_t End(size_t input) const { return ends_[input]; }
  /// After Settle: whether any observation epoch or record without satellites was read and kept.
  bool AnyEpoch() const;
  /// After Settle: the frequency channels the GLONASS ephemerides kept state; the last one read
  /// of a satellite holds.
  common::GloFreqNumber NavChannels() const;
  /// After Settle: what the epochs kept declare, gathered as each was read (ObsTypesCollector).
  /// Called once.
  ObsTypesCollector TakeObsTypes();

 private:
  struct EpochGroup;
  struct GalileoKey {
    int Num = 0, Toe = 0, Iode = 0;  // satellite number, ephemeris time (s of week), issue of data
    auto operator<=>(const GalileoKey&) const = default;
  };
  class Reading;
  // Gathers what an epoch of time sec declares, for the run and for its group of epochs.
  void addTypes(std::uint32_t sec, const Binex0x7fData& d);
  // Whether a data time lies in a group far from the bulk (after the groups are formed).
  bool far(std::uint32_t sec) const;
  void formGroups();
  void dateGlonass(Time now);

  // The message bytes of a copy in an input: a 128-bit digest, the byte order and the input.
  struct CopyKey {
    std::uint64_t a = 0, b = 0;
    std::uint32_t input = 0;
    std::uint8_t order = 0;
    bool operator==(const CopyKey&) const = default;
  };
  struct CopyKeyHash {
    size_t operator()(const CopyKey& k) const { return static_cast<size_t>(k.a ^ k.input); }
  };
  static CopyKey keyOf(std::span<const std::uint8_t> message, ByteOrder order, std::uint32_t input);
  // Copies beyond the first of a record sent several times: how many, and where the first few of
  // them lie, for the warning that names a record left out where its copies lie.
  static constexpr size_t kPlacesKept = 4;
  struct Copied {
    std::uint32_t count = 0;
    std::array<std::uint64_t, kPlacesKept> at{};
  };
  void addCopy(std::uint32_t record, std::uint64_t at);

  std::vector<std::string> names_;
  std::vector<std::uint64_t> ends_;
  std::vector<RecordFact> records_;
  // Ephemerides counted copy by copy: the record of each message's bytes, and its further copies.
  std::unordered_map<CopyKey, std::uint32_t, CopyKeyHash> copyIndex_;
  std::unordered_map<std::uint32_t, Copied> copied_;
  std::uint64_t ephemerisCopies_ = 0;
  // What the epochs declare: all of them, and (once there are two) each group of epochs within a
  // year of each other, so that an epoch left out as far from the data declares nothing.
  ObsTypesCollector allTypes_;
  std::vector<EpochGroup> epochGroups_;
  size_t lastGroup_ = 0;
  bool split_ = false;
  // Upgraded Galileo records (0x01-14): key and clock time, once per distinct pair.
  std::set<std::pair<GalileoKey, std::uint32_t>> upgraded_;
  // Legacy Galileo records (0x01-04): the record and its issue of data.
  std::vector<std::pair<std::uint32_t, int>> legacy_;
  // Ephemerides whose clock time does not fit the 32 bits of RecordFact::Sec.
  std::map<std::uint32_t, Time> farClock_;
  // Groups of data times: first and last, whether far from the bulk.
  struct TimeGroup {
    std::uint32_t lo, hi;
    bool far;
  };
  std::vector<TimeGroup> timeGroups_;
};

}  // namespace kavro::binex
