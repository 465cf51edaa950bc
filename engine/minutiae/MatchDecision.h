#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// Every match decision of the reader engine: verification (1:1), identification (1:N),
// tessiva-match, and the same-finger check between the presses of one enrolment.
//
// A score counts ten per decade of the false match rate of one comparison of two presses: 0 at
// 1 %, 10 at 0.1 %, 20 at 0.01 %. A decision that takes n comparisons gives a stranger n chances
// to reach a score, so it pays 10 log10(n) points for them: the samples of the enrolment times the
// samples of the probe within one finger's score, and the number of enrolments searched on top in
// identification. Then every decision, whatever its size, accepts a stranger at most about as
// often as one comparison at the threshold does: 0.1 %.

// Verification and identification accept from this score up, once the chances are paid.
inline constexpr int32_t kDecisionThreshold = 10;
// Two presses of one enrolment are taken for one finger from this score, which presses of
// different fingers reach about once in 300 comparisons. The person is pressing the finger the
// page asked for, so the check only has to catch a mix-up; at 10, small or partial presses of one
// finger often fail it, and the enrolment with them.
inline constexpr int32_t kEnrolmentPressThreshold = 5;

// What AComparisons comparisons cost in score points, rounded up: 0 for one, 5 for three, 10 for
// nine, 30 for a thousand.
int32_t ChancesCost(std::size_t AComparisons);

// One finger's score from the scores of every comparison of its samples with the probe's: the
// best of them, less the chances they gave; never below 0.
int32_t FuseSampleScores(std::span<const int32_t> AScores);

// The finger score from which a probe is taken for one of AEnrolments searched: the threshold
// plus the chances of the search, 10 for one enrolment, 30 for 100, 40 for 1,000.
int32_t IdentificationThreshold(std::size_t AEnrolments);

// A finger score (FuseSampleScores) of one enrolment against one probe.
inline bool Verifies(int32_t AFingerScore) {
  return AFingerScore >= kDecisionThreshold;
}
inline bool Identifies(int32_t ABestFingerScore, std::size_t AEnrolments) {
  return ABestFingerScore >= IdentificationThreshold(AEnrolments);
}
// A score of two single presses.
inline bool SameFingerPresses(int32_t APressScore) {
  return APressScore >= kEnrolmentPressThreshold;
}
