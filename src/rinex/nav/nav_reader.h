#pragma once
// Reading RINEX navigation files (plain, compressed or in tar archives) into one Ephemeris.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "rinex/nav/ephemeris.h"
#include "rinex/nav/nav4_reader.h"
#include "rinex/nav/nav_lines.h"

namespace kavro::rinex {

/// Record loop of the data section of a version 2 or 3 file. Records are appended to `out`
/// in file order; on error the records before it stay in `out`. `name` names the file in
/// warnings ("" for none).
Status parseNavData(NavLineReader& lines, std::string_view version, SatSys sys, std::vector<EphPtr>& out,
                    std::string_view name = {});

/// One navigation file from a line scanner: header, then the record loop of its version.
/// On a data-section error the header and the records before it stay in `out`.
Status parseNavFile(utils::LineScanner& sc, Ephemeris& out, std::string_view name = {});

/// One plain or compressed file, indexed. Problems after some records were read are warnings.
Status ReadNavFile(const std::string& path, Ephemeris& out);

/// How ReadNavFilesParallel builds the header of the merged set.
enum class NavHeaderMerge : uint8_t {
  /// The header of the first file that yields a record.
  FirstFile,
  /// The same, with the ionospheric and time-system corrections of every file that yields a
  /// record: a correction the header lacks is added; one that gives other values than the one
  /// kept is left out with a warning naming file and line.
  UnionOfCorrections,
};

/// Every navigation file inside a tar archive (plain, gzip or bzip2), not indexed. The header
/// is built from the members' headers as for files (ReadNavFilesParallel).
Status ReadTarNavFile(const std::string& path, Ephemeris& out, NavHeaderMerge header = NavHeaderMerge::FirstFile);

/// Reads the files concurrently and merges them in path order: the header comes from the
/// first file that yields a record. Faulty files are logged and left out. The result is
/// indexed but neither sorted nor de-duplicated.
Ephemeris ReadNavFilesParallel(const std::vector<std::string>& paths,
                               NavHeaderMerge header = NavHeaderMerge::FirstFile);

/// RINEX 4 text of the message records.
std::string ToString(const NavSTO& r);
std::string ToString(const NavEOP& r);
std::string ToString(const NavION& r);

}  // namespace kavro::rinex
