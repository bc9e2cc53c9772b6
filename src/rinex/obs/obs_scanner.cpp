#include "rinex/obs/obs_scanner.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/debug.h"
#include "common/escape.h"
#include "common/gnss_time.h"
#include "common/log.h"
#include "common/rinex_version.h"
#include "common/number_parse.h"
#include "common/text.h"
#include "common/time_text.h"
#include "rinex/obs/obs_fixed_field.h"
#include "utils/gnss_parse.h"
#include "utils/numconv.h"

namespace kavro::rinex {

using common::MsgHeader;
using common::PRN;
using common::SatSys;

const Error& ErrInvalidObs() {
  static const Error e("invalid obs", ErrCode::InvalidObs);
  return e;
}
const Error& ErrInvalidLLI() {
  static const Error e("invalid LLI", ErrCode::InvalidObs);
  return e;
}
const Error& ErrInvalidSS() {
  static const Error e("invalid SS", ErrCode::InvalidObs);
  return e;
}
const Error& ErrInvalidEpochRecord() {
  static const Error e("rinex: Invalid epoch record", ErrCode::InvalidEpochRecord);
  return e;
}
const Error& ErrInvalidHeader() {
  static const Error e("rinex: Invalid header", ErrCode::InvalidHeader);
  return e;
}

namespace {

const Error& errEnd() {
  static const Error e("EOF", ErrCode::Io);
  return e;
}

// Time tag of a RINEX 3/4 record, columns 3-29: "2020 06 25 00 00  0.0000000".
bool parseTimeTag3(std::string_view s, Time& t) {
  int64_t f[5];
  size_t i = 0;
  auto skip = [&] {
    size_t b = i;
    while (i < s.size() && s[i] == ' ') ++i;
    return i > b;
  };
  skip();
  for (int k = 0; k < 5; ++k) {
    if (k > 0 && !skip()) return false;
    size_t b = i;
    int64_t v = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') v = v * 10 + (s[i++] - '0');
    size_t n = i - b;
    if (k == 0 ? n != 4 : (n < 1 || n > 2)) return false;
    f[k] = v;
  }
  if (!skip()) return false;
  size_t b = i;
  int64_t sec = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') sec = sec * 10 + (s[i++] - '0');
  if (i - b < 1 || i - b > 2) return false;
  int64_t ns = 0;
  if (i < s.size() && s[i] == '.') {
    ++i;
    size_t fb = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ns = ns * 10 + (s[i++] - '0');
    size_t nf = i - fb;
    if (nf > 9) return false;
    for (size_t k = nf; k < 9; ++k) ns *= 10;
  }
  while (i < s.size() && s[i] == ' ') ++i;
  if (i != s.size()) return false;
  if (f[1] < 1 || f[1] > 12 || f[3] > 23 || f[4] > 59 || sec > 59) return false;
  if (f[2] < 1 || f[2] > DaysIn(static_cast<int>(f[1]), static_cast<int>(f[0]))) return false;
  t = Time::Date(f[0], f[1], f[2], f[3], f[4], sec, ns);
  return true;
}

std::string fmtFileTime(Time t) { return common::DateTimeText(t, '-'); }

// Exact seconds "59.9999999" -> (59, 999999900); false for other shapes.
bool parseSecondsExact(std::string_view s, int64_t& sec, int64_t& ns) {
  s = TrimSpace(s);
  if (s.empty()) return false;
  size_t i = 0;
  sec = 0;
  ns = 0;
  size_t b = i;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') sec = sec * 10 + (s[i++] - '0');
  if (i == b || i - b > 9) return false;
  if (i < s.size() && s[i] == '.') {
    ++i;
    size_t nf = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      if (nf < 9) {
        ns = ns * 10 + (s[i] - '0');
        ++nf;
      }
      ++i;
    }
    for (; nf < 9; ++nf) ns *= 10;
  }
  return i == s.size();
}

}  // namespace

void WarnEventRecordsNotPassedOn(std::string_view name, const EventRecords& ev) {
  if (ev.N == 0) return;
  std::string flags;
  for (int f = 0; f <= 9; ++f) {
    if ((ev.Flags & (1u << f)) == 0) continue;
    if (!flags.empty()) flags += ", ";
    flags += static_cast<char>('0' + f);
  }
  if (flags.empty()) flags = "above 1";
  const bool one = ev.N == 1;
  logger::Warnf("%s: %d event %s (epoch %s %s) %s not passed on\n", name, ev.N, one ? "record" : "records",
                one || flags.find(',') == std::string::npos ? "flag" : "flags", flags, one ? "is" : "are");
}

