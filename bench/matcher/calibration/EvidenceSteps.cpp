#include "EvidenceSteps.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <stdexcept>

namespace {

// The least number of tenths whose weight lies above AWeight (strictly when AStrict).
int TenthsAbove(double AWeight, bool AStrict) {
  auto tenths = static_cast<int>(std::floor(AWeight * 10)) - 1;
  while (AStrict ? tenths / 10.0 <= AWeight : tenths / 10.0 < AWeight) ++tenths;
  return tenths;
}

}  // namespace

TEvidenceSteps ChooseEvidenceSteps(std::vector<double> AImpostorWeights) {
  std::vector<double>& weights = AImpostorWeights;
  std::sort(weights.begin(), weights.end(), std::greater<>());
  TEvidenceSteps steps;
  steps.Pairs = weights.size();
  const double pairs = static_cast<double>(weights.size());
  // The k-th heaviest pair (k from 1) is reached by a share k / pairs.
  const auto fitLast = static_cast<std::size_t>(kStepRates.front() * pairs);
  if (fitLast < 2 * kFewestTailPairs) {
    throw std::runtime_error("too few impostor pairs to fit the tail of their weights");
  }
  // Weighted least squares of weight on log10(share), each pair weighed 1/k so that every decade
  // of the tail counts alike, not the crowded part near 1 %.
  double sum = 0, sumX = 0, sumY = 0, sumXX = 0, sumXY = 0;
  for (std::size_t k = kFewestTailPairs; k <= fitLast; ++k) {
    const double weight = 1.0 / static_cast<double>(k);
    const double x = std::log10(static_cast<double>(k) / pairs);
    const double y = weights[k - 1];
    sum += weight;
    sumX += weight * x;
    sumY += weight * y;
    sumXX += weight * x * x;
    sumXY += weight * x * y;
  }
  steps.Slope = (sum * sumXY - sumX * sumY) / (sum * sumXX - sumX * sumX);
  steps.Intercept = (sumY - steps.Slope * sumX) / sum;
  int previous = 0;
  for (std::size_t i = 0; i < kStepRates.size(); ++i) {
    TEvidenceStep& step = steps.Steps[i];
    step.Rate = kStepRates[i];
    // At most this many pairs may reach the step: it lies above the next one.
    const auto allowed = static_cast<std::size_t>(step.Rate * pairs);
    step.Measured = weights[std::min(allowed, weights.size() - 1)];
    step.Fitted = steps.Intercept + steps.Slope * std::log10(step.Rate);
    step.Tenths =
        std::max({TenthsAbove(step.Measured, true), TenthsAbove(step.Fitted, false), previous + 1});
    previous = step.Tenths;
  }
  return steps;
}

std::array<int, kStepRates.size()> HighestStepTenths(const std::vector<TEvidenceSteps>& AChoices) {
  std::array<int, kStepRates.size()> tenths{};
  for (const TEvidenceSteps& choice : AChoices) {
    for (std::size_t i = 0; i < tenths.size(); ++i)
      tenths[i] = std::max(tenths[i], choice.Steps[i].Tenths);
  }
  return tenths;
}

double ShareReaching(const std::vector<double>& AWeights, double AStep) {
  if (AWeights.empty()) return 0;
  const auto reaching = std::count_if(AWeights.begin(), AWeights.end(),
                                      [&](double AWeight) { return AWeight >= AStep; });
  return static_cast<double>(reaching) / static_cast<double>(AWeights.size());
}
