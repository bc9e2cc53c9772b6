// libFuzzer target for the observations of a BINEX input on their way to RINEX: the first pass
// (the record loop and the facts it keeps), the epochs read again where it found them, the
// observation types gathered while reading, and the conversion of the 0x7f-05 epochs to
// observation records. Besides crashes and sanitizer reports it checks that
//  - every epoch kept reads again, with the time its fact holds;
//  - the types, channels and satellites left out gathered while reading are those the epochs
//    kept give when looked at afterwards (in the same order where no epoch was left out);
//  - every converted satellite record holds one value per type of its system, and no record is
//    made of a satellite block whose observables all lack a RINEX signal (one without
//    observables stays, as its receiver sent it);
//  - the epochs merged come in strictly increasing time.
//
// The first input byte is passed over (the control byte of binex_framing, whose inputs serve as
// seeds); the rest is the stream.

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "binex/input_records.h"
#include "binex/obs_convert.h"
#include "binex/signals.h"
#include "binex/stream_facts.h"
#include "finding_check.h"
#include "quiet_logs.h"

namespace {

using kavro::fuzz::check;

using namespace kavro::binex;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  kavro::fuzz::QuietLogs();
  if (size == 0) return 0;
  const std::span<const std::uint8_t> in(data + 1, size - 1);
  SpanReader r(in);
  RunFacts facts;
  (void)facts.Read(r, "fuzz");
  facts.Settle(kavro::Time::Date(2024, 1, 1, 0, 0, 0, 0));
  InputRecords records(r, "fuzz");
  RecordEpochs source(facts, records);
  const std::vector<kavro::Time> times = source.Times();
  std::vector<Binex0x7fData> epochs;
  for (size_t i = 0; i < source.size(); ++i) {
    epochs.push_back(source.Get(i));
    check(source.Failed() == nullptr, "an epoch kept does not read again");
    check(epochs.back().Header.TimeTag == times[i], "the time kept of an epoch differs from its record's");
  }
  bool anyLeftOut = false;
  for (const RecordFact& f : facts.Records()) anyLeftOut = anyLeftOut || (f.Kind == FactKind::Epoch && !f.Kept());
  auto gathered = facts.TakeObsTypes().Finish();
  auto after = getObstypesAndGfn(epochs);
  check(gathered.has_value() == after.has_value(), "types gathered while reading fail otherwise");
  if (!after) {
    check(gathered.error().What() == after.error().What(), "types gathered while reading fail otherwise",
          gathered.error().What());
    return 0;
  }
  if (!anyLeftOut) {
    check(gathered->Types == after->Types, "types gathered while reading differ");
    check(gathered->GloSats == after->GloSats, "GLONASS satellites gathered while reading differ");
    check(gathered->Gfn == after->Gfn, "channels gathered while reading differ");
  } else {
    // Channels sent by satellites, the last one read of each where no group of epochs alternates.
    check(gathered->Gfn.size() == after->Gfn.size(), "channels gathered while reading differ");
    for (const auto& [sys, codes] : after->Types) {
      const auto it = gathered->Types.find(sys);
      check(it != gathered->Types.end() &&
                std::is_permutation(codes.begin(), codes.end(), it->second.begin(), it->second.end()),
            "types gathered while reading differ", sys.String());
    }
    check(gathered->Types.size() == after->Types.size(), "types gathered while reading differ");
  }
  check(gathered->LeftOut == after->LeftOut && gathered->LeftOutSats == after->LeftOutSats,
        "satellites left out differ");

  // Satellite blocks of each epoch with an observable of a RINEX signal, or with none at all (a
  // block without observables stays, its values missing): at most those convert.
  std::vector<int> withSignal;
  for (const auto& ep : epochs) {
    int n = 0;
    for (const auto& s : ep.Data) {
      bool any = s.Obss.empty();
      for (const auto& o : s.Obss) any = any || !IsNoSignal(GetSatParams(s.SatSysID, s.PRN, o.ObsCode, 0).Signal);
      n += any;
    }
    withSignal.push_back(n);
  }
  auto obs = convBinex0x7fsToObsData(epochs, after->Types, after->Gfn);
  if (!obs) return 0;
  check(obs->size() == withSignal.size(), "one record per input epoch");
  for (size_t e = 0; e < obs->size(); ++e) {
    const auto& ep = (*obs)[e];
    check(ep.NumSat == static_cast<int>(ep.Satobss.size()), "satellite count of an epoch");
    check(ep.NumSat <= withSignal[e], "a satellite record without a RINEX signal");
    for (const auto& so : ep.Satobss) {
      const auto it = after->Types.find(so.Satsys());
      check(it != after->Types.end() && it->second.size() == so.size(), "one value per type of the system",
            so.PRN().String());
    }
  }
  MergeEpochs(*obs);
  for (size_t e = 1; e < obs->size(); ++e) {
    check((*obs)[e - 1].TT < (*obs)[e].TT, "merged epochs out of time order");
  }
  return 0;
}
