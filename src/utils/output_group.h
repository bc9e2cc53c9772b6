#pragma once
// The outputs of a run that writes several (qc's logs and summary, the navigation and
// observation files of a conversion, a CSV file per satellite) are placed all or none: a run
// that fails leaves none of its outputs behind, and every file one of them would have replaced
// as it was.

#include <cstddef>
#include <string>
#include <vector>

#include "common/error.h"
#include "utils/output_cleanup.h"

namespace kavro::utils {

/// While a group is open, an output written to a temporary file and committed
/// (OutputTarget::Commit) is complete but stays under its temporary name; Place renames every
/// one of them into place. A group closed without Place removes them, and the folders the run
/// made for them (MadeFolder). Outputs written in place (standard output, a device, a pipe)
/// are not held back; but what they wrote into a regular file (standard output redirected to
/// one) is cut off again, all of them together, when the group fails: as soon as one of its
/// outputs fails (so before the failure is said), else when it is closed without Place. A file
/// whose end is no longer this run's own is left as it is, with an error line that says so.
/// Opened and closed by the command's own thread; a group opened while another is open leaves
/// everything to that one.
class OutputGroup {
 public:
  OutputGroup() = default;
  OutputGroup(const OutputGroup&) = delete;
  OutputGroup& operator=(const OutputGroup&) = delete;

  /// Refuses, before anything is written, an output whose place cannot take it, as writing it
  /// would: "failed to create '%s': %v" when no file can be made beside it (a missing or
  /// read-only folder) or a folder stands under its name. Paths written in place, and the
  /// empty path (standard output), are not looked at.
  static Status CheckPlaces(const std::vector<std::string>& paths);

  /// Renames every committed output into place, those that take a new name first. A rename
  /// that fails puts back what the others had placed (a file replaced is swapped back where the
  /// file system can swap two names) and removes the rest; its error is returned, "failed to
  /// write '%s': %v". A signal that would stop the run (Ctrl-C, SIGTERM) waits until the
  /// renames are done or taken back, in whichever thread it comes: the group ends all old or
  /// all new, and no file it replaced is lost.
  Status Place();

 private:
  HeldOutputs held_;  ///< the committed outputs, the folders made, the files written in place
};

namespace detail {
/// For tests: called inside Place after each output is renamed into place, with the number
/// placed so far (a stopping signal raised there must not cut the group in two).
extern void (*g_afterRenameHook)(size_t placed);
}  // namespace detail

}  // namespace kavro::utils
