#include "rinex/obs/obs_parallel_scan.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <thread>
#include <utility>

#include "logger/logger.h"
#include "utils/prefault.h"

namespace kavro::rinex::detail {

namespace {

// A piece never grows past this without a cut: text with no record start in it is read by the
// one scanner rather than held.
constexpr size_t kMaxCarry = size_t{16} << 20;

// A plain file from an offset on.
class FileRangeSource : public utils::ByteSource {
 public:
  FileRangeSource(const utils::FileSource& file, uint64_t from) : file_(file), pos_(from) {}
  Result<size_t> Read(char* buf, size_t n) override {
    auto r = file_.ReadAt(buf, n, pos_);
    if (r) pos_ += *r;
    return r;
  }

 private:
  const utils::FileSource& file_;
  uint64_t pos_;
};

// Text already read, then the rest of the source it came from.
class ReplaySource : public utils::ByteSource {
 public:
  ReplaySource(std::string text, utils::ByteSource& rest) : text_(std::move(text)), rest_(rest) {}
  Result<size_t> Read(char* buf, size_t n) override {
    if (pos_ == text_.size()) return rest_.Read(buf, n);
    const size_t k = std::min(n, text_.size() - pos_);
    std::memcpy(buf, text_.data() + pos_, k);
    pos_ += k;
    return k;
  }

 private:
  std::string text_;
  size_t pos_ = 0;
  utils::ByteSource& rest_;
};

// One pool for every file of the run: the files of a merge are mostly read one after the other,
// and threads made for each would cost more than a day's pieces gain. As many parsers as the
// formatting threads: more would only compete with those, the caller and the writer for cores.
ThreadPool& parsePool() {
  static ThreadPool pool(static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u)),
                         static_cast<int>(4 * ParallelObsScan::kAhead));
  return pool;
}

// Parses one piece of text with a scanner like `like`, line numbers unknown: its messages are
// only looked at, never given.
void parseText(std::string_view text, const RinexObsScanner& like, ParallelObsScan::Parsed& p) {
  std::vector<logger::HeldLine> said;
  logger::Held held(said);
  utils::LineScanner ls(text);
  RinexObsScanner sc(ls, like, 0);
  sc.ScanEpochs(p.eps, std::numeric_limits<size_t>::max());
  p.lines = sc.Pos();
  p.clean = said.empty() && sc.EndedBetweenRecords();
  p.events = sc.Events();
}

// Reads the piece of the byte range [from, to) of a plain file (see the header) and parses it.
// first: the piece begins at from itself, where the lead scanner stopped.
ParallelObsScan::Parsed parseRange(const utils::FileSource& file, uint64_t from, uint64_t to, bool first,
                                   const RinexObsScanner& like) {
  ParallelObsScan::Parsed p;
  // The byte before from as well, to see whether a '>' at from starts a line.
  const uint64_t at = first ? from : from - 1;
  thread_local std::string buf;
  buf.clear();
  bool eof = false;
  bool failed = false;
  // Makes buf hold at least n bytes unless the file ends first.
  auto ensure = [&](size_t n) {
    while (buf.size() < n && !eof && !failed) {
      const size_t have = buf.size();
      const size_t want = std::max(n - have, size_t{64} * 1024);
      if (buf.capacity() < have + want) {
        // New memory, made present in one call rather than page by page by the read: a
        // thread's first piece spent half its time in those faults. With room for a record
        // or two beyond the piece, so that a later piece seldom grows it again.
        buf.reserve(have + want + 64 * 1024);
        utils::PopulatePages(buf.data() + have, buf.capacity() - have);
      }
      Result<size_t> got = size_t{0};
      buf.resize_and_overwrite(have + want, [&](char* d, size_t) {
        got = file.ReadAt(d + have, want, at + have);
        return have + (got ? *got : 0);
      });
      if (!got) failed = true;
      else if (*got == 0) eof = true;
    }
  };
  // The first record start at or after index i of buf; buf.size() at the end of the file;
  // npos when none comes within kMaxCarry, or on a read failure.
  auto find = [&](size_t i) -> size_t {
    const size_t limit = i + kMaxCarry;
    for (i = std::max<size_t>(i, 1);; ++i) {
      if (i >= buf.size()) {
        ensure(i + 1 + 16 * 1024);
        if (failed) return std::string::npos;
        if (i >= buf.size()) return buf.size();
      }
      if (i > limit) return std::string::npos;
      if (buf[i] == '>' && buf[i - 1] == '\n') return i;
    }
  };
  ensure(static_cast<size_t>(to - at) + 16 * 1024);
  const size_t s = first ? 0 : find(static_cast<size_t>(from - at));
  p.start = from;
  if (s == std::string::npos) return p;  // not clean
  p.start = at + s;
  const size_t e = s >= to - at ? s : find(static_cast<size_t>(to - at));
  if (e == std::string::npos) return p;
  p.last = e == buf.size() && eof;
  if (e == s) {
    p.clean = true;
    return p;
  }
  parseText(std::string_view(buf).substr(s, e - s), like, p);
  // The buffer stays with its thread for the next piece, unless an odd file made it large.
  if (buf.capacity() > 4 * (to - from) + (size_t{1} << 20)) std::string().swap(buf);
  return p;
}

}  // namespace

