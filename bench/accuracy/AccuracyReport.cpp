/*
 * Turns one accuracy run into a Markdown table followed by a single JSON line on standard output,
 * and also derives the counts that the goal check pools across sets. PrintAccuracyReport builds
 * one TGroupFigures for each finger range in the run's groups. Each of these holds two
 * TProtocolFigures, one for libfprint's usual protocol and one for the same-presses protocol. It
 * also builds one TSetFigures for whole-set enrolment, strangers and speed. Every rate and verdict
 * is computed once in these constructors, and the print functions only format what they hold.
 * GoalCounts reuses the same constructors for the usual protocol over every finger.
 */
#include "AccuracyReport.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <thread>

#include "GoalCounts.h"
#include "MatchDecision.h"
#include "StrangerGallery.h"

namespace {

// The false match rate for the "FNMR at FMR 0.1 %" row: 0.001 is one impostor pair in a thousand
// scoring at or above the threshold.
constexpr double kFalseMatchTarget = 0.001;
// Speed means are in milliseconds, so the comparison mean is multiplied by 1000 before it is
// checked against this microsecond goal.
constexpr double kComparisonGoalMicroseconds = 100;
constexpr double kIdentificationGoalMilliseconds = 20;
constexpr double kCaptureGoalMilliseconds = 100;
// A share, not a percentage: 0.10 is the "at most 10 %" of the poor-press row.
constexpr double kPoorPressGoal = 0.10;

// Formats into a 256-byte buffer, and snprintf cuts off anything longer than 255 characters. Each
// format must match its arguments' types, as in "%zu" for the table's size_t counts and "%ld" for
// libfprint's long impostor count.
std::string Format(const char* AFormat, auto... AValues) {
  char text[256];
  std::snprintf(text, sizeof text, AFormat, AValues...);
  return text;
}

// A share from 0 to 1 shown with two decimals and a literal percent sign: 0.0123 gives "1.23 %".
std::string Percent(double AShare) {
  return Format("%.2f %%", 100 * AShare);
}
std::string Verdict(bool AMet) {
  return AMet ? "met" : "MISSED";
}
// "not measured" wins over AMet whenever nothing was measured, such as when no comparison was
// timed.
std::string Verdict(bool AMeasured, bool AMet) {
  return AMeasured ? Verdict(AMet) : "not measured";
}
// Shown in place of any figure that depends on a false match rate when the group has no impostor
// pair.
constexpr const char* kNoImpostors = "- (no impostor pair scored)";
const char* Json(bool AValue) {
  return AValue ? "true" : "false";
}
// An empty whole gives 0 rather than a division by zero: Share(3, 4) is 0.75, and Share(3, 0) is
// 0.
double Share(long APart, long AWhole) {
  return AWhole > 0 ? static_cast<double>(APart) / static_cast<double>(AWhole) : 0;
}

// A row: the measure, then each protocol's two sides (ours, libfprint's), then the goal.
void Row(const std::string& AMeasure, const std::array<std::string, 4>& ASides,
         const std::string& AGoal) {
  // Six cells per row, so heading rows pass {} and get four empty side cells between the measure
  // and the goal.
  std::printf("| %s | %s | %s | %s | %s | %s |\n", AMeasure.c_str(), ASides[0].c_str(),
              ASides[1].c_str(), ASides[2].c_str(), ASides[3].c_str(), AGoal.c_str());
}

// One protocol's figures over one group of fingers: ours and libfprint's, on the same pairs.
struct TProtocolFigures {
  // Our scores restricted to the group's fingers, summarised with the run's gallery size and seed.
  TTessivaAccuracy Ours;
  bool HasImpostors = false;  // else no rate at a false match rate means anything
  double OurFnmr = 0, OurFmr = 0;
  double OurEnrolledFnmr = 0;  // the matcher alone: without the fingers the engine did not enrol
  // The lowest score that ThresholdAtFalseMatchRate gives for kFalseMatchTarget on our table.
  // OurFnmrAtTarget is read at this threshold.
  int TargetThreshold = 0;
  double OurFnmrAtTarget = 0;
  TAccuracyTable::TEqualError Eer;
  double BestScoreIdentification = 0;
  double FirstMatchIdentification = 0;
  // libfprint's rates over the same finger range, so that both sides count the same fingers.
  TFprintRates Theirs;
  int MatchedThreshold = 0;  // ours, where our FMR is at most theirs
  double OurFnmrAtTheirFmr = 0;
  double OurFmrAtTheirFmr = 0;
  TMatcherCounts OurCounts, TheirCounts;  // the goals' figures, as counts that pool across sets
  bool AccuracyMet = false;  // at our threshold: FNMR at most theirs, FMR at most theirs + 1 pair
  bool IdentificationMet = false;

