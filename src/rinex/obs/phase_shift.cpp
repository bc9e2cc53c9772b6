#include "rinex/obs/phase_shift.h"

#include <cmath>
#include <optional>
#include <vector>

#include "common/debug.h"
#include "common/log.h"
#include "common/obscode.h"
#include "common/rinex_version.h"
#include "common/small_input.h"
#include "common/number_parse.h"
#include "utils/gnss_parse.h"

namespace kavro::rinex {

namespace {

// The GLONASS FDMA channel numbers: -7 to +6 now, up to +13 in the earlier plan.
constexpr int kMinGloChannel = -7;
constexpr int kMaxGloChannel = 13;

constexpr size_t kMaxLine = 65536;

}  // namespace

Result<std::pair<std::string, std::map<std::string, double>>> parsePhaseShiftString(std::string_view item) {
  item = TrimSpace(item);
  size_t colon = item.find(':');
  if (colon == std::string_view::npos) return Fail(Errorf("no ':' in phase shift '%s'", item));
  std::string key(TrimSpace(item.substr(0, colon)));
  std::string_view entries = TrimSpace(item.substr(colon + 1));
  std::map<std::string, double> out;
  for (std::string_view raw : Split(entries, ',')) {
    std::string_view e = TrimSpace(raw);
    size_t blank = e.find_first_of(" \t");
    if (e.empty() || blank == std::string_view::npos) {
      logger::Warnf("skipped invalid phase shift: '%s' in '%s'\n", raw, entries);
      continue;
    }
    std::string_view code = TrimSpace(e.substr(0, blank));
    std::string_view valText = e.substr(blank + 1);
    auto v = ParseFloat(TrimSpace(valText));
    // An unreadable value is left out rather than taken as 0: as a satellite entry a 0 would
    // hide the system's shift for that satellite.
    if (!v || !std::isfinite(*v)) {
      logger::Warnf("ignored invalid phase shift value '%s'\n", valText);
      continue;
    }
    out[std::string(code)] = *v;
  }
  return std::pair{std::move(key), std::move(out)};
}

void appendPhaseShift(PhaseShiftRaw& raw, std::string_view item) {
  if (TrimSpace(item).empty()) return;
  auto r = parsePhaseShiftString(item);
  // A text that is neither a table nor a readable file (a mistyped path) must not pass for an
  // empty table.
  if (!r) {
    logger::Warnf("skipped invalid phase shift: %v\n", r.error());
    return;
  }
  auto& dst = raw[r->first];
  for (const auto& [code, v] : r->second) dst[code] = v;
}

Result<PhaseShiftRaw> readPhaseShiftFromString(std::string_view text) {
  PhaseShiftRaw raw;
  for (std::string_view item : Split(TrimSpace(text), ';')) appendPhaseShift(raw, item);
  return raw;
}

Result<PhaseShiftRaw> readPhaseShiftFromFile(std::string_view path) {
  auto content = common::ReadSmallFile(path);
  if (!content) {
    auto open = Errorf("%sfailed to open '%s', err='%w'", common::MsgHeader(), path, content.error());
    return Fail(Errorf("%sfailed to read phase shifts '%s': err='%w'", common::MsgHeader(), path, open));
  }
  PhaseShiftRaw raw;
  std::string_view rest = *content;
  for (int lineNo = 1; !rest.empty(); ++lineNo) {
    size_t nl = rest.find('\n');
    size_t withEnd = nl == std::string_view::npos ? rest.size() : nl + 1;
    if (withEnd > kMaxLine) {
      // An over-long line ends the reading, but not silently.
      logger::Warnf("%s:%d: line longer than %d bytes: the phase shifts from this line on are not read\n", path, lineNo,
                    kMaxLine);
      break;
    }
    std::string_view line = rest.substr(0, nl == std::string_view::npos ? rest.size() : nl);
    rest.remove_prefix(withEnd);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.starts_with("//")) continue;
    appendPhaseShift(raw, line);
  }
  return raw;
}

Result<PhaseShiftRaw> ReadPhaseShiftData(std::string_view table) {
  if (common::IsRegularFile(table)) return readPhaseShiftFromFile(table);
  return readPhaseShiftFromString(table);
}

