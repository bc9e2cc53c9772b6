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

/// Which systems the log holds: one, all five, or GLONASS beside one other.
enum class Systems : uint8_t { G, R, E, J, C, All, GR, RE, RC, RJ };
/// How the log reaches the command line.
enum class Layout : uint8_t {
  OneFile,     ///< one file
  NavThenObs,  ///< the ephemerides in one file, observations and station messages in another, in this order
  ObsThenNav,  ///< the same two files, the observations first
  Split,       ///< each session cut in two files at its middle
};
/// A second session after the first. Custom: after the pause Case::gap.
enum class Second : uint8_t { None, Gap2d, Gap5d, Gap7d, Gap9d, NextWeek, Custom };
/// The --aprdate given: the first session's instant or its day at 00:00, or that day moved 2, 21
/// or 90 days (a date given weeks or months off, as a stale default in a script).
enum class AprDate : uint8_t {
  None,
  Instant,
  Day,
  DayBefore2,
  DayAfter2,
  DayBefore21,
  DayAfter21,
  DayBefore90,
  DayAfter90
};
/// Which week a Keplerian record's week field names.
enum class WeekField : uint8_t {
  Sent,   ///< the week it is sent in, as receivers send it
  Clock,  ///< the week of its clock time, as a stream re-encoded from RINEX navigation data carries
  /// the week it is sent in at each sending: a set re-sent carries the week of its re-sending, not
  /// that of its first (a caster that encodes again what it relays)
  Resent,
};
/// The day of week of GLONASS MSM7 epochs.
enum class GloEpochDay : uint8_t {
  Given,         ///< stated
  Unknown,       ///< 7, "not known" (as receivers send before they know it)
  UnknownAlone,  ///< 7, and GLONASS the only MSM7 of the log: its epochs state their time of day alone
};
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

  // The dimensions below were added later; each default leaves a log as it was made before.

  /// Between two MSM7 epochs, ms, where the rate is not whole seconds (10 Hz: 100); overrides
  /// msm7Rate when not 0.
  int64_t msm7Ms = 0;
  /// Between two 1013s of a session that sends them, s (from its start); 0: at its start only.
  int64_t every1013 = 3600;
  /// Second::Custom: the pause between the end of the first session and the start of the second, s.
  int64_t gap = 0;
  WeekField weekField = WeekField::Sent;
  /// A receiver or caster that keeps re-sending the set it had: with every sending of the current
  /// sets (every 5 minutes where those are sent once), each satellite's set current this long
  /// before is sent too, with the fields it had then (its week as of that time); 0: none. A
  /// GLONASS set without its day is re-sent so only where this is under half a day.
  int64_t stale = 0;
  /// The set of each Keplerian satellite whose clock time is the first of a week (GPS and QZSS
  /// Sunday 00:00, Galileo 00:10, BeiDou 00:00 of its own time), first sent on the Saturday
  /// before, sent again three times five minutes apart this long after that first sending, with
  /// its fields as then; 0: none.
  int64_t sundayLate = 0;
  GloEpochDay gloEpochDay = GloEpochDay::Given;
  /// With stale: the stale copies alone are sent, not the current sets (a caster relaying the set
  /// it had; a short log whose only record is one sent after its clock time).
  bool staleOnly = false;

  /// One line naming every dimension, e.g.
  /// "2024-03-16 Sat 06:00 +26h eph 60m/1m G obs 120s 1013 one-file gap5d apr=day stray=1013+7d"
  /// (" 1013-first", " 1013-later" where one session alone sends them). The later dimensions
  /// appear only where they differ from their default: the length and pause in minutes where not
  /// whole hours ("+150m", "gap90m"), a pause of its own ("gap3h", "gap28d"), the rate in ms
  /// ("obs 100ms"), the 1013s' schedule ("1013/5m", "1013-first/once"), and after the stray
  /// " week=clock" (" week=resent"), " stale=2h", " stale-only", " sun-late=36h", " R-dow7" or
  /// " R-dow7-alone".
  std::string Name() const;
  /// The case a name of Name() describes; false when text is not such a name.
  static bool FromName(const std::string& text, Case* c);
  /// Between two MSM7 epochs, ms; 0: no MSM7.
  int64_t RateMs() const { return msm7Ms != 0 ? msm7Ms : msm7Rate * 1000; }
  /// Whether the log holds GLONASS.
  bool HasR() const;
  /// The --aprdate text, "" for none.
  std::string AprDateText() const;
  /// The date given, UTC seconds since 1980-01-06 (0 for none).
  int64_t AprDateUtc() const;
  /// The GPS start of the second session, or -1.
  int64_t SecondStart() const;
  /// Whether the case makes sense: a stray that needs what the log lacks, a split without
  /// observations, a second session a week on after a week-long one, 1013s in one session of
  /// a log that has only one are not; nor values its name cannot show, nor epochs that state
  /// their time of day alone beside sets re-sent whole days late without a 1013 in each session
  /// (nothing then tells the day of the current sets from the day of the stale ones), or beside
  /// stale copies alone without one (nothing tells how late they were sent); stale copies alone
  /// need stale sets, and week fields of the re-sending need copies re-sent.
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
  int ms = 0;        ///< an epoch's milliseconds past time
};

/// One sending of a Keplerian record, for judging what the stream can tell of its week: what
/// its week field states, its clock time and when it was sent, all in the satellite's own time
/// scale (BeiDou time for BeiDou) as whole weeks and seconds since 1980-01-06.
struct KeplerSending {
  std::string sat;
  int session = 0;
  int64_t week = 0;  ///< the week the field states, whole (not wrapped), counted from 1980-01-06
  int64_t toc = 0;
  int64_t sent = 0;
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
  /// Every sending of a true Keplerian record (the stray's left out), in the order sent.
  std::vector<KeplerSending> keplerSendings;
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
