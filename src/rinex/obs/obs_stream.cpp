#include "rinex/obs/obs_stream.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "common/config.h"
#include "common/log.h"
#include "common/rinex_version.h"
#include "rinex/obs/obs_convert.h"
#include "rinex/obs/obs_edit.h"
#include "rinex/obs/obs_epoch_reader.h"
#include "rinex/obs/obs_merge.h"
#include "rinex/obs/obs_output.h"
#include "rinex/obs/obs_stream_writer.h"

namespace kavro::rinex {

namespace {

constexpr size_t kBatch = 64;
// Epochs of the time window read ahead, before anything is written, for the first one the
// selections keep (the elevation mask is judged on it): a day at 30 s. Selections that leave
// out more of them take the ordinary path. Epochs before the window are held without their
// satellites, which the window leaves out in any case: a window late in a 1 Hz day is reached
// in little memory.
constexpr size_t kMaskLookAhead = 2880;

// What earlier attempts of a run said while reading one file, so that reading it again from
// the start does not say it twice: its header's messages, those of its first epochs, those of
// its end, and those of putting it in order.
struct Said {
  bool opened = false;
  uint64_t epochs = 0;
  bool ended = false;
  bool ordered = false;
};

// Mutes the messages of the current thread while on.
class MaybeMuted {
 public:
  explicit MaybeMuted(bool on) {
    if (on) m_.emplace();
  }

 private:
  std::optional<logger::Muted> m_;
};

// One input file as an epoch stream, a batch read ahead. A file of a merge of several is closed
// from its first epoch until its turn comes (daily files of a month are read one or two at a
// time), so that only the files being read hold buffers. A file whose epochs are not in time
// order is read whole and put in order.
class Input {
 public:
  std::string path;
  size_t order = 0;  // place among the inputs as given
  bool whole = false;
  bool park = false;
  Said said;                                   // by earlier attempts
  uint64_t* lines = nullptr;                   // the run's count of the lines its reading gave
  ObsD head;                                   // as read, then converted
  std::unique_ptr<VersionConverter> conv;      // to the output version
  std::unique_ptr<detail::CodeLayout> layout;  // multi-file merges: onto the united code lists
  Time first, last;                            // first epoch, and the last one taken
  size_t taken = 0;
  uint64_t produced = 0;  // epochs the reader gave in this attempt
  bool ended = false;     // the reader reached the end in this attempt
  bool opened = false;

  // Opens the file, reads its header and its first epochs; an error when it cannot be read.
  Status Open() {
    {
      MaybeMuted m(said.opened);
      Counted c(lines);
      auto r = ObsEpochReader::Open(path);
      if (!r) return Fail(r.error());
      reader_ = std::move(*r);
    }
    opened = true;
    head = reader_->Head();
    if (whole) {
      readWhole();
      return {};
    }
    // Two epochs of a file that is closed until its turn: one going back in time shows a file
    // out of order before anything is merged.
    read(batch_, park ? 2 : kBatch);
    if (park) reader_.reset();
    return {};
  }

  // True when the epochs read at the opening already go back in time or repeat one.
  bool UnorderedAtStart() const {
    for (size_t i = 1; i < batch_.size(); ++i) {
      if (!batch_[i].TT.After(batch_[i - 1].TT)) return true;
    }
    return false;
  }

  // The next epoch, or null at the end of the file.
  ObsData* Peek() {
    if (pos_ < batch_.size()) return &batch_[pos_];
    if (done_) return nullptr;
    batch_.clear();
    pos_ = 0;
    if (!reader_ && !reopen()) return nullptr;
    read(batch_, kBatch);
    return batch_.empty() ? nullptr : &batch_[0];
  }
  ObsData Take() { return std::move(batch_[pos_++]); }

  // What this attempt has said while reading, added to what the earlier ones said.
  Said SaidNow() const {
    Said s = said;
    s.opened = s.opened || opened;
    s.epochs = std::max(s.epochs, produced);
    s.ended = s.ended || ended;
    s.ordered = s.ordered || (whole && ended);
    return s;
  }

 private:
  // Adds the lines written while in scope to the run's count.
  class Counted {
   public:
    explicit Counted(uint64_t* n) : n_(n), mark_(logger::LinesWritten()) {}
    ~Counted() {
      if (n_ != nullptr) *n_ += logger::LinesWritten() - mark_;
    }

   private:
    uint64_t* n_;
    uint64_t mark_;
  };

