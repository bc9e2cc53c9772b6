#include "rinex/nav/nav_records.h"

#include <cmath>

#include <fmt/format.h>

#include "rinex/nav/nav4_fields.h"
#include "rinex/nav/nav4_layouts.h"

namespace kavro::rinex {
namespace {

// Head, SV/EPOCH line and orbit lines. Spare slots are written blank when a later value on the
// same line is written, and left out at the end of a line.
std::string writeKepler(const NavData& n, bool shortHead) {
  std::string out;
  const std::string_view msg = n.NavDataType_.MsgType.View();
  if (shortHead) {
    out += fmt::format("> EPH {:<3} {}\n", n.Prn.Str.View(), msg);
  } else {
    out += fmt::format("> EPH {:<3} {:<4}\n", n.Prn.Str.View(), msg);
  }
  out += fmt::format("{:>3} {:>19.19}", n.Prn.String(), fmtEpoch4(n.Toc));
  nav4::appendE19(out, n.Af0);
  nav4::appendE19(out, n.Af1);
  nav4::appendE19(out, n.Af2);
  out += '\n';
  for (const nav4::OrbitLine& ol : nav4::KeplerLayout(n.Satsys.Char(), msg)) {
    double v[4];
    size_t count = 0;
    for (size_t k = 0; k < 4; ++k) {
      if (ol.f[k] == nullptr) {
        v[k] = std::nan("");
      } else {
        v[k] = n.*(ol.f[k]);
        count = k + 1;
      }
    }
    out += nav4::fmtValues("    ", v, count);
  }
  return out;
}

}  // namespace

std::string toStringNav4(const NavData& n, std::string_view) {
  // BeiDou heads end right after the message type ("> EPH C01 D1").
  return writeKepler(n, n.Satsys.Char() == 'C');
}

}  // namespace kavro::rinex
