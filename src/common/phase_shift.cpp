/*
 * Looks up and lists carrier-phase shifts kept in two maps, one keyed by system and one by
 * satellite. ShiftValue prefers a satellite's own entry over its system's.
 * getSatelliteSpecificShifts gathers satellite entries that differ from their system's value into
 * groups sharing system, code and value. ToHeaderRINEX prints the system lines first and then one
 * line group per satellite group.
 */
#include "common/phase_shift.h"

#include <algorithm>

#include "common/message_format.h"

namespace kavro::common {

// The satellite's own value is checked first, so it overrides its system's value for the same
// code.
std::pair<double, bool> PhaseShifts::ShiftValue(const PRN& prn, const ObsCode& code) const {
  if (auto p = PRNShifts.find(prn); p != PRNShifts.end()) {
    if (auto c = p->second.find(code); c != p->second.end()) return {c->second, true};
  }
  if (auto s = SysShifts.find(prn.Sys); s != SysShifts.end()) {
    if (auto c = s->second.find(code); c != s->second.end()) return {c->second, true};
  }
  return {0, false};
}

std::vector<satSpecificPhaseShift> PhaseShifts::getSatelliteSpecificShifts() const {
  // Works on a copy: each entry is erased once it has been placed, so each satellite entry lands
  // in at most one group.
  auto rest = PRNShifts;
  std::vector<satSpecificPhaseShift> groups;
  for (auto& [prn, codes] : rest) {
    for (auto it = codes.begin(); it != codes.end();) {
      const ObsCode code = it->first;
      const double v = it->second;
      it = codes.erase(it);
      if (auto s = SysShifts.find(prn.Sys); s != SysShifts.end()) {
        // An entry equal to its system's value is dropped; it has already been erased above.
        if (auto c = s->second.find(code); c != s->second.end() && c->second == v) continue;
      }
      satSpecificPhaseShift g{prn.Sys, code, {prn}, v};
      for (auto& [other, ocodes] : rest) {
        // Only other satellites of the same system join a group; their matching entries are erased
        // so the outer loop does not start a second group from them.
        if (other.Sys != prn.Sys || other.Equal(prn)) continue;
        if (auto c = ocodes.find(code); c != ocodes.end() && c->second == v) {
          g.PRNs.push_back(other);
          ocodes.erase(c);
        }
      }
      std::stable_sort(g.PRNs.begin(), g.PRNs.end(), [](const PRN& a, const PRN& b) { return a.Order() < b.Order(); });
      groups.push_back(std::move(g));
    }
  }
  // Groups are ordered by system rank, then code order, then their first satellite, so the output
  // is the same on every run.
  std::stable_sort(groups.begin(), groups.end(), [](const satSpecificPhaseShift& a, const satSpecificPhaseShift& b) {
    if (SatSysRank(a.sys) != SatSysRank(b.sys)) return SatSysRank(a.sys) < SatSysRank(b.sys);
    if (a.code.Order() != b.code.Order()) return a.code.Order() < b.code.Order();
    return a.PRNs.front().Order() < b.PRNs.front().Order();
  });
  return groups;
}

std::vector<std::string> PhaseShifts::ToHeaderRINEX() const {
  std::vector<std::string> lines;
  std::vector<SatSys> systems;
  for (const auto& kv : SysShifts) systems.push_back(kv.first);
  std::stable_sort(systems.begin(), systems.end(), [](SatSys a, SatSys b) { return SatSysRank(a) < SatSysRank(b); });
  for (SatSys s : systems) {
    // Codes of one system in code order so the listing is the same on every run.
    std::vector<std::pair<ObsCode, double>> codes(SysShifts.at(s).begin(), SysShifts.at(s).end());
    std::stable_sort(codes.begin(), codes.end(),
                     [](const auto& a, const auto& b) { return a.first.Order() < b.first.Order(); });
    // For example, G, L1C and 0.25 print as "G L1C  0.25000", which is 14 columns.
    for (const auto& [code, v] : codes) lines.push_back(Sprintf("%1s %3s %8.5f", s, code.Str, v));
  }
  for (const auto& g : getSatelliteSpecificShifts()) {
    // The count takes four more columns, making 18 in all, which is why continuation lines start
    // with 18 blanks so their satellites line up.
    std::string line = Sprintf("%1s %3s %8.5f", g.sys, g.code.Str, g.value) + Sprintf("  %02d", g.PRNs.size());
    for (size_t i = 0; i < g.PRNs.size(); ++i) {
      // After every ten satellites the line is closed and a new one starts.
      if (i > 0 && i % 10 == 0) {
        lines.push_back(std::move(line));
        line = std::string(18, ' ');
      }
      line += Sprintf(" %3s", g.PRNs[i].String());
    }
    // Only a line holding fewer than ten satellites is filled to the full body width.
    if (g.PRNs.size() % 10 != 0) line.resize(60, ' ');
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace kavro::common