// Reads of 64 KiB keep the line buffer (twice that) in the core's cache, and its pages few.
RinexObsScanner::RinexObsScanner(utils::ByteSource& src, std::string name, size_t headerLine)
    : own_(std::make_unique<utils::LineScanner>(src, 64 * 1024)), sc_(own_.get()), name_(std::move(name)) {
  setup(headerLine);
}

RinexObsScanner::RinexObsScanner(utils::LineScanner& sc, std::string name, size_t headerLine)
    : sc_(&sc), name_(std::move(name)) {
  setup(headerLine);
}

RinexObsScanner::RinexObsScanner(utils::LineScanner& sc, const RinexObsScanner& like, int64_t linesBefore)
    : SysTime(like.SysTime),
      sc_(&sc),
      name_(like.name_),
      v2_(like.v2_),
      lineNum_(linesBefore),
      v2Codes_(like.v2Codes_) {
  // The header is not copied: reading records needs only what was made of it.
  for (size_t c = 0; c < std::size(masks_); ++c)
    if (like.masks_[c].present) masks_[c] = like.masks_[c];
  boundary_ = true;
}

bool RinexObsScanner::scan() {
  if (!sc_->Next()) return false;
  ++lineNum_;
  bytes_ += sc_->Line().size() + 1;
  return true;
}

void RinexObsScanner::setup(size_t headerLine) {
  std::string raw;
  bool found = false;
  bool tooLong = false;
  while (scan()) {
    std::string_view l = text();
    raw.append(l);
    raw += '\n';
    if (HeaderLabel(l).ends_with("END OF HEADER")) {
      found = true;
      break;
    }
    if (lineNum_ >= utils::kMaxHeaderLines) {
      tooLong = true;
      break;
    }
  }
  std::optional<Error> e;
  if (!found) {
    if (const Error* re = readErr()) {
      e = *re;
    } else if (tooLong) {
      e = Errorf("%w: END OF HEADER not found in the first %d lines", ErrInvalidHeader(), utils::kMaxHeaderLines);
    } else {
      e = Errorf("%w: END OF HEADER not found", ErrInvalidHeader());
    }
  } else {
    utils::MemorySource ms(std::move(raw));
    utils::LineScanner hs(ms);
    auto h = ParseObsHeader(hs, {name_, headerLine});
    if (!h) {
      e = h.error();
    } else {
      Header = std::move(*h);
    }
  }
  if (e) {
    Error inner = Errorf("%w: failed to parse header", *e);
    err_ = inner;
    setupErr_ = Errorf("failed to setup a new RinexObsScanner: %w", inner);
    ended_ = true;
    return;
  }
  v2_ = RinexVersion::Of(Header.Version).Major == 2;
  SysTime = Header.TimeSystem();
  prepareCodeMasks();
  boundary_ = true;
}

void RinexObsScanner::prepareCodeMasks() {
  for (const auto& [sys, codes] : Header.ObsTypes) {
    auto c = static_cast<unsigned char>(sys.Char());
    if (c >= 128) continue;
    CodeMask& m = masks_[c];
    m.present = true;
    m.keep.resize(codes.size());
    for (size_t i = 0; i < codes.size(); ++i) m.keep[i] = !(codes[i] == common::UnknownObsCode);
    v2Codes_ = codes.size();
  }
}

void RinexObsScanner::resetObsData() {
  epoch_ = Time();
  flag_ = 0;
  dcr_ = common::NaNValue();
  picoSec_ = SmallStr<7>();
  data_.clear();
  clearPending();
}

void RinexObsScanner::finishEpoch() {
  if (pend_.empty()) return;
  // All values first, then all flag bytes: no padding between records.
  const size_t nv = sv_.size();
  ObsBlock* b = ObsBlock::Allocate(nv * (sizeof(double) + 1), 0);
  b->refs.store(static_cast<uint32_t>(pend_.size()), std::memory_order_relaxed);
  b->flagsBase = static_cast<uint32_t>(nv * sizeof(double));
  // Satellites without values (a system whose code list is empty) leave the lists empty, and
  // an empty vector's data() may be null, which memcpy must not be given.
  if (nv > 0) {
    std::memcpy(b->Bytes(), sv_.data(), nv * sizeof(double));
    std::memcpy(b->Bytes() + b->flagsBase, sf_.data(), nv);
  }
  data_.reserve(pend_.size());
  for (const auto& p : pend_)
    data_.emplace_back(p.prn, p.prn.Sys, b, static_cast<uint32_t>(p.start * sizeof(double)), p.n);
  clearPending();
}

