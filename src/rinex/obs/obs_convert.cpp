/*
 * Converts the observation code lists of a RINEX observation header between versions 2 and 3 and
 * moves each epoch's values to match. VersionConverter::Make picks ConvObsTypes3to2w,
 * ConvObsTypes2to2w or ConvObsTypes2to3w. Each returns, per system, the new code list, a CodeIndex
 * that gives for each new code the position of its value in the old list, and a report; list and
 * index are then sorted together. Apply runs on every epoch before WarnLost, because Apply records
 * which unconverted values held data. ConvertHeader then writes the new lists and the report as
 * header comments, and ConvObsDVersion runs these steps in that order over a whole data set.
 */
#include "rinex/obs/obs_convert.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "common/debug.h"
#include "common/log.h"
#include "common/obscode.h"
#include "common/rinex_version.h"
#include "utils/codesort.h"

namespace kavro::rinex {

using common::ObsCode;
using common::ObsCodeTable;
using common::ObsTypes;
using common::SatSys;

namespace {

// True for any version text whose major number is 2, such as "2.11".
bool beginsWith2(std::string_view v) { return RinexVersion::Of(v).Major == 2; }

// Systems in the process-wide sort order, so that conversions repeat run after run.
template <class M>
std::vector<SatSys> systemsInOrder(const M& m) {
  std::vector<SatSys> out;
  for (const auto& kv : m) out.push_back(kv.first);
  // stable_sort keeps the map's own key order among systems of equal rank, so the order depends
  // only on the keys present.
  std::stable_sort(out.begin(), out.end(),
                   [](SatSys a, SatSys b) { return common::SatSysRank(a) < common::SatSysRank(b); });
  return out;
}

// Inverts text to code; when several texts name one code, emplace keeps the first one in the
// table's iteration order.
std::map<ObsCode, std::string> reverseTable(const ObsCodeTable& t) {
  std::map<ObsCode, std::string> r;
  for (const auto& [text, code] : t) r.emplace(code, text);
  return r;
}

const ObsCode* lookup(const ObsCodeTable* t, std::string_view text) {
  // A null table, as GetObsCodeTable returns for an unsupported system or version, simply finds
  // nothing.
  if (t == nullptr) return nullptr;
  auto it = t->find(text);
  return it == t->end() ? nullptr : &it->second;
}

// An unlisted version text yields no systems, which leaves ConvObsTypes2to3w with n = 0 and
// returns empty lists without an error.
std::vector<SatSys> systemsOfRinex2(std::string_view src) {
  static const std::vector<std::string_view> early = {"2", "2.00", "2.1", "2.10", "2.11"};
  if (std::find(early.begin(), early.end(), src) != early.end()) {
    return {SatSys('G'), SatSys('R'), SatSys('E'), SatSys('S')};
  }
  if (src == "2.12") return {SatSys('G'), SatSys('R'), SatSys('E'), SatSys('J'), SatSys('S'), SatSys('C')};
  return {};
}

template <class T>
std::vector<T> permute(const std::vector<T>& v, const std::vector<int>& perm) {
  std::vector<T> out;
  out.reserve(perm.size());
  // out[j] = v[perm[j]]: for example v = {a,b,c} with perm = {2,0,1} gives {c,a,b}. Each perm
  // entry must be a valid index of v.
  for (int p : perm) out.push_back(v[static_cast<size_t>(p)]);
  return out;
}

}  // namespace

// ---- reports ----

void codeConvRes3to2::Sort() { ObsCodesStr = utils::SortObsCodesStrArgsorted(ObsCodesStr).first; }

std::vector<std::string> codeConvRes3to2::ToString() const {
  // One heading row of system names, then one row per version 2 text showing, for each system, the
  // code it came from, or " - " when that system has none.
  auto systems = systemsInOrder(CodeMap);
  std::string head;
  for (SatSys s : systems) head += Sprintf(" %5s", s.To3ChStr());
  std::vector<std::string> lines{Sprintf("%4s %s", "", head)};
  for (size_t j = 0; j < ObsCodesStr.size(); ++j) {
    const auto& t = ObsCodesStr[j];
    std::string cells;
    for (SatSys s : systems) {
      const auto& m = CodeMap.at(s);
      auto it = m.find(t);
      cells += Sprintf(" %5s", it == m.end() ? std::string(" - ") : it->second);
    }
    lines.push_back(Sprintf("%3d: %s -> %3s", j, cells, t));
  }
  return lines;
}

void CodeConvRes2to3::Sort() {
  // The permutation is taken from the original codes of the first system in the map and applied to
  // every system of the same length, since a RINEX 2 file shares one list; a list of another
  // length stays unsorted.
  if (Pairs.empty()) return;
  std::vector<std::string> orgs;
  for (const auto& p : Pairs.begin()->second) orgs.push_back(p.Org);
  auto perm = utils::SortObsCodesStrArgsorted(orgs).second;
  for (auto& [sys, l] : Pairs) {
    if (l.size() == perm.size()) l = permute(l, perm);
  }
}

std::vector<std::string> CodeConvRes2to3::ToString() const {
  auto systems = systemsInOrder(Pairs);
  std::string head(11, ' ');
  for (SatSys s : systems) head += Sprintf(" %5s", s.To3ChStr());
  std::vector<std::string> lines{head};
  if (systems.empty()) return lines;
  // Rows follow the first system's pairs; each other system shows its k-th new code, or " - " past
  // the end of its list.
  const auto& first = Pairs.at(systems.front());
  for (size_t k = 0; k < first.size(); ++k) {
    std::string line = Sprintf("%3d: %3s ->", k, first[k].Org);
    for (SatSys s : systems) {
      const auto& l = Pairs.at(s);
      line += Sprintf(" %5s", k < l.size() ? l[k].New : std::string(" - "));
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

// ---- code lists ----

std::pair<ObsTypes, CodeIndex> SortObsTypes2(const ObsTypes& types, const CodeIndex& index) {
  // Each system's codes are sorted by their text, and its index is reordered with the same
  // permutation so that entry j still gives the old position of code j; an index of another length
  // is copied unsorted.
  ObsTypes outT;
  CodeIndex outI = index;
  for (const auto& [sys, codes] : types) {
    std::vector<std::string> texts;
    for (const auto& c : codes) texts.emplace_back(c.Str.View());
    auto perm = utils::SortObsCodesStrArgsorted(texts).second;
    outT[sys] = permute(codes, perm);
    if (auto it = index.find(sys); it != index.end() && it->second.size() == codes.size()) {
      outI[sys] = permute(it->second, perm);
    }
  }
  return {std::move(outT), std::move(outI)};
}

std::pair<ObsTypes, CodeIndex> SortObsTypes3(const ObsTypes& types, const CodeIndex& index) {
  // Works like SortObsTypes2, but orders by the codes themselves rather than by their text.
  ObsTypes outT;
  CodeIndex outI = index;
  for (const auto& [sys, codes] : types) {
    auto [sorted, perm] = utils::SortObsCodesArgsorted(codes);
    outT[sys] = std::move(sorted);
    if (auto it = index.find(sys); it != index.end() && it->second.size() == codes.size()) {
      outI[sys] = permute(it->second, perm);
    }
  }
  return {std::move(outT), std::move(outI)};
}

std::tuple<ObsTypes, CodeIndex, std::unique_ptr<codeConvRes3to2>> ConvObsTypes3to2w(const ObsTypes& old,
                                                                                    std::string_view ver) {
  // Two passes. The first collects, in system order, each version 3 code that the target table
  // names, keeping one entry per version 2 text. The second finds, per system, the old position of
  // each collected text's code. Every system then gets the same shared list.
  auto rep = std::make_unique<codeConvRes3to2>();
  std::vector<ObsCode> src;
  const auto systems = systemsInOrder(old);
  for (SatSys s : systems) {
    const ObsCodeTable* t = common::GetObsCodeTable(s, ver);
    if (t == nullptr) {
      logger::Warnf("conversion of sys=%v from RINEX3 to ver='%s' is not supported.\n", s, ver);
      continue;
    }
    auto rev = reverseTable(*t);
    for (const auto& c : old.at(s)) {
      auto it = rev.find(c);
      // A code with no text in the target table is dropped here; Make's carried map then flags its
      // values as lost if they hold data.
      if (it == rev.end()) continue;
      rep->CodeMap[s][it->second] = c.Str.String();
      // The first system to reach a text fixes the ObsCode kept for it; src and ObsCodesStr grow
      // together, which the shared list at the end relies on.
      if (std::find(rep->ObsCodesStr.begin(), rep->ObsCodesStr.end(), it->second) == rep->ObsCodesStr.end()) {
        rep->ObsCodesStr.push_back(it->second);
        src.push_back(c);
      }
    }
  }
  CodeIndex index;
  for (SatSys s : systems) {
    const ObsCodeTable* t = common::GetObsCodeTable(s, ver);
    if (t == nullptr) {
      if (logger::g_verbose) logger::Infof("not supported conversion to sys='%v', ver='%s'.\n", s, ver);
      continue;
    }
    const auto& l = old.at(s);
    auto& ix = index[s];
    for (const auto& text : rep->ObsCodesStr) {
      int pos = -1;
      // The position stays -1 when this system's table lacks the text or its old list lacks the
      // code, for example a text found through one system that another system's table does not
      // name.
      if (const ObsCode* k = lookup(t, text)) {
        auto it = std::find(l.begin(), l.end(), *k);
        if (it != l.end()) pos = static_cast<int>(it - l.begin());
      }
      ix.push_back(pos);
    }
  }
  std::vector<ObsCode> shared;
  for (size_t j = 0; j < src.size(); ++j) {
    ObsCode c = src[j];
    c.Str = rep->ObsCodesStr[j];
    shared.push_back(c);
  }
  ObsTypes out;
  for (const auto& kv : index) out[kv.first] = shared;
  return {std::move(out), std::move(index), std::move(rep)};
}

std::tuple<ObsTypes, CodeIndex, std::unique_ptr<codeConvRes3to2>> ConvObsTypes2to2w(const ObsTypes& old,
                                                                                    std::string_view src,
                                                                                    std::string_view ver) {
  // Has the same shape as ConvObsTypes3to2w, but each old text is first read through the source
  // version's table and then named through the target's; a system without a target table is
  // skipped in both passes.
  auto rep = std::make_unique<codeConvRes3to2>();
  std::vector<ObsCode> newCodes;
  std::vector<SatSys> withTable;
  for (SatSys s : systemsInOrder(old)) {
    const ObsCodeTable* d = common::GetObsCodeTable(s, ver);
    if (d == nullptr) {
      logger::Warnf("conversion of sys=%v from RINEX ver='%s' to ver='%s' is not supported.\n", s, src, ver);
      continue;
    }
    // Creates an empty column so that a system with no convertible code still appears in the
    // report.
    rep->CodeMap[s];
    withTable.push_back(s);
    auto rev = reverseTable(*d);
    const ObsCodeTable* st = common::GetObsCodeTable(s, src);
    for (const auto& c : old.at(s)) {
      const ObsCode* k = lookup(st, c.Str.View());
      if (k == nullptr) continue;
      auto it = rev.find(*k);
      if (it == rev.end()) continue;
      rep->CodeMap[s][it->second] = c.Str.String();
      if (std::find(rep->ObsCodesStr.begin(), rep->ObsCodesStr.end(), it->second) == rep->ObsCodesStr.end()) {
        rep->ObsCodesStr.push_back(it->second);
        ObsCode n = c;
        n.Str = it->second;
        newCodes.push_back(n);
      }
    }
  }
  CodeIndex index;
  for (SatSys s : withTable) {
    const ObsCodeTable* d = common::GetObsCodeTable(s, ver);
    const ObsCodeTable* st = common::GetObsCodeTable(s, src);
    const auto& l = old.at(s);
    auto& ix = index[s];
    for (const auto& nc : newCodes) {
      int pos = -1;
      const ObsCode* want = lookup(d, nc.Str.View());
      // Matching compares codes rather than texts, so an old text spelled differently from the
      // target text still finds its position.
      for (size_t i = 0; want != nullptr && i < l.size(); ++i) {
        const ObsCode* have = lookup(st, l[i].Str.View());
        if (have != nullptr && *have == *want) {
          pos = static_cast<int>(i);
          break;
        }
      }
      ix.push_back(pos);
    }
  }
  ObsTypes out;
  for (const auto& kv : index) out[kv.first] = newCodes;
  return {std::move(out), std::move(index), std::move(rep)};
}

Result<std::tuple<ObsTypes, CodeIndex, std::unique_ptr<CodeConvRes2to3>>> ConvObsTypes2to3w(const ObsTypes& old,
                                                                                            std::string_view src) {
  auto fail = [](const Error& e) { return Fail(Errorf("error found in ConvObsTypes2To3: %v", e)); };
  // Only version 2 sources are accepted, and every error is wrapped with the function name.
  if (!beginsWith2(src)) return fail(Errorf("%snot supported version, ver='%s'", common::MsgHeader(), src));
  const auto systems = systemsOfRinex2(src);
  if (old.empty()) return fail(Errorf("%sno obsTypes passed", common::MsgHeader()));
  // Every system of a RINEX 2 file shares one list; take its length from the first system that
  // has one, so a file without GPS keeps its codes too.
  size_t n = 0;
  for (SatSys s : systems) {
    if (auto it = old.find(s); it != old.end()) {
      n = it->second.size();
      break;
    }
  }
  ObsTypes out;
  CodeIndex index;
  auto rep = std::make_unique<CodeConvRes2to3>();
  // Walks code position i across all systems. A code that the source table does not know for a
  // system is left out of that system's list and index, but it is still shown as " - " in the
  // report.
  for (size_t i = 0; i < n; ++i) {
    for (SatSys s : systems) {
      auto it = old.find(s);
      if (it == old.end() || i >= it->second.size()) continue;
      std::string o = it->second[i].Str.String();
      if (const ObsCode* k = lookup(common::GetObsCodeTable(s, src), o)) {
        out[s].push_back(*k);
        // The index holds the old position itself, so i names where the value sits in each epoch's
        // data.
        index[s].push_back(static_cast<int>(i));
        rep->Pairs[s].push_back({o, k->Str.String()});
      } else {
        rep->Pairs[s].push_back({o, " - "});
      }
    }
  }
  return std::tuple{std::move(out), std::move(index), std::move(rep)};
}

// ---- data set ----

Result<std::unique_ptr<VersionConverter>> VersionConverter::Make(const RinexObsHeader& hdr, std::string_view ver) {
  // The source header's lists are kept for WarnLost. Equal version texts return here with rep_
  // null, so Apply and ConvertHeader leave the data and the lists as they are.
  std::unique_ptr<VersionConverter> c(new VersionConverter);
  c->src_ = hdr.Version;
  c->ver_ = std::string(ver);
  c->old_ = hdr.ObsTypes;
  const std::string& src = c->src_;
  if (ver == src) return c;
  ObsTypes& types = c->types_;
  CodeIndex& index = c->index_;
  std::unique_ptr<CodeConvResult>& rep = c->rep_;
  const RinexVersion from = RinexVersion::Of(src), to = RinexVersion::Of(ver);
  // The tests run in this order: 3 to 2, then 2 to 2, then 2 to 3; any other pair involving a
  // version below 3 fails, and 3 to 3 or higher returns with rep_ null.
  if (from >= RinexVersion{3, 0} && beginsWith2(ver)) {
    auto [t, i, r] = ConvObsTypes3to2w(hdr.ObsTypes, ver);
    types = std::move(t), index = std::move(i), rep = std::move(r);
  } else if (beginsWith2(src) && beginsWith2(ver)) {
    auto [t, i, r] = ConvObsTypes2to2w(hdr.ObsTypes, src, ver);
    types = std::move(t), index = std::move(i), rep = std::move(r);
  } else if (beginsWith2(src) && to >= RinexVersion{3, 0}) {
    auto res = ConvObsTypes2to3w(hdr.ObsTypes, src);
    if (!res) return Fail(res.error());
    auto& [t, i, r] = *res;
    types = std::move(t), index = std::move(i), rep = std::move(r);
  } else if (from < RinexVersion{3, 0} || to < RinexVersion{3, 0}) {
    return Fail(Errorf("conversion from ver='%s' to ver='%s' is not supported", src, ver));
  } else {
    return c;
  }

  if (logger::g_debug) {
    for (const auto& [sys, codes] : types) logger::Debugf("obstypes: sys=%v, codes=%+v\n", sys, codes);
    for (const auto& [sys, ix] : index) logger::Debugf("codeIndex: sys=%v, index=%+v\n", sys, ix);
  }
  // List and index are sorted together so that code j of types still matches index entry j; the
  // report is sorted on its own.
  std::tie(types, index) = beginsWith2(ver) ? SortObsTypes2(types, index) : SortObsTypes3(types, index);
  rep->Sort();

  // Per system, the old code positions that the new list takes; a value anywhere else has no
  // counterpart in the target version and is lost, which is told once per system by WarnLost.
  for (const auto& [sys, ix] : index) {
    auto old = hdr.ObsTypes.find(sys);
    const size_t n = old == hdr.ObsTypes.end() ? 0 : old->second.size();
    auto& cr = c->carried_[sys];
    // carried_[sys][k] is 1 when old position k feeds some new code. For example, an old list of 5
    // codes with index {3,-1,0} gives {1,0,0,1,0}.
    cr.assign(n, 0);
    for (int p : ix) {
      if (p >= 0 && static_cast<size_t>(p) < n) cr[static_cast<size_t>(p)] = 1;
    }
    // lost_ starts all 0 and is only filled by Apply.
    c->lost_[sys].assign(n, 0);
  }
  return c;
}

void VersionConverter::Apply(ObsData& ep) {
  // Satellites are compacted in place, keeping their order. A satellite is dropped when its system
  // has no index (keep does not advance) or when its NewIndex call returns 0.
  if (!rep_) return;
  size_t keep = 0;
  for (size_t i = 0; i < ep.Satobss.size(); ++i) {
    SatObs& s = ep.Satobss[i];
    auto it = index_.find(s.Satsys());
    if (it == index_.end()) continue;
    const auto& c = carried_[s.Satsys()];
    auto& l = lost_[s.Satsys()];
    const auto d = s.Data();
    // The loop is bounded by both lengths, so values beyond the header's old list are never
    // flagged.
    for (size_t k = 0; k < d.size() && k < c.size(); ++k) {
      // A value is lost only when it holds data (not NaN) at a position that no new code takes.
      if (!c[k] && !std::isnan(d[k])) l[k] = 1;
    }
    // A satellite none of whose values converts would be written as a blank line.
    if (s.NewIndex(it->second) == 0) continue;
    // The element moves down only once keep lags i, which avoids moving a satellite onto itself.
    if (keep != i) ep.Satobss[keep] = std::move(s);
    ++keep;
  }
  ep.Satobss.resize(keep);
  ep.NumSat = static_cast<int>(keep);
}

void VersionConverter::WarnLost() const {
  // Issues at most one warning per system, in rank order, naming every old code flagged in any
  // epoch; a system whose values all carried over prints nothing.
  for (SatSys sys : systemsInOrder(lost_)) {
    const auto& l = lost_.at(sys);
    const auto& codes = old_.at(sys);
    std::string names;
    for (size_t k = 0; k < l.size(); ++k) {
      if (!l[k]) continue;
      if (!names.empty()) names += ' ';
      names += codes[k].Str.View();
    }
    if (!names.empty()) {
      logger::Warnf("conversion of sys=%v to ver='%s': no counterpart for %s; their values are not written\n", sys,
                    ver_, names);
    }
  }
}

void VersionConverter::ConvertHeader(RinexObsHeader& hdr) const {
  // Version is always set, but the lists and comments change only when a conversion built a
  // report; the report rows follow the two fixed comment lines.
  hdr.Version = ver_;
  if (!rep_) return;
  hdr.ObsTypes = types_;
  hdr.Comments.push_back(Sprintf("converted version: '%s' -> '%s'", src_, ver_));
  hdr.Comments.push_back("obsCodes were converted as follows:");
  for (auto& l : rep_->ToString()) hdr.Comments.push_back(std::move(l));
}

Result<std::unique_ptr<CodeConvResult>> ConvObsDVersion(ObsD& obs, std::string_view ver) {
  // The data is converted before the header, because Make captured the unconverted lists and Apply
  // and WarnLost read them.
  auto c = VersionConverter::Make(obs.HeaderData, ver);
  if (!c) return Fail(c.error());
  VersionConverter& conv = **c;
  for (auto& ep : obs.Data) conv.Apply(ep);
  conv.WarnLost();
  conv.ConvertHeader(obs.HeaderData);
  return conv.TakeReport();
}

}  // namespace kavro::rinex
