/*
 * Checks CompareMinutiae on synthetic fingers and presses drawn from fixed seeds, so every run
 * sees the same templates. Presses of the enrolled finger must reach the threshold of 10 under
 * rotation, shift, stretch, noise, lost or spurious minutiae and a partial view, while different
 * fingers and degenerate templates stay below it. Further tests cover the coarse format 9 against
 * format 10, the largest templates, templates prepared for one side only, the text-level
 * ScoreTexts and MatchTexts, and prepared templates shared across threads.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "MinutiaeMatcher.h"
#include "MinutiaeTemplateCodec.h"
#include "SyntheticMinutiae.h"

namespace {

// The pass mark every same-finger score must reach and every stranger's score must stay under.
constexpr int32_t kThreshold = 10;
// Twenty fingers per case, so the median checked below is the eleventh smallest score.
constexpr int kFingersPerCase = 20;

// Turns off every random change so a case differs from an exact copy only in what its lambda sets;
// fields not set here keep their TPressConditions defaults.
TPressConditions Exact() {
  TPressConditions conditions;
  conditions.RotationSpreadDegrees = 0;
  conditions.MaxShift = 0;
  conditions.Distortion = 0;
  conditions.PositionNoise = 0;
  conditions.DirectionNoiseDegrees = 0;
  conditions.DropRate = 0;
  conditions.SpuriousRate = 0;
  return conditions;
}

template <typename TChange>
TPressConditions ExactBut(TChange AChange) {
  TPressConditions conditions = Exact();
  AChange(conditions);
  return conditions;
}

struct TSameFingerCase {
  std::string Name;
  TPressConditions Conditions;
  int32_t MinMedian;  // what the median of the case's scores reaches at least
};

// The finger's full minutiae set, enrolled, against one press of it that differs in one way
// (or all): every score must pass the threshold, the typical one by far.
TEST(MinutiaeMatcherTest, PressesOfTheEnrolledFingerPass) {
  // Exact copies and pure rotations must keep a median of 90, single disturbances 60, and
  // everything at once 30; the smallest score must always reach the threshold.
  const std::vector<TSameFingerCase> cases = {
      {"identical", Exact(), 90},
      {"turned -30 degrees", ExactBut([](auto& C) { C.RotationDegrees = -30; }), 90},
      {"turned +30 degrees", ExactBut([](auto& C) { C.RotationDegrees = 30; }), 90},
      {"shifted 60 px", ExactBut([](auto& C) { C.MaxShift = 60; }), 60},
      {"stretched 5 %", ExactBut([](auto& C) { C.Distortion = 0.05f; }), 60},
      {"extractor noise", ExactBut([](auto& C) {
         C.PositionNoise = 3;
         C.DirectionNoiseDegrees = 10;
       }),
       60},
      {"20 % minutiae missing", ExactBut([](auto& C) { C.DropRate = 0.2f; }), 60},
      {"10 % spurious near the border", ExactBut([](auto& C) { C.SpuriousRate = 0.1f; }), 60},
      {"60 % of the finger seen", ExactBut([](auto& C) { C.WindowArea = 0.6f; }), 60},
      {"all at once", ExactBut([](auto& C) {
         // Resets to the default conditions, dropping Exact's zeros, so this case has every
         // default disturbance plus a rotation spread and a partial view.
         C = TPressConditions{};
         C.RotationSpreadDegrees = 30;
         C.WindowArea = 0.6f;
       }),
       30},
  };
  std::mt19937 random(2024);
  for (const TSameFingerCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<int32_t> scores;
    for (int i = 0; i < kFingersPerCase; ++i) {
      const TMinutiaeTemplate finger = MakeSyntheticFinger(random);
      scores.push_back(CompareMinutiae(finger, MakeSyntheticPress(finger, c.Conditions, random)));
    }
    // After sorting, front() is the weakest score and index 10 the median of the twenty.
    std::sort(scores.begin(), scores.end());
    EXPECT_GE(scores.front(), kThreshold);
    EXPECT_GE(scores[scores.size() / 2], c.MinMedian);
  }
}

// Neither side is the full finger here: both are presses with their own rotation and disturbances.
TEST(MinutiaeMatcherTest, TwoPressesOfOneFingerPass) {
  TPressConditions conditions;
  conditions.RotationSpreadDegrees = 30;
  std::mt19937 random(77);
  for (int i = 0; i < kFingersPerCase; ++i) {
    const TMinutiaeTemplate finger = MakeSyntheticFinger(random);
    const TMinutiaeTemplate first = MakeSyntheticPress(finger, conditions, random);
    const TMinutiaeTemplate second = MakeSyntheticPress(finger, conditions, random);
    EXPECT_GE(CompareMinutiae(first, second), kThreshold) << i;
  }
}

// Twenty-five presses of 25 drawn fingers give 300 pairs, each of which must stay under the
// threshold.
TEST(MinutiaeMatcherTest, DifferentFingersStayBelowTheThreshold) {
  TPressConditions conditions;
  conditions.RotationSpreadDegrees = 30;
  std::mt19937 random(99);
  std::vector<TPreparedTemplate> presses;
  for (int i = 0; i < 25; ++i)
    presses.emplace_back(MakeSyntheticPress(MakeSyntheticFinger(random), conditions, random));
  // b starts after a, so each pair is scored once and in one order only.
  for (std::size_t a = 0; a < presses.size(); ++a) {
    for (std::size_t b = a + 1; b < presses.size(); ++b) {
      EXPECT_LT(CompareMinutiae(presses[a], presses[b]), kThreshold) << a << " " << b;
    }
  }
}

// Format 9 may lose up to 10 points against format 10 but never fall below the threshold: a fine
// score of 85 needs a coarse one of at least 75, a fine score of 15 needs at least 10.
TEST(MinutiaeMatcherTest, Format9MatchesAsWellAsFormat10) {
  std::mt19937 random(5);
  for (int i = 0; i < 10; ++i) {
    const TMinutiaeTemplate finger = MakeSyntheticFinger(random);
    const TMinutiaeTemplate press = MakeSyntheticPress(finger, {}, random);
    const auto coarse = DecodeMinutiaeTemplate(EncodeMinutiaeTemplate(press, 9));
    const auto fine = DecodeMinutiaeTemplate(EncodeMinutiaeTemplate(press, 10));
    ASSERT_TRUE(coarse && fine);
    const int32_t fineScore = CompareMinutiae(finger, *fine);
    EXPECT_GE(CompareMinutiae(finger, *coarse), std::max(kThreshold, fineScore - 10)) << i;
  }
}

TEST(MinutiaeMatcherTest, TemplatesWithTooFewOrDegenerateMinutiaeScoreZero) {
  std::mt19937 random(8);
  const TMinutiaeTemplate finger = MakeSyntheticFinger(random);
  // Forty identical minutiae, and the most a template may hold all at the origin: both have points
  // but no spread to measure.
  TMinutiaeTemplate stacked{300, 400, 50, std::vector<TMinutia>(40, TMinutia{100, 100, 1})};
  TMinutiaeTemplate crowdedPoint{300, 400, 50,
                                 std::vector<TMinutia>(kMaxTemplateMinutiae, TMinutia{0, 0, 0})};
  TMinutiaeTemplate inALine{300, 400, 50, {}};
  for (int i = 0; i < 40; ++i) inALine.Minutiae.push_back({static_cast<float>(5 * i), 50, 0});
  const std::vector<std::pair<std::string, TMinutiaeTemplate>> poor = {
      {"empty", {300, 400, 50, {}}},
      {"one minutia", {300, 400, 50, {finger.Minutiae[0]}}},
      {"two minutiae", {300, 400, 50, {finger.Minutiae[0], finger.Minutiae[1]}}},
      {"all at one point", stacked},
      {"the most minutiae, all at one point", crowdedPoint},
  };
  // Both argument orders must give exactly zero.
  for (const auto& [name, poorTemplate] : poor) {
    EXPECT_EQ(CompareMinutiae(poorTemplate, finger), 0) << name;
    EXPECT_EQ(CompareMinutiae(finger, poorTemplate), 0) << name;
  }
  // A line of minutiae has no area to measure an overlap in.
  EXPECT_LT(CompareMinutiae(inALine, finger), kThreshold);
  // Forty minutiae 5 pixels apart on one row need only stay under the threshold, not score zero.
  EXPECT_LT(CompareMinutiae(finger, inALine), kThreshold);
}

// The largest templates a text can hold: every table index and vote counter must still fit.
TEST(MinutiaeMatcherTest, TemplatesOfTheLargestSizeCompare) {
  // The most minutiae a template may hold, spread at random over a 600 by 800 frame.
  std::mt19937 random(21);
  std::uniform_real_distribution<float> x(0, 600), y(0, 800), direction(0, 6.28f);
  TMinutiaeTemplate crowded{600, 800, 50, {}};
  for (std::size_t i = 0; i < kMaxTemplateMinutiae; ++i)
    crowded.Minutiae.push_back({x(random), y(random), direction(random)});
  TMinutiaeTemplate moved = crowded;  // shrunk by 2 % and shifted
  for (TMinutia& minutia : moved.Minutiae) {
    // Shrinking by 2 % and adding 5 keeps x inside the frame; a minutia at x 500 moves to 495, and
    // the clamp holds any result within 599.
    minutia.X = std::min(599.0f, minutia.X * 0.98f + 5);
    minutia.Y = std::min(799.0f, minutia.Y * 0.98f + 3);
  }
  // A template against itself scores the full 100.
  EXPECT_EQ(CompareMinutiae(crowded, crowded), 100);
  EXPECT_GE(CompareMinutiae(crowded, moved), kThreshold);
  std::mt19937 other(22);
  // A second generator with another seed gives a finger unrelated to the crowded one.
  EXPECT_LT(CompareMinutiae(crowded, MakeSyntheticFinger(other)), kThreshold);
}

// Verification prepares each template for its side only; the scores must be those of templates
// prepared for every use, whatever the pair, and the sampled text must score as its samples do.
TEST(MinutiaeMatcherTest, TemplatesPreparedForOneSideScoreAsFullyPreparedOnes) {
  std::mt19937 random(31);
  std::vector<TMinutiaeTemplate> fingers, presses;
  for (int i = 0; i < 8; ++i) {
    fingers.push_back(MakeSyntheticFinger(random, 20, 120));
    presses.push_back(MakeSyntheticPress(fingers.back(), {}, random));
  }
  int matches = 0;
  for (std::size_t a = 0; a < fingers.size(); ++a) {
    for (std::size_t b = 0; b < presses.size(); ++b) {
      // The score from templates prepared for every use is the reference for the one-side
      // preparation below.
      const int32_t score =
          CompareMinutiae(TPreparedTemplate(fingers[a]), TPreparedTemplate(presses[b]));
      EXPECT_EQ(CompareMinutiae(TPreparedTemplate(fingers[a], TPreparedSide::Enrolled),
                                TPreparedTemplate(presses[b], TPreparedSide::Probe)),
                score)
          << a << " " << b;
      // Counts the pairs that pass; a bool adds 0 or 1.
      matches += score >= kThreshold;
    }
  }
  EXPECT_GE(matches, 8);  // the pairs include matching ones, not only strangers
  // The enrolled text holds three samples in format 10 while each probe is in format 9, so the
  // text path is tested across formats.
  const std::vector<TMinutiaeTemplate> samples{presses[0], fingers[0], presses[1]};
  const std::u16string enrolled = EncodeTemplateSamples(samples, 10);
  for (const TMinutiaeTemplate& probe : presses) {
    const std::u16string text = EncodeMinutiaeTemplate(probe, 9);
    // ScoreTexts returns an optional score, compared here with Score on the decoded templates.
    const auto score = TMinutiaeTemplateCodec::ScoreTexts(enrolled, text);
    EXPECT_EQ(score, TMinutiaeTemplateCodec::Score(*TMinutiaeTemplateCodec::Decode(enrolled),
                                                   *TMinutiaeTemplateCodec::Decode(text)));
    // Verification stops early, yet decides as the full score would, on either side of it.
    for (const int32_t threshold : {0, 1, *score - 1, *score, *score + 1, kThreshold, 100})
      EXPECT_EQ(TMinutiaeTemplateCodec::MatchTexts(enrolled, text, threshold), *score >= threshold)
          << *score << " " << threshold;
  }
  // A text that does not decode, on either side, gives no score and no match.
  EXPECT_FALSE(TMinutiaeTemplateCodec::ScoreTexts(enrolled, u"TSF9:00"));
  EXPECT_FALSE(TMinutiaeTemplateCodec::ScoreTexts(u"", enrolled));
  EXPECT_FALSE(TMinutiaeTemplateCodec::MatchTexts(enrolled, u"TSF9:00", kThreshold));
  EXPECT_FALSE(TMinutiaeTemplateCodec::MatchTexts(u"", enrolled, kThreshold));
  // A threshold every score reaches still needs two templates.
  EXPECT_FALSE(TMinutiaeTemplateCodec::MatchTexts(enrolled, u"TSF9:00", 0));
  // Even threshold 0 fails when the enrolled text does not decode.
  EXPECT_FALSE(TMinutiaeTemplateCodec::MatchTexts(u"", enrolled, 0));
}

// Twelve presses, two of each of six fingers, give 144 scores; the expected list is computed on
// this thread first.
TEST(MinutiaeMatcherTest, SharedPreparedTemplatesGiveTheSameScoresOnEveryThread) {
  std::mt19937 random(13);
  std::vector<TPreparedTemplate> presses;
  for (int i = 0; i < 6; ++i) {
    const TMinutiaeTemplate finger = MakeSyntheticFinger(random);
    presses.emplace_back(MakeSyntheticPress(finger, {}, random));
    presses.emplace_back(MakeSyntheticPress(finger, {}, random));
  }
  const auto scoreAll = [&] {
    std::vector<int32_t> scores;
    for (const auto& a : presses) {
      for (const auto& b : presses) scores.push_back(CompareMinutiae(a, b));
    }
    return scores;
  };
  const std::vector<int32_t> expected = scoreAll();
  std::vector<int32_t> first, second;
  // Both threads read the same presses while each writes only its own vector, so any shared state
  // in prepared templates would show as a differing score.
  std::thread one([&] { first = scoreAll(); });
  std::thread two([&] { second = scoreAll(); });
  one.join();
  two.join();
  EXPECT_EQ(first, expected);
  EXPECT_EQ(second, expected);
}

}  // namespace
