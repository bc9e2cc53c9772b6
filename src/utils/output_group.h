#pragma once
// The outputs of a run that writes several (qc's logs and summary, the navigation and
// observation files of a conversion, a CSV file per satellite) are placed all or none: a run
// that fails leaves none of its outputs behind, and every file one of them would have replaced
// as it was.

#include <mutex>
#include <string>
#include <vector>

#include "common/error.h"

namespace kavro::utils {

/// While a group is open, an output written to a temporary file and committed
/// (OutputTarget::Commit) is complete but stays under its temporary name; Place renames every
/// one of them into place. A group closed without Place removes them, and the folders the run
/// made for them (MadeFolder). Outputs written in place (standard output, a device, a pipe)
/// are not held back. Opened and closed by the command's own thread; a group opened while
/// another is open leaves everything to that one.
class OutputGroup {
 public:
  OutputGroup();
  ~OutputGroup();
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
  /// write '%s': %v".
  Status Place();

 private:
  friend bool HoldForGroup(const std::string& tmpPath, const std::string& target);
  friend void MadeFolder(const std::string& dir);

  struct Held {
    std::string tmp;     ///< the complete output under its temporary name
    std::string target;  ///< the name it is to have
  };
  void drop();

  std::mutex mu_;
  std::vector<Held> held_;            // in the order they were committed
  std::vector<std::string> folders_;  // made by this run, parents first
};

/// For OutputTarget::Commit: hands the open group a complete temporary file, to be renamed to
/// target by Place (it stays registered for removal on a signal until then). False when no
/// group is open; the caller then renames it itself.
bool HoldForGroup(const std::string& tmpPath, const std::string& target);

/// Notes a folder this run made for its outputs: removed again, when empty, if the open group
/// is closed without Place. Nothing happens without an open group.
void MadeFolder(const std::string& dir);

}  // namespace kavro::utils
