#include "rinex/obs/obs_epoch_reader.h"

#include <algorithm>
#include <array>
#include <filesystem>

#include "common/config.h"
#include "common/debug.h"
#include "common/gnss_time.h"
#include "common/log.h"
#include "crinex/scanner.h"
#include "rinex/obs/obs_parallel_scan.h"
#include "rinex/obs/obs_read_ahead.h"
#include "rinex/obs/obs_reader.h"
#include "rinex/obs/obs_scanner.h"
#include "utils/byte_source.h"
#include "utils/compressed_reader.h"
#include "utils/gnss_parse.h"
#include "utils/rinex_files.h"

namespace kavro::rinex {

namespace {

using common::MsgHeader;

constexpr std::string_view kBuiltinDecoder = "builtin-crx-decoder";

void printDecoderWarnings(crinex::Scanner& sc) {
  if (sc.Warnings.Len() == 0) return;
  for (const auto& w : sc.Warnings) {
    if (w.Pos > 0) logger::Warnf("%s\n", Sprintf("pos:%d, msg:%s", w.Pos, w.Msg));
    else logger::Warnf("%s\n", w.Msg);
  }
  sc.Warnings.Reset();
}

// Flag byte of a missing value: both flags blank.
constexpr uint8_t kBlankFlags = 1 | (1 << 4);

// SatObs::encode as a table, by character.
constexpr auto kFlagCode = [] {
  std::array<uint8_t, 256> t{};
  for (int c = 1; c < 256; ++c) t[static_cast<size_t>(c)] = SatObs::encode(static_cast<char>(c));
  return t;
}();

// Compact RINEX through the built-in decoder.
class CompactReader : public ObsEpochReader {
 public:
  static Result<std::unique_ptr<ObsEpochReader>> Open(const std::string& path) {
    std::unique_ptr<CompactReader> r(new CompactReader);
    ObsD& obs = r->head_;
    obs.FileName = path;
    auto file = utils::FileSource::Open(path);
    if (!file) return Failf("%sFailed to open crinexFile '%s'\n%w", MsgHeader(), path, file.error());
    r->file_ = std::move(*file);
    auto reader = utils::NewPrefetchedFileReader(*r->file_);
    if (!reader) return Failf("%sFailed to create crinexFile reader '%s'\n%w", MsgHeader(), path, reader.error());
    r->src_ = std::move(*reader);
    auto scp = crinex::Scanner::New(*r->src_);
    if (!scp) return Failf("%sFailed to create crinexFile scanner '%s'\n%w", MsgHeader(), path, scp.error());
    r->sc_ = std::move(*scp);
    crinex::Scanner& sc = *r->sc_;
    if (auto st = sc.ParseHeader(); !st) return Failf("%sFailed to parse header: err='%w'", MsgHeader(), st.error());
    printDecoderWarnings(sc);
    utils::MemorySource hs(sc.Header());
    utils::LineScanner ls(hs);
    // The RINEX header follows the two Compact RINEX lines, line for line.
    auto h = ParseObsHeader(ls, {path, 3});
    if (!h) return Failf("%sFailed to parse header: err='%w'", MsgHeader(), h.error());
    obs.HeaderData = std::move(*h);
    obs.OutSysTime = obs.HeaderData.TimeSystem();
    obs.SysTimeBlankOK = obs.HeaderData.IsTimeSysBlank();
    r->name_ = obs.FileName;
    r->outSys_ = obs.OutSysTime;
    // The values are laid out by the lists as read; the header keeps the known codes only.
    r->types_ = obs.HeaderData.ObsTypes;
    obs.HeaderData.ObsTypes.DeleteUnknownCodes();
    for (const auto& [sys, codes] : r->types_) {
      std::vector<char>& keep = r->keep_[static_cast<unsigned char>(sys.Char()) & 0x7f];
      keep.resize(codes.size());
      for (size_t k = 0; k < codes.size(); ++k) keep[k] = codes[k] != common::UnknownObsCode;
      r->known_[static_cast<unsigned char>(sys.Char()) & 0x7f] = true;
    }
    return std::unique_ptr<ObsEpochReader>(std::move(r));
  }

  size_t next(std::vector<ObsData>& out, size_t max) override { return ahead_.Next(out, max); }