  // Fills every figure in order. It reads the rates at the run's operating threshold, then at the
  // 0.1 % target, then the EER, then identification. Next it builds the pooled counts and the
  // threshold matched to libfprint's FMR, and last it asks JudgeGoals for the verdicts.
  TProtocolFigures(const TAccuracyRun& ARun, const TAccuracyRun::TTessivaSide& AOurs,
                   const TFprintAccuracy& ATheirs, const TFingerRange& ARange)
      : Ours(SummariseTessivaScores(AOurs.Scores, ARange, ARun.GallerySize, ARun.GallerySeed)),
        Theirs(FprintRates(ATheirs, ARange)) {
    const TAccuracyTable& table = Ours.Table;
    HasImpostors = table.ImpostorCount() > 0;
    OurFnmr = table.FalseNonMatchRate(ARun.Threshold);
    OurFmr = table.FalseMatchRate(ARun.Threshold);
    OurEnrolledFnmr = Ours.EnrolledTable.FalseNonMatchRate(ARun.Threshold);
    TargetThreshold = ThresholdAtFalseMatchRate(table, kFalseMatchTarget);
    OurFnmrAtTarget = table.FalseNonMatchRate(TargetThreshold);
    Eer = table.EqualErrorRate();
    // Only probes of fingers inside the range count: 3 correct of 4 such probes gives a best-score
    // identification of 0.75.
    int probes = 0, correct = 0;
    for (const TTessivaIdentification& identification : AOurs.Identifications) {
      if (!ARange.Contains(identification.Finger)) continue;
      ++probes;
      correct += identification.Correct ? 1 : 0;
    }
    BestScoreIdentification = Share(correct, probes);
    // Counts scores strictly under the run threshold. Genuine scores under it are false
    // non-matches. Impostor scores under it are correct rejections, so the impostor count minus
    // them gives the false matches: 1000 impostors with 998 below means 2.
    const auto below = [&](const std::vector<int>& AScores) {
      return std::count_if(AScores.begin(), AScores.end(),
                           [&](int AScore) { return AScore < ARun.Threshold; });
    };
    // The fields go in the same order as TheirCounts: genuine pairs, false non-matches, impostor
    // pairs, false matches, identification probes, correct identifications.
    OurCounts = {static_cast<long>(table.GenuineCount()),
                 below(table.GenuineScores()),
                 static_cast<long>(table.ImpostorCount()),
                 static_cast<long>(table.ImpostorCount()) - below(table.ImpostorScores()),
                 probes,
                 correct};
    TheirCounts = {Theirs.Genuine,      Theirs.FalseNonMatches, Theirs.Impostor,
                   Theirs.FalseMatches, Theirs.Identifications, Theirs.Identified};
    // Read from the summary's first-match counts, unlike BestScoreIdentification, which counts the
    // side's identifications within the range.
    FirstMatchIdentification = Share(Ours.FirstMatches, Ours.Probes);
    // Moves our threshold to where our FMR reaches libfprint's measured FMR, so the two FNMRs are
    // compared at matching false match rates.
    MatchedThreshold = ThresholdAtFalseMatchRate(table, Theirs.FalseMatchRate);
    OurFnmrAtTheirFmr = table.FalseNonMatchRate(MatchedThreshold);
    OurFmrAtTheirFmr = table.FalseMatchRate(MatchedThreshold);
    // Only the two verdicts of the returned TGoalVerdicts are kept. The counts are passed under an
    // empty name.
    const TGoalVerdicts verdicts = JudgeGoals({"", OurCounts, TheirCounts}, 1, 1);
    AccuracyMet = verdicts.Accuracy;
    IdentificationMet = verdicts.Identification;
  }
};

// Every accuracy figure of one group of fingers, computed once: libfprint's own protocol, then
// ours.
struct TGroupFigures {
  // The heading row prints this range's text.
  TFingerRange Range;
  // Index 0 is the usual protocol (TessivaUsual with FprintUsual) and index 1 the same-presses
  // one. The table's columns and the JSON protocols array follow this order.
  std::array<TProtocolFigures, 2> Protocols;

