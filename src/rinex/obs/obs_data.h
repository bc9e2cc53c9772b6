#pragma once
// One RINEX observation file in memory: the header, and the epochs with one record per
// satellite. Epoch times are GPS time everywhere in memory; readers and writers convert from
// and to the file's own time scale.
//
// Memory layout: a satellite's values and flags live in one heap block (values, then LLI
// bytes, then SS bytes), so an epoch of 40 satellites costs 40 allocations, not 120 vectors.
// A flag is one byte: 0 stands for "no flag" (empty text), any other byte for that character.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "common/error.h"
#include "common/gtime.h"
#include "common/small_str.h"
#include "common/types.h"
#include "rinex/obs/obs_header.h"

namespace kavro::rinex {

struct OutOptRinexObs;

/// Shared storage of satellite records: one block per epoch as read (or one per record built
/// by hand), freed when the last record that uses it goes away.
struct ObsBlock {
  std::atomic<uint32_t> refs{1};
  uint32_t cap = 0;        ///< values a lone record may grow to; 0 for an epoch block (no growth in place)
  uint32_t flagsBase = 0;  ///< byte offset of the flag bytes; value i of the block has flag byte i

  static ObsBlock* Allocate(size_t bytes, uint32_t cap);
  std::byte* Bytes() { return reinterpret_cast<std::byte*>(this) + kHeader; }
  static constexpr size_t kHeader = 16;
};

/// The observations of one satellite at one epoch. Position k belongs to the k-th code of the
/// header's ObsTypes list of Satsys.
///
/// Flags are one byte each in the text form: 0 = no flag (empty text), otherwise the character.
/// In memory both flags of a value share one byte, so only ' ' and '0'..'9' are representable;
/// any other character is stored as ' '.
class SatObs {
 public:
  SatObs() = default;
  /// An empty record of satellite prn; sys is its system.
  SatObs(const common::PRN& prn, common::SatSys sys) : sys_(sys.Char()), num_(static_cast<int16_t>(prn.Num)) {}

  /// The satellite (its text rebuilt as "G05").
  common::PRN PRN() const;
  /// The satellite number alone (PRN().Num without building the PRN).
  int Num() const { return num_; }
  /// Its system; selects the header's code list.
  common::SatSys Satsys() const { return common::SatSys(sys_); }
  /// System and number as one int, equal exactly when both are: a cheap lookup key.
  int Key() const { return (static_cast<unsigned char>(sys_) << 16) | static_cast<uint16_t>(num_); }
  SatObs(const SatObs& o);
  SatObs& operator=(const SatObs& o);
  SatObs(SatObs&& o) noexcept;
  SatObs& operator=(SatObs&& o) noexcept;
  ~SatObs() { release(); }

  /// Number of values (and of LLI and SS flags).
  size_t size() const { return n_; }
  bool empty() const { return n_ == 0; }
  /// Values as written in the file (m, cycles, Hz, dB-Hz); NaN = missing. Valid until the
  /// next call that changes the size.
  std::span<double> Data() { return {vals(), n_}; }
  std::span<const double> Data() const { return {vals(), n_}; }
  /// Loss-of-lock flag of value k; 0 = none.
  char LLI(size_t k) const { return decode(flags()[k] & 0x0f); }
  /// Signal-strength flag of value k; 0 = none.
  char SS(size_t k) const { return decode(flags()[k] >> 4); }
  /// The stored flag bytes, one per value: LLI code in the low four bits, SS code in the high
  /// four (see encode). Valid until the next call that changes the size.
  std::span<const uint8_t> FlagBytes() const { return {flags(), n_}; }
  void SetLLI(size_t k, char c) { flags()[k] = static_cast<uint8_t>((flags()[k] & 0xf0) | encode(c)); }

  /// Room for n values without reallocation.
  void Reserve(size_t n);
  /// Appends one value with its flags.
  void AddVal(double v, char lli, char ss);
  /// Overwrites position i; no change when i is out of range.
  void SetVal(size_t i, double v, char lli, char ss);
  /// Position i; (0, 0, 0) when out of range.
  std::tuple<double, char, char> Val(size_t i) const;
  /// Replaces the lists by new ones as long as idx: position j takes old position idx[j], or a
  /// missing value with no flags when idx[j] < 0. Returns the number of non-NaN values.
  int NewIndex(std::span<const int> idx);

  /// A record whose n values live in block b at byte offset off (a multiple of 8); their flags
  /// are the bytes at flagsBase + off / 8. Takes one reference of b.
  SatObs(const common::PRN& prn, common::SatSys sys, ObsBlock* b, uint32_t off, uint16_t n);

  static constexpr uint8_t encode(char c) {
    if (c == 0) return 0;
    if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0' + 2);
    return 1;
  }
  static constexpr char decode(unsigned v) { return v == 0 ? 0 : v == 1 ? ' ' : static_cast<char>('0' + v - 2); }