  // Appends up to n further epochs to out; the messages of the epochs an earlier attempt read,
  // and of the end it reached, are not given again.
  void read(std::vector<ObsData>& out, size_t n) {
    size_t got = 0;
    while (got < n && !done_) {
      size_t want = n - got;
      if (produced < said.epochs) want = static_cast<size_t>(std::min<uint64_t>(want, said.epochs - produced));
      MaybeMuted m(produced < said.epochs || said.ended);
      Counted c(lines);
      const size_t k = reader_->Next(out, want);
      produced += k;
      got += k;
      if (k < want) {
        done_ = true;
        ended = true;
        reader_.reset();
      }
    }
  }

  // Opens the file again where it was left: its first epochs are read again without a word.
  bool reopen() {
    std::optional<Error> err;
    {
      logger::Muted m;
      if (auto r = ObsEpochReader::Open(path)) {
        reader_ = std::move(*r);
      } else {
        err = r.error();
      }
      std::vector<ObsData> skip;
      for (uint64_t left = produced; reader_ && left > 0;) {
        skip.clear();
        const size_t want = static_cast<size_t>(std::min<uint64_t>(left, kBatch));
        if (reader_->Next(skip, want) < want) {
          err = Error("fewer epochs than at the first reading");
          reader_.reset();
        }
        left -= std::min<uint64_t>(left, want);
      }
    }
    if (!err) return true;
    done_ = true;
    logger::Warnf("%s: reading stopped, the file cannot be read again: %v\n", path, *err);
    return false;
  }

  // The whole file, in time order, its repeated epoch times merged.
  void readWhole() {
    std::vector<ObsData> all;
    read(all, static_cast<size_t>(said.epochs));
    if (!done_) {
      MaybeMuted m(said.ended);
      Counted c(lines);
      ObsD rest = reader_->ReadAll();
      produced += rest.Data.size();
      std::move(rest.Data.begin(), rest.Data.end(), std::back_inserter(all));
      done_ = true;
      ended = true;
      reader_.reset();
    }
    ObsD d;
    d.FileName = head.FileName;
    d.OutSysTime = head.OutSysTime;
    d.Data = std::move(all);
    {
      MaybeMuted m(said.ordered);
      Counted c(lines);
      detail::OrderEpochs(d);
    }
    batch_ = std::move(d.Data);
    pos_ = 0;
  }

  std::unique_ptr<ObsEpochReader> reader_;  // null while closed and once done
  std::vector<ObsData> batch_;
  size_t pos_ = 0;
  bool done_ = false;
};

// The epochs of all inputs merged by time: equal times of several files become one epoch.
class Merger {
 public:
  explicit Merger(std::vector<Input>& inputs) : in_(inputs) {}

  // From now on nothing after t is read beyond the first such epoch: every file is in order.
  void StopAfter(Time t) { etime_ = t; }

  // The next merged epoch into out; false at the end, or when a file goes back in time
  // (Unordered names it).
  bool Next(ObsData& out) {
    if (bad_ != nullptr) return false;
    while (!stop_) {
      Input* next = nullptr;
      const ObsData* best = nullptr;
      for (Input& in : in_) {
        const ObsData* ep = in.Peek();
        if (ep != nullptr && (best == nullptr || ep->TT < best->TT)) {
          next = &in;
          best = ep;
        }
      }
      if (next == nullptr) break;
      ObsData ep = next->Take();
      // An epoch earlier than the one before needs the whole file sorted first, and one at the
      // same time merged into it.
      if (next->taken++ > 0 && !ep.TT.After(next->last)) {
        bad_ = next;
        return false;
      }
      next->last = ep.TT;
      if (next->conv) next->conv->Apply(ep);
      if (next->layout) next->layout->Apply(ep);
      if (cur_ && cur_->TT == ep.TT) {
        detail::MergeEpochInto(*cur_, ep);
        continue;
      }
      if (etime_ && ep.TT.After(*etime_)) stop_ = true;
      if (cur_) {
        out = std::move(*cur_);
        cur_ = std::move(ep);
        return true;
      }
      cur_ = std::move(ep);
    }
    if (!cur_) return false;
    out = std::move(*cur_);
    cur_.reset();
    return true;
  }
  Input* Unordered() const { return bad_; }

