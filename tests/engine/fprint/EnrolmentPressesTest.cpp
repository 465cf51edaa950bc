#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "EnrolmentPresses.h"
#include "MatchDecision.h"
#include "ReaderScore.h"
#include "SyntheticMinutiae.h"

namespace {

using TStep = TEnrolmentPresses::TStep;

// The engine's.
constexpr int32_t kThreshold = kEnrolmentPressThreshold;

struct TPressPlan {
  char Finger;           // 'A', 'B', 'C': three different fingers; '-': no template (a retry)
  int32_t QualityClass;  // 0 good, -1 suspicious, 1 poor
  char Part = 'W';       // the whole finger, or only its left or right 45 %: the two halves
                         // share no minutia, so they match each other only through a whole press
};

struct TEnrolmentRuleCase {
  std::string Name;
  std::vector<TPressPlan> Presses;
  std::vector<TStep> Steps;
};

// Presses of three made-up fingers, each press of one finger shifted, turned and thinned out
// as a reader sees it again.
class TPressMaker {
 public:
  TPressMaker() {
    for (int i = 0; i < 3; ++i) FFingers.push_back(MakeSyntheticFinger(FRandom));
  }
  TAnalysedPress Make(const TPressPlan& APlan) {
    TAnalysedPress press;
    press.QualityClass = APlan.QualityClass;
    if (APlan.Finger != '-') {
      TPressConditions conditions;
      conditions.RotationSpreadDegrees = 10;
      conditions.MaxShift = 20;
      press.Template = MakeSyntheticPress(
          PartOf(FFingers[static_cast<std::size_t>(APlan.Finger - 'A')], APlan.Part), conditions,
          FRandom);
    }
    return press;
  }

  static TMinutiaeTemplate PartOf(TMinutiaeTemplate AFinger, char APart) {
    if (APart == 'W') return AFinger;
    const auto [left, right] =
        std::minmax_element(AFinger.Minutiae.begin(), AFinger.Minutiae.end(),
                            [](const TMinutia& A, const TMinutia& B) { return A.X < B.X; });
    const float width = right->X - left->X, start = left->X;
    std::erase_if(AFinger.Minutiae, [&](const TMinutia& A) {
      const float at = (A.X - start) / width;
      return APart == 'L' ? at > 0.45f : at < 0.55f;
    });
    return AFinger;
  }

