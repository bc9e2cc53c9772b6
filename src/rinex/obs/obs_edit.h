#pragma once
// Output selection applied to an observation data set in place: time window, strictly
// increasing epochs, thinning to an interval (with the loss-of-lock marks of thinned epochs
// carried to the next epoch that writes each signal), system and satellite selection,
// elevation mask and code mask, then the header brought in line with what is left. The mark of
// a power failure (epoch flag 1) on an epoch left out inside the time window goes to the next
// kept epoch.

#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/error.h"
#include "common/gtime.h"
#include "common/types.h"
#include "rinex/obs/missing_angles.h"
#include "rinex/obs/obs_data.h"

namespace kavro::rinex {

/// The azimuth and elevation (degrees) of a satellite at a GPS time, seen from an earth-centred
/// position (m); an error when the navigation data cannot place the satellite. The elevation
/// mask asks through this function so that the observation side needs no navigation types.
using AzElLookup =
    std::function<Status(const common::PRN& prn, Time t, double x, double y, double z, double& az, double& el)>;

/// The selection of one ClipObss call. Empty lists and an empty mask select nothing; an
/// interval of 0.0009 s or less keeps every epoch; an empty elmask text or no lookup applies
/// no elevation mask, and neither does a lookup that gives no elevation for any satellite the
/// other selections keep (navigation data of another month or year, or ending days before the
/// time window): a mask that removes everything for want of angles would lose the whole file.
struct ClipSelection {
  Time Stime;  ///< inclusive time window (GPS time)
  Time Etime = Time::Date(9999, 12, 31, 23, 59, 59, 0);
  std::vector<common::SatSys> ExclSat, InclSat;
  std::vector<common::PRN> ExclPRN, InclPRN;
  double Interval = 0;  ///< s
  bool KeepSkippedLLI = false;
  common::ObsTypes ObsTypes;  ///< code mask
  std::string Elmask;         ///< number or mask file
  AzElLookup AzEl;            ///< for the elevation mask; empty: no navigation data
  /// How far the nearest record of a satellite AzEl finds no angle for lies, for the warnings
  /// that say so; empty: not said.
  NearestRecordLookup Nearest;
  /// Earliest and latest epoch of the navigation records AzEl looks at, for the warning when
  /// they give no elevation at all; zero times when there are none.
  std::pair<Time, Time> NavSpan;
};

/// Whether t lies on the output interval's grid (interval in s); see isOutInterval.
using IntervalTest = bool (*)(Time t, double interval);

/// Whether sel's elevation mask finds an elevation, seen from the header position m, for any
/// satellite of epochs that the selections ahead of the mask keep (supported years, time
/// window, interval grid when onGrid is given, systems and satellites). What the lookups say is
/// written only when one does: otherwise the mask is not applied, and its own warning says why.
bool MaskFindsElevation(std::span<const ObsData> epochs, const ClipSelection& sel, const Marker& m,
                        IntervalTest onGrid = nullptr);

/// Whether the selections ahead of the elevation mask keep a satellite of ep (as
/// MaskFindsElevation judges).
bool SelectionKeepsAny(const ObsData& ep, const ClipSelection& sel, IntervalTest onGrid = nullptr);

/// Applies the selection to obs in place and updates the header's system, code lists, first and
/// last epoch and, where the header carries them, the observation counts and # OF SATELLITES.
/// An epoch marked by a power failure (Flag 1) that the order test, the interval or the
/// satellite selections leave out hands its mark to the next epoch kept: the failure lies
/// between that epoch and the one kept before it. One the time window leaves out hands on
/// nothing. Returns what removed everything ("no data left after …") when no epoch is left,
/// else "".
std::string ClipObss(ObsD& obs, const ClipSelection& sel);

/// The header's code lists become the systems kept, and its system mixed when several are.
void SetKeptSystems(RinexObsHeader& hdr, common::ObsTypes types);

struct OutOptRinexObs;
/// The selection a write's options ask for.
ClipSelection SelectionOf(const OutOptRinexObs& opt);

/// ClipObss one epoch at a time, for a writer that clips as it reads. The epochs must come in
/// the order ClipObss would see them.
class Clipper {
 public:
  /// Set up from obs's header, and from its epochs where thinning or the elevation mask needs
  /// them; sel must outlive the clipper. A clipper of a data set with epochs applies no
  /// elevation mask when the mask finds no elevation for any of them (MaskFindsElevation); one
  /// without epochs (a writer that clips as it reads) leaves that test to its caller. spacing:
  /// the most frequent spacing of the epochs to come (s, ObsD::GuessIntervalByNumData), which
  /// settles the resolution at which thinning tests an epoch off the whole second; none: from
  /// obs's epochs.
  Clipper(const ObsD& obs, const ClipSelection& sel, std::optional<double> spacing = std::nullopt);
  Clipper(const Clipper&) = delete;
  Clipper& operator=(const Clipper&) = delete;
  ~Clipper();

