#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MatchDecision.h"

namespace {

struct TFusionCase {
  std::string Name;
  std::vector<int32_t> Scores;  // every comparison of one enrolment's samples with the probe's
  int32_t Fused;
};

// Each extra comparison is one more chance for a stranger: the best score counts 10 log10(n) less,
// rounded up, whether the samples are the enrolment's or the probe's.
TEST(MatchDecisionTest, FingerScoreIsTheBestLessTheChances) {
  const std::vector<TFusionCase> cases = {
      {"no comparison", {}, 0},
      {"one press against one", {25}, 25},
      {"two samples", {12, 20}, 16},
      {"three samples, one good", {3, 30, 0}, 25},
      {"three weak samples stay at zero", {4, 4, 4}, 0},
      {"three probe samples against three enrolled", {30, 0, 0, 0, 0, 0, 0, 0, 0}, 20},
      {"full score of three against three", std::vector<int32_t>(9, 100), 90},
  };
  for (const TFusionCase& c : cases) {
    EXPECT_EQ(FuseSampleScores(c.Scores), c.Fused) << c.Name;
  }
}

// Identification pays for every enrolment searched, so that a stranger is taken for someone in a
// large gallery no more often than in verification.
TEST(MatchDecisionTest, IdentificationThresholdRisesWithTheGallery) {
  const std::vector<std::pair<std::size_t, int32_t>> cases = {
      {0, 10}, {1, 10}, {2, 14}, {10, 20}, {11, 21}, {100, 30}, {1000, 40}, {100000, 60},
  };
  for (const auto& [enrolments, threshold] : cases) {
    EXPECT_EQ(IdentificationThreshold(enrolments), threshold) << enrolments << " enrolments";
  }
  EXPECT_TRUE(Verifies(10));
  EXPECT_FALSE(Verifies(9));
  EXPECT_TRUE(Identifies(40, 1000));
  EXPECT_FALSE(Identifies(39, 1000));
  EXPECT_TRUE(Identifies(10, 1));
}

}  // namespace