 private:
  std::mt19937 FRandom{17};
  std::vector<TMinutiaeTemplate> FFingers;
};

TEST(EnrolmentPressesTest, CountsPressesThatMatchACountedOne) {
  const std::vector<TEnrolmentRuleCase> cases = {
      {"three presses of one finger",
       {{'A', 0}, {'A', 0}, {'A', 0}},
       {TStep::Counted, TStep::Counted, TStep::Finished}},
      {"a suspicious press counts",
       {{'A', 0}, {'A', -1}, {'A', 0}},
       {TStep::Counted, TStep::Counted, TStep::Finished}},
      {"poor presses and retries do not",
       {{'A', 1}, {'A', 0}, {'-', 1}, {'A', 1}, {'A', 0}, {'A', -1}},
       {TStep::NotCounted, TStep::Counted, TStep::NotCounted, TStep::NotCounted, TStep::Counted,
        TStep::Finished}},
      {"one stray press while one is counted is passed over",
       {{'A', 0}, {'B', 0}, {'A', 0}, {'A', 0}},
       {TStep::Counted, TStep::NotCounted, TStep::Counted, TStep::Finished}},
      {"a second stray press fails",
       {{'A', 0}, {'B', 0}, {'C', -1}},
       {TStep::Counted, TStep::NotCounted, TStep::Failed}},
      {"a stray press once two presses agree fails",
       {{'A', 0}, {'A', 0}, {'B', 0}},
       {TStep::Counted, TStep::Counted, TStep::Failed}},
      {"a good press takes the place of a lone suspicious one it does not match",
       {{'B', -1}, {'A', 0}, {'A', 0}, {'A', 0}},
       {TStep::Counted, TStep::Counted, TStep::Counted, TStep::Finished}},
      {"a suspicious press does not take the place of a good one",
       {{'B', 0}, {'A', -1}, {'A', 0}},
       {TStep::Counted, TStep::NotCounted, TStep::Failed}},
      {"nor a good press that of a suspicious one once two agree",
       {{'B', -1}, {'B', 0}, {'A', 0}},
       {TStep::Counted, TStep::Counted, TStep::Failed}},
      {"before the first good press, suspicious ones that match nothing fail nothing",
       {{'B', -1}, {'C', -1}, {'A', -1}, {'B', -1}, {'A', 0}, {'A', 0}},
       {TStep::Counted, TStep::NotCounted, TStep::NotCounted, TStep::Counted, TStep::Counted,
        TStep::Finished}},
      {"after it, they do again",
       {{'B', -1}, {'C', -1}, {'A', 0}, {'B', -1}, {'C', -1}},
       {TStep::Counted, TStep::NotCounted, TStep::Counted, TStep::NotCounted, TStep::Failed}},
      // The same presses before the first good one, in two orders: the good press starts
      // afresh both times.
      {"a good press takes the place of two suspicious ones that agree on another finger",
       {{'B', -1}, {'B', -1}, {'A', 0}, {'A', 0}, {'A', 0}},
       {TStep::Counted, TStep::Counted, TStep::Counted, TStep::Counted, TStep::Finished}},
      {"and so it does when another suspicious press came first",
       {{'C', -1}, {'B', -1}, {'B', -1}, {'A', 0}, {'A', 0}, {'A', 0}},
       {TStep::Counted, TStep::NotCounted, TStep::NotCounted, TStep::Counted, TStep::Counted,
        TStep::Finished}},
      {"a press that matches two uncounted ones joins them",
       {{'A', 0, 'L'}, {'A', 0, 'R'}, {'A', 0, 'W'}},
       {TStep::Counted, TStep::NotCounted, TStep::Finished}},
      {"a poor press of another finger is only not counted",
       {{'A', 0}, {'B', 1}, {'A', 0}, {'C', 1}, {'A', 0}},
       {TStep::Counted, TStep::NotCounted, TStep::Counted, TStep::NotCounted, TStep::Finished}},
  };
  for (const TEnrolmentRuleCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TPressMaker maker;
    TEnrolmentPresses enrolment(3);
    std::vector<TStep> steps;
    for (const TPressPlan& plan : c.Presses) steps.push_back(enrolment.Add(maker.Make(plan)));
    EXPECT_EQ(steps, c.Steps);
    const bool finished = steps.back() == TStep::Finished;
    EXPECT_EQ(enrolment.Remaining() == 0, finished);
    if (finished) {
      EXPECT_EQ(enrolment.Counted().size(), 3u);
    }
  }
}

// What the joining cases above rest on: the same presses, made in the same order.
TEST(EnrolmentPressesTest, HalvesOfAFingerMatchOnlyThroughTheWhole) {
  TPressMaker maker;
  const TMinutiaeTemplate left = *maker.Make({'A', 0, 'L'}).Template;
  const TMinutiaeTemplate right = *maker.Make({'A', 0, 'R'}).Template;
  const TMinutiaeTemplate whole = *maker.Make({'A', 0, 'W'}).Template;
  EXPECT_LT(ReaderScore(left, right), kThreshold);
  EXPECT_GE(ReaderScore(left, whole), kThreshold);
  EXPECT_GE(ReaderScore(right, whole), kThreshold);
}

TEST(EnrolmentPressesTest, NothingCountsOnceFinished) {
  TPressMaker maker;
  TEnrolmentPresses enrolment(1);
  EXPECT_EQ(enrolment.Add(maker.Make({'A', 0})), TStep::Finished);
  EXPECT_EQ(enrolment.Add(maker.Make({'A', 0})), TStep::NotCounted);
  EXPECT_EQ(enrolment.Counted().size(), 1u);
}

}  // namespace
