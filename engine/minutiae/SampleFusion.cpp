#include "SampleFusion.h"

#include <algorithm>
#include <cmath>

int32_t FuseSampleScores(std::span<const int32_t> AScores) {
  if (AScores.empty()) return 0;
  return std::max(
      0, *std::max_element(AScores.begin(), AScores.end()) - SampleChances(AScores.size()));
}

int32_t SampleChances(std::size_t ACount) {
  return ACount == 0
             ? 0
             : static_cast<int32_t>(std::lround(10 * std::log10(static_cast<double>(ACount))));
}
