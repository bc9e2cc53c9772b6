#pragma once
// MSM7 messages to a RINEX observation data set.
//
// An MSM7 time tag is a time of week (GLONASS: a day of week and a time of day); each message's
// epoch is the instant of that time in the week nearest the epoch resolved before it, the first
// one nearest the a-priori date, so that multi-day logs stay in order. Messages of one instant
// (the systems of an epoch arrive one message each) become one epoch; the epochs are put in
// time order.
//
// Two passes over the messages: the first (MsmScan) finds each system's observation codes (in
// order of first appearance) and the GLONASS frequency channels; the second stores every value
// at its code's place, epoch by epoch in time order.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/gtime.h"
#include "common/types.h"
#include "rinex/obs/obs_data.h"
#include "rinex/obs/obs_header_values.h"
#include "rinex/obs/obs_writer.h"
#include "rtcm3/ephemeris.h"
#include "rtcm3/msm7.h"
#include "utils/version_comment.h"

namespace kavro::rtcm3 {

/// GLONASS frequency channel (−7..6) per slot, from 1020 ephemerides.
using GloChannels = std::map<int, int>;

/// The channels the ephemerides state (GloChannel), the last one of a slot holding: for the
/// satellites whose observation messages give none.
GloChannels GloChannelsOf(const std::vector<std::shared_ptr<RTCMEphemeris>>& ephs);

/// The instant of tow (ms from the start of a week, may be negative or beyond a week) in the
/// week whose start is nearest apr's: the week of apr (weekday taken in UTC), or the week
/// before or after it when that puts the instant nearer apr. Ties keep the earlier choice.
Time GuessToc(int64_t tow, Time apr);

/// The epoch of a message in GPS time, resolved against ref (GPS time): GLONASS time tags are
/// UTC and gain the leap seconds, BeiDou ones gain 14 s. A GLONASS day of 7 ("not given") puts
/// the time of day within 12 hours of ref.
Time EpochTime(const msm7Header& h, Time ref);

/// True when the conversion makes an epoch of the message: a known system, cells, and no more
/// of them than a message may carry.
bool HasEpoch(const msm7Header& h);

/// The epochs of messages in reading order, each against the epoch before it, the first
/// against the a-priori date.
class EpochChain {
 public:
  explicit EpochChain(Time apr) : ref_(apr) {}
  /// The epoch of the next message, whose header is h; none for a message the conversion
  /// leaves out (no cells, an unknown system, more cells than a message may carry).
  std::optional<Time> Next(const msm7Header& h);
  /// Next for every message of msms, from their headers alone.
  std::vector<std::optional<Time>> Times(const MSM7List& msms);

 private:
  Time ref_;
};

/// What the conversion learns of its messages before it converts any: each system's codes in
/// the order they first appear (message, satellite, signal, then C, L, D, S), the GLONASS
/// channels the messages give, and how many time tags were sent wrapped. Fed every message that
/// makes an epoch, in reading order.
class MsmScan {
 public:
  MsmScan();
  ~MsmScan();
  MsmScan(MsmScan&&) noexcept;
  MsmScan& operator=(MsmScan&&) noexcept;
  /// Notes what m holds; m must make an epoch (HasEpoch).
  void Add(const MSM7Data& m);
  /// Messages noted.
  size_t Size() const;

