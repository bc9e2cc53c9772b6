#pragma once
// One observation file written while its epochs are made: a header guessed at the start, the
// epochs selected, formatted and written as they come, and the real header, which depends on
// what was kept, put in place of the guess at the end. The file is byte for byte the one that
// ObsD::Output gives for the same epochs.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/gtime.h"
#include "rinex/obs/obs_data.h"
#include "rinex/obs/obs_edit.h"
#include "rinex/obs/obs_writer.h"

namespace kavro::utils {
class OutputTarget;
}

namespace kavro::rinex {

namespace detail {
class BodyWriter;
}

/// The epoch records of the header written before the epochs (GPS time). TIME OF LAST OBS is
/// guessed present when Last is not before First. The messages the guessed header would give
/// are left to the real one.
struct HeaderGuess {
  Time First, Last;

  /// The expected first and last epoch (none: unknown) moved into the window of opt.
  static HeaderGuess Within(std::optional<Time> first, std::optional<Time> last, const OutOptRinexObs& opt);
};

/// Writes one observation file while its epochs are made. Steps, in order: Open, Start, Add per
/// epoch, EndEpochs, then Finish to write the real header and put the file in place. Dropping
/// the writer before Finish leaves no file behind.
class ObsStreamWriter {
 public:
  /// Opens path ("" for standard output): "failed to create '%s': %v" when it cannot be made. A
  /// target that cannot be written at any offset (standard output, a pipe) is held back until
  /// the header is settled (in memory, then in a spool file); a regular file reached as standard
  /// output is written in place.
  static Result<std::unique_ptr<ObsStreamWriter>> Open(const std::string& path);
  ~ObsStreamWriter();
  ObsStreamWriter(const ObsStreamWriter&) = delete;
  ObsStreamWriter& operator=(const ObsStreamWriter&) = delete;

  /// The selection the options of Start ask for (valid after Start).
  const ClipSelection& Selection() const { return sel_; }

  /// Settles the output time scale of obs (its fallback warning is given by Finish), writes the
  /// guessed header (or starts holding a stream back) and sets up the selection and the epoch
  /// writer. obs must stay in place until Finish. spacing: as Clipper takes it.
  void Start(ObsD& obs, const OutOptRinexObs& opt, const HeaderGuess& guess,
             std::optional<double> spacing = std::nullopt);
  /// Applies the selection to ep and queues it when kept; false when dropped.
  bool Add(ObsData&& ep);
  /// Waits until every queued epoch is written. Rethrows std::bad_alloc when memory ran out
  /// while formatting.
  void EndEpochs();
  /// When no epoch was kept: what removed them all ("no data left after …"); "" otherwise.
  std::string NothingLeft() const;
  /// When nothing was kept, and Finish is not called: says what the elevation mask left out for
  /// want of a navigation record (Clipper::SayMissingAngles).
  void SayMissingAngles();
  /// After EndEpochs: sets obs's header from what was kept, writes it in place of the guess,
  /// warns of values too wide for their field and puts the file in place. The header's first and
  /// last epoch are taken from obs as the caller left them.
  Status Finish(ObsD& obs);

 private:
  explicit ObsStreamWriter(std::unique_ptr<utils::OutputTarget> out);

  std::unique_ptr<utils::OutputTarget> out_;
  ClipSelection sel_;
  std::unique_ptr<Clipper> clip_;
  std::vector<size_t> wList_;
  std::unique_ptr<detail::BodyWriter> body_;
  std::string sysWarning_;
  size_t guessBytes_ = 0;
  bool held_ = false;
  bool dropped_ = false;  // the epoch before the next was let go
  int64_t tooWide_ = 0;
};

/// Hands over the next epochs (appended to out) and their number; 0 at the end.
using EpochBatches = std::function<Result<size_t>(std::vector<ObsData>& out)>;

/// The epochs of a converter (RTCM 3, BINEX), made a batch at a time in time order, one per
/// time, and what is known of them before the first is made.
struct MadeEpochs {
  /// The first and the last epoch (GPS time); none when not known.
  std::optional<Time> First, Last;
  /// The most frequent spacing of successive epochs over all of them (s, as
  /// ObsD::GuessIntervalByNumData finds it); asked for only when the options thin the epochs.
  std::function<double()> Spacing;
  EpochBatches Next;
  /// Called once the header is settled, just before the epochs are made.
  std::function<void()> Starting;
};

/// Writes obs, a converter's header (RINEX 4.00 code lists), with the epochs of made to path
/// ("" for standard output) exactly as ObsD::Output writes the whole data set after ShiftPhase
/// with phaseShift (none when empty) and, for a RINEX 2 version, ConvObsDVersion: the epochs
/// are shifted, converted, selected, formatted and written as they are made, and the header,
/// which depends on what is kept, is settled last. Memory holds a few batches, whatever the
/// number of epochs, except with an elevation mask that asks navigation data for angles, whose
/// test needs every epoch at once. Errors: "not supported RINEX version '%s'", the version
/// conversion's, made.Next's and the writer's; no file is left then, nor when nothing is kept
/// (the clipper's "no data left after ..." with ErrCode::NotFound).
Status WriteMadeEpochs(const std::string& path, ObsD& obs, const std::string& version, const OutOptRinexObs& opt,
                       const std::string& phaseShift, const MadeEpochs& made);

}  // namespace kavro::rinex