ObsData RinexObsScanner::CurrentDataToObsData() {
  ObsData d;
  d.TT = epoch_;
  d.NumSat = static_cast<int>(data_.size());
  d.Satobss = std::move(data_);
  data_ = {};
  d.ClkOffset = dcr_;
  d.PicoSec = picoSec_;
  d.Flag = flag_;
  return d;
}

bool RinexObsScanner::ScanOneEpoch() {
  if (ended_) return false;
  boundary_ = false;
  Step st;
  if (!v2_) {
    std::string_view rec;
    if (!seekEpochRecordHeader(rec)) {
      if (const Error* re = readErr()) err_ = *re;
      else err_.reset();
      ended_ = true;
      return false;
    }
    st = scanOneEpoch(rec);
  } else {
    Time t;
    int flag = 0, n = 0;
    st = seekEpochRecordHeaderRINEX2(t, flag, n);
    if (st != Step::Ok) {
      const Error* re = readErr();
      err_ = Errorf("%w: failed to seek epoch record: pos='%d', err='%v'", ErrInvalidEpochRecord(), lineNum_,
                    re ? *re : errEnd());
      ended_ = true;
      return false;
    }
    st = scanOneEpochRINEX2(t, flag, n);
  }
  if (st == Step::End) {
    if (const Error* re = readErr()) err_ = *re;
    else err_.reset();
    ended_ = true;
    return false;
  }
  if (st == Step::Invalid) {
    lastDataWasInvalid_ = true;
    resetObsData();
    return true;
  }
  err_.reset();
  lastDataWasInvalid_ = false;
  return true;
}

// ---- RINEX 3/4 ----

bool RinexObsScanner::seekEpochRecordHeader(std::string_view& rec) {
  if (recordPending_) {
    recordPending_ = false;
    rec = text();
    return true;
  }
  if (lastDataWasInvalid_) {
    if (!scan()) return false;
  }
  // Lines passed over beyond the current one hold data that no record announced.
  int64_t skipped = 0;
  bool entryLine = !lastDataWasInvalid_;  // the line the previous step ended on
  auto report = [&] {
    if (skipped > (lastDataWasInvalid_ ? droppedLines_ : 0))
      logger::Warnf("%s:%d: skipped %d lines that belong to no valid epoch record\n", name_, lineNum_, skipped);
  };
  for (;;) {
    std::string_view l = text();
    if (!l.empty() && l[0] == '>') {
      rec = l;
      report();
      return true;
    }
    if (lastDataWasInvalid_) {
      size_t p = l.find('>', 1);
      if (p != std::string_view::npos) {
        logger::Together one;
        logger::Warnf("epoch record identifier '>' was found in the middle of the line.");
        logger::Warnf("try to read as a new record from here.\n");
        rec = l.substr(p);
        report();
        return true;
      }
    }
    if (!entryLine && !IsBlank(l)) ++skipped;
    entryLine = false;
    if (!scan()) {
      report();
      cleanEnd_ = skipped == 0 && readErr() == nullptr;
      return false;
    }
  }
}

