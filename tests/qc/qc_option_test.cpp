/*
 * Tests the quality-check options: how a slip detector's settings render as text, the built-in
 * defaults, and how UpdateChanges layers a source onto a destination. Each case starts its source
 * from NewQcOption, so only the edited fields differ from the defaults. UpdateChanges is expected
 * to move only those differing fields, dropping out-of-range elevation masks and truncating the
 * obs-count mask. The last test checks which lines it logs: a rejected value is always reported,
 * while settings changes are reported only when logger::g_verbose is set.
 */
#include "qc/qc_option.h"

#include <gtest/gtest.h>

#include <cmath>

#include "common/log.h"
#include "support/log_capture.h"

namespace kavro::qc {
namespace {

// ToString yields four texts: the detection type, the reference, the threshold with the unit its
// type implies, and the elevation mask in degrees. An out-of-range type or reference renders as
// "unknown", and its threshold as an empty text.
TEST(SlipDetectionOptTest, ToString) {
  struct Case {
    const char* name;
    SlipDetectionOpt opt;
    std::array<std::string, 4> want;
  };
  // In the aggregate the fields run type, reference, threshold, window size and mask. For the GF
  // default, "{2 1 0.05 20 0}" therefore reads velocity, single epoch, 0.05 m/s, 20 epochs and 0
  // degrees.
  const Case cases[] = {
      {"default MP",
       DefaultQcOption().SlipDetOptMP,
       {"offset", "rolling average (window=50epochs)", "2.000 (m)", "0.000 (degree)"}},
      {"default GF", DefaultQcOption().SlipDetOptGF, {"velocity", "single epoch", "0.050 (m/s)", "0.000 (degree)"}},
      {"default MW",
       DefaultQcOption().SlipDetOptMW,
       {"sigma", "rolling average (window=50epochs)", "4.000 (sigmas)", "0.000 (degree)"}},
      {"unknown type and reference",
       {static_cast<SlipDetectionType>(5), static_cast<RefPosType>(7), 1, 3, 12.5},
       {"unknown", "unknown", "", "12.500 (degree)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.opt.ToString(), c.want);
  }
  // The free ToString of an enum gives the short name ("velo") rather than the detector's long
  // form ("velocity"), and an empty text out of range.
  EXPECT_EQ(ToString(SlipDetectionType::Velo), "velo");
  EXPECT_EQ(ToString(static_cast<SlipDetectionType>(3)), "");
  EXPECT_EQ(ToString(RefPosType::Single), "single");
  EXPECT_EQ(ToString(static_cast<RefPosType>(-1)), "");
  // "%v" prints the raw numbers. Threshold 2 and window 50 here match the "2.000 (m)" and
  // "window=50epochs" texts above.
  EXPECT_EQ(Sprintf("%v", DefaultQcOption().SlipDetOptMP), "{0 0 2 50 0}");
  EXPECT_EQ(Sprintf("%v", DefaultQcOption().SlipDetOptGF), "{2 1 0.05 20 0}");
}

TEST(DefaultQcOptionTest, BuiltInValues) {
  const QcOption& d = DefaultQcOption();
  EXPECT_EQ(d.ElmaskSlipDetect, 0);
  EXPECT_EQ(d.ElmaskSlipCount, 10);
  EXPECT_EQ(d.ElmaskNumObsCount, 10);
  EXPECT_EQ(d.MaxTimeGap, kSecond * 120);
  EXPECT_FALSE(d.CalcAprPos);
  EXPECT_EQ(d.SlipDetOptMW.Threshold, 4.0);
  // NewQcOption must start from the same values as DefaultQcOption, since UpdateChanges judges
  // "changed" against them.
  EXPECT_EQ(NewQcOption().SlipDetOptGF, d.SlipDetOptGF);
}

// A destination that differs from the defaults everywhere a layer can write.
QcOption configured() {
  QcOption d;
  d.ElmaskSlipDetect = 5;
  // The detectors' own masks are set too, so the 89.9 case shows that a common mask overwrites
  // them.
  d.SlipDetOptMP.Elmask = d.SlipDetOptGF.Elmask = d.SlipDetOptMW.Elmask = 5;
  d.ElmaskSlipCount = 15;
  d.ElmaskNumObsCount = 20;
  d.MaxTimeGap = kSecond * 300;
  d.SlipDetOptGF.SlipDetectionType = SlipDetectionType::Offset;
  d.SlipDetOptMW.Threshold = 2;
  return d;
}

// Each case edits a default source and states how configured() should look afterwards. A source
// value equal to the default never overrides the destination: 0 cannot replace 5, and 120 s cannot
// replace 300 s.
TEST(UpdateChangesTest, LayersMoveOnlyWhatDiffersFromTheDefault) {
  struct Case {
    const char* name;
    void (*edit)(QcOption& src);
    void (*want)(QcOption& dst);  // applied to configured()
  };
  // The elevation mask is accepted only strictly between 0 and 90, so 90 and NaN are rejected. The
  // obs-count mask 12.7 is truncated to 12, while the gap and the thresholds are copied unchecked,
  // even -1 and NaN.
  const Case cases[] = {
      {"source equal to the defaults changes nothing", [](QcOption&) {}, [](QcOption&) {}},
      {"mask 90 dropped", [](QcOption& s) { s.ElmaskSlipDetect = 90; }, [](QcOption&) {}},
      {"mask NaN dropped", [](QcOption& s) { s.ElmaskSlipDetect = NAN; }, [](QcOption&) {}},
      {"mask 89.9 taken, also by the detectors", [](QcOption& s) { s.ElmaskSlipDetect = 89.9; },
       [](QcOption& d) {
         d.ElmaskSlipDetect = d.SlipDetOptMP.Elmask = d.SlipDetOptGF.Elmask = d.SlipDetOptMW.Elmask = 89.9;
       }},
      {"mask 0 cannot undo a configured 5", [](QcOption& s) { s.ElmaskSlipDetect = 0; }, [](QcOption&) {}},
      {"slip-count mask -1 dropped", [](QcOption& s) { s.ElmaskSlipCount = -1; }, [](QcOption&) {}},
      {"obs-count mask rounded down", [](QcOption& s) { s.ElmaskNumObsCount = 12.7; },
       [](QcOption& d) { d.ElmaskNumObsCount = 12; }},
      {"gap taken without a check", [](QcOption& s) { s.MaxTimeGap = kSecond * 60; },
       [](QcOption& d) { d.MaxTimeGap = kSecond * 60; }},
      {"gap of 120 s cannot undo a configured 300 s", [](QcOption& s) { s.MaxTimeGap = kSecond * 120; },
       [](QcOption&) {}},
      {"GF threshold only", [](QcOption& s) { s.SlipDetOptGF.Threshold = 0.1; },
       [](QcOption& d) { d.SlipDetOptGF.Threshold = 0.1; }},
      {"velo cannot undo a configured offset",
       [](QcOption& s) { s.SlipDetOptGF.SlipDetectionType = SlipDetectionType::Velo; }, [](QcOption&) {}},
      {"sigma replaces a configured offset",
       [](QcOption& s) { s.SlipDetOptGF.SlipDetectionType = SlipDetectionType::Sigma; },
       [](QcOption& d) { d.SlipDetOptGF.SlipDetectionType = SlipDetectionType::Sigma; }},
      {"negative threshold copied unchecked", [](QcOption& s) { s.SlipDetOptMP.Threshold = -1; },
       [](QcOption& d) { d.SlipDetOptMP.Threshold = -1; }},
      {"NaN threshold differs and is copied", [](QcOption& s) { s.SlipDetOptMW.Threshold = NAN; },
       [](QcOption& d) { d.SlipDetOptMW.Threshold = NAN; }},
      // clang-format off
      {"window and reference", [](QcOption& s) { s.SlipDetOptMW.WindowSize = 30; s.SlipDetOptMW.RefPosType = RefPosType::Single; },
       [](QcOption& d) { d.SlipDetOptMW.WindowSize = 30; d.SlipDetOptMW.RefPosType = RefPosType::Single; }},
      // clang-format on
      {"a detector's own mask is never taken", [](QcOption& s) { s.SlipDetOptMP.Elmask = 30; }, [](QcOption&) {}},
      {"common options and position switch never taken",
       [](QcOption& s) {
         s.CommonOpt.Interval = 30;
         s.CalcAprPos = true;
       },
       [](QcOption&) {}},
  };
  // NaN never equals itself, so a threshold copied as NaN needs this explicit both-NaN match.
  auto same = [](double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QcOption src = NewQcOption();
    c.edit(src);
    QcOption got = configured();
    // Only the fields compared below are checked, including CommonOpt.Interval and CalcAprPos,
    // which the last case expects to stay as configured.
    got.UpdateChanges(src);
    QcOption want = configured();
    c.want(want);
    EXPECT_EQ(got.ElmaskSlipDetect, want.ElmaskSlipDetect);
    EXPECT_EQ(got.ElmaskSlipCount, want.ElmaskSlipCount);
    EXPECT_EQ(got.ElmaskNumObsCount, want.ElmaskNumObsCount);
    EXPECT_EQ(got.MaxTimeGap, want.MaxTimeGap);
    EXPECT_EQ(got.CalcAprPos, want.CalcAprPos);
    EXPECT_EQ(got.CommonOpt.Interval, want.CommonOpt.Interval);
    for (auto [g, w] :
         {std::pair{&got.SlipDetOptMP, &want.SlipDetOptMP}, std::pair{&got.SlipDetOptGF, &want.SlipDetOptGF},
          std::pair{&got.SlipDetOptMW, &want.SlipDetOptMW}}) {
      EXPECT_EQ(g->SlipDetectionType, w->SlipDetectionType);
      EXPECT_EQ(g->RefPosType, w->RefPosType);
      EXPECT_TRUE(same(g->Threshold, w->Threshold)) << g->Threshold << " vs " << w->Threshold;
      EXPECT_EQ(g->WindowSize, w->WindowSize);
      EXPECT_EQ(g->Elmask, w->Elmask);
    }
  }
}

// The destination is default too, so each logged "old" value is a default. A detector differing
// only in its mask still logs both lines, yet shows identical text, because the mask is not taken.
TEST(UpdateChangesTest, Messages) {
  struct Case {
    const char* name;
    bool verbose;
    void (*edit)(QcOption&);
    std::vector<std::string> want;
  };
  const Case cases[] = {
      // clang-format off
      {"quiet without verbose", false, [](QcOption& s) { s.ElmaskSlipDetect = 5; s.MaxTimeGap = kSecond * 300; }, {}},
      {"rejected obs-count mask always said", false, [](QcOption& s) { s.ElmaskNumObsCount = -1; },
       // clang-format on
       {"ignored invalid elmaskNumObsCount: '-1.000000' (must be 0<v<90)\n"}},
      {"verbose settings",
       true,
       [](QcOption& s) {
         s.ElmaskSlipDetect = 5;
         s.ElmaskSlipCount = 12;
         s.ElmaskNumObsCount = 12.7;
         s.MaxTimeGap = kSecond * 300;
       },
       {"update opt elmask '0.000000' -> '5.000000'.\n", "update opt elmaskSlipCount '10.000000' -> '12.000000'.\n",
        "update opt elmaskNumObsCount '10.000000' -> '12.000000'.\n", "update opt maxTimeGap '2m0s' -> '5m0s'.\n"}},
      {"a detector differing in its mask alone: both lines, no change",
       true,
       [](QcOption& s) { s.SlipDetOptMP.Elmask = 3; },
       {"update slipOptMP '{0 0 2 50 0}': \n", "                -> '{0 0 2 50 0}'.\n"}},
      // clang-format off
      {"detectors in the order MP, MW, GF", true,
       [](QcOption& s) { s.SlipDetOptGF.Threshold = 0.1; s.SlipDetOptMW.WindowSize = 30; },
       // clang-format on
       {"update slipOptMW '{1 0 4 50 0}': \n", "                -> '{1 0 4 30 0}'.\n",
        "update slipOptGF '{2 1 0.05 20 0}': \n", "                -> '{2 1 0.1 20 0}'.\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QcOption src = NewQcOption();
    c.edit(src);
    QcOption dst = NewQcOption();
    // The capture must exist before UpdateChanges runs so it collects every line that call logs.
    testing::LogCapture log;
    // g_verbose is a global; it is reset straight after the call so later cases and tests start
    // quiet.
    logger::g_verbose = c.verbose;
    dst.UpdateChanges(src);
    logger::g_verbose = false;
    // The lines must match in order, which fixes the detector order MP, MW, GF seen in the last
    // case.
    EXPECT_EQ(log.Messages(), c.want);
  }
}

}  // namespace
}  // namespace kavro::qc
