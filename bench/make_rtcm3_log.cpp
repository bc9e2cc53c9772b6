// Writes a generated RTCM 3 log of about the size asked for, for the memory and time benchmarks
// of dorvan (bench/dorvan_scale.sh), from the encoders of the tests:
//
//   make_rtcm3_log obs MB OUT [START]  1 Hz MSM7 of GPS (10 satellites), GLONASS (8), Galileo
//                                      (8), QZSS (2) and BeiDou (8), two signals each; a 1013
//                                      every minute; every satellite's current ephemeris every
//                                      five minutes
//   make_rtcm3_log eph MB OUT [START]  ephemerides alone, as a caster sends them: every current
//                                      record of 31 GPS, 24 GLONASS, 28 Galileo, 45 BeiDou and 4
//                                      QZSS satellites again every minute, new ones every 2 h
//                                      (GPS), 30 min (GLONASS), 10 min (Galileo), 1 h (BeiDou,
//                                      QZSS)
//
// START (GPS time, default 2024-03-13 00:00:00, a Wednesday) is the first epoch. Records are
// sent in the week of sending, with their clock times at or before it. The values of the
// observations change from epoch to epoch, so that nothing repeats that a real log would not.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "rtcm3/rtcm3_test_util.h"
#include "utils/time_parse.h"

namespace {

using namespace kavro;
using namespace kavro::testing;

constexpr int64_t kWeekSec = 604800;

int64_t weekOf(Time origin, Time t) { return SecondsSince(origin, t) / kWeekSec; }
// The week of sending less the week of the clock time: a record sent after its week's end.
int64_t shiftOf(Time origin, Time toc, Time sent) { return weekOf(origin, sent) - weekOf(origin, toc); }
// The latest multiple of step (s) from the GPS origin at or before t.
Time gridBefore(Time t, int64_t step) {
  const int64_t s = SecondsSince(common::GpsOrigin(), t);
  return common::GpsOrigin().Add(kSecond * (s - s % step));
}

class Log {
 public:
  explicit Log(std::FILE* out) : out_(out) {}
  void Add(const std::vector<uint8_t>& payload) {
    const auto f = Frame(payload);
    std::fwrite(f.data(), 1, f.size(), out_);
    bytes_ += f.size();
  }
  uint64_t Bytes() const { return bytes_; }

 private:
  std::FILE* out_;
  uint64_t bytes_ = 0;
};

// Every satellite's current ephemeris at t (GPS time).
void ephemerides(Log& log, Time t, int gps, int glo, int gal, int bds, int qzs) {
  for (int s = 1; s <= gps; ++s) {
    const Time toc = gridBefore(t, 7200);
    log.Add(Gps1019At(s, toc, shiftOf(common::GpsOrigin(), toc, t)));
  }
  for (int s = 1; s <= glo; ++s) {
    // Moscow-day quarter hours: a record every half hour, tb 1..95.
    Time toc = gridBefore(t.Add(-kSecond * 18), 1800);
    if (((SecondsSince(common::GpsOrigin(), toc) + 3 * 3600) % 86400) == 0) toc = toc.Add(-kMinute * 15);
    log.Add(Glo1020At(s, toc));
  }
  for (int s = 1; s <= gal; ++s) {
    const Time toc = gridBefore(t, 600);
    log.Add(Gal1046At(s, toc, shiftOf(common::GalileoOrigin(), toc, t)));
  }
  for (int s = 1; s <= bds; ++s) {
    const Time toc = gridBefore(t.Add(-kSecond * 14), 3600);
    log.Add(Bds1042At(s, toc));
  }
  for (int s = 1; s <= qzs; ++s) {
    const Time toc = gridBefore(t, 3600);
    const int64_t sec = SecondsSince(common::GpsOrigin(), toc);
    log.Add(Msg1044(s, (sec / kWeekSec + shiftOf(common::GpsOrigin(), toc, t)) % 1024, (sec % kWeekSec) / 16));
  }
}

// One MSM7 message of n satellites and signals sigA, sigB at the epoch k (s from the start).
std::vector<uint8_t> msm7(int type, int64_t tow, int gloDay, int64_t gloTod, int n, int sigA, int sigB, int64_t k) {
  std::vector<MsmSat> sats;
  std::vector<MsmCell> cells;
  for (int s = 1; s <= n; ++s) {
    const int64_t v = k * 37 + s * 101;
    sats.push_back({s, static_cast<int>(64 + (v / 997) % 20), type == 1087 ? s % 14 : 0, static_cast<int>(v % 1024),
                    static_cast<int>((v % 1600) - 800)});
    for (int sig : {sigA, sigB}) {
      const int64_t w = v * 13 + sig * 7;
      cells.push_back({s, sig, static_cast<int>((w % 500000) - 250000), static_cast<int>((w * 3 % 8000000) - 4000000),
                       static_cast<int>(std::min<int64_t>(k / 60 + 1, 1023)), 0, 600 + static_cast<int>(w % 200),
                       static_cast<int>((w % 16000) - 8000)});
    }
  }
  return MSM7(type, tow, sats, cells, gloDay, gloTod);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: make_rtcm3_log obs|eph MB OUT [START]\n");
    return 2;
  }
  const std::string shape = argv[1];
  const uint64_t want = std::strtoull(argv[2], nullptr, 10) << 20;
  Time start = Time::Date(2024, 3, 13, 0, 0, 0, 0);
  if (argc > 4) {
    auto t = utils::TimeParse(argv[4]);
    if (!t) {
      std::fprintf(stderr, "make_rtcm3_log: cannot read the start %s\n", argv[4]);
      return 2;
    }
    start = *t;
  }
  std::FILE* out = std::fopen(argv[3], "wb");
  if (!out) {
    std::perror(argv[3]);
    return 1;
  }
  Log log(out);
  for (int64_t k = 0; log.Bytes() < want; ++k) {
    const Time t = start.Add(kSecond * k);
    if (shape == "eph") {
      if (k % 60 == 0) ephemerides(log, t, 31, 24, 28, 45, 4);
      continue;
    }
    if (k % 60 == 0) log.Add(Msg1013At(t.Add(-kSecond * 18)));
    if (k % 300 == 0) ephemerides(log, t, 10, 8, 8, 8, 2);
    const int64_t tow = SecondsSince(common::GpsOrigin(), t) % kWeekSec * 1000;
    const Time moscow = t.Add(-kSecond * 18).Add(kHour * 3);
    const Civil c = moscow.ToCivil();
    const int64_t tod = (c.hour * 3600 + c.min * 60 + c.sec) * 1000;
    log.Add(msm7(1077, tow, 0, 0, 10, 2, 15, k));
    log.Add(msm7(1087, 0, c.wday, tod, 8, 2, 8, k));
    log.Add(msm7(1097, tow, 0, 0, 8, 2, 14, k));
    log.Add(msm7(1117, tow, 0, 0, 2, 2, 15, k));
    log.Add(msm7(1127, (tow - 14000 + kWeekSec * 1000) % (kWeekSec * 1000), 0, 0, 8, 2, 14, k));
  }
  if (std::fclose(out) != 0) {
    std::perror(argv[3]);
    return 1;
  }
  return 0;
}
