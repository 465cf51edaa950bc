#pragma once

#include <array>
#include <cstddef>
#include <vector>

// The steps of the matcher's score: for each false match rate of kStepRates, the evidence
// weight that impostor press pairs reach at most that often. Two estimates, and the step is the
// higher: the measured one (just above the heaviest pair that would exceed the rate; past the
// heaviest pair of all when the pairs are too few for the rate) and a fit of the tail, log10 of
// the rate linear in the weight over the part that at least kFewestTailPairs and at most 1 % of
// the pairs reach. A step thus holds on the pairs it was chosen on, and rates too rare to measure
// follow the tail's slope rather than the last few pairs. A false match is a security failure:
// every step is rounded up.
inline constexpr std::array<double, 4> kStepRates{1e-2, 1e-3, 1e-4, 1e-5};
inline constexpr std::size_t kFewestTailPairs = 10;

struct TEvidenceStep {
  double Rate = 0;
  // The weight the pairs allowed at this rate stay under: the step lies above it (past the
  // heaviest pair when none is allowed).
  double Measured = 0;
  double Fitted = 0;
  // The step in tenths of a weight unit, the resolution the steps are written at.
  int Tenths = 0;
  double Weight() const { return Tenths / 10.0; }
};

struct TEvidenceSteps {
  std::size_t Pairs = 0;
  // The tail fit: weight = Intercept + Slope * log10(rate).
  double Intercept = 0;
  double Slope = 0;
  std::array<TEvidenceStep, kStepRates.size()> Steps;
};

// From the weights of impostor press pairs; throws when there are too few for the fit (fewer
// than kFewestTailPairs pairs at 1 % and twice as many between).
TEvidenceSteps ChooseEvidenceSteps(std::vector<double> AImpostorWeights);

// The highest step at each rate of several choices, in tenths.
std::array<int, kStepRates.size()> HighestStepTenths(const std::vector<TEvidenceSteps>& AChoices);

// The share of the pairs whose weight reaches AStep (the score of that step or more).
double ShareReaching(const std::vector<double>& AWeights, double AStep);
