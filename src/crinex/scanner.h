#pragma once
// The built-in Compact RINEX decoder (Hatanaka compression, versions 1.0, 3.0 and 3.1).
// It reads the text epoch by epoch and hands out, for each epoch, its time, receiver clock
// offset, pico-second field, satellite list and decoded observations with their LLI and SS
// flags. Repairs of malformed input and faulty epochs become positioned warnings; after a
// faulty epoch the scanner resynchronises at the next initialisation line.
//
//   auto sc = crinex::NewScanner(src);            // src: any ByteSource, not owned
//   if (!sc) return ...;
//   if (auto st = (*sc)->ParseHeader(); !st) return ...;
//   while ((*sc)->ScanEpoch()) { ... (*sc)->Epoch(), (*sc)->Data() ... }
//   if (const Error* e = (*sc)->Err()) ...

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "common/gtime.h"
#include "crinex/header.h"
#include "crinex/records.h"
#include "utils/byte_source.h"
#include "utils/line_scanner.h"

namespace kavro::crinex {

/// Warnings in the order they were found; the scanner only appends, the caller empties.
class WarningList {
 public:
  size_t Len() const { return items_.size(); }
  void Reset() { items_.clear(); }
  void Add(int64_t pos, std::string msg) { items_.push_back({pos, std::move(msg)}); }
  const Warning& operator[](size_t i) const { return items_[i]; }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

 private:
  std::vector<Warning> items_;
};

/// One decoded value of a satellite.
struct SatObsData {
  double Data = std::numeric_limits<double>::quiet_NaN();  ///< the field's integer × 0.001 (unit of the observation);
                                                           ///< NaN when missing
  char LLI = ' ';                                          ///< loss-of-lock flag, blank when none or missing
  char SS = ' ';                                           ///< signal-strength flag, blank when none or missing
};

/// The values of one satellite in one epoch, one per observation code of its system.
struct SatObss {
  std::string SatId;                ///< the three-character id as written in the epoch record
  std::vector<SatObsData> ObsData;  ///< empty for an ignored invalid id
};

class Scanner {
 public:
  /// Reads the two Compact RINEX lines of src; src must outlive the scanner.
  static Result<std::unique_ptr<Scanner>> New(utils::ByteSource& src);

  /// Reads the RINEX header; warnings of the header go to Warnings.
  Status ParseHeader();
  /// The RINEX header text, each line ended by '\n'.
  const std::string& Header() const { return header_; }
  /// The Compact RINEX version text: "1.0", "3.0" or "3.1".
  const std::string& Version() const { return ver_; }

  /// Decodes the next epoch; false at the end of input or on a fatal error (see Err()).
  bool ScanEpoch();
  /// Calendar date and time of the epoch record, labelled UTC, no time-system conversion.
  Time Epoch() const { return epoch_; }
  /// The epoch flag of the current epoch: 0, or 1 for a power failure before it.
  int EpochFlag() const { return flag_; }
  /// Receiver clock offset, s; NaN when the epoch has none.
  double ClockOffset() const;
  /// The five pico-second digits of a 3.1 clock line, when present and all digits (a
  /// five-byte field with other characters adds a warning). The view lives until the next
  /// ScanEpoch().
  std::optional<std::string_view> PicoSecondsBytes();
  /// The current epoch in satellite-list order; valid until the next ScanEpoch() or Data().
  std::span<const SatObss> Data();
  /// Number of satellites of the current epoch.
  size_t NumSats() const { return satList_.size(); }
  /// Id of satellite i of the current epoch as written in the epoch record.
  std::string_view SatId(size_t i) const { return satList_[i]; }
  /// False for an ignored invalid id: it has no values.
  bool HasValues(size_t i) const { return satRec_[i] >= 0; }
  /// Calls fn(missing, thousandths, lli, ss) for each value of satellite i of the current
  /// epoch in code order, as Data() would give them without building it; the value is the
  /// field's integer (Data = thousandths × 0.001).
  template <class F>
  void VisitValues(size_t i, F&& fn) const {
    const int32_t idx = satRec_[i];
    if (idx < 0) return;
    for (const Field& f : records_[static_cast<size_t>(idx)].f) fn(f.d.missing, f.d.refData, f.lli, f.ss);
  }
  /// Satellite ids of the current epoch in record order.
  std::span<const std::string> SatList() const { return satList_; }
  /// Event records (epoch flag 2 or above) passed over so far, with the lines they announce.
  uint64_t EventRecords() const { return events_; }
  /// Bit f set when an event record of flag f (a digit) was passed over.
  uint16_t EventFlags() const { return eventFlags_; }
  /// Number of the last line when the input ended inside it (no line end) and the line was
  /// dropped for it; 0 otherwise.
  int64_t CutLineNum() const { return cutLineNum_; }
  /// The error that ended the scan; null after a clean end of input.
  const Error* Err() const { return err_ ? &*err_ : nullptr; }

