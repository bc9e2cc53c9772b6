// libFuzzer target for reading RINEX 3/4 observation bodies in pieces on the parsing pool. It
// checks that the epochs and the warnings are those of one scanner reading the whole text, with
// pieces cut small (so that cuts fall at every kind of line: inside event records, after a count
// that is wrong, in a record that does not end) and read both from a file (the parsers read their
// own byte ranges) and from a stream (the text cut here).
//
// The first input byte picks the header (0 mod 3: the input as it is; 1 and 2: a fixed RINEX
// 3.04 or 4.02 header before it) and the piece size; the second the sizes of the calls.

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "captured_log.h"
#include "finding_check.h"
#include "header_line.h"
#include "rinex/obs/obs_parallel_scan.h"
#include "rinex/obs/obs_scanner.h"
#include "same_text.h"
#include "utils/byte_source.h"

namespace {

using namespace kavro;

using kavro::fuzz::line60;

std::string frame(int kind) {
  switch (kind) {
    case 1:
      return line60("     3.04           OBSERVATION DATA    M", "RINEX VERSION / TYPE") +
             line60("G    4 C1C L1C D1C S1C", "SYS / # / OBS TYPES") + line60("R    2 C1C L1C", "SYS / # / OBS TYPES") +
             line60("  2020     6    25     0     0    0.0000000     GPS", "TIME OF FIRST OBS") +
             line60("", "END OF HEADER");
    case 2:
      return line60("     4.02           OBSERVATION DATA    M", "RINEX VERSION / TYPE") +
             line60("C    3 C2I L2I S2I", "SYS / # / OBS TYPES") + line60("G    2 C1C L1C", "SYS / # / OBS TYPES") +
             line60("  2024     3     1     0     0    0.0000000     BDT", "TIME OF FIRST OBS") +
             line60("", "END OF HEADER");
    default: return {};
  }
}

void dump(std::string& out, const std::vector<rinex::ObsData>& eps) {
  for (const rinex::ObsData& e : eps) {
    fmt::format_to(std::back_inserter(out), "{} {} {} {}:", e.TT.String(), e.ClkOffset, e.PicoSec.View(), e.NumSat);
    for (const rinex::SatObs& s : e.Satobss) {
      out += ' ';
      out += s.PRN().String();
      for (size_t k = 0; k < s.size(); ++k) {
        const double v = s.Data()[k];
        if (std::isnan(v)) out += " -";
        else fmt::format_to(std::back_inserter(out), " {}", v);
        out += s.LLI(k) ? s.LLI(k) : '_';
        out += s.SS(k) ? s.SS(k) : '_';
      }
    }
    out += '\n';
  }
}

// The epochs and warnings of one scanner over src, read on in pieces of pieceBytes (0: not).
std::string read(utils::ByteSource& src, const utils::FileSource* file, size_t pieceBytes, uint8_t calls) {
  std::string out;
  rinex::RinexObsScanner sc(src);
  if (sc.SetupErr()) return "setup\n" + fuzz::CapturedLog::Get().Take();
  sc.SetName("fuzz.obs");
  std::vector<rinex::ObsData> eps;
  if (pieceBytes == 0) {
    while (sc.ScanEpochs(eps, 7) == 7) {}
  } else {
    rinex::detail::ParallelObsScan ps(sc, src, file, pieceBytes);
    for (size_t i = 0;; ++i) {
      // The first call, read by the one scanner alone, short: the pieces begin after it.
      const size_t max = i == 0 ? 1 + (calls & 1) : 1 + ((calls >> (i % 8)) & 1) * 9 + i % 3;
      if (ps.Next(eps, max) < max) break;
    }
  }
  dump(out, eps);
  out += fuzz::CapturedLog::Get().Take();
  return out;
}

// A file of the text, removed when done.
class TempFile {
 public:
  explicit TempFile(const std::string& text) {
    char name[] = "/tmp/kavro-fuzz-pieces-XXXXXX";
    const int fd = ::mkstemp(name);
    fuzz::check(fd >= 0, "temporary file");
    path_ = name;
    fuzz::check(::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()), "temporary file written");
    ::close(fd);
  }
  ~TempFile() { ::unlink(path_.c_str()); }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::CapturedLog::Get().Clear();
  if (size < 2) return 0;
  const uint8_t mode = data[0];
  const uint8_t calls = data[1];
  std::string text = frame(mode % 3);
  text.append(reinterpret_cast<const char*>(data + 2), size - 2);
  const size_t pieceBytes = 1 + mode / 3 * 7;

  utils::MemorySource whole(text);
  const std::string want = read(whole, nullptr, 0, calls);

  utils::MemorySource stream(text);
  fuzz::CheckSameText(want, read(stream, nullptr, pieceBytes, calls));

  TempFile tmp(text);
  auto file = utils::FileSource::Open(tmp.Path());
  fuzz::check(file.has_value(), "temporary file opened");
  fuzz::CheckSameText(want, read(**file, file->get(), pieceBytes, calls));
  return 0;
}
