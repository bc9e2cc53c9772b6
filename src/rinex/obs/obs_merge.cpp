#include "rinex/obs/obs_merge.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <initializer_list>

#include "common/config.h"
#include "common/text.h"
#include "common/log.h"
#include "common/rinex_version.h"
#include "common/thread_pool.h"
#include "common/time_text.h"
#include "common/types.h"
#include "rinex/obs/obs_convert.h"
#include "rinex/obs/obs_reader.h"
#include "utils/obstypes_set.h"

namespace kavro::rinex {

using common::ObsTypes;
using common::SatSys;

namespace {

bool byTime(const ObsData& a, const ObsData& b) { return a.TT < b.TT; }

// Lays a satellite's values out on the united code list of its system: value b goes to index[b].
void relay(SatObs& s, const std::vector<int>& index, size_t unionLen) {
  SatObs n(s.PRN(), s.Satsys());
  n.Reserve(unionLen);
  for (size_t k = 0; k < unionLen; ++k) n.AddVal(common::NaNValue(), 0, 0);
  for (size_t b = 0; b < s.size() && b < index.size(); ++b) {
    int p = index[b];
    if (p < 0) continue;
    auto [v, l, ss] = s.Val(b);
    n.SetVal(static_cast<size_t>(p), v, l, ss);
  }
  s = std::move(n);
}

// The satellite in full for the debug log.
std::string describe(const SatObs& s) {
  std::vector<double> data(s.Data().begin(), s.Data().end());
  std::vector<std::string> lli, ss;
  for (size_t k = 0; k < s.size(); ++k) {
    const char l = s.LLI(k), f = s.SS(k);
    lli.emplace_back(l ? std::string(1, l) : std::string());
    ss.emplace_back(f ? std::string(1, f) : std::string());
  }
  return Sprintf("rinex.SatObs{PRN:%q, Satsys:%q, Data:%v, LLI:%q, SS:%q}", s.PRN().String(), s.Satsys().String(), data,
                 lli, ss);
}

// A station record as the header writes it: its columns 1-60 (trailing blanks cut, for the
// message), and its values for comparing, texts trimmed so that a value shifted by blanks in
// its field is the same value.
struct StationRecord {
  std::string body;
  std::vector<std::string> values;
};

std::string fixed14(double v) { return Sprintf("%14.4f", v); }

StationRecord textRecord(std::initializer_list<std::pair<const std::string*, int>> fields) {
  StationRecord r;
  for (const auto& [text, width] : fields) {
    r.body += Sprintf("%-*.*s", width, width, *text);
    r.values.emplace_back(TrimSpace(Sprintf("%.*s", width, *text)));
  }
  r.body = std::string(TrimRight(r.body));
  return r;
}

// Three values at the 4 decimals written; a record that was kept as read (a value NaN) by its text.
StationRecord numberRecord(double a, double b, double c, const std::string& asRead) {
  StationRecord r;
  if ((std::isnan(a) || std::isnan(b) || std::isnan(c)) && !asRead.empty()) {
    r.body = std::string(TrimRight(asRead));
    r.values = {std::string(TrimSpace(asRead))};
    return r;
  }
  for (double v : {a, b, c}) {
    r.body += fixed14(v);
    r.values.emplace_back(TrimSpace(fixed14(v)));
  }
  r.body = std::string(TrimRight(r.body));
  return r;
}

// The records that say which station, receiver and antenna took the epochs, and where: a merge
// that takes the first file's while a later file says otherwise puts the later epochs under
// the wrong antenna or height.
constexpr std::array<std::string_view, 6> kStationLabels = {"MARKER NAME",  "MARKER NUMBER",       "REC # / TYPE / VERS",
                                                            "ANT # / TYPE", "APPROX POSITION XYZ", "ANTENNA: DELTA H/E/N"};

StationRecord stationRecord(const RinexObsHeader& h, std::string_view label) {
  if (label == "MARKER NAME") return textRecord({{&h.Marker.Name, 60}});
  if (label == "MARKER NUMBER") return textRecord({{&h.Marker.Number, 20}});
  if (label == "REC # / TYPE / VERS")
    return textRecord({{&h.Receiver.Number, 20}, {&h.Receiver.Type, 20}, {&h.Receiver.Version, 20}});
  if (label == "ANT # / TYPE") return textRecord({{&h.Antenna.Number, 20}, {&h.Antenna.Type, 20}});
  if (label == "APPROX POSITION XYZ") return numberRecord(h.Marker.X, h.Marker.Y, h.Marker.Z, "");
  const Antenna& a = h.Antenna;
  return numberRecord(a.DH, a.DE, a.DN, a.OrgStrdhen);
}

}  // namespace

void detail::WarnStationDifferences(const std::vector<const ObsD*>& heads) {
  if (heads.size() < 2) return;
  const ObsD& kept = *heads[0];
  std::array<StationRecord, kStationLabels.size()> theirs;
  for (size_t k = 0; k < kStationLabels.size(); ++k) theirs[k] = stationRecord(kept.HeaderData, kStationLabels[k]);
  for (size_t i = 1; i < heads.size(); ++i) {
    const ObsD& d = *heads[i];
    // Each file has its own allowance of warnings: a month of files whose antenna changed once
    // still shows that change among the position differences of the other days.
    logger::InputFile scope(d.FileName);
    for (size_t k = 0; k < kStationLabels.size(); ++k) {
      const StationRecord mine = stationRecord(d.HeaderData, kStationLabels[k]);
      if (mine.values == theirs[k].values) continue;
      logger::Warnf("%s: header record '%s' differs from '%s', whose header the merged file keeps: '%s' here, '%s' there\n",
                    d.FileName, kStationLabels[k], kept.FileName, mine.body, theirs[k].body);
    }
  }
}

void detail::MergeEpochInto(ObsData& k, ObsData& e) {
  // k's satellites as they were on entry, sorted by key and then by position: a satellite
  // recorded twice resolves to its last record.
  std::vector<std::pair<int, size_t>> pos;
  pos.reserve(k.Satobss.size());
  for (size_t i = 0; i < k.Satobss.size(); ++i) pos.emplace_back(k.Satobss[i].Key(), i);
  std::sort(pos.begin(), pos.end());
  for (auto& s : e.Satobss) {
    const int key = s.Key();
    auto it = std::upper_bound(pos.begin(), pos.end(), std::pair<int, size_t>{key, SIZE_MAX});
    if (it == pos.begin() || (--it)->first != key) {
      k.Satobss.push_back(std::move(s));
      continue;
    }
    SatObs& t = k.Satobss[it->second];
    auto td = t.Data();
    auto sd = s.Data();
    for (size_t m = 0; m < sd.size() && m < td.size(); ++m) {
      if (std::isnan(td[m]) && !std::isnan(sd[m])) t.SetVal(m, sd[m], s.LLI(m), s.SS(m));
    }
  }
  k.NumSat = static_cast<int>(k.Satobss.size());
  // A power failure that one file marks at this time is the merged epoch's too.
  k.Flag = std::max(k.Flag, e.Flag);
}

namespace {

// One file's read as the merge takes it: a failure is warned about and leaves an empty slot.
ObsD takeRead(const std::string& path, Result<ObsD> r) {
  ObsD d;
  if (!r) {
    logger::Warnf("failed to read rinex obs file: file='%s', err='%v'\n", path, r.error());
  } else {
    d = std::move(*r);
  }
  // A file read without error but without an epoch drops out of the merge: say so.
  if (r && d.Data.empty()) logger::Warnf("no data found in '%s'\n", path);
  return d;
}

}  // namespace

// The epochs of one file in time order with one epoch per time. A file that repeats an epoch
// time has it merged as overlapping files are (satellites united, the first value kept), with
// a warning naming file and epoch; left as it was, the writer would keep only the first of the
// two and lose every satellite that only the later one holds. A file that goes back in time is
// sorted, so its late epochs are not dropped as out of order when several files are joined.
void detail::OrderEpochs(ObsD& d) {
  auto& eps = d.Data;
  bool sorted = true, repeated = false;
  for (size_t i = 1; i < eps.size() && !repeated; ++i) {
    if (eps[i].TT < eps[i - 1].TT) sorted = false;
    if (eps[i].TT == eps[i - 1].TT) repeated = true;
  }
  if (sorted && !repeated) return;
  std::stable_sort(eps.begin(), eps.end(), byTime);
  for (size_t i = 1; i < eps.size(); ++i) {
    if (eps[i].TT != eps[i - 1].TT || (i >= 2 && eps[i - 2].TT == eps[i].TT)) continue;
    // The time as the file writes it.
    const Time t = d.OutSysTime.empty() ? eps[i].TT : GPSTToSysTime(eps[i].TT, d.OutSysTime);
    logger::Warnf(
        "%s: epoch %s is given more than once; merged into one epoch (satellites united, the first "
        "value kept)\n",
        d.FileName, common::DateTime100nsText(t));
  }
  eps = deepMerge(std::move(eps));
}

std::vector<ObsD> readObsFilesAtOnceParallel(const std::vector<std::string>& paths) {
  std::vector<ObsD> slots(paths.size());
  {
    int threads = static_cast<int>(std::min<size_t>(paths.size(), static_cast<size_t>(ThreadPool::DefaultThreads())));
    ThreadPool pool(std::max(threads, 1));
    pool.ParallelFor(paths.size(), [&](size_t i) { slots[i] = takeRead(paths[i], ReadObsFile(paths[i])); });
  }
  std::vector<ObsD> out;
  out.reserve(slots.size());
  for (auto& d : slots) {
    if (!d.Data.empty()) out.push_back(std::move(d));
  }
  return out;
}

void matchObsDataVersion(std::vector<ObsD>& list, std::string_view outver) {
  if (list.empty()) return;
  std::string target;
  if (common::IsSupportedRinexVersion(outver)) {
    target = std::string(outver);
  } else {
    for (const auto& d : list) {
      if (common::IsSupportedRinexVersion(d.HeaderData.Version)) {
        target = d.HeaderData.Version;
        break;
      }
    }
    if (target.empty()) return;
  }
  for (size_t i = 0; i < list.size(); ++i) {
    ObsD& d = list[i];
    if (d.HeaderData.Version == target) continue;
    const std::string old = d.HeaderData.Version;
    // The conversion leaves the data set untouched when it fails, so the comment is taken back
    // instead of converting a copy.
    d.HeaderData.Comments.push_back(Sprintf("convert RINEX version: %s", d.FileName));
    auto rep = ConvObsDVersion(d, target);
    if (!rep) {
      d.HeaderData.Comments.pop_back();
      logger::Warnf("failed to convert RINEX version '%s' -> '%s': err='%v'\n", old, target, rep.error());
      continue;
    }
    if (i != 0 && *rep) {
      auto& c = list[0].HeaderData.Comments;
      c.push_back(Sprintf("convert RINEX version: %s", d.FileName));
      c.push_back(Sprintf("converted version: '%s' -> '%s'", old, target));
      c.push_back("obsCodes were converted as follows:");
      for (auto& l : (*rep)->ToString()) c.push_back(std::move(l));
    }
  }
}

std::vector<ObsData> deepMerge(std::vector<ObsData> epochs) {
  if (epochs.empty()) return epochs;
  std::stable_sort(epochs.begin(), epochs.end(), byTime);
  std::vector<ObsData> out;
  out.reserve(epochs.size());
  for (auto& e : epochs) {
    if (!out.empty() && out.back().TT == e.TT) {
      detail::MergeEpochInto(out.back(), e);
    } else {
      out.push_back(std::move(e));
    }
  }
  return out;
}

detail::MergedHead detail::UniteHeads(const std::vector<const ObsD*>& heads, bool stationsSaid) {
  if (!stationsSaid) WarnStationDifferences(heads);
  MergedHead m;
  std::vector<ObsTypes> all;
  all.reserve(heads.size());
  for (const ObsD* d : heads) all.push_back(d->HeaderData.ObsTypes);
  m.Types = RinexVersion::Of(heads[0]->HeaderData.Version) < RinexVersion{3, 0} ? utils::MergeObsTypesRinex2(all)
                                                                                : utils::MergeObsTypes(all);
  for (const ObsD* d : heads) {
    for (const auto& [prn, n] : d->HeaderData.Gfn) m.Gfn[prn] = n;
  }
  m.OutSys = heads[0]->OutSysTime;
  m.BlankOK = heads[0]->SysTimeBlankOK;
  for (size_t i = 1; i < heads.size(); ++i) {
    if (heads[i]->OutSysTime != m.OutSys) {
      logger::Infof("Multiple system times are included; set the system time to \"GPS\"\n");
      m.OutSys = common::kSysGPS;
      m.BlankOK = false;
      break;
    }
  }
  if (m.BlankOK) {
    for (size_t i = 1; i < heads.size(); ++i) {
      if (heads[i]->HeaderData.SatSys != heads[0]->HeaderData.SatSys || !heads[i]->SysTimeBlankOK) {
        m.BlankOK = false;
        break;
      }
    }
  }
  return m;
}

detail::CodeLayout::CodeLayout(const ObsTypes& fileTypes, const ObsTypes& unionTypes, const std::string& version)
    : index_(utils::IntersectionObsTypes(fileTypes, unionTypes, version).second) {
  for (const auto& [sys, ix] : index_) {
    if (ix.empty()) continue;
    SysLayout& l = layout_[static_cast<unsigned char>(sys.Char())];
    l.index = &ix;
    auto u = unionTypes.find(sys);
    l.unionLen = u == unionTypes.end() ? 0 : u->second.size();
    l.inPlace = true;
    for (size_t b = 0; l.inPlace && b < ix.size(); ++b) l.inPlace = ix[b] == static_cast<int>(b);
  }
}

void detail::CodeLayout::Apply(ObsData& e) const {
  for (auto& s : e.Satobss) {
    const SysLayout& l = layout_[static_cast<unsigned char>(s.Satsys().Char())];
    if (l.index == nullptr) continue;
    if (l.index->size() < s.size()) {
      logger::Warnf("(may be bug) sizes of satObs.Data (len=%d) and obsTypeIndex (len=%d) do not match\n", s.size(),
                    l.index->size());
      continue;
    }
    if (logger::g_debug) {
      logger::Debugf("len(newData), len(satObs.Data), len(obsTypeIndex): %d, %d, %d\n", l.unionLen, s.size(),
                     l.index->size());
      logger::Debugf("satobs: %s\n", describe(s));
    }
    if (l.inPlace && s.size() == l.unionLen) continue;
    relay(s, *l.index, l.unionLen);
  }
}

Result<ObsD> MergeObsFiles(const std::vector<std::string>& paths, std::string_view outver, bool stationsSaid) {
  return mergeObsData(readObsFilesAtOnceParallel(paths), outver, stationsSaid);
}

Result<ObsD> mergeObsData(std::vector<ObsD> list, std::string_view outver, bool stationsSaid) {
  if (list.empty()) return Fail(Error("no data found"));
  for (auto& d : list) detail::OrderEpochs(d);
  if (list.size() == 1) {
    if (outver != list[0].HeaderData.Version) matchObsDataVersion(list, outver);
    std::stable_sort(list[0].Data.begin(), list[0].Data.end(), byTime);
    return std::move(list[0]);
  }

  matchObsDataVersion(list, outver);
  std::stable_sort(list.begin(), list.end(),
                   [](const ObsD& a, const ObsD& b) { return a.Data.front().TT < b.Data.front().TT; });

  std::vector<const ObsD*> heads;
  heads.reserve(list.size());
  for (const auto& d : list) heads.push_back(&d);
  detail::MergedHead head = detail::UniteHeads(heads, stationsSaid);
  const ObsTypes& unionTypes = head.Types;

  size_t total = 0;
  for (const auto& d : list) total += d.Data.size();
  std::vector<ObsData> combined;
  combined.reserve(total);
  for (auto& d : list) {
    if (!common::IsSupportedRinexVersion(d.HeaderData.Version)) {
      return Fail(Errorf("not supported version: %s", d.HeaderData.Version));
    }
    const detail::CodeLayout layout(d.HeaderData.ObsTypes, unionTypes, d.HeaderData.Version);
    for (auto& e : d.Data) layout.Apply(e);
  }
  // Overlap: a data set starting at or before the end of the previous one, or one whose last
  // epoch is not after its first.
  bool overlap = false;
  Time prev = common::GetInitialDate();
  for (const auto& d : list) {
    const Time first = d.Data.front().TT, last = d.Data.back().TT;
    if (!first.After(prev) || (d.Data.size() > 1 && !last.After(first))) {
      overlap = true;
      break;
    }
    prev = last;
  }

  for (auto& d : list) {
    std::move(d.Data.begin(), d.Data.end(), std::back_inserter(combined));
    d.Data.clear();
    d.Data.shrink_to_fit();
  }
  if (overlap) {
    if (logger::g_verbose) logger::Infof("deepMerge enabled\n");
    combined = deepMerge(std::move(combined));
  }

  ObsD out = std::move(list[0]);
  out.Data = std::move(combined);
  out.HeaderData.ObsTypes = std::move(head.Types);
  out.HeaderData.Gfn = std::move(head.Gfn);
  out.OutSysTime = head.OutSys;
  out.SysTimeBlankOK = head.BlankOK;
  return out;
}

}  // namespace kavro::rinex
