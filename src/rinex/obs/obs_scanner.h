#pragma once
// Reads the epochs of a RINEX 2, 3 or 4 observation file, one record at a time, tolerating bad
// lines: a bad value, flag or satellite line is skipped with a warning, a bad epoch record
// drops that epoch, and only the end of the input or a read failure ends the reading.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "rinex/obs/obs_data.h"
#include "rinex/obs/obs_header.h"
#include "utils/byte_source.h"
#include "utils/line_scanner.h"

namespace kavro::rinex {

/// Fixed errors that callers test by identity.
const Error& ErrInvalidObs();          ///< "invalid obs"
const Error& ErrInvalidLLI();          ///< "invalid LLI"
const Error& ErrInvalidSS();           ///< "invalid SS"
const Error& ErrInvalidEpochRecord();  ///< "rinex: Invalid epoch record"
const Error& ErrInvalidHeader();       ///< "rinex: Invalid header"

/// Event records met while reading a file: epoch flags 2 to 5 (an antenna moved, a new site, header
/// records, an external event), 6 (cycle slips) and any other flag above 1. They carry no
/// observations and are not passed on; the file's reader says how many once its end is reached.
struct EventRecords {
  uint64_t N = 0;      ///< how many
  uint16_t Flags = 0;  ///< bit f set when a record of flag f (0-9) was met
  /// One record of flag c (a character; one that is not a digit is counted without its bit).
  void Add(char c) {
    ++N;
    if (c >= '0' && c <= '9') Flags = static_cast<uint16_t>(Flags | (1u << (c - '0')));
  }
  void Add(const EventRecords& o) {
    N += o.N;
    Flags = static_cast<uint16_t>(Flags | o.Flags);
  }
};
/// The warning that ev's records of the file name were not passed on; nothing when there were none.
void WarnEventRecordsNotPassedOn(std::string_view name, const EventRecords& ev);

class RinexObsScanner {
 public:
  /// Reads the header from a byte stream (not owned; must outlive the scanner). name names the
  /// input in the warnings (as SetName), headerLine is the input's line number of the first line.
  explicit RinexObsScanner(utils::ByteSource& src, std::string name = {}, size_t headerLine = 1);
  /// Reads the header from an existing line scanner, from its next line on (not owned); name and
  /// headerLine as above.
  explicit RinexObsScanner(utils::LineScanner& sc, std::string name = {}, size_t headerLine = 1);
  /// Reads on in a body that like's file continues in sc (not owned): no header, the code lists
  /// and names of like, line numbers going on from linesBefore. The first line of sc is taken as
  /// a line after the end of a record (like's state where AtRecordBoundary() holds).
  RinexObsScanner(utils::LineScanner& sc, const RinexObsScanner& like, int64_t linesBefore);

  /// The error of the header step, if any ("failed to setup a new RinexObsScanner: ...").
  const std::optional<Error>& SetupErr() const { return setupErr_; }

  /// Names the input in the warnings about read failures and cut epochs.
  void SetName(std::string name) { name_ = std::move(name); }
  /// The size of the input text in bytes, when known: ScanAllEpochs sizes its epoch list from
  /// it instead of growing the list by doubling.
  void SetSizeHint(uint64_t bytes) { sizeHint_ = bytes; }

  /// Reads the next epoch record; false at end of input or on a read failure.
  bool ScanOneEpoch();
  /// Reads all remaining epochs into a data set (epochs without satellites are left out).
  ObsD ScanAllEpochs();
  /// A data set of the header alone: codes the tables do not know removed, time scale set.
  ObsD HeadData() const;
  /// Appends up to max further epochs to out (epochs without satellites are left out); fewer
  /// than max once the input is done, a read failure then reported by a warning.
  size_t ScanEpochs(std::vector<ObsData>& out, size_t max);

  Time Epoch() const { return epoch_; }
  double ClockOffset() const { return dcr_; }
  const SmallStr<7>& PicoSeconds() const { return picoSec_; }
  const std::vector<SatObs>& Data() const { return data_; }
  /// The current epoch as an ObsData (moves the satellite records out).
  ObsData CurrentDataToObsData();
  const std::optional<Error>& Err() const { return err_; }
  /// Number of the current line (header lines included).
  int64_t Pos() const { return lineNum_; }
  /// Whether RINEX 2 (whose records cannot be told apart by their first character).
  bool IsRinex2() const { return v2_; }
  /// The event records passed over so far.
  const EventRecords& Events() const { return events_; }