namespace {

struct Record3 {
  int flag = 0;
  int n = 0;
  Time t;
  double clk = 0;
  SmallStr<7> pico;
};

Result<Record3> parseEpochRecord(std::string_view s, bool readPico) {
  Record3 r;
  // Seen in real files: the count written one column short ("  0 8"), the line ending in
  // column 34. The count field then ends with the line; its epochs are not thrown away.
  if (s.size() < 35 && (s.size() < 34 || s[32] != ' ' || s[33] < '1' || s[33] > '9'))
    return Failf("%stoo short msg: s=%s", MsgHeader(), s);
  char fc = s[31];
  if (fc < '0' || fc > '9') {
    auto e = Atoi(s.substr(31, 1));
    return Failf("%sfailed to read epochflag: s='%s', err='%w'", MsgHeader(), s,
                 e ? Error("not a whole number") : e.error());
  }
  r.flag = fc - '0';
  {
    std::string_view f = TrimSpace(s.substr(32, std::min<size_t>(3, s.size() - 32)));
    int v = 0;
    bool ok = !f.empty();
    for (char c : f) {
      if (c < '0' || c > '9') {
        ok = false;
        break;
      }
      v = v * 10 + (c - '0');
    }
    if (!ok) {
      auto e = Atoi(f);
      if (!e) return Failf("%sfailed to read numsat: s='%s', err='%w'", MsgHeader(), s, e.error());
      v = static_cast<int>(*e);
    }
    r.n = v;
  }
  r.clk = common::NaNValue();
  if (r.flag <= 1) {
    if (!parseTimeTag3(s.substr(2, 27), r.t))
      return Failf("%sfailed to read timetag: s='%s', err='%w'", MsgHeader(), s,
                   Errorf("invalid time tag: '%s'", s.substr(2, 27)));
    if (s.size() >= 56 && !IsBlank(s.substr(41, 15))) {
      std::string_view f = s.substr(41, 15);
      double v;
      if (detail::ParseFixedField(f, v)) {
        r.clk = v;
      } else {
        auto c = utils::Str2float(f);
        if (!c) return Failf("%sfailed to read receiver clk offset: s='%s', err='%w'", MsgHeader(), s, c.error());
        r.clk = *c;
      }
    }
    if (readPico && s.size() >= 62) {
      std::string_view p = s.substr(57, 5);
      bool digits = true;
      for (char c : p) digits = digits && c >= '0' && c <= '9';
      if (digits) r.pico = p;
      else
        logger::Warnf("non-numeric characters are included in the pico-second record: s='%s'\n",
                      SafeText{EscapeInput(p)});
    }
  }
  return r;
}

}  // namespace

RinexObsScanner::Step RinexObsScanner::scanOneEpoch(std::string_view rec) {
  resetObsData();
  auto r = parseEpochRecord(rec, true);
  if (!r) {
    err_ = Errorf("%w: failed to parse epoch record: pos='%d', s='%s', err='%v'", ErrInvalidEpochRecord(), lineNum_,
                  rec, r.error());
    logger::Warnf("%v\n", *err_);
    // Its satellite lines go with it, under this warning, when its count can be read.
    droppedLines_ = 0;
    if (rec.size() > 32)
      if (auto k = utils::Str2int(rec.substr(32, 3)); k && *k > 0) droppedLines_ = *k;
    return Step::Invalid;
  }
  if (r->flag >= 2) events_.Add(static_cast<char>('0' + r->flag));
  if (r->flag >= 2 && r->n > 0) {
    // The count of an event record is not trusted beyond the next record: a damaged count
    // (999) would otherwise swallow the epochs that follow.
    const int64_t at = lineNum_;
    for (int i = 0; i < r->n; ++i) {
      if (!scan()) return Step::End;
      const std::string_view l = text();
      if (!l.empty() && l[0] == '>') {
        logger::Warnf("%s:%d: event record announces %d lines but a new record starts at line %d\n", name_, at, r->n,
                      lineNum_);
        recordPending_ = true;
        break;
      }
    }
    boundary_ = !recordPending_;
    return Step::Ok;
  }
  if (r->flag >= 2 || r->n <= 0) {
    if (!scan()) return Step::End;
    return Step::Ok;
  }
  Time fileTime = r->t;
  epoch_ = SysTime == common::kSysGPS ? r->t : SysTimeToGPST(r->t, SysTime);
  flag_ = static_cast<uint8_t>(r->flag);
  dcr_ = r->clk;
  picoSec_ = r->pico;
  pend_.reserve(static_cast<size_t>(r->n));

  for (int i = 0; i < r->n; ++i) {
    if (!scan()) {
      if (readErr() == nullptr)
        logger::Warnf("%s: input ends inside the epoch at '%s' (line %d); the epoch is dropped\n", name_,
                      fmtFileTime(fileTime), lineNum_);
      clearPending();
      return Step::End;
    }
    std::string_view line = text();
    // A record line among the satellite lines: the count was wrong. End this record here and
    // take the line as the next record, rather than filing the next epoch's satellites here.
    if (!line.empty() && line[0] == '>') {
      logger::Warnf("%s: epoch at '%s' announces %d satellites but a new record starts at line %d\n", name_,
                    fmtFileTime(fileTime), r->n, lineNum_);
      recordPending_ = true;
      break;
    }
    if (currentLineCut()) continue;
    std::vector<Error> errs;
    bool invalidObs = false;  // an unreadable value: the satellite's record is dropped
    if (line.size() <= 2) {
      errs.push_back(Errorf("%sinvalid observation data: '%s'", MsgHeader(), line));
    } else {
      auto prn = utils::Str2PRN(line.substr(0, 3));
      if (!prn) {
        errs.push_back(Errorf("%sinvalid PRN string: '%s', err=%w", MsgHeader(), line, prn.error()));
      } else {
        beginSat(*prn);
        auto c = static_cast<unsigned char>(prn->Sys.Char());
        const CodeMask* m = c < 128 && masks_[c].present ? &masks_[c] : nullptr;
        if (m) {
          const size_t nc = m->keep.size();
          for (size_t k = 0; k < nc; ++k) {
            const size_t col = 3 + 16 * k;
            double v = common::NaNValue();
            char lli = 0, ss = 0;
            if (line.size() >= col + 14) {
              std::string_view f = line.substr(col, 14);
              if (!detail::ParseFixedField(f, v)) {
                v = common::NaNValue();
                if (!IsBlank(f)) {
                  auto x = ParseFloat(TrimSpace(f));
                  if (x) {
                    v = *x;
                  } else {
                    errs.push_back(Errorf("%w: '%s', err=%w", ErrInvalidObs(), f, x.error()));
                    invalidObs = true;
                  }
                }
              }
              if (line.size() > col + 14) {
                char ch = line[col + 14];
                if (ch != ' ') {
                  if (ch < '0' || ch > '7') errs.push_back(Errorf("%w: '%s'", ErrInvalidLLI(), std::string(1, ch)));
                  else lli = ch;
                }
              }
              if (line.size() > col + 15) {
                char ch = line[col + 15];
                if (ch != ' ') {
                  if (ch < '0' || ch > '9') errs.push_back(Errorf("%w: '%s'", ErrInvalidSS(), std::string(1, ch)));
                  else ss = ch;
                }
              }
            }
            if (m->keep[k]) addVal(v, lli, ss);
          }
        }
      }
    }
    if (!errs.empty()) {
      logger::Together one;
      logger::Warnf("skipped invalid data at '%s', pos='%d'\n", fmtFileTime(fileTime), lineNum_);
      logger::Warnf("s='%s'\n", SafeText{EscapeInput(line)});
      for (const auto& e : errs) {
        std::string_view t = e.What();
        size_t a = 0;
        while (a <= t.size()) {
          size_t b = t.find('\n', a);
          if (b == std::string_view::npos) b = t.size();
          logger::Warnf("err='%s'\n", SafeText{t.substr(a, b - a)});  // an error's text is escaped already
          a = b + 1;
        }
      }
      if (invalidObs) dropSat();
    }
  }
  finishEpoch();
  boundary_ = !recordPending_;
  return Step::Ok;
}