 private:
  friend class MSM7Converter;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

/// The messages a conversion writes, in the order of their epochs (messages of one instant in
/// reading order): their epochs and their decoding.
class MsmFeed {
 public:
  virtual ~MsmFeed() = default;
  virtual size_t Size() const = 0;
  /// The epoch (GPS time) of the k-th message.
  virtual Time Epoch(size_t k) const = 0;
  virtual common::SatSys System(size_t k) const = 0;
  /// Satellites of the k-th message.
  virtual int NumSat(size_t k) const = 0;
  /// Decodes the k-th message into out; an error when its bytes cannot be had again.
  virtual Status Decode(size_t k, MSM7Data& out) = 0;
  /// The epochs in reading order, for the debug lines that follow the messages as they came.
  virtual std::vector<Time> ReadingOrder() const = 0;
  /// The messages before k will not be asked for again (but the first and the last epoch).
  virtual void Forget(size_t k) { (void)k; }
  /// How many times each spacing (ns) of successive distinct epochs occurs over all of them, in
  /// order: what thinning needs to know before the first is made. Asks for no message.
  virtual std::map<int64_t, int> Spacings() const;
};

/// The messages of a list with the epoch of each (none for a message left out), in time order.
std::unique_ptr<MsmFeed> ListFeed(const MSM7List& msms, std::vector<std::optional<Time>> epochs);

/// The conversion of messages, epoch by epoch: the first pass (the scan) comes with it, the
/// second runs as the epochs are asked for, so that they can be written while they are made.
class MSM7Converter {
 public:
  /// Converts msms (reading order; it must outlive the converter); apr is the a-priori date,
  /// nav the GLONASS channels of ephemerides, used where a message gives none.
  MSM7Converter(const MSM7List& msms, Time apr, const GloChannels& nav, const utils::HeaderStamp& stamp);
  /// The same with the epoch of each message given (run_dates.h); none for a message the
  /// conversion leaves out.
  MSM7Converter(const MSM7List& msms, std::vector<std::optional<Time>> epochs, const GloChannels& nav,
                const utils::HeaderStamp& stamp);
  /// The messages of feed, whose scan is given.
  MSM7Converter(MsmScan scan, std::unique_ptr<MsmFeed> feed, const GloChannels& nav, const utils::HeaderStamp& stamp);
  ~MSM7Converter();
  MSM7Converter(const MSM7Converter&) = delete;
  MSM7Converter& operator=(const MSM7Converter&) = delete;

  /// The data set's header (and output time system), without epochs.
  rinex::ObsD& Head();
  /// Time of the first and the last epoch; none without epochs.
  std::optional<Time> FirstEpoch() const;
  std::optional<Time> LastEpoch() const;
  /// The most frequent spacing of successive epochs, s, as ObsD::GuessIntervalByNumData finds it
  /// over the epochs Next makes: what thinning needs to know of all of them before the first.
  double Spacing() const;
  /// Appends the next epochs, at most maxEpochs, in time order; returns how many (0 at the end,
  /// or when a message could not be read again: Err()).
  size_t Next(std::vector<rinex::ObsData>& out, size_t maxEpochs);
  /// Why the conversion stopped early; null when it did not.
  const Error* Err() const;

 private:
  void init(MsmScan scan, std::unique_ptr<MsmFeed> feed, const GloChannels& nav, const utils::HeaderStamp& stamp);
  struct State;
  std::unique_ptr<State> st_;
};

/// The observation data set of the messages (reading order), apr the a-priori date. nav holds
/// the GLONASS channels of ephemerides, used where a message gives none.
Result<rinex::ObsD> ConvMSM7Datas(const MSM7List& msms, Time apr, const GloChannels& nav,
                                  const utils::HeaderStamp& stamp);

/// ConvMSM7Datas, then the configured header values, the phase shifts (table text or file name;
/// empty: none), a conversion when outVer is a RINEX 2 version, and the write to outFile with
/// opt. Nothing is written for an empty message list. The messages are released once converted,
/// so that the writing can use their memory.
Status ConvMSM7DatasToRinex(MSM7List msms, const std::string& outFile, Time apr, const std::string& outVer,
                            const rinex::OutOptRinexObs& opt, const rinex::ObsHeaderConfig& hdrConf,
                            const std::string& phaseShift, const GloChannels& nav, const utils::HeaderStamp& stamp);
/// The same with the epoch of each message given (run_dates.h).
Status ConvMSM7DatasToRinex(MSM7List msms, std::vector<std::optional<Time>> epochs, const std::string& outFile,
                            const std::string& outVer, const rinex::OutOptRinexObs& opt,
                            const rinex::ObsHeaderConfig& hdrConf, const std::string& phaseShift,
                            const GloChannels& nav, const utils::HeaderStamp& stamp);
/// The conversion conv written to outFile as ConvMSM7DatasToRinex writes it.
Status WriteConverted(MSM7Converter& conv, const std::string& outFile, const std::string& outVer,
                      const rinex::OutOptRinexObs& opt, const rinex::ObsHeaderConfig& hdrConf,
                      const std::string& phaseShift);

}  // namespace kavro::rtcm3
