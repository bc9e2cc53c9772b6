/*
 * Implements the in-memory observation records and the queries over a whole data set. A SatObs
 * points into a reference-counted ObsBlock at a byte offset. Records of one epoch can share a
 * block whose cap is 0, so appending to such a record first moves it into a block of its own;
 * copies and re-lays do the same. PackAlone rebuilds one epoch onto a fresh block that holds one
 * reference per record. ObsD's queries walk every epoch's records and match value positions to the
 * header's code list of each system.
 */
#include "rinex/obs/obs_data.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_map>

#include "common/log.h"
#include "utils/timeutil.h"

// Aborts whether or not NDEBUG is defined, unlike assert.
#define KAVRO_OBS_ASSERT(c) \
  do {                      \
    if (!(c)) std::abort(); \
  } while (0)

namespace kavro::rinex {

using common::PRN;
using common::SatSys;

// Takes raw memory for the header plus payload and placement-constructs the header at its start,
// so the payload begins kHeader bytes in and refs starts at 1.
ObsBlock* ObsBlock::Allocate(size_t bytes, uint32_t cap) {
  void* mem = ::operator new(kHeader + bytes);
  auto* b = new (mem) ObsBlock;
  b->cap = cap;
  return b;
}

// Leaves b->refs unchanged: the caller must already count this record, as PackAlone does by
// storing the record count.
SatObs::SatObs(const common::PRN& prn, common::SatSys sys, ObsBlock* b, uint32_t off, uint16_t n)
    : sys_(sys.Char()), num_(static_cast<int16_t>(prn.Num)), n_(n), off_(off), blk_(b) {}

common::PRN SatObs::PRN() const {
  common::PRN p;
  p.Sys = common::SatSys(sys_);
  p.Num = num_;
  if (num_ >= 0 && num_ < 100) {
    const char s[3] = {sys_, static_cast<char>('0' + num_ / 10), static_cast<char>('0' + num_ % 10)};
    p.Str = std::string_view(s, 3);
  } else {
    p.Str = Sprintf("%s%02d", p.Sys, num_);
  }
  return p;
}

void SatObs::release() {
  // fetch_sub returns the count before the decrement, so 1 means this record held the last
  // reference; the block is destroyed and then freed with the raw delete that matches Allocate.
  if (blk_ && blk_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    blk_->~ObsBlock();
    ::operator delete(blk_);
  }
  blk_ = nullptr;
}

// A copy never shares the source's block: it gets a block of its own sized to the values. An empty
// source leaves the copy with no block.
SatObs::SatObs(const SatObs& o) : sys_(o.sys_), num_(o.num_) {
  if (o.n_) {
    grow(o.n_);
    n_ = o.n_;
    std::memcpy(vals(), o.vals(), n_ * sizeof(double));
    std::memcpy(flags(), o.flags(), n_);
  }
}

SatObs& SatObs::operator=(const SatObs& o) {
  if (this != &o) {
    // Copy then move, so if the copy fails, *this is left unchanged.
    SatObs tmp(o);
    *this = std::move(tmp);
  }
  return *this;
}

// The source is left empty and without a block, so its destructor releases nothing.
SatObs::SatObs(SatObs&& o) noexcept : sys_(o.sys_), num_(o.num_), n_(o.n_), off_(o.off_), blk_(o.blk_) {
  o.blk_ = nullptr;
  o.n_ = 0;
  o.off_ = 0;
}

SatObs& SatObs::operator=(SatObs&& o) noexcept {
  if (this != &o) {
    release();
    sys_ = o.sys_;
    num_ = o.num_;
    n_ = o.n_;
    off_ = o.off_;
    blk_ = o.blk_;
    o.blk_ = nullptr;
    o.n_ = 0;
    o.off_ = 0;
  }
  return *this;
}

// Moves the values into a block of its own with room for cap values.
void SatObs::grow(size_t cap) {
  // The count n_ is a uint16_t, so asking for more than 0xffff values aborts.
  KAVRO_OBS_ASSERT(cap <= 0xffff);
  ObsBlock* nb = ObsBlock::Allocate(cap * (sizeof(double) + 1), static_cast<uint32_t>(cap));
  nb->flagsBase = static_cast<uint32_t>(cap * sizeof(double));
  auto* nv = reinterpret_cast<double*>(nb->Bytes());
  auto* nf = reinterpret_cast<uint8_t*>(nb->Bytes() + cap * sizeof(double));
  if (n_) {
    std::memcpy(nv, vals(), n_ * sizeof(double));
    std::memcpy(nf, flags(), n_);
  }
  // n_ is saved and restored around release(), which drops this record's reference to the old
  // block.
  uint16_t n = n_;
  release();
  blk_ = nb;
  off_ = 0;
  n_ = n;
}

void PackAlone(ObsData& ep) {
  if (ep.Satobss.empty()) return;
  size_t total = 0;
  for (const SatObs& s : ep.Satobss) total += s.size();
  // At least one value's room is allocated even when every record is empty. Because cap is 0, a
  // later AddVal on any record moves it out first.
  ObsBlock* b = ObsBlock::Allocate(std::max<size_t>(total, 1) * (sizeof(double) + 1), 0);
  b->flagsBase = static_cast<uint32_t>(total * sizeof(double));
  auto* vals = reinterpret_cast<double*>(b->Bytes());
  auto* flags = reinterpret_cast<uint8_t*>(b->Bytes() + b->flagsBase);
  // Every record takes one reference of the block, an empty one too.
  b->refs.store(static_cast<uint32_t>(ep.Satobss.size()), std::memory_order_relaxed);
  size_t at = 0;
  // Each record's values are copied before it is reassigned, because the move-assignment releases
  // the block they were read from.
  for (SatObs& s : ep.Satobss) {
    const size_t n = s.size();
    if (n > 0) {
      std::memcpy(vals + at, s.Data().data(), n * sizeof(double));
      std::memcpy(flags + at, s.FlagBytes().data(), n);
    }
    common::PRN prn;
    prn.Num = s.Num();
    s = SatObs(prn, s.Satsys(), b, static_cast<uint32_t>(at * sizeof(double)), static_cast<uint16_t>(n));
    at += n;
  }
}

void SatObs::Reserve(size_t n) {
  if (n > capacity()) grow(n);
}

void SatObs::AddVal(double v, char lli, char ss) {
  // Capacity grows to 8 while there are fewer than 4 values, then doubles. For example, a full
  // record of 8 values moves to room for 16.
  if (!blk_ || blk_->cap == 0 || n_ == blk_->cap) grow(n_ < 4 ? 8 : static_cast<size_t>(n_) * 2);
  vals()[n_] = v;
  flags()[n_] = static_cast<uint8_t>(encode(lli) | (encode(ss) << 4));
  ++n_;
}

void SatObs::SetVal(size_t i, double v, char lli, char ss) {
  if (i >= n_) return;
  vals()[i] = v;
  flags()[i] = static_cast<uint8_t>(encode(lli) | (encode(ss) << 4));
}

std::tuple<double, char, char> SatObs::Val(size_t i) const {
  if (i >= n_) return {0.0, 0, 0};
  return {vals()[i], LLI(i), SS(i)};
}

// Example: values [a, b, c] with idx {2, -1, 0} become [c, NaN, a], and the call returns 2 when a
// and c are numbers. An empty idx leaves an empty record with no block.
int SatObs::NewIndex(std::span<const int> idx) {
  SatObs n;
  n.sys_ = sys_;
  n.num_ = num_;
  n.Reserve(idx.size());
  n.n_ = static_cast<uint16_t>(idx.size());
  double* nv = n.vals();
  uint8_t* nf = n.flags();
  const double* ov = vals();
  const uint8_t* of = flags();
  int count = 0;
  // Flag bytes move as they are: both flags of a value share the byte and keep their meaning.
  // A position past the end reads as Val gives it: 0 with no flags.
  for (size_t j = 0; j < idx.size(); ++j) {
    const int k = idx[j];
    if (k < 0) {
      nv[j] = common::NaNValue();
      nf[j] = 0;
      continue;
    }
    const auto ku = static_cast<size_t>(k);
    nv[j] = ku < n_ ? ov[ku] : 0.0;
    nf[j] = ku < n_ ? of[ku] : 0;
    if (!std::isnan(nv[j])) ++count;
  }
  *this = std::move(n);
  return count;
}

ObsData::ObsData() : ClkOffset(common::NaNValue()) {}

// The record returned is a copy with its own block, not a view into the epoch.
std::pair<bool, SatObs> ObsData::GetSatObs(const PRN& prn) const {
  for (const auto& s : Satobss)
    if (s.Satsys() == prn.Sys && s.Num() == prn.Num) return {true, s};
  return {false, SatObs()};
}

std::pair<size_t, bool> SatellitesSeen::Insert(const SatObs& s) {
  const auto letter = static_cast<unsigned char>(s.Satsys().Char());
  const int num = s.Num();
  int32_t* slot;
  // The table of 128×128 slots is allocated at the first small key. A slot of -1 means unseen;
  // otherwise it holds the position in list_.
  if (letter < 128 && num >= 0 && num < 128) {
    if (small_.empty()) small_.assign(128 * 128, -1);
    slot = &small_[static_cast<size_t>(letter) * 128 + static_cast<size_t>(num)];
  } else {
    slot = &other_.try_emplace(s.Key(), -1).first->second;
  }
  if (*slot >= 0) return {static_cast<size_t>(*slot), false};
  *slot = static_cast<int32_t>(list_.size());
  list_.push_back(s.PRN());
  return {list_.size() - 1, true};
}

std::vector<PRN> ObsD::GetPRNList() const {
  SatellitesSeen seen;
  for (const auto& ep : Data) {
    for (const auto& s : ep.Satobss) seen.Insert(s);
  }
  std::vector<PRN> list = seen.List();
  // Sorting is stable, so satellites of equal Order keep the order in which they were first met.
  std::stable_sort(list.begin(), list.end(), [](const PRN& a, const PRN& b) { return a.Order() < b.Order(); });
  return list;
}

std::pair<Time, Time> ObsD::GetTimeWindow() const {
  if (Data.empty()) return {Time(), Time()};
  return {Data.front().TT, Data.back().TT};
}

int ObsD::GetNumObs() const {
  int n = 0;
  // Sums the NumSat fields, not the sizes of Satobss.
  for (const auto& ep : Data) n += ep.NumSat;
  return n;
}

namespace {

// Adds the values present in d to the counts of their codes, position by position.
void countPresent(std::map<common::ObsCode, int>& counts, std::span<const double> d,
                  const std::vector<common::ObsCode>& codes) {
  // Stops at the shorter of the values and the codes.
  for (size_t k = 0; k < d.size() && k < codes.size(); ++k)
    if (!std::isnan(d[k])) ++counts[codes[k]];
}

}  // namespace

common::ObsCounts ObsD::CountObsForEachSat() const {
  common::ObsCounts out;
  const auto& types = HeaderData.ObsTypes;
  // Seeds each satellite with 0 for each code of its system, so codes never observed still appear.
  // A satellite of a system missing from the header gets an empty entry.
  for (const PRN& p : GetPRNList()) {
    auto& e = out[p];
    auto it = types.find(p.Sys);
    if (it != types.end())
      for (const auto& c : it->second) e[c] = 0;
  }
  for (const auto& ep : Data) {
    for (const auto& s : ep.Satobss) {
      auto it = types.find(s.Satsys());
      if (it == types.end()) continue;
      countPresent(out[s.PRN()], s.Data(), it->second);
    }
  }
  return out;
}

common::ObsCounts ObsD::CountObsCounts() const {
  common::ObsCounts out;
  const auto& types = HeaderData.ObsTypes;
  for (const auto& ep : Data) {
    for (const auto& s : ep.Satobss) {
      // The entry is created before the system lookup, so satellites of unknown systems still
      // appear, with no codes.
      auto& e = out[s.PRN()];
      auto it = types.find(s.Satsys());
      if (it == types.end()) continue;
      countPresent(e, s.Data(), it->second);
    }
  }
  return out;
}

common::ObsCounts ObsD::CountObsCountsWithNewObsTypes(const common::ObsTypes& newTypes,
                                                      const std::map<SatSys, std::vector<int>>& idx) const {
  common::ObsCounts out;
  static const std::vector<int> kNone;
  for (const auto& ep : Data) {
    for (const auto& s : ep.Satobss) {
      SatObs w = s;
      auto ii = idx.find(s.Satsys());
      // A system with no index list re-lays to an empty record. Records with no value left after
      // the re-lay get no entry at all.
      if (w.NewIndex(ii == idx.end() ? kNone : ii->second) == 0) continue;
      auto& e = out[s.PRN()];
      auto it = newTypes.find(s.Satsys());
      if (it == newTypes.end()) continue;
      countPresent(e, w.Data(), it->second);
    }
  }
  return out;
}

double ObsD::GuessIntervalByNumData() const {
  if (Data.size() < 2) return 0;
  std::map<int64_t, int> counts;
  // Spacings are keyed in whole nanoseconds, so equal intervals fall into one key exactly.
  for (size_t i = 1; i < Data.size(); ++i) ++counts[Data[i].TT.Sub(Data[i - 1].TT).Nanoseconds()];
  return MostFrequentSpacing(counts);
}

double MostFrequentSpacing(const std::map<int64_t, int>& counts) {
  int64_t best = 0;
  int bestN = -1;
  for (const auto& [dt, n] : counts) {
    if (logger::g_debug) logger::Debugf("GuessIntervalByNumData: dt=%v, num=%d\n", Duration(dt), n);
    // The map iterates keys in ascending order and only a strictly larger count replaces the best.
    // Example: 1 s and 30 s both counted 5 times give 1 s.
    if (n > bestN) {
      best = dt;
      bestN = n;
    }
  }
  // Whole seconds and the remainder are converted separately before rounding to milliseconds. For
  // example, 999999999 ns becomes 1.0.
  double sec = static_cast<double>(best / 1000000000) + static_cast<double>(best % 1000000000) / 1e9;
  return std::round(sec * 1000) / 1000;
}

void ObsD::ModifyTimeFirstObs(Time t) {
  for (const auto& ep : Data) {
    // Sets the first epoch that is not before t, by position. Nothing changes when no epoch
    // qualifies.
    if (!ep.TT.Before(t)) {
      HeaderData.TimeFirstObs.Time = ep.TT;
      return;
    }
  }
}

void ObsD::ModifyTimeLastObs(Time t) {
  // Scans from the end for the last epoch that is not after t.
  for (auto it = Data.rbegin(); it != Data.rend(); ++it) {
    if (!it->TT.After(t)) {
      HeaderData.SetTimeLastObs(it->TT);
      return;
    }
  }
}

Time SysTimeToGPST(Time t, SatSys sys) {
  if (sys == common::kSysBDS) return t.Add(kSecond * 14);
  if (sys == common::kSysGLO) return t.Add(kSecond * utils::GPSLeapSec(t));
  return t;
}

Time GPSTToSysTime(Time t, SatSys sys) {
  if (sys == common::kSysBDS) return t.Add(-kSecond * 14);
  if (sys == common::kSysGLO) {
    // Leap seconds are looked up at t and again at t − l1; the second lookup is used when the two
    // differ across a step. Example: l1 = 18 and GPSLeapSec(u) = 17 give t − 17 s.
    int l1 = utils::GPSLeapSec(t);
    Time u = t.Add(-kSecond * l1);
    int l2 = utils::GPSLeapSec(u);
    return l1 == l2 ? u : t.Add(-kSecond * l2);
  }
  return t;
}

double tt2fsec(Time t) {
  // Uses the civil seconds of the minute plus the nanoseconds; minutes and hours are dropped.
  Civil c = t.ToCivil();
  return c.sec + c.nsec * 1e-9;
}

}  // namespace kavro::rinex