// ---- RINEX 2 ----

namespace {

struct Record2 {
  Time t;
  int flag = 0;
  int n = 0;
};

Result<Record2> testEpochRecordHeaderRINEX2(std::string_view s) {
  if (s.size() < 32) return Failf("epochStr is too short: s='%s'", s);
  auto bad = [&] { return Failf("failed to read epoch record: s='%s'", s.substr(0, 32)); };
  auto yy = utils::Str2int(s.substr(0, 3));
  auto mo = utils::Str2int(s.substr(4, 2));
  auto dd = utils::Str2int(s.substr(7, 2));
  auto hh = utils::Str2int(s.substr(10, 2));
  auto mi = utils::Str2int(s.substr(13, 2));
  auto fl = utils::Str2int(s.substr(28, 1));
  auto nn = utils::Str2int(s.substr(29, 3));
  if (!yy || !mo || !dd || !hh || !mi || !fl || !nn) return bad();
  int64_t sec = 0, ns = 0;
  std::string_view secField = s.substr(15, 11);
  if (!parseSecondsExact(secField, sec, ns)) {
    auto x = ParseFloat(TrimSpace(secField));
    // Rolled-over seconds are read as such, but no epoch line holds a billion of them (or NaN).
    if (!x || !(std::fabs(*x) < 1e9)) return bad();
    double whole = std::trunc(*x);
    sec = static_cast<int64_t>(whole);
    ns = static_cast<int64_t>((*x - whole) * 1e9);
  }
  int64_t y = *yy < 80 ? *yy + 2000 : *yy + 1900;
  Time t = Time::Date(y, *mo, *dd, *hh, *mi, sec, ns);
  // Two-digit years name only supported years, but for the first five days of 1980: a line dated
  // there as written is an epoch all the same, which the reader leaves out and counts with the
  // others outside the years. A time that only rolled over out of the years (month 13 of 2079, a
  // negative field) marks a line that is no epoch record.
  if (!common::InSupportedYears(t)) {
    const bool asWritten = *mo >= 1 && *mo <= 12 && *dd >= 1 &&
                           *dd <= DaysIn(static_cast<int>(*mo), static_cast<int>(y)) && *hh >= 0 && *hh <= 23 &&
                           *mi >= 0 && *mi <= 59 && sec >= 0 && sec <= 59 && ns >= 0;
    if (!asWritten) return Failf("invalid timetag: t='%v'", t);
  }
  if (*nn < 0) return Failf("invalid numSat: n='%d'", *nn);
  return Record2{t, static_cast<int>(*fl), static_cast<int>(*nn)};
}

}  // namespace

