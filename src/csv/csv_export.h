#pragma once
// CSV export of observations and of quality-check results: one block per satellite, written in
// satellite order into one output or into one file per satellite. The blocks are built on the
// thread pool.

#include <atomic>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "csv/csv_lines.h"
#include "qc/qc_option.h"
#include "rinex/obs/obs_writer.h"

namespace kavro::csv {

/// The file of one satellite's block: dir, "/", the satellite text and ".csv". The name is made
/// of the text's letters and digits only (any other byte is written "_%02X"), so that data
/// read from a file can never name a path outside dir.
std::string SatelliteFilePath(const std::string& dir, std::string_view sat);

/// Observation export: merges the observation files, adds azimuths and elevations when
/// navigation files are given, filters with out and writes the blocks to outPath (standard
/// output when empty) or, with opt.outDir, to outDir/<satellite>.csv.
Status obsToCsv(const std::vector<std::string>& obsPaths, const std::vector<std::string>& navPaths,
                const std::string& outPath, const csvWriterOpt& opt, const rinex::OutOptRinexObs& out);

/// QC export: runs the quality check and writes each satellite's series as obsToCsv writes.
Status qcToCsv(const std::vector<std::string>& obsPaths, const std::vector<std::string>& navPaths,
               const std::string& outPath, const csvWriterOpt& opt, const qc::QcOption& qcOpt);

namespace detail {
/// For tests: while >= 0, building the block of the satellite at that position (in output
/// order) runs out of memory: it throws std::bad_alloc, as the allocator would.
extern std::atomic<int> g_blockOutOfMemory;
}  // namespace detail

}  // namespace kavro::csv
