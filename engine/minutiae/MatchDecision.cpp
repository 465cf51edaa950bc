#include "MatchDecision.h"

#include <algorithm>
#include <cmath>

int32_t ChancesCost(std::size_t AComparisons) {
  if (AComparisons <= 1) return 0;
  // The slack keeps exact decades (10, 100, ...) from rounding up through the logarithm's error.
  return static_cast<int32_t>(std::ceil(10 * std::log10(static_cast<double>(AComparisons)) - 1e-9));
}

int32_t FuseSampleScores(std::span<const int32_t> AScores) {
  if (AScores.empty()) return 0;
  return std::max(0,
                  *std::max_element(AScores.begin(), AScores.end()) - ChancesCost(AScores.size()));
}

int32_t IdentificationThreshold(std::size_t AEnrolments) {
  return kDecisionThreshold + ChancesCost(AEnrolments);
}