ParallelObsScan::~ParallelObsScan() { drop(); }

void ParallelObsScan::drop() {
  // The pieces in work read sc_'s code lists and this object's text: they finish first.
  for (Piece& p : ahead_)
    if (p.parsed.valid()) p.parsed.wait();
  ahead_.clear();
}

size_t ParallelObsScan::Next(std::vector<ObsData>& out, size_t max) {
  size_t n = 0;
  if (mode_ == Mode::Lead) {
    // A file's first epochs, all that a look at its start needs, cost no threads; a call that
    // wants more goes on in pieces at once.
    if (!std::exchange(leadDone_, true)) {
      const size_t lead = std::min(max, kLeadEpochs);
      n = sc_.ScanEpochs(out, lead);
      if (n < lead || n == max) return n;
    }
    start();
  }
  while (n < max) {
    if (mode_ == Mode::Serial) {
      RinexObsScanner& sc = restScan_ ? *restScan_ : sc_;
      return n + sc.ScanEpochs(out, max - n);
    }
    if (pos_ < cur_.size()) {
      const size_t k = std::min(max - n, cur_.size() - pos_);
      auto from = cur_.begin() + static_cast<std::ptrdiff_t>(pos_);
      std::move(from, from + static_cast<std::ptrdiff_t>(k), std::back_inserter(out));
      pos_ += k;
      n += k;
      continue;
    }
    topUp();
    if (ahead_.empty()) {
      // All pieces taken: the end of the input, or stream text left after a read failure or
      // without a cut, which the one scanner reads.
      if (!file_ && (srcErr_ || !carry_.empty())) {
        goSerial(0);
        continue;
      }
      return n;
    }
    Parsed p = ahead_.front().parsed.get();
    if (!p.clean) {
      goSerial(p.start);
      continue;
    }
    linesBefore_ += p.lines;
    events_.Add(p.events);
    ahead_.pop_front();
    if (p.last) {
      // Ranges beyond the end the piece met hold nothing of the file as read.
      fileDone_ = true;
      drop();
    }
    cur_ = std::move(p.eps);
    pos_ = 0;
  }
  return n;
}

EventRecords ParallelObsScan::Events() const {
  EventRecords ev = sc_.Events();
  ev.Add(events_);
  if (restScan_) ev.Add(restScan_->Events());
  return ev;
}

