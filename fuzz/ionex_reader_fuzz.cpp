// libFuzzer target for the IONEX reader. Besides crashes and sanitizer reports it checks that
// the record does not depend on how the input arrives (whole, or a few bytes per read), that
// every map is a whole grid with an epoch and an exponent, that map epochs ascend, and that
// lookups on the record stay inside it.
//
// The first input byte picks the frame: even, the rest is read as it is; odd, the rest follows
// a fixed IONEX header, so that mutations reach the maps at once. The byte also sets how many
// bytes each read of the chunked pass hands over.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "finding_check.h"
#include "quiet_logs.h"
#include "ionex/ionex_reader.h"
#include "utils/byte_source.h"

namespace {

using kavro::fuzz::check;

using namespace kavro;

constexpr std::string_view kHeader =
    "     1.0            IONOSPHERE MAPS     GPS                 IONEX VERSION / TYPE\n"
    "  2016     6     6     0     0  0.00                        EPOCH OF FIRST MAP\n"
    "  2016     6     6     2     0  0.00                        EPOCH OF LAST MAP\n"
    "  6371.0                                                    BASE RADIUS\n"
    "   450.0 450.0   0.0                                        HGT1 / HGT2 / DHGT\n"
    "    10.0 -10.0 -10.0                                        LAT1 / LAT2 / DLAT\n"
    "     0.0  85.0   5.0                                        LON1 / LON2 / DLON\n"
    "    -1                                                      EXPONENT\n"
    "                                                            END OF HEADER\n";

// Hands over at most n bytes per read.
class Trickle : public utils::ByteSource {
 public:
  Trickle(std::string_view s, size_t n) : s_(s), n_(n) {}
  Result<size_t> Read(char* buf, size_t n) override {
    const size_t k = std::min({n, n_, s_.size() - pos_});
    std::copy_n(s_.data() + pos_, k, buf);
    pos_ += k;
    return k;
  }

 private:
  std::string_view s_;
  size_t n_, pos_ = 0;
};

Result<ionex::IonexData> read(utils::ByteSource& src, size_t chunk) {
  utils::LineScanner sc(src, chunk);
  return ionex::ReadIonex(sc, "fuzz.i");
}

bool same(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kavro::fuzz::QuietLogs();
  if (size == 0) return 0;
  const uint8_t mode = data[0];
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  if (mode & 1) text = std::string(kHeader) + text;

  utils::MemorySource whole(text);
  auto a = read(whole, 256 * 1024);
  Trickle pieces(text, 1 + mode % 13);
  auto b = read(pieces, 64);
  check(a.has_value() == b.has_value());
  if (!a) {
    check(a.error().What() == b.error().What());
    return 0;
  }
  const ionex::IonexData& d = *a;
  check(d.Epochs.size() == d.Maps.size() && d.Exponents.size() == d.Maps.size() && !d.Maps.empty());
  check(b->Epochs == d.Epochs && b->Exponents == d.Exponents && b->Maps.size() == d.Maps.size());
  for (size_t m = 0; m < d.Maps.size(); ++m) {
    if (m > 0) check(d.Epochs[m - 1] < d.Epochs[m]);
    check(d.Maps[m].size() == d.Lats.size());
    for (size_t i = 0; i < d.Lats.size(); ++i) {
      check(d.Maps[m][i].size() == d.Lons.size());
      for (size_t j = 0; j < d.Lons.size(); ++j) check(same(d.Maps[m][i][j], b->Maps[m][i][j]));
    }
  }
  // Lookups anywhere, inside and outside the grid and the day.
  const Time t0 = d.Epochs.front();
  for (int k = 0; k < 8; ++k) {
    const double lat = d.Lats.front() + (d.Lats.back() - d.Lats.front() + 2) * k / 7.0 - 1;
    const double lon = d.Lons.front() + (d.Lons.back() - d.Lons.front() + 400) * k / 7.0 - 200;
    auto v = d.interpolateTEC(t0.Add(kMinute * (k * 37)), lat, lon, k % 2 == 0);
    if (v) check(!std::isinf(*v));
    (void)d.EstSTEC(t0.Add(kSecond * k), lat, lon, 45.0 * k, 10.0 * k, 6371e3, 450e3, k % 3 == 0);
  }
  return 0;
}
