#include <gmock/gmock.h>

#include <cmath>
#include <string>
#include <vector>

#include "EvidenceSteps.h"

namespace {

// Impostor weights whose tail is exactly exponential: the k-th heaviest of APairs reaches
// AScale * -log10(k / APairs), a decade of rate per AScale.
std::vector<double> ExponentialTail(std::size_t APairs, double AScale) {
  std::vector<double> weights;
  for (std::size_t k = 1; k <= APairs; ++k) {
    weights.push_back(-AScale * std::log10(static_cast<double>(k) / static_cast<double>(APairs)));
  }
  return weights;
}

struct TStepsCase {
  std::string Name;
  std::vector<double> Weights;
};

std::vector<TStepsCase> StepsCases() {
  std::vector<double> outlier = ExponentialTail(20000, 5);
  outlier.push_back(60);  // one impostor pair far past the tail, as real sets hold
  return {
      {"exponential tail, every rate measured", ExponentialTail(200000, 5)},
      {"exponential tail, 1e-4 and 1e-5 fitted", ExponentialTail(20000, 5)},
      {"one pair far past the tail", outlier},
      {"every pair alike", std::vector<double>(5000, 3)},
  };
}

TEST(EvidenceSteps, HoldOnTheirPairsAndNeverFallBelowTheTailFit) {
  for (const TStepsCase& test : StepsCases()) {
    SCOPED_TRACE(test.Name);
    const TEvidenceSteps steps = ChooseEvidenceSteps(test.Weights);
    EXPECT_EQ(steps.Pairs, test.Weights.size());
    double previous = 0;
    for (const TEvidenceStep& step : steps.Steps) {
      SCOPED_TRACE(step.Rate);
      EXPECT_LE(ShareReaching(test.Weights, step.Weight()), step.Rate);
      EXPECT_GE(step.Weight(), step.Fitted);
      EXPECT_GT(step.Weight(), previous);
      previous = step.Weight();
    }
  }
}

TEST(EvidenceSteps, FitTheTailWhereThePairsAreTooFewAndKeepTheHeaviestPairBelowTheRarestStep) {
  // A decade of rate per 5 weight units from 1 %: 10, 15, 20, 25.
  const TEvidenceSteps exponential = ChooseEvidenceSteps(ExponentialTail(20000, 5));
  EXPECT_NEAR(exponential.Slope, -5, 0.05);
  // 2 pairs allowed, at 19.1: the fit decides, rounded up to the next tenth.
  EXPECT_THAT(exponential.Steps[2].Weight(), testing::DoubleNear(20.05, 0.051));
  EXPECT_NEAR(exponential.Steps[3].Fitted, 25, 0.1);

  std::vector<double> outlier = ExponentialTail(20000, 5);
  outlier.push_back(60);
  const TEvidenceSteps steps = ChooseEvidenceSteps(outlier);
  // The fit starts at the tenth heaviest pair: one outlier hardly moves it, but no step that
  // allows no pair at all may lie below it.
  EXPECT_NEAR(steps.Slope, exponential.Slope, 0.2);
  EXPECT_DOUBLE_EQ(steps.Steps[3].Weight(), 60.1);
  EXPECT_EQ(ShareReaching(outlier, steps.Steps[3].Weight()), 0);
}

TEST(EvidenceSteps, RefuseTooFewPairsForTheFit) {
  EXPECT_THROW(ChooseEvidenceSteps(ExponentialTail(1999, 5)), std::runtime_error);
  EXPECT_NO_THROW(ChooseEvidenceSteps(ExponentialTail(2000, 5)));
}

}  // namespace
