#include "crinex/scanner.h"

#include <algorithm>
#include <cstring>

#include "common/number_parse.h"
#include "common/text.h"
#include "crinex/epoch_record.h"
#include "crinex/sat_line.h"

namespace kavro::crinex {

namespace {

int sysIndex(char c) {
  switch (c) {
    case ' ': return 0;
    case 'G': return 1;
    case 'R': return 2;
    case 'E': return 3;
    case 'J': return 4;
    case 'C': return 5;
    case 'I': return 6;
    case 'S': return 7;
    default: return -1;
  }
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Initialisation lines: ">" (3.x) with the event flag in column 32 and the count in 33-35,
// "&" (1.0) with the flag in column 29 and the count in 30-32; checked whatever the version.
struct InitCheck {
  bool init = false;
  bool event = false;
  char flag = '0';  ///< of an event
  int64_t skip = 0;
};

Result<InitCheck> checkInitialized(std::string_view line) {
  InitCheck c;
  size_t minLen, flagPos;
  if (!line.empty() && line[0] == '>') {
    minLen = 35;
    flagPos = 31;
  } else if (!line.empty() && line[0] == '&') {
    minLen = 32;
    flagPos = 28;
  } else {
    return c;
  }
  if (line.size() < minLen) return Failf("%w: too short initialization epochstr '%s'", ErrInvalidEpochStr(), line);
  c.init = true;
  if (line[flagPos] >= '2') {
    c.event = true;
    c.flag = line[flagPos];
    const std::string_view count = line.substr(flagPos + 1, 3);
    auto n = Atoi(TrimSpace(count));
    if (!n) {
      return Failf("%w: failed to parse numSkip '%s': %v", ErrInvalidEpochStr(), count, n.error());
    }
    c.skip = *n;
  }
  return c;
}

}  // namespace

Result<std::unique_ptr<Scanner>> Scanner::New(utils::ByteSource& src) {
  std::unique_ptr<Scanner> s(new Scanner(src));
  int64_t linesRead = 0;
  auto v = detail::setup(s->sc_, linesRead, s->ver_);
  if (!v) return Fail(v.error());
  s->v1_ = s->ver_ == "1.0";
  s->v31_ = s->ver_ >= "3.1";
  return s;
}

Status Scanner::ParseHeader() {
  if (headerDone_) {
    if (headerErr_) return Fail(*headerErr_);
    return {};
  }
  headerDone_ = true;
  auto r = detail::scanHeader(sc_);
  header_ = std::move(r.header);
  for (auto& w : r.warnings) Warnings.Add(w.Pos, std::move(w.Msg));
  if (r.err) {
    headerErr_ = *r.err;
    return Fail(*r.err);
  }
  obsTypes_ = std::move(r.obsTypes);
  for (const auto& [sys, list] : obsTypes_) {
    if (sys.size() == 1) sysList_[static_cast<unsigned char>(sys[0])] = &list;
  }
  return {};
}

double Scanner::ClockOffset() const {
  if (clk_.missing) return std::numeric_limits<double>::quiet_NaN();
  return static_cast<double>(clk_.refData) * (v1_ ? 1e-9 : 1e-12);
}

std::optional<std::string_view> Scanner::PicoSecondsBytes() {
  const std::string& p = picoSec_.buf;
  if (p.size() != 5) return std::nullopt;
  for (char c : p) {
    if (!isDigit(c)) {
      Warnings.Add(clockLineNum_, Sprintf("non-numeric entries found in the pico-second record: picoSec='%s'", p));
      return std::nullopt;
    }
  }
  return std::string_view(p);
}

std::span<const SatObss> Scanner::Data() {
  const size_t n = satList_.size();
  if (out_.size() < n) out_.resize(n);
  for (size_t i = 0; i < n; ++i) {
    SatObss& o = out_[i];
    // The ids of consecutive epochs mostly match: comparing costs less than copying.
    if (o.SatId != satList_[i]) o.SatId = satList_[i];
    const int32_t idx = satRec_[i];
    if (idx < 0) {
      o.ObsData.clear();
      continue;
    }
    const SatRecord& r = records_[static_cast<size_t>(idx)];
    o.ObsData.resize(r.f.size());
    SatObsData* dst = o.ObsData.data();
    for (const Field& f : r.f) {
      const bool miss = f.d.missing;
      dst->Data = miss ? std::numeric_limits<double>::quiet_NaN() : static_cast<double>(f.d.refData) * 0.001;
      dst->LLI = miss ? ' ' : f.lli;
      dst->SS = miss ? ' ' : f.ss;
      ++dst;
    }
  }
  return {out_.data(), n};
}

void Scanner::resetRecords() {
  for (size_t i = 0; i < nRec_; ++i) {
    if (records_[i].slot >= 0) slot_[static_cast<size_t>(records_[i].slot)] = -1;
  }
  others_.clear();
  nRec_ = 0;
}

int32_t Scanner::findOrCreate(std::string_view id, size_t n) {
  int32_t slot = -1;
  std::array<char, 3> key{id[0], id[1], id[2]};
  if (isDigit(id[1]) && isDigit(id[2])) {
    slot = sysIndex(id[0]) * 100 + (id[1] - '0') * 10 + (id[2] - '0');
    if (slot_[static_cast<size_t>(slot)] >= 0) return slot_[static_cast<size_t>(slot)];
  } else {
    for (const auto& [k, idx] : others_) {
      if (k == key) return idx;
    }
  }
  if (nRec_ == records_.size()) records_.emplace_back();
  const auto idx = static_cast<int32_t>(nRec_++);
  SatRecord& r = records_[static_cast<size_t>(idx)];
  r.id = key;
  r.slot = slot;
  r.f.assign(n, Field{});
  if (slot >= 0) {
    slot_[static_cast<size_t>(slot)] = idx;
  } else {
    others_.emplace_back(key, idx);
  }
  return idx;
}

Status Scanner::decodeSatLine(SatRecord& r, std::string_view line) {
  // The line splits at single blanks into at most n + 1 parts: n fields, then the flags.
  // Any field that is not a plain difference, a plain arc start or empty goes through
  // DiffRecord::Decode, which gives the exact result and error text.
  const size_t n = r.f.size();
  Field* const fs = r.f.data();
  if (lineBuf_.size() < line.size() + detail::kLinePad) lineBuf_.resize(line.size() + detail::kLinePad);
  char* const b = lineBuf_.data();
  std::memcpy(b, line.data(), line.size());
  std::memset(b + line.size(), 0, detail::kLinePad);
  const char* const e = b + line.size();
  detail::LineBlanks blanks(b, e);
  const char* p = b;
  for (size_t l = 0; l < n; ++l) {
    detail::DiffRecord& d = fs[l].d;
    const char* const t = blanks.Next();
    // An arc start leaves the flags as they were, in 1.0 files too: real 1.0 files carry
    // only the flag changes across a new arc (a loss-of-lock flag set before it stays set).
    // A blank field is what resets them in 1.0: its encoder forgets a field's flags while the
    // field is blank, so the first value after a gap carries only the flags written with it.
    uint64_t v;
    if (t == p) {
      d.missing = true;
      if (v1_) fs[l].lli = fs[l].ss = ' ';
    } else if (t - p > 2 && p[1] == '&' && static_cast<unsigned>(static_cast<unsigned char>(p[0]) - '0') <= 9 &&
               detail::PlainDecimal(p + 2, t, v)) {
      d.Start(static_cast<unsigned>(p[0] - '0'), v);
    } else if (d.maxDiff != 0 && detail::PlainDecimal(p, t, v)) {
      d.Add(v);
    } else if (auto st = d.Decode(std::string_view(p, static_cast<size_t>(t - p))); !st) {
      return st;
    }
    if (t == e) {
      // The line ended with this field: the rest are missing and there are no flags.
      for (++l; l < n; ++l) {
        fs[l].d.missing = true;
        if (v1_) fs[l].lli = fs[l].ss = ' ';
      }
      return {};
    }
    p = t + 1;
  }
  const std::string_view flags(p, static_cast<size_t>(e - p));
  const size_t m = std::min(flags.size(), 2 * n);
  for (size_t i = 0; i < m; ++i) {
    const char c = flags[i];
    if (c == ' ') continue;
    char& dst = (i & 1) ? fs[i / 2].ss : fs[i / 2].lli;
    dst = c == '&' ? ' ' : c;
  }
  return {};
}

Scanner::Step Scanner::updateEpochRec(std::string_view line, Error& e) {
  for (;;) {
    // As on the data lines, trailing ASCII space is padding: a stray '\r' would land in the
    // epoch record and shift its satellite list.
    line = TrimRight(line);
    auto c = checkInitialized(line);
    if (!c) {
      e = Errorf("%w: %v", ErrInvalidEpochStr(), c.error());
      return Step::Failed;
    }
    if (c->event) {
      // Event records and the lines they announce carry no observations; the reader counts them.
      ++events_;
      if (c->flag >= '0' && c->flag <= '9') eventFlags_ = static_cast<uint16_t>(eventFlags_ | (1u << (c->flag - '0')));
      for (int64_t i = 0; i < c->skip; ++i) {
        if (!sc_.Next()) break;
      }
      if (!sc_.Err() && sc_.Next()) {
        line = sc_.Line();
        if (line.empty() || (line[0] != '&' && line[0] != '>')) {
          e = Errorf("%w: %s", ErrInvalidEpochStr(), "not initialized after a special event");
          return Step::Failed;
        }
        continue;
      }
      if (sc_.Err()) {
        e = *sc_.Err();
        return Step::Failed;
      }
      return Step::EndNoData;
    }
    if (c->init) {
      epochRec_.buf.assign(line);
      resetRecords();
    } else {
      epochRec_.Decode(line);
    }
    auto t = detail::epochRecBytestoTime(epochRec_.buf, ver_);
    if (!t) {
      e = t.error();
      return Step::Failed;
    }
    epoch_ = *t;
    // The flag as the record holds it (column 29 of a 1.0 record, 32 of a 3.x one); only 0 and 1
    // come here, events having been passed over.
    const size_t flagPos = v1_ ? 28 : 31;
    flag_ = epochRec_.buf.size() > flagPos && epochRec_.buf[flagPos] == '1' ? 1 : 0;
    return Step::Ok;
  }
}

Scanner::Step Scanner::scanEpoch(std::string_view line, Error& e) {
  satList_.clear();
  satRec_.clear();
  ++epochSerial_;
  if (Step st = updateEpochRec(line, e); st != Step::Ok) return st;
  epochLineNum_ = lineNum();

  if (!sc_.Next()) {
    if (sc_.Err()) {
      e = *sc_.Err();
      return Step::Failed;
    }
    Warnings.Add(epochLineNum_, "input ended inside the epoch: no data after the epoch record");
    return Step::EndNoData;
  }
  clockLineNum_ = lineNum();
  if (!sc_.LineEnded()) {
    // The input ends inside the clock line: its value may be cut, and no data line follows.
    cutLineNum_ = lineNum();
    Warnings.Add(cutLineNum_, "input ended inside the clock line (no line end): the epoch is dropped");
    return Step::EndNoData;
  }
  {
    // Trailing ASCII space is padding here as in every reader: a stray '\r' taken as data would
    // spoil the clock difference, or, on a data line, stand as a flag.
    const std::string_view cl = TrimRight(sc_.Line());
    const size_t sp = cl.find(' ');
    if (auto st = clk_.Decode(cl.substr(0, sp)); !st) {
      e = st.error();
      return Step::Failed;
    }
    if (sp != std::string_view::npos && v31_) picoSec_.Decode(cl.substr(sp + 1));
  }

  listWarnings_.clear();
  auto st = detail::getSatListWithCorrection(epochRec_.buf, ver_, epochLineNum_, satList_, listWarnings_);
  for (auto& w : listWarnings_) Warnings.Add(w.Pos, std::move(w.Msg));
  if (!st) {
    satList_.clear();
    e = st.error();
    return Step::Failed;
  }

  const size_t nSat = satList_.size();
  satRec_.assign(nSat, -1);
  for (size_t i = 0; i < nSat; ++i) {
    const std::string& id = satList_[i];
    const bool valid = detail::IsSatSysChar(id[0]) && id.back() != ' ';
    if (!valid) Warnings.Add(epochLineNum_, Sprintf("ignored invalid satellite: sat='%s'", id));
    // Every listed satellite owns one data line, an ignored one too: reading it keeps the
    // satellites after it on their own lines.
    if (!sc_.Next()) {
      if (sc_.Err()) {
        e = *sc_.Err();
        return Step::Failed;
      }
      Warnings.Add(epochLineNum_, Sprintf("input ended inside the epoch: data of %d of %d satellites read", i, nSat));
      if (i == 0) return Step::EndNoData;
      satList_.resize(i);
      satRec_.resize(i);
      return Step::End;
    }
    if (!sc_.LineEnded()) {
      // The input ends inside this line, which may be cut anywhere: a field cut short ("-12" of
      // "-126") still reads as a number, and flags cut off would keep the previous ones. What
      // the line holds cannot be told from what it was meant to hold, so it is not decoded.
      cutLineNum_ = lineNum();
      Warnings.Add(cutLineNum_, Sprintf("input ended inside the data line of satellite '%s' (no line end): the line is "
                                        "dropped; data of %d of %d satellites read",
                                        id, i, nSat));
      if (i == 0) return Step::EndNoData;
      satList_.resize(i);
      satRec_.resize(i);
      return Step::End;
    }
    if (!valid) continue;
    const std::string_view dl = TrimRight(sc_.Line());
    const std::vector<std::string>* codes = codesOf(id[0]);
    if (!codes) {
      if (v1_) {
        e = Errorf("unknown satellite found: line='%d', sat='%s'", lineNum(), id.substr(0, 1));
        return Step::Failed;
      }
      Warnings.Add(lineNum(), Sprintf("satsys not included in obstypes found: sat='%s'", id.substr(0, 1)));
      const std::string_view t = TrimRight(dl);
      const size_t blanks = static_cast<size_t>(std::count(t.begin(), t.end(), ' '));
      auto& list = obsTypes_[id.substr(0, 1)];
      list.assign(blanks, std::string());
      sysList_[static_cast<unsigned char>(id[0])] = &list;
      codes = &list;
    }
    const int32_t idx = findOrCreate(id, codes->size());
    satRec_[i] = idx;
    SatRecord& rec = records_[static_cast<size_t>(idx)];
    // A 1.0 satellite missing from the epoch before has all its fields blank there, which
    // forgets their flags as a blank field does.
    if (v1_ && rec.lastEpoch + 1 != epochSerial_) {
      for (Field& f : rec.f) f.lli = f.ss = ' ';
    }
    rec.lastEpoch = epochSerial_;
    if (auto ds = decodeSatLine(rec, dl); !ds) {
      e = ds.error();
      return Step::Failed;
    }
  }
  return Step::Ok;
}

bool Scanner::ScanEpoch() {
  if (done_) return false;
  if (auto st = ParseHeader(); !st) {
    err_ = Errorf("failed to parse header: %w", st.error());
    done_ = true;
    return false;
  }
  if (!sc_.Next()) {
    if (sc_.Err()) err_ = *sc_.Err();
    done_ = true;
    return false;
  }
  std::string_view line = sc_.Line();
  for (;;) {
    const size_t before = sc_.LineNo();
    Error e;
    switch (scanEpoch(line, e)) {
      case Step::Ok:
      case Step::End: return true;
      case Step::EndNoData:
        // The input ended before any data of this epoch: there is nothing to deliver.
        satList_.clear();
        satRec_.clear();
        done_ = true;
        return false;
      case Step::Failed: break;
    }
    satList_.clear();
    satRec_.clear();
    Warnings.Add(lineNum(), Sprintf("failed to scan epoch: %v", e));
    if (sc_.Err()) {
      err_ = *sc_.Err();
      done_ = true;
      return false;
    }
    // The line to look at is the last one read; when the failed epoch read none, the text it
    // started from (which may already be the tail of a line).
    const std::string_view cur = sc_.LineNo() == before ? line : sc_.Line();
    const size_t gt = cur.size() > 1 ? cur.find('>', 1) : std::string_view::npos;
    if (gt != std::string_view::npos) {
      Warnings.Add(lineNum(), Sprintf("epochrec modified: '%s'", cur));
      line = cur.substr(gt);
      continue;
    }
    for (;;) {
      if (!sc_.Next()) {
        err_ = sc_.Err() ? *sc_.Err() : e;
        done_ = true;
        return false;
      }
      line = sc_.Line();
      if (!line.empty() && (line[0] == '>' || line[0] == '&')) break;
    }
  }
}

}  // namespace kavro::crinex
