#pragma once
// The records of a RINEX 3/4 observation file parsed on several threads at once. Past its first
// batch, the text is cut into pieces at lines that start a record ('>' in column 1), each piece
// parsed on a pool of its own by a scanner of its own, and the epochs handed out in file order.
//
// A piece counts only when its reading said nothing (no bad value, no cut record, no read
// failure) and ended exactly after a complete record: then its epochs are those that reading the
// file in one thread gives. Otherwise that piece and everything after it are read by one scanner
// in the caller's thread, from the piece's first line on, with the line numbers of the file: the
// epochs and the messages are again those of reading in one thread. Where a piece was cut at a
// '>' that starts no record (a special record of an event), the piece before it does not end
// after a complete record, so the cut never takes effect.
//
// A plain file is read by the parsers themselves, each its own range of bytes, so that copying
// the text out of the system is shared too; the piece of range [a, b) runs from the first record
// start at or after a to the first at or after b. A decompressed text is read here and handed out
// in pieces. Either way pieces are read and parsed at most a few ahead of the caller: the memory
// held is a few pieces of text and their epochs, whatever the size of the file.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/thread_pool.h"
#include "rinex/obs/obs_data.h"
#include "rinex/obs/obs_scanner.h"
#include "utils/byte_source.h"
#include "utils/line_scanner.h"

namespace kavro::rinex::detail {

class ParallelObsScan {
 public:
  /// Bytes of text per piece, and pieces read ahead of the caller.
  static constexpr size_t kPieceBytes = 512 * 1024;
  static constexpr size_t kAhead = 6;
  /// Epochs read by sc alone before the pieces begin.
  static constexpr size_t kLeadEpochs = 2;

  /// Reads on where sc stands; sc reads src (both not owned, and outliving this). file, when
  /// given, is the plain file that src is (read in ranges by the parsers); without it the pieces
  /// are read from src. The first kLeadEpochs epochs are read by sc alone; the pieces begin
  /// where those end, when sc is then at the end of a record of a RINEX 3/4 file.
  /// pieceBytes: the size of the pieces (tests cut small ones).
  ParallelObsScan(RinexObsScanner& sc, utils::ByteSource& src, const utils::FileSource* file,
                  size_t pieceBytes = kPieceBytes)
      : sc_(sc), src_(src), file_(file), pieceBytes_(std::max<size_t>(pieceBytes, 1)) {}
  /// Waits for the pieces in work (they read sc's code lists).
  ~ParallelObsScan();
  ParallelObsScan(const ParallelObsScan&) = delete;
  ParallelObsScan& operator=(const ParallelObsScan&) = delete;

  /// Appends up to max further epochs to out, as RinexObsScanner::ScanEpochs does (with its
  /// messages); fewer than max once the input is done.
  size_t Next(std::vector<ObsData>& out, size_t max);

  /// The event records passed over in what was handed out so far (the lead scanner's among them).
  EventRecords Events() const;

  /// One piece as parsed.
  struct Parsed {
    std::vector<ObsData> eps;
    int64_t lines = 0;
    bool clean = false;
    uint64_t start = 0;  ///< file pieces: where the piece begins
    bool last = false;   ///< file pieces: the piece ends at the end of the file
    EventRecords events;
  };

 private:
  enum class Mode { Lead, Pieces, Serial };
  struct Piece {
    std::shared_ptr<const std::string> text;  // stream pieces
    std::future<Parsed> parsed;
  };

  void start();
  void topUp();
  bool cutPiece();
  void dispatchText(std::string text);
  void dispatchRange(uint64_t from, uint64_t to, bool first);
  void goSerial(uint64_t fileStart);
  void drop();

  RinexObsScanner& sc_;
  utils::ByteSource& src_;
  const utils::FileSource* file_;
  size_t pieceBytes_;
  Mode mode_ = Mode::Lead;
  bool leadDone_ = false;

  std::deque<Piece> ahead_;
  std::vector<ObsData> cur_;  // epochs of the piece being handed out
  size_t pos_ = 0;
  int64_t linesBefore_ = 0;  // lines of the file before the first piece in ahead_
  EventRecords events_;      // of the pieces taken

  // File pieces: the next range to hand out, and whether a piece reached the end.
  uint64_t next_ = 0;
  bool firstRange_ = true;
  bool fileDone_ = false;

  // Stream pieces.
  std::string carry_;            // text read and not yet in a piece
  size_t searched_ = 0;          // carry_ up to here is searched for cuts
  size_t cut_ = 0;               // the last cut found in carry_ (0: none)
  bool srcDone_ = false;         // src_ has ended or failed
  std::optional<Error> srcErr_;  // the failure, met by the serial reading after the text

  // Serial mode, when it took over from the pieces.
  std::unique_ptr<utils::ByteSource> rest_;
  std::unique_ptr<utils::LineScanner> restLines_;
  std::unique_ptr<RinexObsScanner> restScan_;
};

}  // namespace kavro::rinex::detail
