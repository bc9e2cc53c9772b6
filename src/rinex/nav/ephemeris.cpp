#include "rinex/nav/ephemeris.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <tuple>
#include <utility>

#include "common/log.h"
#include "common/text.h"
#include "rinex/nav/field_names.h"

namespace kavro::rinex {

const std::array<double, 31> uraTable = {0.011, 0.016, 0.022, 0.031, 0.044, 0.063, 0.088, 0.125, 0.177, 0.25, 0.354,
                                         0.5,   0.707, 1,     1.414, 2,     2.8,   4,     5.7,   8,     11.3, 16,
                                         32,    64,    128,   256,   512,   1024,  2048,  4096,  8192};
const std::array<double, 15> gloAccuracyTable = {1, 2, 2.5, 4, 5, 7, 10, 12, 14, 16, 32, 64, 128, 256, 512};

// ---- accessors ----

int NavData::GetDataSrc() const {
  if (Satsys != common::kSysGAL) return -1;
  if (!std::isfinite(DataSrc) || DataSrc < 0 || DataSrc >= 4294967296.0) return -1;
  const auto n = static_cast<int64_t>(std::round(DataSrc));
  if (n & 1) return 0;
  if (n & 2) return 1;
  if (n & 4) return 2;
  return -1;
}

double NavData::GetURA() const {
  const auto& t = NavDataType_;
  const char s = t.Sys.Char();
  const std::string_view m = t.MsgType;
  if (((s == 'G' || s == 'J' || s == 'I') && m == "LNAV") || (s == 'C' && (m == "D1" || m == "D2"))) return Svacc;
  if ((s == 'G' || s == 'J') && (m == "CNAV" || m == "CNV2")) {
    if (std::isnan(URAIned0)) return 8192;
    const double n = std::trunc(URAIned0);
    if (n >= -15 && n <= 14) return uraTable[static_cast<size_t>(n + 15)];
    return 8192;
  }
  if (s == 'E' && (m == "INAV" || m == "FNAV")) return Svacc;
  return -1;
}

double GNavData::GetURA() const {
  if (URAI > 1.499 && URAI < 1.501) return -1;
  if (std::isnan(URAI)) return -1;
  const double n = std::trunc(URAI);
  if (n >= 0 && n <= 14) return gloAccuracyTable[static_cast<size_t>(n)];
  return -1;
}

// ---- store operations ----

void Ephemeris::SetPRNList() {
  std::vector<PRN> list;
  for (const auto& d : Data) {
    const PRN& p = d->GetPRN();
    if (std::none_of(list.begin(), list.end(), [&](const PRN& q) { return q.Equal(p); })) list.push_back(p);
  }
  std::sort(list.begin(), list.end(), [](const PRN& a, const PRN& b) { return a.Order() < b.Order(); });
  PRNList = std::move(list);
}

void Ephemeris::SetSatIndex() {
  SatIndex.clear();
  SysRecordEpochs.clear();
  for (const PRN& p : PRNList) SatIndex[p];
  for (size_t i = 0; i < Data.size(); ++i) {
    SatIndex[Data[i]->GetPRN()].push_back(static_cast<int>(i));
    SysRecordEpochs[Data[i]->GetPRN().Sys].push_back(Data[i]->GetToe());
  }
  for (auto& [sys, epochs] : SysRecordEpochs) std::sort(epochs.begin(), epochs.end());
  for (auto& [prn, list] : SatIndex) {
    list.AnyHealthy = std::any_of(list.begin(), list.end(), [&](int i) {
      const EphData& d = *Data[static_cast<size_t>(i)];
      const double h = d.GetHealth();
      return h == 0 || (prn.Sys != common::kSysGLO && d.GetNavDataType() == common::kEphQZSLNAV && (h == 1 || h == 16));
    });
    list.RefEpochAscending = true;
    for (size_t k = 1; k < list.size(); ++k) {
      if (Data[static_cast<size_t>(list[k])]->GetToe() < Data[static_cast<size_t>(list[k - 1])]->GetToe()) {
        list.RefEpochAscending = false;
        break;
      }
    }
  }
}

bool IsPlausibleFCN(double f) { return std::isfinite(f) && f >= -99 && f <= 99; }

std::optional<std::string> ImplausibleRecord(const EphData& r) {
  if (const auto* n = dynamic_cast<const NavData*>(&r)) {
    // More than a century from the week origin is no broadcast time, and beyond it the time
    // arithmetic overflows.
    const double s = n->Week * common::kSecondsPerWeek + n->Toesec;
    if (std::isinf(n->Week) || std::isinf(n->Toesec) || (std::isfinite(s) && std::fabs(s) > 4e9) || std::isinf(s))
      return Sprintf("week %v and seconds of week %v out of range", n->Week, n->Toesec);
    if (n->Satsys == common::kSysGAL && !std::isnan(n->DataSrc) &&
        !(std::isfinite(n->DataSrc) && n->DataSrc >= 0 && n->DataSrc < 4294967296.0))
      return Sprintf("data source %v out of range", n->DataSrc);
  }
  // Only a number no integer holds is a fault: real files carry 249 to 254 (negative channels
  // written as unsigned bytes), which are kept as read and only left out of the channel table.
  if (const double f = r.getFCN(); !std::isnan(f) && !(std::fabs(f) < 2147483648.0))
    return Sprintf("frequency channel number %v out of range", f);
  return std::nullopt;
}

void Ephemeris::SetFCN() {
  GloFreqNumber.clear();
  for (const auto& d : Data) {
    const double f = d->getFCN();
    if (d->GetPRN().Sys == common::kSysGLO && IsPlausibleFCN(f)) GloFreqNumber[d->GetPRN()] = static_cast<int>(f);
  }
}

namespace {

// Drops the broadcast records of a satellite, class and data source whose epoch an earlier one
// has; the first stays and the order is kept. Each removed record is counted by its system, and
// as having other contents where its values differ from those of the record kept.
void dedupData(std::vector<EphPtr>& list, NavDuplicates& dup) {
  using K = std::tuple<PRN, NavDataType, int>;
  std::map<K, std::map<Time, size_t>> kept;  // positions after the move
  size_t w = 0;
  for (size_t r = 0; r < list.size(); ++r) {
    const EphData& d = *list[r];
    auto& group = kept[K{d.GetPRN(), d.GetNavDataType(), d.GetDataSrc()}];
    if (const auto it = group.find(d.GetToc()); it != group.end()) {
      NavDuplicates::Count& c = dup.BySystem[d.GetPRN().Sys];
      ++c.Removed;
      if (!SameFieldValues(*list[it->second], d)) ++c.OtherContents;
      continue;
    }
    group.emplace(d.GetToc(), w);
    if (w != r) list[w] = std::move(list[r]);
    ++w;
  }
  list.resize(w);
}

// Two values of a message record are the same when equal, or both missing.
bool same(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }
bool same(const std::string& a, const std::string& b) { return a == b; }
bool same(const NequickParam& a, const NequickParam& b) {
  return same(a.Ai0, b.Ai0) && same(a.Ai1, b.Ai1) && same(a.Ai2, b.Ai2) && same(a.DistFlag, b.DistFlag);
}
template <class T, size_t N>
bool same(const std::array<T, N>& a, const std::array<T, N>& b) {
  for (size_t i = 0; i < N; ++i) {
    if (!same(a[i], b[i])) return false;
  }
  return true;
}
template <class... V>
bool allSame(const std::tuple<V...>& a, const std::tuple<V...>& b) {
  return [&]<size_t... I>(std::index_sequence<I...>) { return (same(std::get<I>(a), std::get<I>(b)) && ...); }
  (std::index_sequence_for<V...>{});
}

// Everything a message record carries besides its satellite, class and epoch. Several records
// of one satellite, class and epoch are common (a BeiDou satellite broadcasts its offsets to
// GPS, Galileo, GLONASS and UTC at one time; QZSS sends the Klobuchar set of two regions), so
// only a record equal in all of this is a duplicate.
auto content(const NavSTO& r) { return std::tie(r.TimeOffset, r.SBASId, r.UTCId, r.Ttm, r.A0, r.A1, r.A2); }
auto content(const NavEOP& r) {
  return std::tie(r.Xp, r.Xpv, r.Xpa, r.Yp, r.Ypv, r.Ypa, r.Ttm, r.DUT1, r.DUT1v, r.DUT1a);
}
auto content(const NavION& r) {
  return std::tie(r.Alpha0, r.Alpha1, r.Alpha2, r.Alpha3, r.Beta0, r.Beta1, r.Beta2, r.Beta3, r.RegionCode,
                  r.IonNequickG, r.Alphas, r.IODK, r.ExtentNavICKlob, r.IODN, r.IonNequickN.Param, r.IonNequickN.Extent,
                  r.CA, r.CF, r.CAp);
}

// Drops the message records equal in satellite, class, epoch and content to an earlier one; the
// first stays and the order is kept.
template <class T, class EpochFn>
void dedupMessages(std::vector<T>& list, EpochFn epoch, NavDuplicates& dup) {
  std::map<std::tuple<PRN, NavDataType, Time>, std::vector<size_t>> kept;  // positions after the move
  size_t w = 0;
  for (size_t r = 0; r < list.size(); ++r) {
    auto& group = kept[{list[r].Prn, list[r].NavDataType_, epoch(list[r])}];
    const auto c = content(list[r]);
    if (std::any_of(group.begin(), group.end(), [&](size_t k) { return allSame(content(list[k]), c); })) {
      ++dup.BySystem[list[r].Prn.Sys].Removed;
      continue;
    }
    if (w != r) list[w] = std::move(list[r]);
    group.push_back(w++);
  }
  list.resize(w);
}

int sortKey(const PRN& p, const NavDataType& t) { return NavSortKey(p, NavMsgTypeOrder(t.MsgType)); }

template <class T, class EpochFn, class KeyFn>
void sortBy(std::vector<T>& list, EpochFn epoch, KeyFn key) {
  std::sort(list.begin(), list.end(), [&](const T& a, const T& b) {
    const Time ta = epoch(a), tb = epoch(b);
    if (ta != tb) return ta < tb;
    return key(a) < key(b);
  });
}

}  // namespace

int NavSortKey(const PRN& p, int msgTypeOrder) {
  return common::SatSysRank(p.Sys) * 10000 + p.Num * 100 + msgTypeOrder;
}

NavDuplicates Ephemeris::DeleteDuplNav() {
  NavDuplicates dup;
  dedupMessages(
      STO, [](const NavSTO& r) { return r.Tot; }, dup);
  dedupMessages(
      EOP, [](const NavEOP& r) { return r.Teop; }, dup);
  dedupMessages(
      ION, [](const NavION& r) { return r.Ttm; }, dup);
  dedupData(Data, dup);
  SetSatIndex();
  return dup;
}

void Ephemeris::Sort() {
  sortBy(
      STO, [](const NavSTO& r) { return r.Tot; }, [](const NavSTO& r) { return sortKey(r.Prn, r.NavDataType_); });
  sortBy(
      EOP, [](const NavEOP& r) { return r.Teop; }, [](const NavEOP& r) { return sortKey(r.Prn, r.NavDataType_); });
  sortBy(
      ION, [](const NavION& r) { return r.Ttm; }, [](const NavION& r) { return sortKey(r.Prn, r.NavDataType_); });
  sortBy(
      Data, [](const EphPtr& r) { return r->GetToc(); },
      [](const EphPtr& r) { return sortKey(r->GetPRN(), r->GetNavDataType()); });
  SetSatIndex();
}

std::pair<SatSys, std::optional<Error>> Ephemeris::CheckSatSys() const {
  if (STO.empty() && EOP.empty() && ION.empty() && Data.empty())
    return {SatSys(), Errorf("%sno ephemeris data", MsgHeader())};
  SatSys sys;
  bool mixed = false;
  auto visit = [&](SatSys s) {
    if (mixed) return;
    if (sys.empty()) {
      sys = s;
    } else if (s != sys) {
      mixed = true;
    }
  };
  for (const auto& r : STO) visit(r.Prn.Sys);
  for (const auto& r : EOP) visit(r.Prn.Sys);
  for (const auto& r : ION) visit(r.Prn.Sys);
  for (const auto& r : Data) visit(r->GetPRN().Sys);
  if (mixed) return {common::kSysMixed, std::nullopt};
  if (!sys.empty() && std::string_view("CEGIJRS").find(sys.Char()) != std::string_view::npos)
    return {sys, std::nullopt};
  return {sys, Error(Sprintf("ephemeris.Ephemeris.GetSatSys: unknown satsys %v", sys), ErrCode::Unsupported)};
}

std::pair<Time, Time> Ephemeris::TimeWindow() const {
  if (Data.empty()) return {Time(), Time()};
  Time s = Data.front()->GetToc(), e = s;
  for (const auto& d : Data) {
    const Time t = d->GetToc();
    if (t < s) s = t;
    if (t > e) e = t;
  }
  return {s, e};
}

void Ephemeris::AppendHeaderComment(std::string_view text) { HeaderData.Comments.push_back(Sprintf("%-60s", text)); }

bool Ephemeris::ContainsPRN(const PRN& prn) const {
  // PRNList is sorted by the order key (SetPRNList): look at the run of equal keys only.
  const int key = prn.Order();
  auto it = std::lower_bound(PRNList.begin(), PRNList.end(), key, [](const PRN& p, int k) { return p.Order() < k; });
  for (; it != PRNList.end() && it->Order() == key; ++it) {
    if (it->Equal(prn)) return true;
  }
  return false;
}

bool Ephemeris::MayHaveHealthyOrbit(const PRN& prn) const {
  const auto it = SatIndex.find(prn);  // never inserts: the index is shared by readers
  return ContainsPRN(prn) && (it == SatIndex.end() || it->second.AnyHealthy);
}

void Ephemeris::ReplaceHeader(const std::vector<std::string>& lines, std::string_view label) {
  std::vector<std::string> out;
  bool inserted = false;
  for (auto& l : Header) {
    if (HeaderLabel(l).starts_with(label)) {
      if (!inserted) {
        out.insert(out.end(), lines.begin(), lines.end());
        inserted = true;
      }
      continue;
    }
    out.push_back(std::move(l));
  }
  Header = std::move(out);
}

}  // namespace kavro::rinex
