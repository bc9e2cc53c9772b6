#include "rinex/obs/obs_stream_writer.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "common/log.h"
#include "common/rinex_version.h"
#include "rinex/obs/obs_output.h"

namespace kavro::rinex {

namespace {

bool has(const std::vector<common::SatSys>& l, common::SatSys s) { return std::find(l.begin(), l.end(), s) != l.end(); }

// The header as it will most likely be written: every system of the header kept unless
// deselected, and at least one satellite where the header counts them. When the real one
// comes out the same length it simply overwrites this one.
std::string guessedHeader(const ObsD& head, const ClipSelection& sel, const HeaderGuess& guess) {
  ObsD p;
  p.HeaderData = head.HeaderData;
  p.OutSysTime = head.OutSysTime;
  p.SysTimeBlankOK = head.SysTimeBlankOK;
  auto& h = p.HeaderData;
  common::ObsTypes kept;
  for (const auto& [sys, codes] : h.ObsTypes) {
    if (!sel.InclSat.empty() && !has(sel.InclSat, sys)) continue;
    if (has(sel.ExclSat, sys)) continue;
    kept[sys] = codes;
  }
  SetKeptSystems(h, std::move(kept));
  h.TimeFirstObs = TimeGNSS{common::kSysGPS, guess.First};
  h.TimeLastObs = TimeGNSS{common::kSysGPS, guess.Last};
  if (h.ExistsNumObs || h.ExistsNumSat) h.NumSat = std::max(h.NumSat, 1);
  if (sel.Interval > 0.0009 && h.Interval == 0) h.Interval = sel.Interval;
  detail::SetHeaderTimes(p);
  // The real header holds the same values, and says once what does not fit.
  logger::Muted muted;
  return detail::HeaderText(h);
}

}  // namespace

HeaderGuess HeaderGuess::Within(std::optional<Time> first, std::optional<Time> last, const OutOptRinexObs& opt) {
  return {std::max(first.value_or(Time()), opt.Stime), std::min(last.value_or(Time()), opt.Etime)};
}

ObsStreamWriter::ObsStreamWriter(std::unique_ptr<utils::OutputTarget> out) : out_(std::move(out)) {}

ObsStreamWriter::~ObsStreamWriter() = default;

Result<std::unique_ptr<ObsStreamWriter>> ObsStreamWriter::Open(const std::string& path, Streams streams) {
  auto target = streams == Streams::Held ? utils::OutputTarget::OpenRewritable(path) : utils::OutputTarget::Open(path);
  if (!target) return Fail(target.error());
  return std::unique_ptr<ObsStreamWriter>(new ObsStreamWriter(std::move(*target)));
}

bool ObsStreamWriter::Seekable() const { return out_->Seekable(); }

void ObsStreamWriter::Start(ObsD& obs, const OutOptRinexObs& opt, const HeaderGuess& guess) {
  const std::string& V = obs.HeaderData.Version;
  sel_ = SelectionOf(opt);
  sysWarning_ = detail::ResolveOutSysTime(obs, opt);
  // A pipe or a terminal cannot take the header back: the body waits, held, for the header
  // that the last epoch settles.
  held_ = !out_->Seekable();
  if (held_) {
    out_->Hold();
  } else {
    const std::string guessed = guessedHeader(obs, sel_, guess);
    guessBytes_ = guessed.size();
    out_->Write(guessed);
  }
  clip_ = std::make_unique<Clipper>(obs, sel_);
  if (RinexVersion::Of(V) < RinexVersion{3, 0}) wList_ = detail::WCodeList(obs.HeaderData.ObsTypes);
  body_ = std::make_unique<detail::BodyWriter>(*out_, V, obs.OutSysTime, opt.SortPRN, wList_);
}

bool ObsStreamWriter::Add(ObsData&& ep) {
  if (!clip_->Keep(ep)) return false;
  body_->Add(std::move(ep));
  return true;
}

void ObsStreamWriter::EndEpochs() {
  if (!body_) return;
  // The writer goes even when formatting ran out of memory, its threads with it.
  std::unique_ptr<detail::BodyWriter> body = std::move(body_);
  tooWide_ = body->Finish();
}

std::string ObsStreamWriter::NothingLeft() const { return clip_->NothingLeft(); }

void ObsStreamWriter::SayMissingAngles() { clip_->SayMissingAngles(); }

Status ObsStreamWriter::Finish(ObsD& obs) {
  clip_->Finish(obs);
  if (!sysWarning_.empty()) logger::Warnf("%s", SafeText{sysWarning_});
  detail::WarnPowerFailuresLeftOver(*clip_, obs, out_->Name());
  detail::SetHeaderTimes(obs);
  const std::string header = detail::HeaderText(obs.HeaderData);
  if (held_) {
    out_->ReleaseHeld(header);
  } else if (header.size() == guessBytes_) {
    out_->WriteAt(header, 0);
  } else {
    out_->ReplaceHead(header, static_cast<int64_t>(guessBytes_));
  }
  detail::WarnTooWide(tooWide_, out_->Name());
  return out_->Commit();
}

std::optional<Status> StreamToFile(const std::string& path, ObsD& obs, const OutOptRinexObs& opt,
                                   const HeaderGuess& guess, const EpochBatches& next) {
  auto writer = ObsStreamWriter::Open(path, ObsStreamWriter::Streams::Refused);
  if (!writer) return Fail(writer.error());
  if (!(*writer)->Seekable()) return std::nullopt;
  ObsStreamWriter& out = **writer;
  out.Start(obs, opt, guess);
  std::vector<ObsData> batch;
  for (;;) {
    auto n = next(batch);
    if (!n) {
      out.EndEpochs();
      return Fail(n.error());
    }
    if (*n == 0) break;
    for (ObsData& ep : batch) out.Add(std::move(ep));
    batch.clear();
  }
  out.EndEpochs();
  // Nothing kept: no file, the temporary one goes with the writer.
  if (std::string none = out.NothingLeft(); !none.empty()) {
    out.SayMissingAngles();
    return Fail(Error(std::move(none), ErrCode::NotFound));
  }
  return out.Finish(obs);
}

}  // namespace kavro::rinex