  // Read once the fill is done: the read-ahead thread no longer touches the scanner.
  EventRecords events() const override { return EventRecords{sc_->EventRecords(), sc_->EventFlags()}; }

 private:
  CompactReader() : ahead_([this](std::vector<ObsData>& out, size_t max) { return fill(out, max); }) {}

  // Runs on the read-ahead thread after the first batch: it touches only the reader's own
  // members, never head_, which the caller may change meanwhile.
  size_t fill(std::vector<ObsData>& out, size_t max) {
    if (done_) return 0;
    crinex::Scanner& sc = *sc_;
    size_t n = 0;
    while (n < max) {
      if (!sc.ScanEpoch()) {
        finish();
        break;
      }
      printDecoderWarnings(sc);
      ObsData ep;
      ep.TT = SysTimeToGPST(sc.Epoch(), outSys_);
      ep.Flag = static_cast<uint8_t>(sc.EpochFlag());
      ep.ClkOffset = sc.ClockOffset();
      if (auto p = sc.PicoSecondsBytes(); p && p->size() == 5) ep.PicoSec = *p;
      const size_t nsat = sc.NumSats();
      // One block for the epoch, sized for every code of every listed system; values are
      // written straight into it.
      size_t upper = 0;
      prns_.clear();
      for (size_t i = 0; i < nsat; ++i) {
        prns_.push_back(utils::Str2PRN(sc.SatId(i)));
        if (sc.HasValues(i) && prns_.back())
          upper += keep_[static_cast<unsigned char>(prns_.back()->Sys.Char()) & 0x7f].size();
      }
      ObsBlock* blk = nullptr;
      double* vals = nullptr;
      uint8_t* flags = nullptr;
      if (upper > 0) {
        blk = ObsBlock::Allocate(upper * (sizeof(double) + 1), 0);
        blk->flagsBase = static_cast<uint32_t>(upper * sizeof(double));
        vals = reinterpret_cast<double*>(blk->Bytes());
        flags = reinterpret_cast<uint8_t*>(blk->Bytes() + blk->flagsBase);
      }
      size_t nv = 0;
      ep.Satobss.reserve(nsat);
      for (size_t i = 0; i < nsat; ++i) {
        const std::string_view id = sc.SatId(i);
        const Result<common::PRN>& prn = prns_[i];
        if (!prn) {
          logger::Warnf("skip invalid satellite '%s', err='%v'\n", id, prn.error());
          continue;
        }
        const unsigned char c = static_cast<unsigned char>(prn->Sys.Char()) & 0x7f;
        if (!known_[c]) {
          logger::Warnf("satsys not included in obstypes found: sys='%s'\n", prn->Sys);
          continue;
        }
        if (!sc.HasValues(i)) continue;  // an ignored invalid id
        const std::vector<char>& keep = keep_[c];
        const size_t start = nv;
        size_t k = 0;
        // Written without branches on the value: missing values come and go at random.
        const double nan = common::NaNValue();
        sc.VisitValues(i, [&](bool missing, int64_t thousandths, char lli, char ss) {
          if (k < keep.size() && keep[k]) {
            const double v = static_cast<double>(thousandths) * 0.001;
            const auto f = static_cast<uint8_t>(kFlagCode[static_cast<unsigned char>(lli)] |
                                                (kFlagCode[static_cast<unsigned char>(ss)] << 4));
            vals[nv] = missing ? nan : v;
            flags[nv] = missing ? kBlankFlags : f;
            ++nv;
          }
          ++k;
        });
        if (nv > start)
          ep.Satobss.emplace_back(*prn, prn->Sys, blk, static_cast<uint32_t>(start * sizeof(double)),
                                  static_cast<uint16_t>(nv - start));
      }
      if (blk) {
        if (ep.Satobss.empty()) {
          blk->~ObsBlock();
          ::operator delete(blk);
        } else {
          blk->refs.store(static_cast<uint32_t>(ep.Satobss.size()), std::memory_order_relaxed);
        }
      }
      ep.NumSat = static_cast<int>(ep.Satobss.size());
      if (ep.NumSat == 0) continue;
      out.push_back(std::move(ep));
      ++n;
      ++count_;
    }
    return n;
  }

