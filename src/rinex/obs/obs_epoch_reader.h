#pragma once
// An observation file read a batch of epochs at a time: plain RINEX, compressed, or Compact
// RINEX through the built-in decoder or the external command. The whole-file readers of
// obs_reader.h are built on it; a caller that writes as it reads keeps only what it needs.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/error.h"
#include "rinex/obs/obs_data.h"
#include "rinex/obs/obs_scanner.h"

namespace kavro::rinex {

class ObsEpochReader {
 public:
  virtual ~ObsEpochReader() = default;

  /// Opens an observation file and reads its header; the errors are ReadObsFile's.
  static Result<std::unique_ptr<ObsEpochReader>> Open(const std::string& path);

  /// The data set without epochs: header (codes the tables do not know removed, the Compact
  /// RINEX decoder named in a comment), time scale and file name.
  ObsD& Head() { return head_; }

  /// Appends up to max further epochs, in GPS time and file order, to out; fewer than max once
  /// the file is done. Problems in the data are warnings, as with ReadObsFile, counted against
  /// the file's allowance (logger::InputFile); the file's summary comes with its end. Epochs
  /// outside the years kavro supports (common::InSupportedYears) are left out, and the end of
  /// the file says how many, and how many event records were passed over.
  size_t Next(std::vector<ObsData>& out, size_t max);

  /// The data set with all the remaining epochs; the reader is done afterwards.
  ObsD ReadAll();

 protected:
  virtual size_t next(std::vector<ObsData>& out, size_t max) = 0;
  virtual ObsD readAll();
  /// The event records passed over so far.
  virtual EventRecords events() const = 0;

  ObsD head_;
  std::string path_;  ///< as opened: the file the warnings count against

 private:
  /// Takes the epochs outside the supported years out of out from index from on.
  void leaveOutUnsupported(std::vector<ObsData>& out, size_t from);
  /// The warnings about the epochs left out and the event records passed over, once the file is
  /// done.
  void reportLeftOut() const;

  uint64_t unsupported_ = 0;  ///< epochs left out so far
};

/// The Compact RINEX file at path through the built-in decoder, header read (no comment added);
/// the errors are ReadHatanakaRinexFile's.
Result<std::unique_ptr<ObsEpochReader>> OpenCompactRinex(const std::string& path);

}  // namespace kavro::rinex
