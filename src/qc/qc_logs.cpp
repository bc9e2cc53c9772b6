// The slip log (every slip of every satellite) and the qc log (every epoch of every satellite
// with azimuth, elevation and the six series with their rolling statistics), and the expected
// number of epochs of a window.

#include <cmath>
#include <iterator>

#include <fmt/format.h>

#include "common/number_text.h"
#include "common/time_text.h"
#include "qc/quality_check.h"
#include "utils/output_target.h"

namespace kavro::qc {
namespace {

// The qc log is the largest output of a check (a line per satellite and epoch): its lines are
// built in a buffer and handed to the file in pieces of this size.
constexpr size_t kFlushBytes = 1 << 20;

// Every satellite of the order that the table holds, then any other satellite of the table.
template <class Table>
std::vector<common::PRN> blockOrder(const Table& table, const std::vector<common::PRN>& order) {
  std::vector<common::PRN> out;
  for (const auto& p : order)
    if (table.contains(p)) out.push_back(p);
  for (const auto& [p, v] : table)
    if (std::find(order.begin(), order.end(), p) == order.end()) out.push_back(p);
  return out;
}

}  // namespace

Result<int64_t> estimateExpectedEpochs(Time ts, Time te, double interval) {
  if (ts == te) return 1;
  if (ts.After(te)) return Fail(Errorf("invalid time window: ts=%v, te=%v", ts, te));
  if (!(interval >= 0.001)) return Fail(Errorf("invalid interval: %f (sec)", interval));
  return static_cast<int64_t>(std::round(te.Sub(ts).Seconds() / interval)) + 1;
}

Status outputslip(const SlipTable& slips, const std::vector<common::PRN>& order, const std::string& path) {
  auto target = utils::OutputTarget::Open(path);
  if (!target) return Fail(target.error());
  fmt::memory_buffer out;
  const std::pair<std::string_view, std::vector<CycleSlip> SlipInfo::*> lists[] = {
      {"MP1", &SlipInfo::MP1}, {"MP2", &SlipInfo::MP2}, {"MP5", &SlipInfo::MP5},
      {"GF", &SlipInfo::GF},   {"MW", &SlipInfo::MW},   {"IOD1", &SlipInfo::IOD1}};
  for (const auto& prn : blockOrder(slips, order)) {
    const SlipInfo& si = slips.at(prn);
    fmt::format_to(std::back_inserter(out), "> {}: time, lc type, offset(m)\n", prn.String());
    for (const auto& [name, list] : lists) {
      for (const CycleSlip& s : si.*list) {
        out.append(common::DateTimeMsText(s.Toc, '/'));
        out.append(std::string_view(", "));
        out.append(name);
        out.append(Sprintf(", %f\n", s.Offset));
      }
    }
  }
  (*target)->Write(std::string_view(out.data(), out.size()));
  return (*target)->Commit();
}

Status outputqclog(const QcLogTable& logs, const std::vector<common::PRN>& order, const std::string& path) {
  auto target = utils::OutputTarget::Open(path);
  if (!target) return Fail(target.error());
  fmt::memory_buffer out;
  for (const auto& prn : blockOrder(logs, order)) {
    const QcLog& l = logs.at(prn);
    out.append(Sprintf(
        "> %s: %16s, %7s, %6s, %9s, %9s, %9s, %9s, %9s, %9s, %9s, %9s, %9s, %9s, %9s, %9s, %9s, %9s, %9s, %9s, %9s, "
        "%9s\n",
        prn.String(), "time", "az", "el", "mp1(m)", "mean mp1", "std mp1", "mp2(m)", "mean mp2", "std mp2", "mp5(m)",
        "mean mp5", "std mp5", "gf(m)", "mean gf", "std gf", "mw(m)", "mean mw", "std mw", "iod1(m)", "mean iod1",
        "std iod1"));
    const utils::AverageLogger* series[] = {&l.MP1, &l.MP2, &l.MP5, &l.GF, &l.MW, &l.IOD1};
    const size_t n = l.MP1.Toc.size();
    common::DateTimeMsWriter times('/', ' ');
    for (size_t i = 0; i < n; ++i) {
      times.Append(out, l.MP1.Toc[i]);
      out.append(std::string_view(", "));
      common::AppendFixed(out, i < l.Az.size() ? l.Az[i] : std::nan(""), 3, 7);
      out.append(std::string_view(", "));
      common::AppendFixed(out, i < l.El.size() ? l.El[i] : std::nan(""), 3, 6);
      for (const utils::AverageLogger* s : series) {
        // The six logs share one epoch list; a shorter one (never made by the check) reads NaN.
        const bool has = i < s->Val.size();
        for (double v : {has ? s->Val[i] : NAN, has ? s->Mean[i] : NAN, has ? s->Std[i] : NAN}) {
          out.append(std::string_view(", "));
          common::AppendFixed(out, v, 5, 9);
        }
      }
      out.push_back('\n');
      if (out.size() >= kFlushBytes) {
        if (!(*target)->Write(std::string_view(out.data(), out.size()))) break;
        out.clear();
      }
    }
  }
  (*target)->Write(std::string_view(out.data(), out.size()));
  return (*target)->Commit();
}

Status QualityData::OutputSlip(const std::string& path) const { return outputslip(CycleSlips, PRNList, path); }

Status QualityData::OutputQClog(const std::string& path) const { return outputqclog(Qclog, PRNList, path); }

}  // namespace kavro::qc