RinexObsScanner::Step RinexObsScanner::seekEpochRecordHeaderRINEX2(Time& t, int& flag, int& n) {
  if (lastDataWasInvalid_) {
    if (!scan()) return Step::End;
  }
  int64_t skipped = 0;
  bool entryLine = !lastDataWasInvalid_;  // the line the previous step ended on
  auto report = [&] {
    if (skipped > (lastDataWasInvalid_ ? droppedLines_ : 0))
      logger::Warnf("%s:%d: skipped %d lines that belong to no valid epoch record\n", name_, lineNum_, skipped);
  };
  for (;;) {
    auto r = testEpochRecordHeaderRINEX2(text());
    if (r && r->n != 0) {
      if (lastDataWasInvalid_) logger::Warnf("found valid data from t='%v', pos='%d'\n", fmtFileTime(r->t), lineNum_);
      report();
      t = r->t;
      flag = r->flag;
      n = r->n;
      return Step::Ok;
    }
    std::string_view l = text();
    bool event = false;
    if (r && r->flag >= 2) {
      // An event without special records (an external event at its time, flag 5 count 0).
      events_.Add(static_cast<char>('0' + r->flag));
    } else if (l.size() >= 32 && IsBlank(l.substr(0, 26)) && l[28] >= '2' && l[28] <= '5') {
      // An event record without time tag (flag 2-5 with blank date, as when files are spliced):
      // its special records are no data.
      if (auto k = utils::Str2int(l.substr(29, 3)); k && *k >= 0) {
        events_.Add(l[28]);
        event = true;
        if (*k > 0) {
          if (skipEventLinesRINEX2(*k) == Step::End) {
            report();
            return Step::End;
          }
          entryLine = true;
          // Cut short by an epoch line: that line is the record looked for.
          if (startsEpochRINEX2(text())) continue;
        }
      }
    }
    if (!entryLine && !r && !event && !IsBlank(text())) ++skipped;
    entryLine = false;
    if (!scan()) {
      report();
      return Step::End;
    }
  }
}

bool RinexObsScanner::startsEpochRINEX2(std::string_view l) {
  auto r = testEpochRecordHeaderRINEX2(l);
  if (!r || r->n <= 0 || r->flag < 0 || r->flag > 6) return false;
  // Rolled-over fields (month 13, minute 75) pass the record test; an epoch line that ends an
  // event block must be one as written.
  auto in = [&](size_t pos, size_t len, int64_t lo, int64_t hi) {
    auto v = utils::Str2int(l.substr(pos, len));
    return v && *v >= lo && *v <= hi;
  };
  if (!in(4, 2, 1, 12) || !in(7, 2, 1, 31) || !in(10, 2, 0, 23) || !in(13, 2, 0, 59)) return false;
  // The special records of an event are header records: their label rules them out.
  if (const std::string_view label = HeaderLabel(l); !label.empty()) {
    const auto& labels = ObsHeaderLabels();
    if (std::find(labels.begin(), labels.end(), label) != labels.end()) return false;
  }
  return true;
}

RinexObsScanner::Step RinexObsScanner::skipEventLinesRINEX2(int64_t n) {
  // As in RINEX 3, the count is not trusted beyond the next epoch line.
  const int64_t at = lineNum_;
  for (int64_t i = 0; i < n; ++i) {
    if (!scan()) return Step::End;
    if (startsEpochRINEX2(text())) {
      logger::Warnf("%s:%d: event record announces %d lines but a new record starts at line %d\n", name_, at, n,
                    lineNum_);
      break;
    }
  }
  return Step::Ok;
}

int64_t RinexObsScanner::linesPerSatRINEX2() const {
  return v2Codes_ == 0 ? 1 : (static_cast<int64_t>(v2Codes_) + 4) / 5;
}

