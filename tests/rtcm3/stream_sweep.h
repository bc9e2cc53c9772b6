#pragma once
// Generated RTCM 3 streams with a known truth, for sweeping dorvan's dating over the whole week.
//
// A case describes a station log as the real world makes it: ephemerides broadcast ahead of
// their clock times and re-sent while current, each Keplerian record naming the week it is
// SENT in (GPS and QZSS modulo 1024, Galileo and BeiDou whole), GLONASS records with tb, tk and
// the day N4/Nt of their Moscow date; MSM7 epochs tagged as the receivers tag them; 1013s with
// the UTC date; a second session days later; one stray message. The truth lists every epoch
// (GPS time) and every distinct record (satellite and the clock time RINEX writes for it: GPS,
// Galileo and QZSS in GPS time, BeiDou in BeiDou time, GLONASS in UTC).
//
// Times are whole seconds since 1980-01-06 00:00:00 of the scale named; the civil reading of
// such a count is the text RINEX writes. The calendar arithmetic here is its own, so that the
// truth does not share a fault with the converter it judges.

#include <cstdint>
#include <string>
#include <vector>

namespace kavro::testing::sweep {

inline constexpr int64_t kDay = 86400;
inline constexpr int64_t kWeek = 7 * kDay;
/// GPS − UTC over every date generated (2017 on).
inline constexpr int64_t kLeap = 18;

/// Which systems the log holds.
enum class Systems : uint8_t { G, R, E, J, C, All };
/// How the log reaches the command line.
enum class Layout : uint8_t {
  OneFile,     ///< one file
  NavThenObs,  ///< the ephemerides in one file, observations and station messages in another, in this order
  ObsThenNav,  ///< the same two files, the observations first
  Split,       ///< each session cut in two files at its middle
};
/// A second session after the first.
enum class Second : uint8_t { None, Gap2d, Gap5d, Gap7d, Gap9d, NextWeek };
/// The --aprdate given.
enum class AprDate : uint8_t { None, Instant, Day, DayBefore2, DayAfter2 };
/// Which sessions send 1013s.
enum class With1013 : uint8_t {
  None,
  Each,   ///< every session
  First,  ///< the first of two only (a setting changed, another receiver)
  Later,  ///< the second of two only
};
/// One message of the first session that is not like the others.
enum class Stray : uint8_t {
  None,
  Date1013WeekAhead,  ///< a 1013 naming a date a week ahead (false)
  Date1013Mjd65535,   ///< a 1013 of MJD 65535 (false)
  FarWeekRecord,      ///< one Keplerian record of a week 300 weeks ahead, on a satellite of its own (false)
  Glo1087AllBits,     ///< a 1087 whose 30 epoch bits are all set (out of range)
  Glo1020Tb96,        ///< a 1020 with tb 96 (out of range)
  Glo1020Tb127,       ///< a 1020 with tb 127 (out of range)
  Lone1020,           ///< one true 1020 amid a log without GLONASS
  LoneEpoch,          ///< one true MSM7 epoch amid an ephemeris-only log
};

struct Case {
  int64_t start = 0;           ///< GPS time of the first session's start
  int64_t length = 6 * 3600;   ///< of each session, s
  int64_t ephInterval = 3600;  ///< between two clock times of a satellite's records, s (3600 or 1800)
  int64_t resend = 60;         ///< between two sendings of a current record, s; 0: each record sent once
  Systems systems = Systems::All;
  bool gloDayGiven = true;  ///< 1020s with N4/Nt, else both zero ("not provided")
  int64_t msm7Rate = 0;     ///< between two MSM7 epochs, s; 0: no MSM7
  /// A 1013 at the start of each session that sends them and every hour.
  With1013 with1013 = With1013::None;
  Layout layout = Layout::OneFile;
  Second second = Second::None;
  AprDate aprdate = AprDate::None;
  Stray stray = Stray::None;

  /// One line naming every dimension, e.g.
  /// "2024-03-16 Sat 06:00 +26h eph 60m/1m G obs 120s 1013 one-file gap5d apr=day stray=1013+7d"
  /// (" 1013-first", " 1013-later" where one session alone sends them).
  std::string Name() const;
  /// The --aprdate text, "" for none.
  std::string AprDateText() const;
  /// The GPS start of the second session, or -1.
  int64_t SecondStart() const;
  /// Whether the case makes sense: a stray that needs what the log lacks, a split without
  /// observations, a second session a week on after a week-long one, 1013s in one session of
  /// a log that has only one are not.
  bool Valid() const;
  /// Whether session (0 or 1) sends 1013s.
  bool Sends1013(int session) const;
  /// Whether session (0 or 1) states its own date (a Keplerian record, a 1020 with its day or a
  /// 1013 of its own); else only the order and spacing of what it holds can be judged, and its
  /// place when it is the first session and a date is given.
  bool SessionDated(int session) const;
  /// Whether every session states its own date.
  bool Dated() const;
};

/// A true epoch or record.
struct Item {
  std::string sat;   ///< "G05" for a record, "" for an epoch
  int64_t time = 0;  ///< epoch: GPS time; record: the civil reading of its clock time in its scale
  int session = 0;   ///< 0 or 1
  int copies = 1;    ///< how many times a record was sent
};

/// What may and must become of the stray.
struct StrayTruth {
  Stray kind = Stray::None;
  std::vector<std::string> names;  ///< a warning naming it holds one of these
  bool hasTrueItem = false;        ///< Lone1020, LoneEpoch: item is true, written there or warned about
  Item item;                       ///< the stray's own epoch or record (its satellite, for FarWeekRecord)
  std::vector<int64_t> stated;     ///< FarWeekRecord: the times its content may be read to state
};

struct Stream {
  struct File {
    std::string name;   ///< "in1.rtcm3" ...
    std::string bytes;  ///< the frames
  };
  std::vector<File> files;
  std::vector<Item> epochs;   ///< every true epoch, ascending
  std::vector<Item> records;  ///< every distinct true record, by satellite then time
  StrayTruth stray;
  size_t messages = 0;  ///< frames written in all
};

/// The log of a case.
Stream Generate(const Case& c);

/// "2024-03-17 06:00:00", the civil reading of a count of seconds since 1980-01-06.
std::string CivilText(int64_t t);
/// The count of seconds since 1980-01-06 of a civil reading; false when text is not one
/// ("2024 03 17 06 00 00" or "2024 03 17 06 00  0.0000000", fields separated by blanks).
bool ParseCivil(const std::string& text, int64_t* t);
/// The GPS time of a civil date (y, m, d, h, mi, s) read as GPS time.
int64_t Gps(int y, int m, int d, int h = 0, int mi = 0, int s = 0);

}  // namespace kavro::testing::sweep