common::PhaseShifts convPsRawToPhaseShifts(std::string_view version, const PhaseShiftRaw& raw) {
  static constexpr std::string_view kSystems = "CEGIJRS";
  common::PhaseShifts ps;
  const bool rinex2 = RinexVersion::Of(version) < RinexVersion{3, 0};
  for (const auto& [key, codes] : raw) {
    if (key.empty() || kSystems.find(key[0]) == std::string_view::npos) {
      logger::Warnf("skipped unknown satellite: '%s'\n", key);
      continue;
    }
    const common::SatSys sys(key[0]);
    auto prn = utils::Str2PRN(key);
    const common::ObsCodeTable* table = common::GetObsCodeTable(sys, version);
    for (const auto& [text, v] : codes) {
      if (table == nullptr) break;
      auto it = table->find(text);
      if (it == table->end()) continue;
      // RINEX 2 headers hold a code with the file's two-character text and the fields of the
      // one shared lookup; key the shift the same way, or no RINEX 2 value would ever match.
      common::ObsCode code = it->second;
      if (rinex2) code = common::ToObsCodeVer2(text, version).first;
      if (prn) {
        ps.PRNShifts[*prn][code] = v;
      } else {
        ps.SysShifts[sys][code] = v;
      }
    }
  }
  return ps;
}

Result<common::PhaseShifts> ReadPhaseShiftTable(std::string_view version, std::string_view table) {
  auto raw = ReadPhaseShiftData(table);
  if (!raw) return Fail(raw.error());
  return convPsRawToPhaseShifts(version, *raw);
}

PhaseShifter::PhaseShifter(common::PhaseShifts ps, common::ObsTypes types)
    : ps_(std::move(ps)), types_(std::move(types)) {}

void PhaseShifter::Apply(ObsData& ep) const {
  for (auto& s : ep.Satobss) {
    auto it = types_.find(s.Satsys());
    if (it == types_.end()) continue;
    const common::PRN prn = s.PRN();
    auto d = s.Data();
    for (size_t k = 0; k < d.size() && k < it->second.size(); ++k) {
      auto [v, found] = ps_.ShiftValue(prn, it->second[k]);
      if (found) d[k] += v;
    }
  }
}

Result<PhaseShifter> ShiftPhaseHeader(ObsD& obs, std::string_view table) {
  auto& hdr = obs.HeaderData;
  auto ps = ReadPhaseShiftTable(hdr.Version, table);
  if (!ps) {
    return Fail(Errorf("%sfailed to read phase shift data: d='%s', err=%w", common::MsgHeader(), table, ps.error()));
  }
  auto lines = ps->ToHeaderRINEX();
  if (!lines.empty()) {
    hdr.Comments.push_back(Sprintf("phase shifts applied: %s", table));
    hdr.Comments.push_back(std::string(60, '-'));
    for (auto& l : lines) hdr.Comments.push_back(std::move(l));
    hdr.Comments.push_back(std::string(60, '-'));
  }
  return PhaseShifter(std::move(*ps), hdr.ObsTypes);
}

Status ShiftPhase(ObsD& obs, std::string_view table) {
  auto shifter = ShiftPhaseHeader(obs, table);
  if (!shifter) return Fail(shifter.error());
  for (auto& ep : obs.Data) shifter->Apply(ep);
  return {};
}

Result<common::GloFreqNumber> ReadGfn(std::string_view text) {
  std::string content;
  if (common::IsRegularFile(text)) {
    auto c = common::ReadSmallFile(text);
    if (!c) {
      auto open = Errorf("%sfailed to open file '%s': err='%w'", common::MsgHeader(), text, c.error());
      return Fail(Errorf("%sfailed to read gfn '%s': err='%w'", common::MsgHeader(), text, open));
    }
    content = std::move(*c);
  } else {
    content = std::string(text);
  }
  common::GloFreqNumber out;
  for (std::string_view item : Split(content, ',')) {
    item = TrimSpace(item);
    if (item.empty()) continue;
    // A channel read wrongly or not at all leaves that satellite's phases uncorrected while its
    // codes are corrected: an item that cannot be read is named, never passed over silently.
    size_t colon = item.find(':');
    std::optional<common::PRN> prn;
    std::optional<int64_t> n;
    if (colon != std::string_view::npos) {
      if (auto p = utils::Str2PRN(item.substr(0, colon)); p && p->Sys == common::kSysGLO) prn = *p;
      if (auto v = Atoi(item.substr(colon + 1))) n = *v;
    }
    if (!prn || !n) {
      logger::Warnf("glonass frequency number item ignored (expected Rnn:k): '%s'\n", item);
      continue;
    }
    // A number beyond the channels is a typing error, and one beyond 32 bits would wrap.
    if (*n < kMinGloChannel || *n > kMaxGloChannel) {
      logger::Warnf("glonass frequency number item ignored (channel numbers run from %d to %d): '%s'\n",
                    kMinGloChannel, kMaxGloChannel, item);
      continue;
    }
    out[*prn] = static_cast<int>(*n);
  }
  return out;
}

}  // namespace kavro::rinex
