#pragma once
// Header values given on the command line for one run (the merge command's --h.* options).
// Observation and navigation headers apply the record with their own Modify.

#include <string>
#include <vector>

namespace kavro::common {

struct HeaderOpt {
  std::string Mname, Mtype, Observer, Agency;
  std::string RecNum, RecType, RecVer;
  std::string AntNum, AntType;
  std::string AprX, AprY, AprZ;     ///< approximate position, m, as given
  std::string AntdH, AntdE, AntdN;  ///< antenna height and eccentricities, m, as given
  std::string DOI;
  std::vector<std::string> License, StaInfo;
  bool AllowNewRecord = false;
};

}  // namespace kavro::common