void ParallelObsScan::start() {
  // Only where the lead scanner stands between records of a RINEX 3/4 body, with its read-ahead
  // intact, can the text go on in pieces.
  const utils::LineScanner& ls = sc_.Lines();
  if (sc_.IsRinex2() || !sc_.AtRecordBoundary() || ls.Err() != nullptr) {
    mode_ = Mode::Serial;
    return;
  }
  mode_ = Mode::Pieces;
  linesBefore_ = sc_.Pos();
  if (file_) {
    next_ = file_->Offset() - ls.Unread().size();
    fileDone_ = ls.SourceEnded() && ls.Unread().empty();
  } else {
    carry_.assign(ls.Unread());
    srcDone_ = ls.SourceEnded();
  }
}

void ParallelObsScan::topUp() {
  while (ahead_.size() < kAhead) {
    if (file_) {
      if (fileDone_) return;
      dispatchRange(next_, next_ + pieceBytes_, std::exchange(firstRange_, false));
      next_ += pieceBytes_;
    } else if (!cutPiece()) {
      return;
    }
  }
}

void ParallelObsScan::dispatchRange(uint64_t from, uint64_t to, bool first) {
  const utils::FileSource* file = file_;
  const RinexObsScanner* like = &sc_;
  ahead_.push_back(Piece{nullptr, parsePool().Submit([=] { return parseRange(*file, from, to, first, *like); })});
}

// Reads until a piece can be cut from carry_ and dispatches it; false when no piece can be
// made (the input is done, failed, or holds no cut within kMaxCarry).
bool ParallelObsScan::cutPiece() {
  for (;;) {
    // The last line start with '>' in the text read: everything before it is a piece.
    for (size_t i = carry_.size(); i > std::max<size_t>(searched_, 1); --i) {
      if (carry_[i - 1] == '>' && carry_[i - 2] == '\n') {
        cut_ = i - 1;
        break;
      }
    }
    searched_ = carry_.size();
    if (cut_ > 0 && carry_.size() >= pieceBytes_) {
      std::string piece = std::move(carry_);
      carry_.assign(piece, cut_);
      piece.resize(cut_);
      cut_ = 0;
      searched_ = 0;
      dispatchText(std::move(piece));
      return true;
    }
    if (srcDone_) {
      // The last piece runs to the end of the input; after a failure the one scanner reads
      // what is left, and meets the failure where the file's reading would.
      if (srcErr_ || carry_.empty()) return false;
      dispatchText(std::exchange(carry_, std::string()));
      cut_ = 0;
      searched_ = 0;
      return true;
    }
    if (carry_.size() >= kMaxCarry) return false;
    const size_t have = carry_.size();
    Result<size_t> got = size_t{0};
    carry_.resize_and_overwrite(have + pieceBytes_, [&](char* p, size_t) {
      got = src_.Read(p + have, pieceBytes_);
      return have + (got ? *got : 0);
    });
    if (!got) {
      srcErr_ = got.error();
      srcDone_ = true;
    } else if (*got == 0) {
      srcDone_ = true;
    }
  }
}

void ParallelObsScan::dispatchText(std::string text) {
  auto t = std::make_shared<const std::string>(std::move(text));
  const RinexObsScanner* like = &sc_;
  auto f = parsePool().Submit([t, like] {
    Parsed p;
    parseText(*t, *like, p);
    return p;
  });
  ahead_.push_back(Piece{std::move(t), std::move(f)});
}

void ParallelObsScan::goSerial(uint64_t fileStart) {
  if (file_) {
    rest_ = std::make_unique<FileRangeSource>(*file_, fileStart);
  } else {
    std::string text;
    for (const Piece& p : ahead_) text += *p.text;
    text += carry_;
    // The one scanner meets the end, or the failure, where the file's reading would.
    if (!srcDone_) rest_ = std::make_unique<ReplaySource>(std::move(text), src_);
    else rest_ = std::make_unique<utils::MemorySource>(std::move(text), std::move(srcErr_));
  }
  drop();
  carry_ = std::string();
  srcErr_.reset();
  restLines_ = std::make_unique<utils::LineScanner>(*rest_, 64 * 1024);
  restScan_ = std::make_unique<RinexObsScanner>(*restLines_, sc_, linesBefore_);
  mode_ = Mode::Serial;
}

}  // namespace kavro::rinex::detail
