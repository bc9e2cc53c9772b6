#include "lc/linear_comb.h"

#include <array>
#include <cmath>

#include "common/freq.h"
#include "common/log.h"
#include "common/thread_pool.h"
#include "common/types.h"
#include "rinex/obs/obs_data.h"
#include "utils/code_priority.h"
#include "utils/obs_missing.h"

namespace kavro::lc {
namespace {

using common::kSpeedOfLight;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Successive values further apart than this belong to different arcs of a multipath series.
constexpr Duration kArcGap = kSecond * 60;

// The slot (0, 1, 2, 3 = extra band) of a band for a system; -1 when the band has none.
int slotOfBand(char sys, int band) {
  switch (sys) {
    case 'G':
    case 'J':
    case 'S': return band == 1 ? 0 : band == 2 ? 1 : band == 5 ? 2 : -1;
    case 'R': return (band == 1 || band == 4) ? 0 : (band == 2 || band == 6) ? 1 : band == 3 ? 2 : -1;
    case 'E': return band == 1 ? 0 : band == 7 ? 1 : band == 5 ? 2 : band == 6 ? 3 : -1;
    case 'C': return (band == 1 || band == 2) ? 0 : band == 7 ? 1 : band == 5 ? 2 : band == 6 ? 3 : -1;
    case 'I': return band == 1 ? 0 : band == 9 ? 1 : band == 5 ? 2 : -1;
    default: return -1;
  }
}

using PriorityFn = int (*)(const common::ObsCode&);

PriorityFn priorityFn(common::SatSys sys) {
  if (sys == common::kSysBDS) return utils::GetCodePriorityBDS;
  if (sys == common::kSysIRN) return utils::GetCodePriorityIRNS;
  return utils::GetCodePriority;
}

// What the walk over a system's code list needs of each code, worked out once per system.
struct CodeRole {
  MPObsCodeType type = kMPNone;
  int priority = -1;
  bool usable = false;  ///< a code text of at least two characters
};

std::vector<CodeRole> rolesOf(common::SatSys sys, const std::vector<common::ObsCode>& codes) {
  const PriorityFn pri = priorityFn(sys);
  std::vector<CodeRole> roles(codes.size());
  for (size_t k = 0; k < codes.size(); ++k) {
    roles[k].usable = codes[k].Str.size() >= 2;
    roles[k].priority = pri(codes[k]);
    roles[k].type = getMPObsCodeType(sys, codes[k]);
  }
  return roles;
}

struct Pair {
  double f, lambda, p, l, phi;  // Hz, m, m, cycles, m
};

Pair pairOf(const common::PRN& prn, const SrcData& s, const common::GloFreqNumber& gfn) {
  // Code and phase of a slot share one band, so the code's frequency serves both.
  const double f = common::GetFreq(prn, s.Code.ObsCode, gfn);
  const double lambda = kSpeedOfLight / f;
  return {f, lambda, s.Code.Val, s.Phase.Val, lambda * s.Phase.Val};
}

void reserve(LinearCombData& d, size_t n) {
  d.Toc.reserve(n);
  for (auto* v : {&d.MP1, &d.MP2, &d.MP5, &d.GF, &d.MW, &d.IOD1, &d.Az, &d.El}) v->reserve(n);
  d.SrcMP1.reserve(n);
  d.SrcMP2.reserve(n);
  d.SrcMP5.reserve(n);
  d.CombTypes.reserve(n);
}

}  // namespace

void SrcData::init() {
  Code = {kNaN, common::ObsCode{}};
  Phase = {kNaN, common::ObsCode{}};
}

bool SrcData::ok() const { return !std::isnan(Code.Val) && !std::isnan(Phase.Val); }

MPObsCodeType getMPObsCodeType(common::SatSys sys, const common::ObsCode& code) {
  if (sys.empty() || code.Type.size() != 1) return kMPNone;
  const int slot = slotOfBand(sys.Char(), code.Band);
  if (slot < 0) return kMPNone;
  if (code.Type.View() == "C") return slot;
  if (code.Type.View() == "L") return slot + 4;
  return kMPNone;
}

MPObsCodeType getMPObsCodeTypeFromStr(common::SatSys sys, std::string_view code) {
  if (code.size() < 2 || sys.empty()) return kMPNone;
  const std::string_view h = code.substr(0, 2);
  auto in = [&h](std::initializer_list<std::string_view> l) {
    for (auto s : l)
      if (h == s) return true;
    return false;
  };
  switch (sys.Char()) {
    case 'G':
    case 'J':
    case 'S':
      if (in({"C1", "P1", "CA", "CB"})) return 0;
      if (in({"C2", "P2", "CC", "CD"})) return 1;
      if (h == "C5") return 2;
      if (in({"L1", "LA", "LB"})) return 4;
      if (in({"L2", "LC", "LD"})) return 5;
      if (h == "L5") return 6;
      return kMPNone;
    case 'R':
      if (in({"C1", "P1", "C4", "CA"})) return 0;
      if (in({"C2", "P2", "C6", "CD"})) return 1;
      if (h == "C3") return 2;
      if (in({"L1", "L4", "LA"})) return 4;
      if (in({"L2", "L6", "LD"})) return 5;
      if (h == "L3") return 6;
      return kMPNone;
    case 'E':
      if (h == "C1") return 0;
      if (h == "C7") return 1;
      if (h == "C5") return 2;
      if (h == "C6") return 3;
      if (h == "L1") return 4;
      if (h == "L7") return 5;
      if (h == "L5") return 6;
      if (h == "L6") return 7;
      return kMPNone;
    case 'C':
      if (in({"C1", "C2"})) return 0;
      if (h == "C7") return 1;
      if (h == "C5") return 2;
      if (h == "C6") return 3;
      if (in({"L1", "L2"})) return 4;
      if (h == "L7") return 5;
      if (h == "L5") return 6;
      if (h == "L6") return 7;
      return kMPNone;
    default: return kMPNone;
  }
}

double calcMPa(double fa, double fb, double pa, double phia, double phib) {
  const double alpha = fa * fa / (fb * fb);
  return pa - (1 + 2 / (alpha - 1)) * phia + (2 / (alpha - 1)) * phib;
}

double calcMPb(double fa, double fb, double pb, double phia, double phib) {
  const double alpha = fa * fa / (fb * fb);
  return pb - (2 * alpha / (alpha - 1)) * phia + (2 * alpha / (alpha - 1) - 1) * phib;
}

double calcGF(double phia, double phib) { return phia - phib; }

double calcMW(double fa, double fb, double pa, double pb, double la, double lb) {
  return kSpeedOfLight * (la - lb) / (fa - fb) - (fa * pa + fb * pb) / (fa + fb);
}

double calcIOD(double fa, double fb, double phia, double phib) { return fa * fa / (fa * fa - fb * fb) * (phia - phib); }

namespace {

// What the combinations of one data set share: channel numbers, receiver position, and per
// system the role of each code.
struct CombContext {
  common::GloFreqNumber gfn;
  double rx = 0, ry = 0, rz = 0;
  const SatelliteAngles* angles = nullptr;
  const common::ObsTypes* codes = nullptr;
  std::map<common::SatSys, std::vector<CodeRole>> roles;
};

// The entry of one satellite at one epoch, appended to d; nothing when the satellite does not
// give a combination there.
void addEntry(const CombContext& cx, const rinex::ObsData& ep, const rinex::SatObs& so, const common::PRN& prn,
              bool hasOrbit, LinearCombData& d) {
  const common::SatSys sys = so.Satsys();
  if (sys == common::kSysGLO && !cx.gfn.contains(prn)) return;  // no frequency for its bands

  std::array<SrcData, 3> slot;
  for (auto& s : slot) s.init();

  double az = kNaN, el = kNaN;
  if (hasOrbit) {
    if (auto ae = cx.angles->AzEl(prn, ep.TT, cx.rx, cx.ry, cx.rz)) {
      az = ae->Az;
      el = ae->El;
    }
  }

  auto codesIt = cx.codes->find(sys);
  auto rolesIt = cx.roles.find(sys);
  if (codesIt == cx.codes->end() || rolesIt == cx.roles.end()) return;
  const std::vector<common::ObsCode>& codes = codesIt->second;
  const std::vector<CodeRole>& role = rolesIt->second;
  const auto vals = so.Data();

  // Codes first, the best of each slot; phases wait for the band of their slot's code.
  std::array<int, 3> bestCode = {-1, -1, -1};
  for (size_t k = 0; k < codes.size(); ++k) {
    // A value list shorter than its code list holds no value at the missing positions.
    const double v = k < vals.size() ? vals[k] : kNaN;
    if (utils::IsMissingObs(v) || !role[k].usable) continue;
    if (logger::g_debug) {
      logger::Debugf("selected code: PRN=%s, t=%v, typestr=%v, typecode=%v, code=%v, pri=%v\n", prn.String(), ep.TT,
                     getMPObsCodeTypeFromStr(sys, codes[k].Str.View()), role[k].type,
                     Sprintf("{%s %d %s %s}", codes[k].Type, codes[k].Band, codes[k].Chan, codes[k].Str),
                     role[k].priority);
    }
    const MPObsCodeType t = role[k].type;
    if (t >= 0 && t <= 2 && role[k].priority > bestCode[t]) {
      slot[t].Code = {v, codes[k]};
      bestCode[t] = role[k].priority;
    }
  }
  // A phase of another band than the slot's code would put the difference of two carriers into
  // every combination: such a slot has no phase.
  std::array<int, 3> bestPhase = {-1, -1, -1};
  for (size_t k = 0; k < codes.size() && k < vals.size(); ++k) {
    const int s = role[k].type - 4;
    if (s < 0 || s > 2 || utils::IsMissingObs(vals[k]) || !role[k].usable) continue;
    if (std::isnan(slot[s].Code.Val) || codes[k].Band != slot[s].Code.ObsCode.Band) continue;
    if (role[k].priority > bestPhase[s]) {
      slot[s].Phase = {vals[k], codes[k]};
      bestPhase[s] = role[k].priority;
    }
  }

  const bool ok1 = slot[0].ok(), ok2 = slot[1].ok(), ok5 = slot[2].ok();
  const bool usable = sys == common::kSysIRN ? (ok5 && (ok1 || ok2)) : (ok1 && (ok2 || ok5));
  if (!usable) return;

  double mp1 = kNaN, mp2 = kNaN, mp5 = kNaN;
  Pair a, b;  // the pair that gives GF, MW and IOD1
  CombType type;
  if (ok1 && ok2) {
    a = pairOf(prn, slot[0], cx.gfn);
    b = pairOf(prn, slot[1], cx.gfn);
    mp1 = calcMPa(a.f, b.f, a.p, a.phi, b.phi);
    mp2 = calcMPb(a.f, b.f, b.p, a.phi, b.phi);
    if (ok5) {
      const Pair c = pairOf(prn, slot[2], cx.gfn);
      mp5 = calcMPb(a.f, c.f, c.p, a.phi, c.phi);
      type = CombType::All;
    } else {
      type = CombType::FirstSecond;
    }
  } else if (ok1 && ok5) {
    a = pairOf(prn, slot[0], cx.gfn);
    b = pairOf(prn, slot[2], cx.gfn);
    mp1 = calcMPa(a.f, b.f, a.p, a.phi, b.phi);
    mp5 = calcMPb(a.f, b.f, b.p, a.phi, b.phi);
    type = CombType::FirstThird;
  } else {
    a = pairOf(prn, slot[1], cx.gfn);
    b = pairOf(prn, slot[2], cx.gfn);
    mp2 = calcMPa(a.f, b.f, a.p, a.phi, b.phi);
    mp5 = calcMPb(a.f, b.f, b.p, a.phi, b.phi);
    type = CombType::SecondThird;
  }

  d.Toc.push_back(ep.TT);
  d.MP1.push_back(mp1);
  d.MP2.push_back(mp2);
  d.MP5.push_back(mp5);
  d.GF.push_back(calcGF(a.phi, b.phi));
  d.MW.push_back(calcMW(a.f, b.f, a.p, b.p, a.l, b.l));
  d.IOD1.push_back(calcIOD(a.f, b.f, a.phi, b.phi));
  d.Az.push_back(az);
  d.El.push_back(el);
  d.SrcMP1.push_back(slot[0]);
  d.SrcMP2.push_back(slot[1]);
  d.SrcMP5.push_back(slot[2]);
  d.CombTypes.push_back(type);
}

}  // namespace

std::map<common::PRN, LinearCombData> CalcLinearComb2(const rinex::ObsD& obs, const SatelliteAngles& angles) {
  const rinex::RinexObsHeader& hdr = obs.HeaderData;
  CombContext cx;
  cx.gfn = common::CanonicalChannels(hdr.Gfn.empty() ? angles.NavGfn : hdr.Gfn);
  cx.rx = hdr.Marker.X;
  cx.ry = hdr.Marker.Y;
  cx.rz = hdr.Marker.Z;
  cx.angles = &angles;
  cx.codes = &hdr.ObsTypes;
  for (const auto& [sys, codes] : hdr.ObsTypes) cx.roles.emplace(sys, rolesOf(sys, codes));
  const bool havePos = !(cx.rx == 0 && cx.ry == 0 && cx.rz == 0);

  // Satellites numbered in order of appearance, with the epochs each appears in: a satellite's
  // lists are reserved once, and an orbit is looked for only where the navigation data has one.
  rinex::SatellitesSeen seen;
  std::vector<uint32_t> satIdx;  // per satellite-epoch, in data order
  std::vector<size_t> epochsOf;
  for (const rinex::ObsData& ep : obs.Data) {
    for (const rinex::SatObs& so : ep.Satobss) {
      const auto [idx, isNew] = seen.Insert(so);
      if (isNew) epochsOf.push_back(0);
      ++epochsOf[idx];
      satIdx.push_back(static_cast<uint32_t>(idx));
    }
  }
  const std::vector<common::PRN>& prns = seen.List();
  std::vector<char> hasOrbit(prns.size());
  for (size_t i = 0; i < prns.size(); ++i) {
    hasOrbit[i] = havePos && angles.HasOrbit && angles.HasOrbit(prns[i]);
  }
  std::vector<LinearCombData> series(prns.size());
  for (size_t i = 0; i < prns.size(); ++i) reserve(series[i], epochsOf[i]);

  // Satellites are independent: each task takes every n-th satellite and fills its own series.
  // With debug lines on, one task keeps them in data order.
  const size_t tasks = logger::g_debug ? 1 : std::min<size_t>(prns.size(), ThreadPool::DefaultThreads());
  auto run = [&](size_t task) {
    size_t pos = 0;
    for (const rinex::ObsData& ep : obs.Data) {
      for (const rinex::SatObs& so : ep.Satobss) {
        const uint32_t idx = satIdx[pos++];
        if (idx % tasks != task) continue;
        addEntry(cx, ep, so, prns[idx], hasOrbit[idx], series[idx]);
      }
    }
  };
  if (tasks <= 1) {
    if (tasks == 1) run(0);
  } else {
    ThreadPool pool(static_cast<int>(tasks));
    pool.ParallelFor(tasks, run);
  }

  std::map<common::PRN, LinearCombData> out;
  for (size_t i = 0; i < prns.size(); ++i) {
    if (!series[i].Toc.empty()) out.emplace(prns[i], std::move(series[i]));
  }
  centeringMP(out);
  return out;
}

void centering(const std::vector<Time>& times, std::vector<double>& values) {
  const size_t n = std::min(times.size(), values.size());
  size_t start = 0;
  int count = 0;
  double sum = 0;
  auto closeArc = [&](size_t end) {
    const double mean = sum / count;
    for (size_t j = start; j < end; ++j) values[j] -= mean;
  };
  for (size_t i = 0; i < n; ++i) {
    if (count >= 2 && i > 0 && times[i].Sub(times[i - 1]) > kArcGap) {
      closeArc(i);
      start = i;
      count = 0;
      sum = 0;
    }
    if (!std::isnan(values[i])) {
      ++count;
      sum += values[i];
    }
  }
  if (count >= 2) closeArc(n);
}

void centeringMP(std::map<common::PRN, LinearCombData>& series) {
  for (auto& [prn, d] : series) {
    centering(d.Toc, d.MP1);
    centering(d.Toc, d.MP2);
    centering(d.Toc, d.MP5);
  }
}

}  // namespace kavro::lc
