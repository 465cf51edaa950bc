#pragma once

#include <string>

// One row of the accuracy bench's summary: the counts behind the goals that compare the engine
// with libfprint on the same pairs. Counts, not rates, so that rows pool by adding: a pooled rate
// weighs every pair alike, whichever set it comes from.

struct TMatcherCounts {
  long Genuine = 0;
  long FalseNonMatches = 0;
  long Impostor = 0;
  long FalseMatches = 0;
  long Probes = 0;  // identified in their galleries
  long Identified = 0;

  double FalseNonMatchRate() const { return Share(FalseNonMatches, Genuine); }
  double FalseMatchRate() const { return Share(FalseMatches, Impostor); }
  double IdentificationRate() const { return Share(Identified, Probes); }

  TMatcherCounts& operator+=(const TMatcherCounts& AOther) {
    Genuine += AOther.Genuine;
    FalseNonMatches += AOther.FalseNonMatches;
    Impostor += AOther.Impostor;
    FalseMatches += AOther.FalseMatches;
    Probes += AOther.Probes;
    Identified += AOther.Identified;
    return *this;
  }

  static double Share(long APart, long AWhole) {
    return AWhole > 0 ? static_cast<double>(APart) / static_cast<double>(AWhole) : 0;
  }
};

struct TGoalCounts {
  std::string Name;
  TMatcherCounts Tessiva;
  TMatcherCounts Libfprint;
  int Fingers = 0;
  int Enrolled = 0;  // within the most presses a person makes
  int Presses = 0;
  int PoorPresses = 0;

  TGoalCounts& operator+=(const TGoalCounts& AOther) {
    Tessiva += AOther.Tessiva;
    Libfprint += AOther.Libfprint;
    Fingers += AOther.Fingers;
    Enrolled += AOther.Enrolled;
    Presses += AOther.Presses;
    PoorPresses += AOther.PoorPresses;
    return *this;
  }
};

struct TGoalVerdicts {
  bool Accuracy = false;
  bool Identification = false;
  bool Enrolment = false;
  bool PressQuality = false;
};

// The engine's FNMR at most AShareNumerator/AShareDenominator of libfprint's on the same pairs
// (all of it on one set, half pooled), at an FMR at most libfprint's with one impostor pair of
// slack: a few hundred pairs a set make one false match a large step. Without impostor pairs on
// either side no FMR is known and the goal is not met. Compared in whole numbers, so that equal
// rates are equal.
inline TGoalVerdicts JudgeGoals(const TGoalCounts& ACounts, long AShareNumerator,
                                long AShareDenominator) {
  const TMatcherCounts& ours = ACounts.Tessiva;
  const TMatcherCounts& theirs = ACounts.Libfprint;
  TGoalVerdicts verdicts;
  const bool fnmr = ours.Genuine > 0 && theirs.Genuine > 0 &&
                    AShareDenominator * ours.FalseNonMatches * theirs.Genuine <=
                        AShareNumerator * theirs.FalseNonMatches * ours.Genuine;
  const bool fmr = ours.Impostor > 0 && theirs.Impostor > 0 &&
                   (ours.FalseMatches - 1) * theirs.Impostor <= theirs.FalseMatches * ours.Impostor;
  verdicts.Accuracy = fnmr && fmr;
  verdicts.Identification = ours.Probes > 0 && theirs.Probes > 0 &&
                            ours.Identified * theirs.Probes >= theirs.Identified * ours.Probes;
  verdicts.Enrolment = ACounts.Fingers > 0 && ACounts.Enrolled == ACounts.Fingers;
  // At most 10 % of presses not good.
  verdicts.PressQuality = 10L * ACounts.PoorPresses <= ACounts.Presses;
  return verdicts;
}
