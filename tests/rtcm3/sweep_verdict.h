#pragma once
// The verdict on one run of dorvan over a generated log: every epoch and record it wrote beside
// the generator's truth, read from the RINEX text with parsing of its own.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "rtcm3/stream_sweep.h"

namespace kavro::testing::sweep {

/// What a run left: its status, standard error, and the two outputs ("" when not written).
struct RunOutput {
  int status = -1;
  std::string err;
  std::string obs;
  std::string nav;
};

struct Verdict {
  bool ok = true;
  /// One line for a failing case: its name and what is wrong, with the first example, e.g.
  /// "... : epochs 720 of 720 wrong (720 moved +7d), first 2024-03-17 06:00:00 written
  /// 2024-03-24 06:00:00; status 0".
  std::string summary;
  /// Counts for the tally of a whole sweep.
  size_t epochsWrong = 0, recordsWrong = 0;
  /// Each fault found, by kind: "epochs", "records", "copies", "undated", "stray", "warning" (a
  /// true 1013 named far from the dates around it), "status".
  std::vector<std::string> faults;
  /// Every wrong epoch and record, in time order ("G05 2024-03-17 00:00:00 written
  /// 2024-03-24 00:00:00", "2024-03-13 10:17:16 written, not true", ...).
  std::vector<std::string> details;
};

/// The epochs of a RINEX 3/4 observation file as GPS times (the file's time system applied),
/// rounded to the second.
std::vector<int64_t> ObsEpochs(const std::string& text);
/// The same in ms.
std::vector<int64_t> ObsEpochsMs(const std::string& text);
/// Satellite ("G05") and clock time (civil reading, see stream_sweep.h) of every record of a
/// RINEX 3/4 navigation file.
std::vector<std::pair<std::string, int64_t>> NavRecords(const std::string& text);

/// For each session of case c's log s, the whole weeks (in s) it may lie from its truth with nothing
/// in the stream to tell the two apart: 0 where the stream tells its week (see the .cpp).
std::vector<int64_t> WeekNotTold(const Case& c, const Stream& s);

/// The verdict of case c whose log s gave the run r.
Verdict Judge(const Case& c, const Stream& s, const RunOutput& r);

/// The arguments of dorvan for a case: the --aprdate (if any), the outputs, the inputs.
std::vector<std::string> DorvanArgs(const Case& c, const std::vector<std::string>& inputs, const std::string& obs,
                                    const std::string& nav);

}  // namespace kavro::testing::sweep
