#include "common/util.h"

#include <cstdint>

#include "common/log.h"
#include "common/strconv.h"

namespace kavro::common {
namespace {

constexpr char32_t kRuneError = 0xFFFD;

// Decodes one UTF-8 character at the start of s; an invalid or truncated sequence counts as
// U+FFFD of one byte, so a walk over any bytes always moves on.
char32_t decodeRune(std::string_view s, size_t& width) {
  const auto b0 = static_cast<unsigned char>(s[0]);
  width = 1;
  if (b0 < 0x80) return b0;
  size_t n = 0;
  char32_t r = 0;
  char32_t minValue = 0;
  if ((b0 & 0xE0) == 0xC0) {
    n = 2, r = b0 & 0x1F, minValue = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    n = 3, r = b0 & 0x0F, minValue = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    n = 4, r = b0 & 0x07, minValue = 0x10000;
  } else {
    return kRuneError;
  }
  if (s.size() < n) return kRuneError;
  for (size_t i = 1; i < n; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if ((b & 0xC0) != 0x80) return kRuneError;
    r = (r << 6) | (b & 0x3F);
  }
  if (r < minValue || r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) return kRuneError;
  width = n;
  return r;
}

bool isOptSystem(char c) { return std::string_view("CEGIJRS").find(c) != std::string_view::npos; }

// Hands the existing rank values, in their order, to the systems in their new order.
void setOrder(const std::vector<SatSys>& systems, const std::vector<int>& ranks) {
  std::map<SatSys, int> order;
  for (size_t k = 0; k < systems.size(); ++k) order[systems[k]] = ranks[k];
  SetSatSysOrder(order);
}

}  // namespace

std::vector<SatSys> ParseSatOpt(std::string_view text) {
  std::vector<SatSys> out;
  while (!text.empty()) {
    size_t width = 1;
    const char32_t r = decodeRune(text, width);
    if (r < 0x80 && isOptSystem(static_cast<char>(r))) {
      const SatSys s(static_cast<char>(r));
      if (std::find(out.begin(), out.end(), s) == out.end()) out.push_back(s);
    } else {
      logger::Warnf("not supported satsys: sys='%c'\n", static_cast<int32_t>(r));
    }
    text.remove_prefix(width);
  }
  return out;
}

Result<PRN> str2PRN(std::string_view text) {
  if (text.size() < 3) return Failf("invalid PRN string: %s", text);
  SatSys sys;
  if (text[0] == ' ') {
    sys = kSysGPS;
  } else if (isOptSystem(text[0])) {
    sys = SatSys(text[0]);
  } else {
    return Failf("not supported satsys: %s", text.substr(0, 1));
  }
  auto num = Atoi(TrimSpace(text.substr(1, 2)));
  if (!num) return Fail(num.error());
  PRN p;
  p.Sys = sys;
  p.Num = static_cast<int>(*num);
  p.Str = text.substr(0, 3);
  return p;
}

std::vector<PRN> ParsePRNOpt(std::string_view text) {
  std::vector<PRN> out;
  if (text.empty()) return out;
  size_t start = 0;
  while (true) {
    const size_t comma = text.find(',', start);
    const std::string_view item = text.substr(start, comma == std::string_view::npos ? text.npos : comma - start);
    auto prn = str2PRN(TrimSpace(item));
    if (prn) {
      out.push_back(*prn);
    } else {
      logger::Warnf("invalid PRNOpt: skipped '%s', err='%v'\n", item, prn.error());
    }
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return out;
}

SatSys ParseSysTimeOpt(std::string_view text) {
  if (text.empty()) return SatSys();
  if (const SatSys s = SatSysByName(text); !s.empty()) {
    if (s == kSysSBS) {
      logger::Infof("systime '%s' is treated as '%s'\n", text, "G");
      return kSysGPS;
    }
    return s;
  }
  if (text == "BDT") return kSysBDS;
  logger::Warnf("not supported timeSysOpt: skipped '%s'\n", text);
  return SatSys();
}

Status ChangeSatSortOrder(const std::vector<SatSys>& systems) {
  const auto [current, ranks] = satSysOrderSlice();
  std::vector<SatSys> next = systems;
  for (SatSys s : current)
    if (std::find(systems.begin(), systems.end(), s) == systems.end()) next.push_back(s);
  if (next.size() != current.size()) return Failf("invalid satellite list: %v", systems);
  setOrder(next, ranks);
  return {};
}

void ChangeSatSortOrderAlphabetical() {
  auto [systems, ranks] = satSysOrderSlice();
  std::sort(systems.begin(), systems.end());
  setOrder(systems, ranks);
}

std::string SatSortOrderText() {
  std::string s;
  for (SatSys sys : satSysOrderSlice().first) s += sys.Str();
  return s;
}

}  // namespace kavro::common
