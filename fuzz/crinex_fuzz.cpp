// libFuzzer target for the built-in Compact RINEX decoder. Besides crashes and sanitizer
// reports it checks that the decoded epochs do not depend on how the input arrives (whole, or
// pieces of a few bytes), that every epoch hands out one entry per listed satellite, and that an
// input decoding without a warning, cut short at some byte, gives the beginning of its values.
//
// The first input byte picks the frame: 0 mod 3 decodes the rest as it is; 1 and 2 put it
// behind a fixed Compact RINEX 3.0 or 1.0 header, so that mutations reach the epochs at once.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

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

// Every satellite of every epoch as one text (time, clock, id, values), in order; and whether
// the decoding ended cleanly without a warning.
struct Flat {
  std::vector<std::string> sats;
  bool quiet = false;
};

Flat flatten(std::string_view text) {
  Flat f;
  kavro::utils::MemorySource src{std::string(text)};
  auto sc = kavro::crinex::NewScanner(src);
  if (!sc) return f;
  auto& s = **sc;
  while (s.ScanEpoch()) {
    const double clk = s.ClockOffset();
    const std::string head = s.Epoch().String() + (std::isnan(clk) ? " -" : " " + std::to_string(clk));
    for (const auto& so : s.Data()) {
      std::string item = head + " " + so.SatId + ":";
      for (const auto& o : so.ObsData) {
        item += std::isnan(o.Data) ? "n" : std::to_string(o.Data);
        item += o.LLI;
        item += o.SS;
      }
      f.sats.push_back(std::move(item));
    }
  }
  f.quiet = s.Warnings.Len() == 0 && s.Err() == nullptr;
  return f;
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

  // Cut anywhere, an input that decodes without a word gives the beginning of what it gives
  // whole: the line the cut input ends in is dropped, never read as if it were whole.
  const Flat full = flatten(text);
  if (full.quiet && !full.sats.empty()) {
    const size_t cut = (static_cast<size_t>(data[size / 2]) * 7919 + size * 31) % (text.size() + 1);
    const Flat part = flatten(std::string_view(text).substr(0, cut));
    if (part.sats.size() > full.sats.size() ||
        !std::equal(part.sats.begin(), part.sats.end(), full.sats.begin())) {
      std::fprintf(stderr, "cut at byte %zu: not the beginning of the whole decoding\n", cut);
      std::abort();
    }
  }
  return 0;
}
