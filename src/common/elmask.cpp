/*
 * Builds and queries an azimuth-dependent elevation mask. ReadElmask makes a flat mask from a
 * number, or reads a mask file; ReadElmaskFile collects "azimuth elevation" lines and then sorts
 * them. GetMaskStep finds the sector that holds an azimuth, and its binary search needs the
 * ascending order that Sort leaves.
 */
#include "common/elmask.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>

#include "common/log.h"
#include "common/small_input.h"
#include "common/number_parse.h"

namespace kavro::common {

namespace {

// The longest line the file reader takes, line end included; a longer line stops the reading.
constexpr size_t kMaxLine = 65536;

// Gives the number in v only when it lies in [lo, hi]; a NaN fails both comparisons and is refused
// as well.
bool inRange(std::string_view s, double lo, double hi, double& v) {
  auto r = ParseFloat(s);
  if (!r || !(*r >= lo && *r <= hi)) return false;
  v = *r;
  return true;
}

}  // namespace

void Elmask::Sort() {
  std::vector<size_t> order(azs.size());
  std::iota(order.begin(), order.end(), size_t{0});
  // Indices are sorted instead of the two vectors, so each azimuth keeps its own elevation; the
  // stable sort keeps file order among equal azimuths.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return azs[a] < azs[b]; });
  std::vector<double> a, e;
  a.reserve(order.size());
  e.reserve(order.size());
  for (size_t i : order) {
    a.push_back(azs[i]);
    e.push_back(els[i]);
  }
  azs = std::move(a);
  els = std::move(e);
}

double modAzi(double x) {
  double r = std::fmod(x, 360.0);
  if (r < 0) r += 360.0;
  return r;
}

double Elmask::GetMaskStep(double az) const {
  if (az < 0 || az > 360) az = modAzi(az);
  if (azs.empty()) return 0;
  if (azs.size() == 1) return els[0];
  // Below the first start, or at or after the last, the azimuth lies in the last sector, which
  // wraps through north. With starts 0, 90 and 180, an azimuth of 200 gives els[2]; with a first
  // start of 30, an azimuth of 10 also gives els.back().
  if (az < azs.front() || az >= azs.back()) return els.back();
  // last entry whose azimuth is not above az
  auto it = std::upper_bound(azs.begin(), azs.end(), az);
  // upper_bound finds the first start above az, and the entry before it holds az: 100 with starts
  // 0, 90 and 180 gives els[1].
  return els[static_cast<size_t>(it - azs.begin()) - 1];
}

Elmask ReadElmask(std::string_view text) {
  std::string statErr;
  if (IsRegularFile(text, &statErr)) return ReadElmaskFile(text);
  auto v = ParseFloat(text);
  if (!v) {
    logger::Warnf("failed to read elmask s='%s', err='%v; %v'\n", text, statErr, v.error());
    return {};
  }
  Elmask m;
  // A number outside 0..90 gives an empty mask, with no warning.
  if (*v >= 0 && *v <= 90) m.Append(0, *v);
  return m;
}

Elmask ReadElmaskFile(std::string_view path) {
  Elmask m;
  auto content = ReadSmallFile(path);
  if (!content) {
    logger::Warnf("failed to read elmask file '%s': %v\n", path, content.error());
    return m;
  }
  std::string_view rest = *content;
  for (int lineNo = 1; !rest.empty(); ++lineNo) {
    size_t nl = rest.find('\n');
    size_t lineWithEnd = nl == std::string_view::npos ? rest.size() : nl + 1;
    if (lineWithEnd > kMaxLine) {
      // The mask is what was read so far; the sectors after this line are lost, which changes
      // which satellites the mask leaves out, so the user is told.
      logger::Warnf("%s:%d: a line of more than %d bytes ends the reading of the elevation-mask file: "
                    "the lines from here on are not used\n",
                    path, lineNo, static_cast<int>(kMaxLine));
      break;
    }
    std::string_view line = rest.substr(0, nl == std::string_view::npos ? rest.size() : nl);
    rest.remove_prefix(lineWithEnd);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty() && line.front() == '%') continue;
    auto f = Fields(line);
    if (f.size() != 2) continue;
    double az = 0, el = 0;
    if (!inRange(f[0], 0, 360, az) || !inRange(f[1], 0, 90, el)) continue;
    m.Append(az, el);
  }
  m.Sort();
  return m;
}

}  // namespace kavro::common