  void finish() {
    done_ = true;
    printDecoderWarnings(*sc_);
    if (const int64_t cut = sc_->CutLineNum(); cut > 0)
      logger::Warnf("%s:%d: the file ends inside this line (no line end): its values are not used\n", name_, cut);
    if (const Error* e = sc_->Err()) {
      logger::Warnf("crinex was interrupted: err='%v'\n", *e);
      logger::Warnf("%s: reading stopped; the %d epochs before it are kept\n", name_, count_);
    }
  }

  std::unique_ptr<utils::FileSource> file_;
  std::unique_ptr<utils::ByteSource> src_;
  std::unique_ptr<crinex::Scanner> sc_;
  common::ObsTypes types_;
  std::vector<char> keep_[128];
  std::vector<Result<common::PRN>> prns_;  // the current epoch's satellites, parsed once
  bool known_[128] = {};
  size_t count_ = 0;
  bool done_ = false;
  std::string name_;
  common::SatSys outSys_;
  // Last, so that its thread is joined before the members it reads go.
  detail::EpochReadAhead ahead_;
};

// Plain (or compressed) RINEX through the observation scanner.
class PlainReader : public ObsEpochReader {
 public:
  static Result<std::unique_ptr<ObsEpochReader>> Open(const std::string& path) {
    std::unique_ptr<PlainReader> r(new PlainReader);
    auto file = utils::FileSource::Open(path);
    if (!file) return Failf("%sFailed to open rinexFile '%s'\n%w", MsgHeader(), path, file.error());
    r->file_ = std::move(*file);
    auto reader = utils::NewPrefetchedFileReader(*r->file_);
    if (!reader) return Failf("failed to create compressedFileReader: %v", reader.error());
    r->src_ = std::move(*reader);
    r->sc_ = std::make_unique<RinexObsScanner>(*r->src_, path);
    if (r->sc_->SetupErr()) return Failf("failed to create RinexObsScanner: %v", *r->sc_->SetupErr());
    r->sc_->SetName(path);
    const bool plain = utils::CompressionKind(path).empty();
    r->scan_ = std::make_unique<detail::ParallelObsScan>(*r->sc_, *r->src_, plain ? r->file_.get() : nullptr);
    std::error_code ec;
    if (plain)
      if (auto size = std::filesystem::file_size(path, ec); !ec) r->sc_->SetSizeHint(size);
    r->head_ = r->sc_->HeadData();
    r->head_.FileName = path;
    return std::unique_ptr<ObsEpochReader>(std::move(r));
  }

  size_t next(std::vector<ObsData>& out, size_t max) override {
    touched_ = true;
    // A RINEX 3/4 body is read in pieces, ahead on the parsing pool; a RINEX 2 body (which cannot
    // be cut at a glance) on a thread of its own.
    return sc_->IsRinex2() ? ahead_.Next(out, max) : scan_->Next(out, max);
  }

  // The pieces' count covers the scanner's own (all of it when the file was read at once).
  EventRecords events() const override { return scan_->Events(); }

  // The epoch list sized from the file size rather than grown batch by batch; read in the
  // caller's thread. After epochs were taken (reading may then go on elsewhere), on from there.
  ObsD readAll() override {
    if (touched_) return ObsEpochReader::readAll();
    ObsD obs = sc_->ScanAllEpochs();
    obs.HeaderData = std::move(head_.HeaderData);
    obs.FileName = head_.FileName;
    return obs;
  }

 private:
  PlainReader() : ahead_([this](std::vector<ObsData>& out, size_t max) { return scan_->Next(out, max); }) {}

  std::unique_ptr<utils::FileSource> file_;
  std::unique_ptr<utils::ByteSource> src_;
  std::unique_ptr<RinexObsScanner> sc_;
  std::unique_ptr<detail::ParallelObsScan> scan_;
  bool touched_ = false;  // epochs were asked for
  // Last, so that its thread is joined before the scanner and the sources go.
  detail::EpochReadAhead ahead_;
};

// A data set read at once (Compact RINEX through the external command), handed out in batches.
class ReadyReader : public ObsEpochReader {
 public:
  ReadyReader(ObsD obs, EventRecords events) : events_(events) {
    data_ = std::move(obs.Data);
    head_ = std::move(obs);
    head_.Data.clear();
  }
  size_t next(std::vector<ObsData>& out, size_t max) override {
    const size_t n = std::min(max, data_.size() - pos_);
    for (size_t i = 0; i < n; ++i) out.push_back(std::move(data_[pos_++]));
    return n;
  }
  EventRecords events() const override { return events_; }

