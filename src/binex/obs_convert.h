#pragma once
// Decoded 0x7f-05 epochs to one RINEX observation data set, written through the observation
// writer. Observation types are listed per system in order of first appearance (C, L, D, S of
// each signal; D only where some observable carries Doppler).

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "binex/obs_record.h"
#include "common/error.h"
#include "common/types.h"
#include "rinex/obs/obs_data.h"
#include "rinex/obs/obs_header_values.h"
#include "rinex/obs/obs_writer.h"

namespace kavro::binex {

/// Decoded 0x7f epochs, one at a time by position.
class EpochSource {
 public:
  virtual ~EpochSource() = default;
  virtual size_t size() const = 0;
  /// Epoch i; valid until the next call.
  virtual const Binex0x7fData& Get(size_t i) = 0;
  /// Epoch i will not be asked for again (its storage may go).
  virtual void Done(size_t /*i*/) {}
  /// What kept the last Get from giving its epoch (it then gave an empty one); null when nothing.
  virtual const Error* Failed() const { return nullptr; }
};

/// Epochs decoded beforehand; the list must outlive the source.
class DecodedEpochs final : public EpochSource {
 public:
  explicit DecodedEpochs(const std::vector<Binex0x7fData>& epochs) : epochs_(epochs) {}
  size_t size() const override { return epochs_.size(); }
  const Binex0x7fData& Get(size_t i) override { return epochs_[i]; }

 private:
  const std::vector<Binex0x7fData>& epochs_;
};

/// Kept messages, decoded as they are asked for (one that does not decode gives an empty
/// epoch) and released when done with; the store must outlive the source.
class MessageEpochs final : public EpochSource {
 public:
  explicit MessageEpochs(ObsMessages& msgs) : msgs_(msgs) {}
  size_t size() const override { return msgs_.size(); }
  const Binex0x7fData& Get(size_t i) override;
  void Done(size_t i) override { msgs_.Release(i); }

 private:
  ObsMessages& msgs_;
  Binex0x7fData d_;
};

/// What the epochs declare: observation types, GLONASS channels sent in the observations, and
/// every GLONASS satellite observed.
struct ObsTypesAndGfn {
  common::ObsTypes Types;
  common::GloFreqNumber Gfn;         ///< satellites whose observables carried a channel (later ones win)
  std::vector<common::PRN> GloSats;  ///< GLONASS satellites observed, in order of first appearance
  /// Systems observed whose BINEX observation codes all give no RINEX signal, with those codes
  /// (ascending): they get no observation types, and their satellites are left out.
  std::map<common::SatSys, std::vector<int>> LeftOut;
  /// Satellites of the other systems left out of an epoch at least once because none of their
  /// BINEX observation codes there gives a RINEX signal, with those codes (ascending).
  std::map<common::PRN, std::vector<int>> LeftOutSats;
  std::set<common::PRN> ChannelDependent;  ///< GLONASS satellites with a signal whose carrier needs a channel
};

/// getObstypesAndGfn gathered epoch by epoch, as the epochs are read, and file by file. Each
/// (system, code, Doppler or not) is looked at once; GLONASS satellites are kept by number.
class ObsTypesCollector {
 public:
  void Add(const Binex0x7fData& ep);
  /// Adds what other gathered, as if its epochs followed.
  void Append(ObsTypesCollector&& other);
  /// What all the epochs declare; the first error met, if any.
  Result<ObsTypesAndGfn> Finish() &&;

 private:
  ObsTypesAndGfn out_;                            // Types and GloSats as they grow
  std::array<std::uint8_t, 16 * 32 * 2> done_{};  // (system ID, code, Doppler) met
  std::array<std::int8_t, 16 * 32> known_{};      // system ID and code: 0 not asked yet, 1 a RINEX signal, -1 none
  std::map<common::SatSys, std::set<int>> noSignal_;
  std::map<common::PRN, std::set<int>> noSignalSats_;  // satellite blocks with observables, none of them a signal
  // GLONASS, by satellite number: met, channel sent (and its last value), a signal that needs one.
  std::array<bool, 256> gloSeen_{}, fcnSent_{}, channelDependent_{};
  std::array<std::int8_t, 256> fcn_{};
  std::optional<Error> err_;
};

/// Observation types and channels of the epochs. Observables whose signal gives no RINEX code
/// ("unknown…", "reserved…", outside the table) and satellites without a valid identity add
/// nothing.
Result<ObsTypesAndGfn> getObstypesAndGfn(EpochSource& epochs);
Result<ObsTypesAndGfn> getObstypesAndGfn(const std::vector<Binex0x7fData>& epochs);

/// The epochs as observation records laid out on types, in input order (one per input epoch).
/// Satellites of a system without types are left out, and so is a satellite block whose
/// observables all lack a RINEX signal.
/// gfn holds the channel of every GLONASS satellite whose channel is known; a satellite missing
/// from it keeps its G1 and G2 carrier phases empty (their wavelength depends on the channel).
/// The input epochs are emptied as they are converted. With the debug switch the values go to
/// standard output.
Result<std::vector<rinex::ObsData>> convBinex0x7fsToObsData(std::vector<Binex0x7fData>& epochs,
                                                            const common::ObsTypes& types,
                                                            const common::GloFreqNumber& gfn);

/// Epochs of equal time merged into the first of them (satellites united; a value missing in the
/// first taken from a later one), then sorted by time.
void MergeEpochs(std::vector<rinex::ObsData>& epochs);

/// Converts the epochs of src and writes them as RINEX observation data of version `version` to
/// path, in time order, epochs of equal time merged (MergeEpochs). times: the time tag of each
/// epoch of src by position (zero for an epoch without satellites). types: what the epochs
/// declare, gathered while they were read (ObsTypesCollector). navGfn: GLONASS channels of the
/// ephemerides of the same run; they override the observations' channels and give one to
/// observed satellites that sent none. phaseShift: a phase-shift table (empty: none). Errors:
/// the source's, the conversion's, the version conversion's and the writer's.
///
/// The epochs are decoded, converted and written a batch at a time (rinex::WriteMadeEpochs), so
/// that the data set never stands whole in memory; the file is byte for byte the one the whole
/// set gives.
Status OutputRinexFrom0x7f(EpochSource& src, const std::vector<Time>& times, Result<ObsTypesAndGfn> types,
                           const common::GloFreqNumber& navGfn, const std::string& path, const std::string& version,
                           const rinex::OutOptRinexObs& opt, const rinex::ObsHeaderConfig& conf,
                           const std::string& phaseShift);
/// The same from kept messages.
Status OutputRinexFrom0x7f(ObsMessages epochs, Result<ObsTypesAndGfn> types, const common::GloFreqNumber& navGfn,
                           const std::string& path, const std::string& version, const rinex::OutOptRinexObs& opt,
                           const rinex::ObsHeaderConfig& conf, const std::string& phaseShift);
/// The same from epochs decoded beforehand.
Status OutputRinexFrom0x7f(std::vector<Binex0x7fData> epochs, const common::GloFreqNumber& navGfn,
                           const std::string& path, const std::string& version, const rinex::OutOptRinexObs& opt,
                           const rinex::ObsHeaderConfig& conf, const std::string& phaseShift);

}  // namespace kavro::binex