  TGroupFigures(const TAccuracyRun& ARun, const TFingerRange& ARange)
      : Range(ARange),
        Protocols{TProtocolFigures(ARun, ARun.TessivaUsual, ARun.FprintUsual, ARange),
                  TProtocolFigures(ARun, ARun.TessivaSame, ARun.FprintSame, ARange)} {}
};

// Figures of the whole set: enrolment as a person makes it, strangers, speed.
struct TSetFigures {
  // Only enrolments whose template text is not empty count here.
  int Enrolled = 0;
  // 3 enrolled fingers taking 15, 18 and 21 presses give 18.0. Failed enrolments add no presses.
  double PressesPerEnrolment = 0;  // of those enrolled
  double PoorPresses = 0;
  TTimings OurPressToResult;
  TTimings TheirVerify, TheirIdentify, TheirSameIdentify;
  bool EnrolmentMet, PoorPressMet, StrangerMet, ComparisonMet, IdentificationMet, CaptureMet;
  bool StrangersTried, ComparisonsMade,
      IdentificationsMade;  // else nothing to measure: no template to try

  // Reads only the run's whole-set fields, never a finger range, so one instance serves every
  // group.
  explicit TSetFigures(const TAccuracyRun& ARun) {
    int presses = 0;
    for (const TTessivaEnrolment& enrolment : ARun.Templates.Enrolments) {
      if (enrolment.Template.Text.empty()) continue;
      ++Enrolled;
      presses += enrolment.Presses;
    }
    PressesPerEnrolment = Share(presses, Enrolled);
    PoorPresses = Share(ARun.Templates.PoorPresses, ARun.Templates.Presses);
    // Press to OnCapture, then the identification of what it gave; presses without template
    // are left out, being answered sooner.
    std::vector<double> toResult;
    const std::vector<double>& captures = ARun.Templates.CaptureToEventMilliseconds;
    const std::vector<TTessivaIdentification>& identified = ARun.TessivaSame.Identifications;
    // Captures and identifications are paired by index, up to the shorter list. Only
    // identifications marked as tried add a sample: a 40 ms capture followed by a 6 ms
    // identification gives 46 ms.
    for (std::size_t i = 0; i < captures.size() && i < identified.size(); ++i) {
      if (identified[i].Tried) toResult.push_back(captures[i] + identified[i].Milliseconds);
    }
    // The 95 matches the p95 that the table prints beside each mean.
    OurPressToResult = SummariseTimings(toResult, 95);
    TheirVerify = SummariseTimings(ARun.FprintUsual.VerifyMilliseconds, 95);
    TheirIdentify = SummariseTimings(ARun.FprintUsual.IdentifyMilliseconds, 95);
    TheirSameIdentify = SummariseTimings(ARun.FprintSame.IdentifyMilliseconds, 95);
    // Met only when every finger of the run enrolled.
    EnrolmentMet = Enrolled == ARun.Fingers;
    PoorPressMet = PoorPresses <= kPoorPressGoal;
    // Strangers count as tried only with both stranger probes and enrolled fingers. Otherwise the
    // verdict prints as "not measured" and the JSON prints null.
    StrangersTried = ARun.Strangers.Probes > 0 && ARun.Strangers.EnrolledFingers > 0;
    StrangerMet = ARun.Strangers.ProbesIdentified == 0;
    // A zero mean means nothing was timed, and it turns the comparison verdict into "not measured"
    // rather than a pass.
    ComparisonsMade = ARun.Speed.Comparison.Wall.Mean > 0;
    IdentificationsMade = ARun.Speed.Identification.Wall.Mean > 0;
    // A mean of 0.08 ms is 80 us, which is under the 100 us goal.
    ComparisonMet = 1000 * ARun.Speed.Comparison.Wall.Mean < kComparisonGoalMicroseconds;
    IdentificationMet = ARun.Speed.Identification.Wall.Mean < kIdentificationGoalMilliseconds;
    // The same capture summary is computed again by PrintTable and PrintJson, each with the same
    // percentile.
    CaptureMet = SummariseTimings(ARun.Templates.CaptureToEventMilliseconds, 95).Mean <
                 kCaptureGoalMilliseconds;
  }
};

// With 5 enrol presses and 8 impressions, this reads "enrol presses 1-5, probe 6-8".
std::string Protocol(const TFprintAccuracy& ATheirs, int AImpressions) {
  return Format("enrol presses 1-%d, probe %d-%d", ATheirs.EnrolPresses, ATheirs.EnrolPresses + 1,
                AImpressions);
}

// Each protocol's two sides, from one function of its figures and of which side is shown.
std::array<std::string, 4> Sides(const TGroupFigures& AGroup, auto AShowOurs, auto AShowTheirs) {
  return {AShowOurs(AGroup.Protocols[0]), AShowTheirs(AGroup.Protocols[0]),
          AShowOurs(AGroup.Protocols[1]), AShowTheirs(AGroup.Protocols[1])};
}

// The first group, with AWholeSet true, is headed "(all)" and the others "only". none leaves a
// cell empty where libfprint reports no such figure, and both makes a goal met only when each
// protocol meets it.
void PrintGroup(const TAccuracyRun& ARun, const TGroupFigures& AGroup, bool AWholeSet) {
  using TFigures = TProtocolFigures;
  const auto none = [](const TFigures&) { return std::string(); };
  const auto both = [&](auto AVerdict) {
    return AVerdict(AGroup.Protocols[0]) && AVerdict(AGroup.Protocols[1]);
  };
  Row(AWholeSet
          ? Format("**fingers %s (all)**", AGroup.Range.Text().c_str())
          : Format("**fingers %s only**", AGroup.Range.Text().c_str()),
      {}, "");
  // Our counts come from the summarised table. libfprint's are its own pair counts over the same
  // range.
  Row("genuine / impostor pairs",
      Sides(
          AGroup,
          [](const TFigures& A) {
            return Format("%zu / %zu", A.Ours.Table.GenuineCount(), A.Ours.Table.ImpostorCount());
          },
          [](const TFigures& A) {
            return Format("%d / %ld", A.Theirs.Genuine, A.Theirs.Impostor);
          }),
      "");
  // Our cell also gives probe presses that produced no template, out of all our probes.
  // libfprint's cell gives its failed enrolments alone.
  Row("failed enrolments / probe presses without template",
      Sides(
          AGroup,
          [](const TFigures& A) {
            return Format("%d / %d of %d", A.Ours.FailedEnrolments, A.Ours.FailedCaptures,
                          A.Ours.Probes);
          },
          [](const TFigures& A) { return Format("%d", A.Theirs.FailedEnrolments); }),
      "");
  Row("FNMR / FMR at the operating point",
      Sides(
          AGroup,
          [&](const TFigures& A) {
            return Format("%s / %s (score >= %d)", Percent(A.OurFnmr).c_str(),
                          Percent(A.OurFmr).c_str(), ARun.Threshold);
          },
          [](const TFigures& A) {
            return Percent(A.Theirs.FalseNonMatchRate) + " / " + Percent(A.Theirs.FalseMatchRate) +
                   " (bozorth3 threshold)";
          }),
      "");
  Row("the same FNMR, enrolled fingers only (the matcher alone)",
      Sides(
          AGroup,
          [](const TFigures& A) {
            return Format("%s of %zu genuine pairs", Percent(A.OurEnrolledFnmr).c_str(),
                          A.Ours.EnrolledTable.GenuineCount());
          },
          none),
      "");
  // Wraps any cell whose figure depends on a false match rate. With no impostor pair, it shows
  // kNoImpostors instead.
  const auto scored = [](const TFigures& A, const std::string& AText) {
    return A.HasImpostors ? AText : kNoImpostors;
  };
  Row("Tessiva's FNMR at FMR <= libfprint's (same pairs)",
      Sides(
          AGroup,
          [&](const TFigures& A) {
            return scored(A,
                          Format("%s (score >= %d, FMR %s)", Percent(A.OurFnmrAtTheirFmr).c_str(),
                                 A.MatchedThreshold, Percent(A.OurFmrAtTheirFmr).c_str()));
          },
          none),
      "");
  // The goal cell says "met" only when both protocols meet the accuracy goal at the run threshold.
  Row(Format("at threshold %d: FNMR <= libfprint's, FMR <= libfprint's (one impostor pair of "
             "slack)",
             ARun.Threshold),
      Sides(
          AGroup, [](const TFigures& A) { return Verdict(A.AccuracyMet); }, none),
      Verdict(both([](const TFigures& A) { return A.AccuracyMet; })));
  // libfprint's side shows a fixed "- (no score)", because its rates are read from its own
  // threshold only.
  Row("FNMR at FMR 0.1 %",
      Sides(
          AGroup,
          [&](const TFigures& A) {
            return scored(A, Format("%s (score >= %d)", Percent(A.OurFnmrAtTarget).c_str(),
                                    A.TargetThreshold));
          },
          [](const TFigures&) { return std::string("- (no score)"); }),
      "");
  Row("EER",
      Sides(
          AGroup,
          [&](const TFigures& A) {
            return scored(A, Format("%s (score %d)", Percent(A.Eer.Rate).c_str(), A.Eer.Threshold));
          },
          none),
      "");
  // The genuine quantiles show the low tail, where misses come from, and the impostor quantiles
  // show the high tail. A quantile of 1.0 is the highest impostor score.
  Row("genuine scores 1 % / 5 % / 50 %; impostor 99 % / 99.9 % / max",
      Sides(
          AGroup,
          [&](const TFigures& A) {
            const TAccuracyTable& table = A.Ours.Table;
            return scored(A, Format("%d / %d / %d; %d / %d / %d", table.GenuineQuantile(0.01),
                                    table.GenuineQuantile(0.05), table.GenuineQuantile(0.5),
                                    table.ImpostorQuantile(0.99), table.ImpostorQuantile(0.999),
                                    table.ImpostorQuantile(1.0)));
          },
          none),
      "");
  // The cell gives the threshold the engine's 1:N cache uses for a gallery of this size, next to
  // the rate. The goal is met only when both protocols reach libfprint's rate.
  Row(Format("identification in %d enrolled fingers, gallery in random order (seed %u)",
             ARun.GallerySize, ARun.GallerySeed),
      Sides(
          AGroup,
          [&](const TFigures& A) {
            return Percent(A.BestScoreIdentification) +
                   Format(" (the engine's 1:N cache: best score, at least %d in %d)",
                          IdentificationThreshold(static_cast<std::size_t>(ARun.GallerySize)),
                          ARun.GallerySize);
          },
          [](const TFigures& A) {
            return Percent(A.Theirs.IdentificationRate) + " (first match)";
          }),
      "at least libfprint's: " +
          Verdict(both([](const TFigures& A) { return A.IdentificationMet; })));
  // Only our side has this figure. It comes from FirstMatchIdentification, counted in the
  // gallery's seeded order.
  Row("the same, first enrolment at or above the engine's identification threshold in the "
      "gallery's order",
      Sides(
          AGroup,
          [](const TFigures& A) { return Percent(A.FirstMatchIdentification) + " (first match)"; },
          none),
      "");
}

// The heading line reports the core count from std::thread::hardware_concurrency, which may be 0
// when the platform does not tell. The second row is the Markdown separator that makes the first
// row a header.
void PrintTable(const TAccuracyRun& ARun, const std::vector<TGroupFigures>& AGroups,
                const TSetFigures& ASet) {
  std::printf(
      "### %s\n\n%s; %d fingers x %d impressions; %.0f s, load average %.1f on %u cores\n%s\n\n",
      ARun.Name.c_str(), ARun.Description.c_str(), ARun.Fingers, ARun.Impressions, ARun.Seconds,
      ARun.LoadAverage, std::thread::hardware_concurrency(), ARun.Calibration.c_str());
  Row("measure",
      {"Tessiva, libfprint's presses", "libfprint, its own enrolment", "Tessiva, its first presses",
       "libfprint, our presses"},
      "goal");
  Row("---", {"---", "---", "---", "---"}, "---");
  const TTessivaProtocol& ours = ARun.Protocol;
  Row("protocol",
      {Format("enrol within presses 1-%d, pressed until the engine ends the enrolment (it counts "
              "%d usable ones), probe %d-%d",
              ARun.FprintUsual.EnrolPresses, ours.EnrolPresses, ARun.FprintUsual.EnrolPresses + 1,
              ARun.Impressions),
       Protocol(ARun.FprintUsual, ARun.Impressions),
       Format("enrol presses 1-%d (the engine counts %d usable ones; a finger that needs more is "
              "not enrolled), probe %d-%d",
              ours.EnrolPresses, ours.EnrolPresses, ours.EnrolPresses + 1, ARun.Impressions),
       Protocol(ARun.FprintSame, ARun.Impressions)},
      "");
  // libfprint starts with one reader and adds one per renewal, hence the + 1. Our same-presses
  // column shares the engines counted for the usual one.
  Row("readers used (a new one before libfprint's heat model stops it)",
      {Format("%d", ARun.TessivaEngines), Format("%d", ARun.FprintUsual.ReaderRenewals + 1),
       "(the same)", Format("%d", ARun.FprintSame.ReaderRenewals + 1)},
      "");
  // Groups print in the run's order, and only index 0 gets the "(all)" heading.
  for (std::size_t i = 0; i < AGroups.size(); ++i) PrintGroup(ARun, AGroups[i], i == 0);
  Row("**the whole set, through the engine's control interface (as the bridge drives it)**", {},
      "");
  // Whole-set rows fill only the first side column, since they come from our engine's control
  // interface alone.
  Row(Format("fingers enrolled, pressed 1, 2, ... until the enrolment ends (at most %d presses)",
             ours.MostEnrolPresses),
      {Format("%d of %d (%.1f presses each)", ASet.Enrolled, ARun.Fingers,
              ASet.PressesPerEnrolment),
       "", "", ""},
      "every finger: " + Verdict(ASet.EnrolmentMet));
  Row("presses rated not good (OnFeatureInfo class other than 0)",
      {Format("%d of %d (%s)", ARun.Templates.PoorPresses, ARun.Templates.Presses,
              Percent(ASet.PoorPresses).c_str()),
       "", "", ""},
      "at most 10 %: " + Verdict(ASet.PoorPressMet));
  const TStrangerCheck& strangers = ARun.Strangers;
  const int firstStranger = FirstStranger(ARun.Fingers);
  Row(Format("strangers identified (every press of fingers %d-%d, never enrolled, in one 1:N cache "
             "of the %d enrolled of 1-%d: score at least %d)",
             firstStranger + 1, ARun.Fingers, strangers.EnrolledFingers, firstStranger,
             strangers.Threshold),
      {Format("%d of %d fingers (%d of %d presses; highest score %d)",
              strangers.StrangersIdentified, strangers.StrangerFingers, strangers.ProbesIdentified,
              strangers.Probes, strangers.HighestScore),
       "", "", ""},
      "none: " + Verdict(ASet.StrangersTried, ASet.StrangerMet));
  Row("minutiae per template, enrolled / probe",
      {Format("%.0f / %.0f", ARun.TessivaUsual.Scores.EnrolledMinutiae,
              ARun.TessivaUsual.Scores.ProbeMinutiae),
       "- (not shown by libfprint)",
       Format("%.0f / %.0f", ARun.TessivaSame.Scores.EnrolledMinutiae,
              ARun.TessivaSame.Scores.ProbeMinutiae),
       ""},
      "");
  const TEngineSpeed& speed = ARun.Speed;
  // Without a comparison to time, the cell states why instead of printing zero means.
  Row("one comparison (VerFingerFromStr), mean / p99",
      {!ASet.ComparisonsMade
           ? "- (no enrolment to compare with)"
           : Format("%.0f / %.0f us (processor %.0f us)", 1000 * speed.Comparison.Wall.Mean,
                    1000 * speed.Comparison.Wall.Percentile, 1000 * speed.Comparison.ProcessorMean),
       "- (only with a press)", "", ""},
      "under 100 us: " + Verdict(ASet.ComparisonsMade, ASet.ComparisonMet));
  Row(Format("identification in %d (IdentificationInFPCacheDB), mean / p95", speed.CacheSize),
      {Format("%.1f / %.1f ms (processor %.1f ms)", speed.Identification.Wall.Mean,
              speed.Identification.Wall.Percentile, speed.Identification.ProcessorMean),
       "- (only with a press)", "", ""},
      "under 20 ms: " + Verdict(ASet.IdentificationsMade, ASet.IdentificationMet));
  Row(Format("identification in %d, prepared form, mean / p95", speed.CacheSize),
      {Format("%.1f / %.1f ms (processor %.1f ms)", speed.PreparedIdentification.Wall.Mean,
              speed.PreparedIdentification.Wall.Percentile,
              speed.PreparedIdentification.ProcessorMean),
       "", "", ""},
      "");
  // Our capture time runs to OnCapture. libfprint's column runs to verify's result, which includes
  // its matching.
  const TTimings capture = SummariseTimings(ARun.Templates.CaptureToEventMilliseconds, 95);
  Row("press to event, mean / p95",
      {Format("%.0f / %.0f ms (to OnCapture)", capture.Mean, capture.Percentile),
       Format("%.0f / %.0f ms (to verify's result)", ASet.TheirVerify.Mean,
              ASet.TheirVerify.Percentile),
       "", ""},
      "under 100 ms: " + Verdict(ASet.CaptureMet));
  // The third column stays empty: our press-to-identification figure comes from the same-presses
  // run and is shown once in the first column.
  Row(Format("press to identification in %d, mean / p95", ARun.GallerySize),
      {Format("%.0f / %.0f ms (OnCapture, then the 1:N cache; presses with a template)",
              ASet.OurPressToResult.Mean, ASet.OurPressToResult.Percentile),
       Format("%.0f / %.0f ms", ASet.TheirIdentify.Mean, ASet.TheirIdentify.Percentile), "",
       Format("%.0f / %.0f ms", ASet.TheirSameIdentify.Mean, ASet.TheirSameIdentify.Percentile)},
      "");
}

// Writes one protocol's JSON object without a trailing comma, so the caller places the separators.
// FMRs use six decimals, because one false match in many thousand pairs would round away at five.
void PrintProtocolJson(const TProtocolFigures& AFigures, int AEnrolPresses) {
  // Rates at a false match rate mean nothing without impostor pairs: null then.
  const auto scored = [&](double ARate) {
    return AFigures.HasImpostors ? Format("%.5f", ARate) : std::string("null");
  };
  const TTessivaAccuracy& ours = AFigures.Ours;
  const TFprintRates& theirs = AFigures.Theirs;
  std::printf(
      "{\"libfprint_enrol_presses\":%d,\"tessiva\":{\"genuine\":%zu,\"impostor\":%zu,"
      "\"failed_enrolments\":%d,\"failed_captures\":%d,\"fnmr\":%.5f,\"fnmr_enrolled\":%.5f,"
      "\"fmr\":%.6f,\"fnmr_at_fmr_0_1\":%s,\"eer\":%s,\"identification_best\":%.5f,"
      "\"identification_first\":%.5f,\"fnmr_at_libfprint_fmr\":%s},",
      AEnrolPresses, ours.Table.GenuineCount(), ours.Table.ImpostorCount(), ours.FailedEnrolments,
      ours.FailedCaptures, AFigures.OurFnmr, AFigures.OurEnrolledFnmr, AFigures.OurFmr,
      scored(AFigures.OurFnmrAtTarget).c_str(), scored(AFigures.Eer.Rate).c_str(),
      AFigures.BestScoreIdentification, AFigures.FirstMatchIdentification,
      scored(AFigures.OurFnmrAtTheirFmr).c_str());
  std::printf(
      "\"libfprint\":{\"genuine\":%d,\"impostor\":%ld,\"failed_enrolments\":%d,\"fnmr\":%.5f,"
      "\"fmr\":%.6f,\"identification\":%.5f},\"accuracy_met\":%s,\"identification_met\":%s}",
      theirs.Genuine, theirs.Impostor, theirs.FailedEnrolments, theirs.FalseNonMatchRate,
      theirs.FalseMatchRate, theirs.IdentificationRate, Json(AFigures.AccuracyMet),
      Json(AFigures.IdentificationMet));
}

// Writes the whole report as one line of JSON: run facts, then a groups array in which each group
// carries its fingers text and its two protocol objects. The protocol objects come in the same
// order as the table's columns. Set-wide counts and goals follow.
void PrintJson(const TAccuracyRun& ARun, const std::vector<TGroupFigures>& AGroups,
               const TSetFigures& ASet) {
  const TEngineSpeed& speed = ARun.Speed;
  std::printf(
      "{\"bench\":\"fingerprint_accuracy\",\"set\":\"%s\",\"fingers\":%d,\"impressions\":%d,"
      "\"seconds\":%.0f,\"load_average\":%.1f,\"threshold\":%d,\"gallery\":%d,"
      "\"gallery_seed\":%u,\"groups\":[",
      ARun.Name.c_str(), ARun.Fingers, ARun.Impressions, ARun.Seconds, ARun.LoadAverage,
      ARun.Threshold, ARun.GallerySize, ARun.GallerySeed);
  // Each protocol object records the libfprint enrol-press count of its own protocol, by index.
  const std::array<int, 2> enrolPresses{ARun.FprintUsual.EnrolPresses,
                                        ARun.FprintSame.EnrolPresses};
  for (std::size_t i = 0; i < AGroups.size(); ++i) {
    std::printf("%s{\"fingers\":\"%s\",\"protocols\":[", i > 0 ? "," : "",
                AGroups[i].Range.Text().c_str());
    for (std::size_t p = 0; p < enrolPresses.size(); ++p) {
      if (p > 0) std::printf(",");
      PrintProtocolJson(AGroups[i].Protocols[p], enrolPresses[p]);
    }
    std::printf("]}");
  }
  // The first key is built from the enrolment limit, such as "enrolled_within_20". Goals that were
  // not measured print null rather than false.
  std::printf(
      "],\"enrolled_within_%d\":%d,\"presses\":%d,\"poor_presses\":%d,\"stranger_probes\":%d,"
      "\"strangers_identified\":%d,\"stranger_threshold\":%d,\"stranger_highest_score\":%d,"
      "\"comparison_us\":{\"mean\":%.1f,\"p99\":%.1f},"
      "\"identification_ms\":{\"cache\":%d,\"mean\":%.2f,\"p95\":%.2f},"
      "\"capture_to_event_ms\":%.1f,\"press_to_identification_ms\":%.1f,"
      "\"libfprint_verify_ms\":%.1f,\"libfprint_identify_ms\":%.1f,"
      "\"goals\":{\"every_finger_enrols\":%s,\"poor_presses_at_most_10\":%s,\"no_stranger\":%s,"
      "\"comparison_under_100us\":%s,\"identification_under_20ms\":%s,\"capture_under_100ms\":%s}}"
      "\n",
      ARun.Protocol.MostEnrolPresses, ASet.Enrolled, ARun.Templates.Presses,
      ARun.Templates.PoorPresses, ARun.Strangers.Probes, ARun.Strangers.ProbesIdentified,
      ARun.Strangers.Threshold, ARun.Strangers.HighestScore, 1000 * speed.Comparison.Wall.Mean,
      1000 * speed.Comparison.Wall.Percentile, speed.CacheSize, speed.Identification.Wall.Mean,
      speed.Identification.Wall.Percentile,
      SummariseTimings(ARun.Templates.CaptureToEventMilliseconds, 95).Mean,
      ASet.OurPressToResult.Mean, ASet.TheirVerify.Mean, ASet.TheirIdentify.Mean,
      Json(ASet.EnrolmentMet), Json(ASet.PoorPressMet),
      ASet.StrangersTried ? Json(ASet.StrangerMet) : "null",
      ASet.ComparisonsMade ? Json(ASet.ComparisonMet) : "null",
      ASet.IdentificationsMade ? Json(ASet.IdentificationMet) : "null", Json(ASet.CaptureMet));
}

}  // namespace

// Counts for the goal check use only the usual protocol, over fingers 0 to Fingers, together with
// the whole-set enrolment and press totals.
TGoalCounts GoalCounts(const TAccuracyRun& ARun) {
  const TProtocolFigures figures(ARun, ARun.TessivaUsual, ARun.FprintUsual, {0, ARun.Fingers});
  const TSetFigures set(ARun);
  return {ARun.Name,    figures.OurCounts,      figures.TheirCounts,       ARun.Fingers,
          set.Enrolled, ARun.Templates.Presses, ARun.Templates.PoorPresses};
}

// Builds all figures before printing anything. It prints the table, a blank line, then the JSON
// line, and flushes so that both reach standard output before the call returns.
void PrintAccuracyReport(const TAccuracyRun& ARun) {
  std::vector<TGroupFigures> groups;
  for (const TFingerRange& range : ARun.Groups) groups.emplace_back(ARun, range);
  const TSetFigures set(ARun);
  PrintTable(ARun, groups, set);
  std::printf("\n");
  PrintJson(ARun, groups, set);
  std::printf("\n");
  std::fflush(stdout);
}