 private:
  std::vector<ObsData> data_;
  size_t pos_ = 0;
  EventRecords events_;
};

}  // namespace

void ObsEpochReader::leaveOutUnsupported(std::vector<ObsData>& out, size_t from) {
  const auto kept = std::remove_if(out.begin() + static_cast<std::ptrdiff_t>(from), out.end(),
                                   [](const ObsData& ep) { return !common::InSupportedYears(ep.TT); });
  unsupported_ += static_cast<uint64_t>(out.end() - kept);
  out.erase(kept, out.end());
}

void ObsEpochReader::reportLeftOut() const {
  common::WarnOutsideSupportedYears(path_, unsupported_, "epoch lies", "epochs lie");
  WarnEventRecordsNotPassedOn(path_, events());
}

size_t ObsEpochReader::Next(std::vector<ObsData>& out, size_t max) {
  logger::InputFile in(path_);
  size_t kept = 0;
  // Epochs left out are made up for from further on: fewer than max still means the end.
  while (kept < max) {
    const size_t from = out.size();
    const size_t want = max - kept;
    const size_t n = next(out, want);
    leaveOutUnsupported(out, from);
    kept += out.size() - from;
    if (n < want) {
      reportLeftOut();
      logger::EndInputFile(path_);
      break;
    }
  }
  return kept;
}

ObsD ObsEpochReader::ReadAll() {
  logger::InputFile in(path_);
  ObsD obs = readAll();
  leaveOutUnsupported(obs.Data, 0);
  reportLeftOut();
  logger::EndInputFile(path_);
  return obs;
}

ObsD ObsEpochReader::readAll() {
  // The head stays in place while reading: the warnings name its file.
  std::vector<ObsData> data;
  constexpr size_t kBatch = 256;
  while (next(data, kBatch) == kBatch) {}
  ObsD obs = std::move(head_);
  head_ = ObsD();
  obs.Data = std::move(data);
  return obs;
}

Result<std::unique_ptr<ObsEpochReader>> ObsEpochReader::Open(const std::string& path) {
  // The header's warnings are the file's as well: each file of a merge shows its own.
  logger::InputFile in(path);
  auto rt = utils::CheckRinexType(path);
  if (!rt) return Failf("%sFailed to check RINEX type '%s'\n%w", MsgHeader(), path, rt.error());
  if (!common::IsSupportedRinexVersion(rt->Version))
    return Failf("%srinex version %s is not supported", MsgHeader(), rt->Version);
  if (!utils::IsObservationKind(rt->Kind)) {
    return Failf("not supported file type: ftype='%s'", std::string(1, utils::FileKindLetter(rt->Kind)));
  }
  Result<std::unique_ptr<ObsEpochReader>> r;
  if (rt->Kind != utils::FileKind::CompactObservation) {
    r = PlainReader::Open(path);
  } else if (common::g_useHatanakaDecompCmd) {
    // The external command's output is read here, whole: the file's summary comes at its end.
    logger::ReadingFile reading(path);
    EventRecords events;
    auto [obs, err] = ReadHatanakaRinexFileWithHatanakaDecompCommand(path, &events);
    if (err) return Fail(*err);
    obs.HeaderData.Comments.push_back(Sprintf("CRINEX software: %s", common::g_hatanakaDecompCmd));
    r = std::unique_ptr<ObsEpochReader>(std::make_unique<ReadyReader>(std::move(obs), events));
  } else {
    r = CompactReader::Open(path);
    if (r) (*r)->Head().HeaderData.Comments.push_back(Sprintf("CRINEX software: %s", kBuiltinDecoder));
  }
  if (r) (*r)->path_ = path;
  return r;
}

Result<std::unique_ptr<ObsEpochReader>> OpenCompactRinex(const std::string& path) { return CompactReader::Open(path); }

}  // namespace kavro::rinex