int64_t RinexObsScanner::linesAfterEpochLineRINEX2(int n) const {
  return (n > 12 ? (n - 1) / 12 : 0) + static_cast<int64_t>(n) * linesPerSatRINEX2();
}

bool RinexObsScanner::currentLineCut() {
  if (sc_->LineEnded()) return false;
  // A field cut short ("-12" of "-126") still reads as a number, and flags cut off would read as
  // none: what the line holds cannot be told from what it was meant to hold.
  logger::Warnf("%s:%d: the file ends inside this line (no line end): its values are not used\n", name_, lineNum_);
  return true;
}

RinexObsScanner::Step RinexObsScanner::scanOneEpochRINEX2(Time t, int flag, int n) {
  resetObsData();
  if (flag >= 2) {
    events_.Add(static_cast<char>('0' + flag));
    if (flag != 6) return skipEventLinesRINEX2(n);
    // Cycle slips are laid out as observations: the satellite list, then each satellite's lines.
    return skipEventLinesRINEX2(linesAfterEpochLineRINEX2(n));
  }
  flag_ = static_cast<uint8_t>(flag);
  auto invalid = [&](Error e) {
    err_ = std::move(e);
    logger::Warnf("%v\n", *err_);
    // The lines of its satellite list and data go with it, under this warning.
    droppedLines_ = linesAfterEpochLineRINEX2(n);
    return Step::Invalid;
  };
  // A view of the current line: good until the next scan(), which replaces it at once.
  std::string_view cur = text();
  double clk = common::NaNValue();
  if (cur.size() >= 80 && !IsBlank(cur.substr(68, 12))) {
    std::string_view f = cur.substr(68, 12);
    auto c = utils::Str2float(f);
    if (!c)
      return invalid(Errorf("%w: failed to read receiver clock offset: pos='%d', s='%s', err='%v'",
                            ErrInvalidEpochRecord(), lineNum_, f, c.error()));
    clk = *c;
  }
  // Satellite list, 12 per line from column 33.
  std::vector<PRN>& sats = satList_;
  sats.clear();
  size_t k = 0;
  for (int i = 0; i < n; ++i) {
    if (k == 12) {
      if (!scan()) {
        if (readErr() == nullptr) {
          logger::Warnf("%s: input ends inside the epoch at '%s' (line %d); the epoch is dropped\n", name_,
                        fmtFileTime(t), lineNum_);
        }
        return Step::End;
      }
      cur = text();
      k = 0;
    }
    size_t pos = 32 + 3 * k;
    std::optional<Error> cause;
    if (cur.size() < pos + 3) {
      cause = Errorf("failed to read PRN: s='%s'", cur);
    } else {
      auto p = utils::Str2PRN(cur.substr(pos, 3));
      if (!p) cause = Errorf("failed to parse PRN: s='%s', err='%v'", cur.substr(pos, 3), p.error());
      else sats.push_back(*p);
    }
    if (cause)
      return invalid(Errorf("%w: failed to read satellite list: pos='%d', s='%s', err='%v'", ErrInvalidEpochRecord(),
                            lineNum_, cur, *cause));
    ++k;
  }
  epoch_ = SysTime == common::kSysGPS ? t : SysTimeToGPST(t, SysTime);
  dcr_ = clk;
  pend_.reserve(sats.size());

  auto cutShort = [&] {
    if (readErr() == nullptr)
      logger::Warnf("%s: input ends inside the epoch at '%s' (line %d); the epoch is dropped\n", name_, fmtFileTime(t),
                    lineNum_);
    clearPending();
    return Step::End;
  };

  for (const PRN& prn : sats) {
    if (!scan()) return cutShort();
    auto c = static_cast<unsigned char>(prn.Sys.Char());
    const CodeMask* m = c < 128 && masks_[c].present ? &masks_[c] : nullptr;
    if (!m) {
      // Its lines are as many as the shared code list needs; the rest of the epoch stays.
      logger::Warnf("satsys not included in obstypes found: sys='%s'\n", prn.Sys);
      const int64_t lines = linesPerSatRINEX2();
      for (int64_t l = 1; l < lines; ++l)
        if (!scan()) return cutShort();
      continue;
    }
    beginSat(prn);
    // The fields of a line cut by the end of the input are missing; a satellite left without
    // any value goes.
    bool lineCut = currentLineCut(), anyCut = lineCut;
    const size_t nc = m->keep.size();
    for (size_t k = 0; k < nc; ++k) {
      if (k > 0 && k % 5 == 0) {
        if (!scan()) return cutShort();
        lineCut = currentLineCut();
        anyCut = anyCut || lineCut;
      }
      const std::string_view line = lineCut ? std::string_view() : text();
      const size_t col = 16 * (k % 5);
      double v = common::NaNValue();
      char lli = 0, ss = 0;
      if (line.size() >= col + 14) {
        std::string_view f = line.substr(col, 14);
        bool ok = detail::ParseFixedField(f, v);
        if (!ok) {
          v = common::NaNValue();
          if (!IsBlank(f)) {
            auto x = ParseFloat(TrimSpace(f));
            if (x) {
              v = *x;
              ok = true;
            } else {
              logger::Warnf("failed to parse val '%s', skipped. pos='%d', err='%v'\n", SafeText{EscapeInput(f)},
                            lineNum_, x.error());
            }
          }
        }
        if (ok) {
          if (line.size() > col + 14) {
            char ch = line[col + 14];
            if (ch == ' ') lli = ' ';
            else if (ch < '0' || ch > '7')
              logger::Warnf("invalid LLI val '%s', skipped. pos='%d'\n",
                            SafeText{EscapeInput(std::string_view(&ch, 1))}, lineNum_);
            else lli = ch;
          }
          if (line.size() > col + 15) {
            char ch = line[col + 15];
            if (ch == ' ') ss = ' ';
            else if (ch < '0' || ch > '9')
              logger::Warnf("invalid SS val '%s', skipped. pos='%d'\n", SafeText{EscapeInput(std::string_view(&ch, 1))},
                            lineNum_);
            else ss = ch;
          }
        }
      }
      if (m->keep[k]) addVal(v, lli, ss);
    }
    if (anyCut && std::all_of(sv_.begin() + pend_.back().start, sv_.end(), [](double v) { return std::isnan(v); }))
      dropSat();
  }
  finishEpoch();
  return Step::Ok;
}