 private:
  size_t capacity() const { return blk_ ? (blk_->cap ? blk_->cap : n_) : 0; }
  double* vals() const { return blk_ ? reinterpret_cast<double*>(blk_->Bytes() + off_) : nullptr; }
  uint8_t* flags() const {
    return blk_ ? reinterpret_cast<uint8_t*>(blk_->Bytes() + blk_->flagsBase + off_ / sizeof(double)) : nullptr;
  }
  void grow(size_t cap);
  void release();

  // The satellite is kept as system letter and number: records are many, and a PRN with its
  // text would double the size of this header.
  char sys_ = 0;
  int16_t num_ = 0;
  uint16_t n_ = 0;
  uint32_t off_ = 0;
  ObsBlock* blk_ = nullptr;
};

/// Distinct satellites numbered in the order they are first met.
class SatellitesSeen {
 public:
  /// The number of s's satellite, and whether it was met here for the first time.
  std::pair<size_t, bool> Insert(const SatObs& s);
  /// The satellites in the order they were first met.
  const std::vector<common::PRN>& List() const { return list_; }

 private:
  // Numbers 0-127 of a system letter are found in a table, the rest by hash.
  std::vector<int32_t> small_;
  std::unordered_map<int, int32_t> other_;
  std::vector<common::PRN> list_;
};

/// One epoch.
struct ObsData {
  Time TT;                      ///< time tag, GPS time
  int NumSat = 0;               ///< number of entries of Satobss
  std::vector<SatObs> Satobss;  ///< satellites in the order of the epoch record
  double ClkOffset = 0;         ///< receiver clock offset, s; NaN when absent
  SmallStr<7> PicoSec;          ///< RINEX 4.02 picosecond digits as read; empty when absent
  /// Epoch flag: 0, or 1 for a power failure between the previous epoch and this one. Event
  /// records (flags 2 to 6) carry no observations and are not kept as epochs.
  uint8_t Flag = 0;

  ObsData();
  /// (true, copy) of the first satellite with the same system and number; (false, empty).
  std::pair<bool, SatObs> GetSatObs(const common::PRN& prn) const;
};

/// Moves the values of ep's records into one block of the epoch's own. An epoch made in a batch
/// shares the batch's block: kept while the epochs around it are let go (thinned), it would hold
/// all of their values until it is written.
void PackAlone(ObsData& ep);

/// One observation data set.
struct ObsD {
  RinexObsHeader HeaderData;    ///< the header
  std::vector<ObsData> Data;    ///< epochs in reading order
  std::string FileName;         ///< input path as given; empty for merged or converted data
  common::SatSys OutSysTime;    ///< time scale in which epochs are written
  bool SysTimeBlankOK = false;  ///< the input named no time system

  /// Distinct satellites of all epochs, sorted by PRN::Order.
  std::vector<common::PRN> GetPRNList() const;
  /// TT of the first and last epoch by position; two zero times when empty.
  std::pair<Time, Time> GetTimeWindow() const;
  int GetNumObsEpochs() const { return static_cast<int>(Data.size()); }
  int GetNumObs() const;
  common::ObsCounts CountObsForEachSat() const;
  common::ObsCounts CountObsCounts() const;
  common::ObsCounts CountObsCountsWithNewObsTypes(const common::ObsTypes& newTypes,
                                                  const std::map<common::SatSys, std::vector<int>>& idx) const;
  /// Most frequent spacing of successive epochs, s, rounded to 3 decimals; 0 below 2 epochs.
  double GuessIntervalByNumData() const;
  void ModifyTimeFirstObs(Time t);
  void ModifyTimeLastObs(Time t);

  /// Writes the data set as RINEX of the header's version to outfile (empty: standard output).
  /// Clips it first and moves the header's first and last epoch to the output time scale. When
  /// clipping leaves no epoch nothing is written: the error (ErrCode::NotFound) says what
  /// removed everything.
  Status Output(const std::string& outfile, const OutOptRinexObs& opt);
};

/// t moved from the time scale of sys to GPS time ("C" +14 s, "R" + leap seconds).
Time SysTimeToGPST(Time t, common::SatSys sys);
/// t moved from GPS time to the time scale of sys.
Time GPSTToSysTime(Time t, common::SatSys sys);
/// Seconds of the minute with fraction.
double tt2fsec(Time t);

/// The most frequent of the spacings of successive epochs counted in counts (ns → how many),
/// s, rounded to 3 decimals; the shortest of equally frequent ones; 0 when counts is empty.
double MostFrequentSpacing(const std::map<int64_t, int>& counts);

/// The spacings of successive epoch times handed over in time order, for MostFrequentSpacing; a
/// time given again (epochs of one time, which make one epoch) adds no spacing.
class SpacingTally {
 public:
  void Add(Time t) {
    if (last_ && t != *last_) ++counts_[t.Sub(*last_).Nanoseconds()];
    last_ = t;
  }
  /// True until two different times were added.
  bool Empty() const { return counts_.empty(); }
  /// MostFrequentSpacing of the spacings added, s.
  double MostFrequent() const { return MostFrequentSpacing(counts_); }

 private:
  std::map<int64_t, int> counts_;
  std::optional<Time> last_;
};

}  // namespace kavro::rinex