 private:
  std::vector<Input>& in_;
  std::optional<ObsData> cur_;  // the epoch being merged: later files may add to it
  std::optional<Time> etime_;
  bool stop_ = false;
  Input* bad_ = nullptr;
};

// Most frequent spacing of successive epochs, s, rounded to 3 decimals, as
// ObsD::GuessIntervalByNumData finds it.
double mostFrequentSpacing(const std::map<int64_t, int>& counts) {
  int64_t best = 0;
  int bestN = -1;
  for (const auto& [dt, n] : counts) {
    if (n > bestN) {
      best = dt;
      bestN = n;
    }
  }
  const double sec = static_cast<double>(best / 1000000000) + static_cast<double>(best % 1000000000) / 1e9;
  return std::round(sec * 1000) / 1000;
}

}  // namespace

namespace {

// One run of StreamObsFiles: attempts until one writes the output or hands over. An attempt
// that finds a file out of time order starts again with that file read whole.
class StreamRun {
 public:
  StreamRun(const std::vector<std::string>& paths, const std::string& outfile, const StreamSteps& steps,
            std::string_view outver)
      : paths_(paths), outfile_(outfile), steps_(steps), outver_(outver), said_(paths.size()), whole_(paths.size()) {}

  StreamResult Run() {
    while (!attempt()) {}
    return res_;
  }

 private:
  StreamResult& handOver(std::string_view why) {
    if (logger::g_debug) logger::Debugf("merged in memory: %s\n", why);
    // Counted are the lines the reading gives, which reading again gives in the same order.
    // Several files are read again in parallel, in no fixed order: their messages are given
    // again rather than the wrong ones left out.
    res_.Repeated = paths_.size() == 1 ? readingLines_ : 0;
    // Said once, whatever else the reading says again.
    res_.StationsSaid = headsSaid_;
    res_.Done = false;
    return res_;
  }

  // One attempt; true when it settled the run (written or handed over), false when a file was
  // found out of time order and the run is to start again.
  bool attempt();