  /// Whether the last step ended at the last line of a complete record (or of the header) with
  /// nothing of the next one read: the input after the current line is read as if it began a
  /// new file body.
  bool AtRecordBoundary() const { return boundary_ && !ended_; }
  /// Whether the reading ended where a new record would have begun: the input ran out after a
  /// complete record, with no line passed over since and no read failure.
  bool EndedBetweenRecords() const { return ended_ && cleanEnd_; }
  /// The line scanner the records are read from.
  const utils::LineScanner& Lines() const { return *sc_; }

  RinexObsHeader Header;
  common::SatSys SysTime;

 private:
  enum class Step { Ok, End, Invalid };

  void setup(size_t headerLine = 1);
  bool scan();
  std::string_view text() const { return sc_->Line(); }
  void resetObsData();
  /// A read failure of the line scanner, or null at a clean end.
  const Error* readErr() const { return sc_->Err(); }

  // RINEX 3/4
  bool seekEpochRecordHeader(std::string_view& rec);
  Step scanOneEpoch(std::string_view rec);
  // RINEX 2
  Step seekEpochRecordHeaderRINEX2(Time& t, int& flag, int& n);
  Step scanOneEpochRINEX2(Time t, int flag, int n);
  /// Passes over the n special records of an event, stopping early at a line that starts an
  /// epoch (which stays the current line), with a warning.
  Step skipEventLinesRINEX2(int64_t n);
  /// Whether a line met among an event's special records starts an epoch record.
  static bool startsEpochRINEX2(std::string_view line);
  /// The lines of one satellite's values: the shared code list's, five to a line (one line for
  /// an empty list).
  int64_t linesPerSatRINEX2() const;
  /// The lines an epoch line of n satellites announces after itself: the rest of its satellite
  /// list (12 to a line), then each satellite's values.
  int64_t linesAfterEpochLineRINEX2(int n) const;
  /// Whether the current line, just read, lacks its line end: the input ends inside it, which may
  /// be cut anywhere, so that its values are not to be used. Says so, naming the line.
  bool currentLineCut();

  void prepareCodeMasks();
  // Satellites of the epoch being read are collected in scratch buffers and moved into one
  // block per epoch when the epoch is complete.
  void beginSat(const common::PRN& prn) { pend_.push_back({prn, static_cast<uint32_t>(sv_.size()), 0}); }
  void addVal(double v, char lli, char ss) {
    sv_.push_back(v);
    sf_.push_back(static_cast<uint8_t>(SatObs::encode(lli) | (SatObs::encode(ss) << 4)));
    ++pend_.back().n;
  }
  void dropSat() {
    sv_.resize(pend_.back().start);
    sf_.resize(pend_.back().start);
    pend_.pop_back();
  }
  void clearPending() {
    sv_.clear();
    sf_.clear();
    pend_.clear();
  }
  void finishEpoch();

  std::unique_ptr<utils::LineScanner> own_;
  utils::LineScanner* sc_ = nullptr;
  std::string name_;
  bool v2_ = false;
  std::optional<Error> setupErr_;

  Time epoch_;
  uint8_t flag_ = 0;  // of the current epoch: 0, or 1 (a power failure before it)
  double dcr_ = 0;
  SmallStr<7> picoSec_;
  std::vector<SatObs> data_;
  bool lastDataWasInvalid_ = false;
  int64_t droppedLines_ = 0;  // lines an epoch dropped with a warning announced: its warning covers them
  bool ended_ = false;
  bool endWarned_ = false;
  int64_t lineNum_ = 0;
  uint64_t bytes_ = 0;  // bytes of the lines read so far, line ends included
  uint64_t sizeHint_ = 0;
  std::optional<Error> err_;
  EventRecords events_;
  bool recordPending_ = false;  // the current line is a ">" record met inside the previous one
  bool boundary_ = false;       // see AtRecordBoundary
  bool cleanEnd_ = false;       // see EndedBetweenRecords

  // Per system (indexed by the letter): for each column of the header list, whether the
  // column is kept (false for unknown codes).
  struct CodeMask {
    bool present = false;
    std::vector<char> keep;
  };
  CodeMask masks_[128];
  size_t v2Codes_ = 0;  // RINEX 2: the shared list's length

  struct PendingSat {
    common::PRN prn;
    uint32_t start;
    uint16_t n;
  };
  std::vector<double> sv_;
  std::vector<uint8_t> sf_;
  std::vector<PendingSat> pend_;
  std::vector<common::PRN> satList_;  // RINEX 2: the satellite list of the epoch being read
};

/// The scanner over a byte stream, or the setup error.
Result<std::unique_ptr<RinexObsScanner>> NewRinexObsScanner(utils::ByteSource& src);
Result<std::unique_ptr<RinexObsScanner>> NewRinexObsScannerFromScanner(utils::LineScanner& sc);

}  // namespace kavro::rinex