  /// Applies the selection to ep; false when the epoch is dropped (ep is then left unchanged,
  /// apart from the loss-of-lock flags a thinned epoch hands on). A kept epoch gets Flag 1 when
  /// an epoch so marked was dropped since the last kept one (see ClipObss).
  bool Keep(ObsData& ep);
  /// Sets obs's header from what was kept (obs.Data is not looked at), and says what the
  /// elevation mask left out for want of a navigation record (SayMissingAngles).
  void Finish(ObsD& obs);
  /// Keep over the epochs of obs, the kept ones moved to the front in order and the rest cut
  /// off, then Finish: ClipObss with this clipper.
  void Run(ObsD& obs);
  /// The epochs marked by a power failure dropped after the last kept epoch (all of them when
  /// none was kept), whose mark no kept epoch took: how many, and the time of the first.
  struct LeftOverMarks {
    size_t N = 0;
    Time First;
  };
  LeftOverMarks PowerFailuresLeftOver() const;
  /// Says once, after the last epoch, how many satellite records the elevation mask left out
  /// because no navigation record reached them, per system with the nearest record. A writer
  /// that keeps nothing, and so never calls Finish, calls this itself.
  void SayMissingAngles();
  /// When no epoch was kept: "no data left after " and the step that removed the data, the last
  /// one that removed any (with a note when a code mask of three-character codes met RINEX 2
  /// data); "" otherwise.
  std::string NothingLeft() const;

 private:
  struct State;
  std::unique_ptr<State> st_;
};

/// True when t lies on the interval grid anchored at midnight (interval in s). The three
/// below round t to a millisecond, a tenth of a second and a second first.
bool isOutInterval(Time t, double interval);
bool isOutIntervalMsecRes(Time t, double interval);
bool isOutInterval100MsecRes(Time t, double interval);
bool isOutIntervalSecRes(Time t, double interval);

/// The loss-of-lock marks of thinned epochs, carried to the epoch at which each signal is next
/// written. Only the loss-of-lock bit (bit 0) travels: a thinned epoch's other bits (half-cycle
/// ambiguity, BOC or anti-spoofing tracking) describe that epoch alone, and the written epoch keeps
/// its own bits as they are.
class LLIHandler {
 public:
  /// keep is how long after a thinned epoch its mark may still be set.
  explicit LLIHandler(Duration keep) : keep_(keep) {}
  /// Notes the signals of a thinned epoch whose flag has the loss-of-lock bit.
  void keepLLI(const ObsData& epoch);
  /// For a satellite record written at t: each signal with a value takes the loss-of-lock bit
  /// when a thinned epoch since its last written value had it, the latest of them less than keep
  /// before t; what was noted for the signal is then done with. A signal without a value (blank
  /// or 0.000, both "not observed") is not written, and its mark waits for the next value.
  void setLLI(Time t, SatObs& s);

 private:
  struct Entry {
    Time t;               ///< the latest thinned epoch with the bit, GPS time
    bool marked = false;  ///< a mark waits
  };
  std::unordered_map<int, std::vector<Entry>> marks_;  ///< by SatObs::Key, per code position
  Duration keep_;
};

/// A code mask from its text ("C1C,L1C&R:S1C,C1P") or from the regular file of that name.
Result<common::ObsTypes> ReadObstype(std::string_view text);
Result<common::ObsTypes> readObstypeFromFile(std::string_view path);
/// The mask text; on a bad code the error comes with nothing (callers drop the mask).
Result<common::ObsTypes> readObstypeFromString(std::string_view text);

}  // namespace kavro::rinex
