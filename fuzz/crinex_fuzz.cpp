// libFuzzer target for the built-in Compact RINEX decoder. Besides crashes and sanitizer
// reports it checks that the decoded epochs do not depend on how the input arrives (whole, or
// pieces of a few bytes), and that every epoch hands out one entry per listed satellite.
//
// The first input byte picks the frame: 0 mod 3 decodes the rest as it is; 1 and 2 put it
// behind a fixed Compact RINEX 3.0 or 1.0 header, so that mutations reach the epochs at once.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "crinex/scanner.h"
#include "crinex_frames.h"
#include "piecewise_source.h"
#include "same_text.h"
#include "utils/byte_source.h"

namespace {

// Everything the decoder hands out, in one text.
std::string decode(kavro::utils::ByteSource& src) {
  std::string out;
  auto sc = kavro::crinex::NewScanner(src);
  if (!sc) return "E:" + sc.error().What();
  auto& s = **sc;
  if (auto st = s.ParseHeader(); !st) out += "H:" + st.error().What() + "\n";
  out += s.Header();
  while (s.ScanEpoch()) {
    out += s.Epoch().String();
    const double clk = s.ClockOffset();
    out += std::isnan(clk) ? " -" : " " + std::to_string(clk);
    if (auto p = s.PicoSecondsBytes()) out += " " + std::string(*p);
    const auto data = s.Data();
    if (data.size() != s.SatList().size()) std::abort();
    for (const auto& so : data) {
      out += " " + so.SatId + ":";
      for (const auto& o : so.ObsData) {
        out += std::isnan(o.Data) ? "n" : std::to_string(o.Data);
        out += o.LLI;
        out += o.SS;
      }
    }
    out += "\n";
  }
  for (const auto& w : s.Warnings) out += std::to_string(w.Pos) + ":" + w.Msg + "\n";
  if (const auto* e = s.Err()) out += "X:" + e->What();
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int kind = data[0] % 3;
  std::string text = kavro::crinex::fuzzframes::Frame(kind);
  text.append(reinterpret_cast<const char*>(data + 1), size - 1);

  kavro::utils::MemorySource whole(text);
  const std::string a = decode(whole);
  kavro::fuzz::PiecewiseSource pieces(text, 1 + data[0] % 7, static_cast<uint32_t>(size));
  const std::string b = decode(pieces);
  kavro::fuzz::CheckSameText(a, b);
  return 0;
}
