#pragma once
// Reading RINEX navigation files (plain, compressed or in tar archives) into one Ephemeris.

#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "rinex/nav/ephemeris.h"
#include "rinex/nav/nav_lines.h"

namespace kavro::rinex {

/// Record loop of the data section of a version 2 or 3 file. Records are appended to `out`
/// in file order; on error the records before it stay in `out`. `name` names the file in
/// warnings ("" for none).
Status parseNavData(NavLineReader& lines, std::string_view version, SatSys sys, std::vector<EphPtr>& out,
                    std::string_view name = {});

/// Record loop of the data section of a version 4 file: fills Data, STO, EOP and ION of `out`.
Status parseNav4Data(NavLineReader& lines, std::string_view version, Ephemeris& out);

/// One navigation file from a line scanner: header, then the record loop of its version.
/// On a data-section error the header and the records before it stay in `out`.
Status parseNavFile(utils::LineScanner& sc, Ephemeris& out, std::string_view name = {});

/// One plain or compressed file, indexed. Problems after some records were read are warnings.
Status ReadNavFile(const std::string& path, Ephemeris& out);

/// Every navigation file inside a tar archive (plain, gzip or bzip2), not indexed.
Status ReadTarNavFile(const std::string& path, Ephemeris& out);

/// Reads the files concurrently and merges them in path order: the header comes from the
/// first file that yields a record. Faulty files are logged and left out. The result is
/// indexed but neither sorted nor de-duplicated.
Ephemeris ReadNavFilesParallel(const std::vector<std::string>& paths);

/// RINEX 4 text of the message records.
std::string ToString(const NavSTO& r);
std::string ToString(const NavEOP& r);
std::string ToString(const NavION& r);

}  // namespace kavro::rinex