  /// Repairs and faults found so far, for the caller to print and empty.
  WarningList Warnings;

 private:
  enum class Step : uint8_t { Ok, End, EndNoData, Failed };

  // Each field starts a cache line, and what a line's decoding touches (the flags, the value,
  // the differences up to the third order) lies in that one line.
  struct alignas(64) Field {
    char lli = ' ';
    char ss = ' ';
    detail::DiffRecord d;
  };
  static_assert(offsetof(Field, d) + offsetof(detail::DiffRecord, u) + 4 * sizeof(uint64_t) <= 64);
  struct SatRecord {
    std::array<char, 3> id{};
    int32_t slot = -1;  ///< index into slot_, or -1 when kept in others_
    std::vector<Field> f;
    uint64_t lastEpoch = 0;  ///< epochSerial_ of the last epoch that listed the satellite
  };

  // Reads of 64 KiB keep the line buffer (twice that) in the core's cache, and its pages few.
  explicit Scanner(utils::ByteSource& src) : sc_(src, 64 * 1024) { slot_.fill(-1); }

  Step scanEpoch(std::string_view line, Error& e);
  Step updateEpochRec(std::string_view line, Error& e);
  Status decodeSatLine(SatRecord& r, std::string_view line);
  int32_t findOrCreate(std::string_view id, size_t n);
  void resetRecords();
  const std::vector<std::string>* codesOf(char sys) const { return sysList_[static_cast<unsigned char>(sys)]; }
  int64_t lineNum() const { return static_cast<int64_t>(sc_.LineNo()); }

  utils::LineScanner sc_;
  std::string ver_;
  bool v1_ = false;
  bool v31_ = false;
  std::string header_;
  bool headerDone_ = false;
  std::optional<Error> headerErr_;
  ObsTypes obsTypes_;
  std::array<const std::vector<std::string>*, 256> sysList_{};

  detail::StrRecord epochRec_;
  detail::DiffRecord clk_;
  detail::StrRecord picoSec_;
  Time epoch_;
  int flag_ = 0;
  uint64_t events_ = 0;
  uint16_t eventFlags_ = 0;
  std::vector<std::string> satList_;
  std::vector<int32_t> satRec_;  ///< record index per satList_ entry, -1 for none
  uint64_t epochSerial_ = 0;     ///< epochs begun, the current one included

  // Satellite records keyed by a small integer: system × 100 + number for the usual ids,
  // a short list for the rest. Records are reused after an initialisation.
  std::vector<SatRecord> records_;
  size_t nRec_ = 0;
  std::array<int32_t, 800> slot_;
  std::vector<std::pair<std::array<char, 3>, int32_t>> others_;

  std::vector<char> lineBuf_;  ///< the current satellite line and zero padding
  std::vector<SatObss> out_;
  std::vector<Warning> listWarnings_;
  int64_t epochLineNum_ = 0;
  int64_t clockLineNum_ = 0;
  int64_t cutLineNum_ = 0;
  std::optional<Error> err_;
  bool done_ = false;
};

/// Reads the two Compact RINEX lines of src and returns a scanner positioned at the header.
inline Result<std::unique_ptr<Scanner>> NewScanner(utils::ByteSource& src) { return Scanner::New(src); }

}  // namespace kavro::crinex