  const std::vector<std::string>& paths_;
  const std::string& outfile_;
  const StreamSteps& steps_;
  std::string_view outver_;
  std::vector<Said> said_;
  std::vector<bool> whole_;
  // What earlier attempts got through: their messages are not given again.
  bool headsSaid_ = false, locateSaid_ = false, setupSaid_ = false;
  std::optional<Time> passedUpTo_;  // the last epoch an earlier attempt selected from
  uint64_t readingLines_ = 0;
  StreamResult res_;
};

bool StreamRun::attempt() {
  const bool single = paths_.size() == 1;
  auto writer = ObsStreamWriter::Open(outfile_);
  if (!writer) {
    handOver("the output cannot be opened");
    return true;
  }
  ObsStreamWriter& out = **writer;

  // Every file open, with its first epochs at hand, in input order. The external Compact RINEX
  // command is not run twice for a file: those files stay open.
  std::vector<Input> inputs(paths_.size());
  for (size_t i = 0; i < paths_.size(); ++i) {
    Input& in = inputs[i];
    in.path = paths_[i];
    in.order = i;
    in.whole = whole_[i];
    in.park = !single && !common::g_useHatanakaDecompCmd;
    in.said = said_[i];
    in.lines = &readingLines_;
    if (!in.Open()) {
      handOver(paths_[i] + ": not readable");
      return true;
    }
    // A header whose version the writer refuses (a damaged RINEX VERSION / TYPE record) is
    // refused the ordinary way, with its message, before anything is written.
    if (!common::IsSupportedRinexVersion(in.head.HeaderData.Version)) {
      handOver(paths_[i] + ": unsupported RINEX version");
      return true;
    }
    const ObsData* ep = in.Peek();
    if (ep == nullptr) {
      handOver(paths_[i] + ": no epochs");
      return true;
    }
    in.first = ep->TT;
  }
  // Starting again: what the readers give is said as the reading goes on, and what they gave
  // before is not said again.
  auto startAgain = [&](const std::vector<const Input*>& unordered) {
    for (const Input& in : inputs) said_[in.order] = in.SaidNow();
    for (const Input* b : unordered) {
      whole_[b->order] = true;
      if (logger::g_debug) logger::Debugf("merged in memory: %s: epochs out of time order\n", b->path);
    }
    return false;
  };
  {
    std::vector<const Input*> unordered;
    for (const Input& in : inputs) {
      if (!in.whole && in.UnorderedAtStart()) unordered.push_back(&in);
    }
    if (!unordered.empty()) return startAgain(unordered);
  }

  ObsD obs;
  {
    MaybeMuted m(headsSaid_);
    // One version for all, as MergeObsFiles settles it: the requested one, else the first file's.
    std::string version(outver_);
    if (!common::IsSupportedRinexVersion(version)) version = inputs[0].head.HeaderData.Version;
    for (size_t i = 0; i < inputs.size(); ++i) {
      ObsD& h = inputs[i].head;
      if (h.HeaderData.Version == version) continue;
      const std::string old = h.HeaderData.Version;
      auto c = VersionConverter::Make(h.HeaderData, version);
      if (!c) {
        handOver(inputs[i].path + ": no conversion to RINEX " + version);
        return true;
      }
      h.HeaderData.Comments.push_back(Sprintf("convert RINEX version: %s", h.FileName));
      (*c)->ConvertHeader(h.HeaderData);
      if (i != 0 && (*c)->Report()) {
        auto& cm = inputs[0].head.HeaderData.Comments;
        cm.push_back(Sprintf("convert RINEX version: %s", h.FileName));
        cm.push_back(Sprintf("converted version: '%s' -> '%s'", old, version));
        cm.push_back("obsCodes were converted as follows:");
        for (auto& l : (*c)->Report()->ToString()) cm.push_back(std::move(l));
      }
      inputs[i].conv = std::move(*c);
    }
    // In order of the first epoch; equal times keep the input order.
    std::stable_sort(inputs.begin(), inputs.end(), [](const Input& a, const Input& b) { return a.first < b.first; });

    obs = inputs[0].head;
    if (!single) {
      std::vector<const ObsD*> heads;
      for (const Input& in : inputs) heads.push_back(&in.head);
      detail::MergedHead head = detail::UniteHeads(heads);
      for (Input& in : inputs) {
        in.layout = std::make_unique<detail::CodeLayout>(in.head.HeaderData.ObsTypes, head.Types, version);
      }
      obs.HeaderData.ObsTypes = std::move(head.Types);
      obs.HeaderData.Gfn = std::move(head.Gfn);
      obs.OutSysTime = head.OutSys;
      obs.SysTimeBlankOK = head.BlankOK;
    }
    headsSaid_ = true;
  }
  Merger merger(inputs);

  // The epochs the header values that need epochs were settled from, before anything is
  // written: as a rule the first one.
  std::deque<ObsData> early;
  if (steps_.locate) {
    MaybeMuted m(locateSaid_);
    bool settled = false;
    for (ObsData ep; !settled && merger.Next(ep);) {
      early.push_back(std::move(ep));
      settled = steps_.locate(obs, &early.back());
    }
    if (merger.Unordered() != nullptr) return startAgain({merger.Unordered()});
    if (!settled) steps_.locate(obs, nullptr);
    locateSaid_ = true;
  }

  // The first epoch at hand in any case, for the elevation mask's test below.
  if (ObsData ep; early.empty() && merger.Next(ep)) early.push_back(std::move(ep));
  if (merger.Unordered() != nullptr) return startAgain({merger.Unordered()});

  std::optional<MaybeMuted> setupMuted(std::in_place, setupSaid_);
  steps_.prepare(obs);
  const OutOptRinexObs opt = steps_.options();
  // Navigation data that give the elevation mask no angle at the first epoch the selections keep
  // may give none for any such epoch, and then the mask is not applied at all: only the whole
  // data set tells. Navigation data that serve the epochs before a time window say nothing of
  // those in it.
  if (!opt.ElmaskVal.empty() && opt.ElmaskAzEl && obs.HeaderData.Marker.Position() && !early.empty()) {
    const ClipSelection sel = SelectionOf(opt);
    // Off the whole second the epochs hand over below in any case.
    const IntervalTest onGrid = sel.Interval > 0.0009 ? isOutIntervalSecRes : nullptr;
    auto kept = [&](const ObsData& ep) { return SelectionKeepsAny(ep, sel, onGrid); };
    // By position: reading on moves the deque's iterators.
    size_t first = static_cast<size_t>(std::find_if(early.begin(), early.end(), kept) - early.begin());
    size_t held = early.size();
    for (ObsData ep; first == early.size() && held < kMaskLookAhead && merger.Next(ep);) {
      if (ep.TT.Before(sel.Stime)) {
        // Its time alone still counts: the clipper says what the window left out.
        ep.Satobss = {};
        ep.NumSat = 0;
      } else {
        ++held;
      }
      early.push_back(std::move(ep));
      if (!kept(early.back())) first = early.size();
    }
    if (merger.Unordered() != nullptr) return startAgain({merger.Unordered()});
    if (first == early.size() ||
        !MaskFindsElevation(std::span(&early[first], 1), sel, obs.HeaderData.Marker, onGrid)) {
      handOver("no elevation at the first epoch the selections keep");
      return true;
    }
  }
  merger.StopAfter(opt.Etime);
  const Time headFirst = obs.HeaderData.TimeFirstObs.Time;
  // What the guessed header would warn about, the real header says once.
  out.Start(obs, opt, HeaderGuess{headFirst, headFirst});
  const bool thin = out.Selection().Interval > 0.0009;
  setupMuted.reset();
  setupSaid_ = true;
  // The header's first and last epoch within the time window, as the whole-data-set path
  // finds them before clipping.
  std::optional<Time> firstInWindow, lastInWindow;
  size_t total = 0, kept = 0;
  Time lastKept;
  std::map<int64_t, int> spacings;  // of the kept epochs, for the header's interval
  {
    // Hands one merged epoch on; false when the ordinary path must take over.
    auto pass = [&](ObsData&& ep) {
      ++total;
      if (!firstInWindow && !ep.TT.Before(opt.Stime)) firstInWindow = ep.TT;
      if (!ep.TT.After(opt.Etime)) lastInWindow = ep.TT;
      // On the whole second, the grid test is the same at every resolution the ordinary path
      // may choose from all epochs; off it, the choice needs them all.
      if (thin && ep.TT.Nanosecond() != 0) return false;
      if (steps_.perEpoch) steps_.perEpoch(ep);
      // What the selection says of the epochs an earlier attempt went through, it said then.
      MaybeMuted m(passedUpTo_ && !ep.TT.After(*passedUpTo_));
      const Time t = ep.TT;
      if (!out.Add(std::move(ep))) return true;
      if (kept++ > 0) ++spacings[t.Sub(lastKept).Nanoseconds()];
      lastKept = t;
      return true;
    };
    std::optional<Time> passed;
    for (;;) {
      ObsData ep;
      if (!early.empty()) {
        ep = std::move(early.front());
        early.pop_front();
      } else if (!merger.Next(ep)) {
        break;
      }
      passed = ep.TT;
      if (!pass(std::move(ep))) {
        out.EndEpochs();
        handOver("thinning epochs off the whole second");
        return true;
      }
    }
    if (Input* b = merger.Unordered()) {
      out.EndEpochs();
      if (passed && (!passedUpTo_ || passed->After(*passedUpTo_))) passedUpTo_ = passed;
      return startAgain({b});
    }
    out.EndEpochs();
  }
  if (total == 0) {
    handOver("no epochs");
    return true;
  }
  // Values the output version has no code for, per file as given.
  std::vector<const Input*> given(inputs.size());
  for (const Input& in : inputs) given[in.order] = &in;
  for (const Input* in : given) {
    if (in->conv) in->conv->WarnLost();
  }

  res_.Done = true;
  // Nothing kept: no output, the temporary file or spool goes with the target.
  if (std::string none = out.NothingLeft(); !none.empty()) {
    out.SayMissingAngles();
    res_.Written = Fail(Error(std::move(none), ErrCode::NotFound));
    return true;
  }
  if (!single && logger::g_verbose) {
    // Overlap as the ordinary path sees it: a file starting at or before the end of the one
    // before, or one whose last epoch is not after its first.
    bool overlap = false;
    Time prev = common::GetInitialDate();
    for (const Input& in : inputs) {
      if (!in.first.After(prev) || (in.taken > 1 && !in.last.After(in.first))) overlap = true;
      prev = in.last;
    }
    if (overlap) logger::Infof("deepMerge enabled\n");
  }
  auto& hdr = obs.HeaderData;
  if (firstInWindow) hdr.TimeFirstObs.Time = *firstInWindow;
  if (lastInWindow) hdr.SetTimeLastObs(*lastInWindow);
  if (opt.Interval > 0 && kept > 1) hdr.Interval = mostFrequentSpacing(spacings);
  res_.Written = out.Finish(obs);
  return true;
}

}  // namespace

StreamResult StreamObsFiles(const std::vector<std::string>& paths, const std::string& outfile, const StreamSteps& steps,
                            std::string_view outver) {
  if (paths.empty()) return {};
  return StreamRun(paths, outfile, steps, outver).Run();
}

}  // namespace kavro::rinex