ObsD RinexObsScanner::HeadData() const {
  ObsD obs;
  obs.HeaderData = Header;
  obs.HeaderData.ObsTypes.DeleteUnknownCodes();
  obs.OutSysTime = SysTime;
  obs.SysTimeBlankOK = Header.IsTimeSysBlank();
  return obs;
}

size_t RinexObsScanner::ScanEpochs(std::vector<ObsData>& out, size_t max) {
  size_t n = 0;
  while (n < max) {
    if (!ScanOneEpoch()) {
      // A read failure (corrupt compressed stream, I/O error, over-long line) keeps the epochs
      // read before it, but never silently.
      if (const Error* re = setupErr_ || endWarned_ ? nullptr : readErr()) {
        logger::Warnf("%s:%d: reading stopped, the epochs before this line are kept: %v\n", name_, lineNum_ + 1, *re);
      }
      endWarned_ = true;
      break;
    }
    if (data_.empty()) continue;
    out.push_back(CurrentDataToObsData());
    ++n;
  }
  return n;
}

ObsD RinexObsScanner::ScanAllEpochs() {
  ObsD obs = HeadData();
  const uint64_t headerBytes = bytes_;
  constexpr size_t kBatch = 64;
  while (ScanEpochs(obs.Data, kBatch) == kBatch) {
    if (obs.Data.size() == kBatch && sizeHint_ > bytes_) {
      const double perEpoch = static_cast<double>(bytes_ - headerBytes) / static_cast<double>(kBatch);
      obs.Data.reserve(static_cast<size_t>(static_cast<double>(sizeHint_ - headerBytes) / perEpoch * 1.1) + 16);
    }
    // Past the estimate, grow by a quarter rather than doubling.
    if (obs.Data.capacity() - obs.Data.size() < kBatch && obs.Data.size() >= 1024)
      obs.Data.reserve(obs.Data.size() + obs.Data.size() / 4 + kBatch);
  }
  return obs;
}

Result<std::unique_ptr<RinexObsScanner>> NewRinexObsScanner(utils::ByteSource& src) {
  auto s = std::make_unique<RinexObsScanner>(src);
  if (s->SetupErr()) return Fail(*s->SetupErr());
  return s;
}

Result<std::unique_ptr<RinexObsScanner>> NewRinexObsScannerFromScanner(utils::LineScanner& sc) {
  auto s = std::make_unique<RinexObsScanner>(sc);
  if (s->SetupErr()) return Fail(*s->SetupErr());
  return s;
}

}  // namespace kavro::rinex
