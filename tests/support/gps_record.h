#pragma once
// A broadcast GPS record built in code, for tests of what the navigation data give (record
// choice, angles) at epochs near or far from its reference epoch. Tests that use it link the
// rinex module.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/gtime.h"
#include "rinex/nav/ephemeris.h"
#include "utils/gnss_parse.h"

namespace kavro::testing {

/// A healthy GPS record of a plausible orbit of satellite sat ("G07") with reference epoch toe.
inline std::shared_ptr<rinex::NavData> GpsRecord(const std::string& sat, Time toe) {
  auto n = std::make_shared<rinex::NavData>();
  n->Prn = *utils::Str2PRN(sat);
  n->Satsys = n->Prn.Sys;
  n->Toc = toe;
  n->Toe = toe;
  n->NavDataType_ = rinex::EphType(n->Satsys, "LNAV");
  n->SqrtA = 5153.7;
  n->E = 0.01;
  n->I0 = 0.96;
  n->M0 = 1;  // off the axes: a receiver position with a coordinate of 0 counts as unknown
  n->OMEGA = 0.7;
  n->Toesec = static_cast<double>(toe.InternalSec() % 86400);
  return n;
}

/// A navigation data set of records, indexed as the readers leave it.
inline rinex::Ephemeris IndexedEphemeris(std::vector<rinex::EphPtr> records) {
  rinex::Ephemeris eph;
  eph.Data = std::move(records);
  eph.SetFCN();
  eph.SetPRNList();
  eph.SetSatIndex();
  return eph;
}

}  // namespace kavro::testing
